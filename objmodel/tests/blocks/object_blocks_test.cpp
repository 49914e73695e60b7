// The model's objects in its own blocks: a program of its own, since every other test program
// brings its own operator new, which keeps the objects on the heap.
#include "objmodel/DovObjectHeap.h"
#include "objmodel/DovXML.h"
#include "objmodel/DovXMLFile.h"
#include "platform/text.h"

#include "../ThreadSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define DOV_TEST_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOV_TEST_POISON 1
#endif
#endif
#if defined(DOV_TEST_POISON)
#include <sanitizer/asan_interface.h>
#endif

extern "C" CDovXMLContainer* PeerMakeNode();

namespace {

using objmodel::detail::IsInObjectBlock;
using objmodel::detail::LiveObjectBlocks;

// Blocks on for the test (a sanitizer's allocator would keep them off), as they were after.
// NOLINTNEXTLINE(readability-identifier-naming): the fixture names the test suite
struct ObjectBlocks : ::testing::Test {
    void SetUp() override {
        wasOn = objmodel::detail::ObjectBlocksInUse();
        objmodel::detail::UseObjectBlocks(true);
    }
    void TearDown() override {
        objmodel::detail::SetObjectBlockBudget(-1);
        objmodel::detail::UseObjectBlocks(wasOn);
    }
    bool wasOn = false;
};

// A navigation node as the reader builds it: a dozen keys, some with rare fields, four lists.
std::unique_ptr<CDovXMLContainer> MakeNode(int number) {
    auto node = std::make_unique<CDovXMLContainer>(u"Node", u"Node", number % 8);
    for (int i = 0; i < 12; ++i) {
        const std::u16string name = u"Key" + std::u16string(1, static_cast<char16_t>(u'A' + i));
        auto item = std::make_unique<CDovXMLItem>(name.c_str(), u"string");
        item->SetInt(number);
        if (i % 3 == 0) {
            item->SetFilter(u"*.scr");
        }
        node->AddItem(item.release());
    }
    for (const char16_t* list : {u"Children", u"Variables", u"Include", u"Exclude"}) {
        node->AddAggregate(new CDovXMLAggregate(list));
    }
    return node;
}

// A document of `count` nodes as a file holds it.
std::string Document(int count) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Config name=\"N\">\r\n";
    for (int i = 0; i < count; ++i) {
        text += "<Box name=\"Node " + std::to_string(i) + "\" type=\"Node\" icon=\"8\">";
        for (int k = 0; k < 12; ++k) {
            text += "<Key name=\"K" + std::to_string(k) + "\" type=\"int\" value=\"" +
                    std::to_string(i) + "\" values=\"a|b\"/>";
        }
        text += "<Cab name=\"Children\"/><Cab name=\"Variables\"/></Box>\r\n";
    }
    return text + "</Config>\r\n";
}

// Enough nodes to fill several blocks.
constexpr int kManyNodes = 20000;

TEST_F(ObjectBlocks, ObjectsOfEveryKindAndLibraryLiveInBlocks) {
    std::unique_ptr<CDovXMLContainer> node = MakeNode(1);
    EXPECT_TRUE(IsInObjectBlock(node.get()));
    EXPECT_TRUE(IsInObjectBlock(node->FindItem(u"KeyA")));
    EXPECT_TRUE(IsInObjectBlock(node->FindAggregate(u"Children")));
    std::unique_ptr<CDovXMLContainer> peer(PeerMakeNode());
    EXPECT_TRUE(IsInObjectBlock(peer.get()));
    EXPECT_TRUE(IsInObjectBlock(peer->FindItem(u"Title")));

    int onTheStack = 0;
    const auto onTheHeap = std::make_unique<int>(0);
    EXPECT_FALSE(IsInObjectBlock(&onTheStack));
    EXPECT_FALSE(IsInObjectBlock(onTheHeap.get()));
}

// A class of a host or plug-in may be aligned beyond what blocks give; it keeps to the heap.
struct alignas(64) CWideAlignedItem : CDovXMLItem {
    CWideAlignedItem() : CDovXMLItem(u"Wide", u"string") {}
    unsigned char room[64] = {};
};

TEST_F(ObjectBlocks, AnOverAlignedObjectIsAlignedAndComesFromTheHeap) {
    CDovXMLContainer node(u"Node", u"Node", 0);
    for (int i = 0; i < 4; ++i) {
        auto* item = new CWideAlignedItem;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(item) % 64, 0U);
        EXPECT_FALSE(IsInObjectBlock(item));
        item->SetName(platform::NarrowToWide("Wide" + std::to_string(i)).c_str());
        node.AddItem(item);
        // Between them, from a block.
        node.AddItem(
            new CDovXMLItem(platform::NarrowToWide("Small" + std::to_string(i)).c_str(), u""));
    }
    EXPECT_EQ(node.GetItemCount(), 8);
}

TEST_F(ObjectBlocks, ObjectsFromEitherSourceMixInOneTree) {
    objmodel::detail::UseObjectBlocks(false);
    std::unique_ptr<CDovXMLContainer> root = MakeNode(1);
    auto* fromHeap = new CDovXMLItem(u"FromHeap", u"string");
    objmodel::detail::UseObjectBlocks(true);
    auto* fromBlock = new CDovXMLItem(u"FromBlock", u"string");
    EXPECT_FALSE(IsInObjectBlock(root.get()));
    EXPECT_FALSE(IsInObjectBlock(fromHeap));
    EXPECT_TRUE(IsInObjectBlock(fromBlock));
    root->AddItem(fromHeap);
    root->AddItem(fromBlock);
    root->AddContainer(MakeNode(2).release());
    // Each is released where it came from, whatever the setting is now.
    root->DeleteChild(fromBlock);
    objmodel::detail::UseObjectBlocks(false);
    root->DeleteChild(fromHeap);
    root.reset();
    objmodel::detail::UseObjectBlocks(true);
}

TEST_F(ObjectBlocks, ABlockGoesBackWhenItsLastObjectGoes) {
    const std::size_t before = LiveObjectBlocks();
    std::vector<std::unique_ptr<CDovXMLContainer>> nodes;
    nodes.reserve(kManyNodes);
    for (int i = 0; i < kManyNodes; ++i) {
        nodes.push_back(MakeNode(i));
    }
    const std::size_t filled = LiveObjectBlocks();
    ASSERT_GE(filled, before + 3);

    // One object out of a full block, deleted or moved to another tree, leaves its neighbours
    // as they were.
    nodes[10]->DeleteChild(nodes[10]->FindItem(u"KeyB"));
    CDovXMLAggregate* list = nodes[11]->FindAggregate(u"Variables");
    ASSERT_TRUE(nodes[11]->RemoveAggregate(u"Variables"));
    nodes[0]->AddAggregate(new CDovXMLAggregate(u"Moved"));
    nodes[0]->FindAggregate(u"Moved")->AddItem(new CDovXMLItem(u"Inside", u"string"));
    CDovXMLContainer other(u"Other", u"Node", 0);
    other.AddAggregate(list);
    nodes.erase(nodes.begin() + 1, nodes.end() - 1);
    EXPECT_EQ(nodes[0]->FindItem(u"KeyC")->GetInt(), 0);
    EXPECT_EQ(nodes[0]->FindAggregate(u"Moved")->GetCount(), 1);
    EXPECT_EQ(nodes[1]->FindItem(u"KeyL")->GetInt(), kManyNodes - 1);
    EXPECT_EQ(other.FindAggregate(u"Variables"), list);

    nodes.clear();
    other.DeleteChild(list);
    // What remains is at most the block this thread carves from.
    EXPECT_LE(LiveObjectBlocks(), before + 1);
}

TEST_F(ObjectBlocks, ThousandsOfSmallTreesShareTheirBlocks) {
    const std::size_t before = LiveObjectBlocks();
    for (int i = 0; i < 2 * kManyNodes; ++i) {
        CDovXMLConfig document(u"Small", u"", 1);
        document.AddContainer(MakeNode(i).release());
        EXPECT_LE(LiveObjectBlocks(), before + 1) << "after " << i << " documents";
        if (LiveObjectBlocks() > before + 1) {
            break;
        }
    }
}

TEST_F(ObjectBlocks, TreesMadeOnOneThreadAreReleasedOnAnother) {
    const std::size_t before = LiveObjectBlocks();
    constexpr int kThreads = 4;
    std::vector<CDovXMLConfig*> made(kThreads, nullptr);
    {
        std::vector<std::thread> threads;
        threads.reserve(kThreads);
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &made] {
                // Each thread reads its own document while the others read theirs, and keeps
                // a few short-lived trees besides.
                for (int round = 0; round < 3; ++round) {
                    std::unique_ptr<CDovXMLContainer> scratch = MakeNode(round);
                    scratch->AddContainer(MakeNode(round + 1).release());
                }
                CDovXMLReader reader;
                if (reader.ReadBytes(Document(kManyNodes / kThreads)) == 0 && !reader.Failed()) {
                    made[static_cast<std::size_t>(t)] = reader.TakeRoot();
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    // The threads have ended; their documents stay whole until they are released here.
    for (int t = 0; t < kThreads; ++t) {
        CDovXMLConfig* document = made[static_cast<std::size_t>(t)];
        ASSERT_NE(document, nullptr) << "thread " << t;
        ASSERT_EQ(document->GetContainerCount(), kManyNodes / kThreads);
        EXPECT_EQ(document->GetContainerAt(7)->FindItem(u"K11")->GetValue(), std::u16string(u"7"));
        delete document;
    }
    EXPECT_LE(LiveObjectBlocks(), before + 1);
}

TEST_F(ObjectBlocks, ReadingStopsCleanlyWhenNoBlockCanBeMapped) {
    const std::size_t before = LiveObjectBlocks();
    const std::string document = Document(kManyNodes);
    {
        objmodel::detail::SetObjectBlockBudget(0);
        CDovXMLReader reader;
        ASSERT_EQ(reader.ReadBytes(document), 0);
        EXPECT_TRUE(reader.Failed());
        EXPECT_EQ(reader.Detail().what, CDovXMLReadDetail::What::OutOfMemory);
        ASSERT_NE(reader.Root(), nullptr);
        EXPECT_LT(reader.Root()->GetContainerCount(), kManyNodes);
        EXPECT_THROW(static_cast<void>(new CDovXMLItem(u"One", u"string")), std::bad_alloc);
        objmodel::detail::SetObjectBlockBudget(-1);
    }
    EXPECT_LE(LiveObjectBlocks(), before + 1);
    CDovXMLReader reader;
    ASSERT_EQ(reader.ReadBytes(document), 0);
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(reader.Root()->GetContainerCount(), kManyNodes);
}

// A tree with a text of its own per node grows the intern table beyond a block's size, which
// then lies on a mapped region of its own.
TEST_F(ObjectBlocks, ALargeInternTableFindsAndReleasesEveryText) {
    const std::size_t before = CDovSharedString::InternedCount();
    constexpr int kTexts = 150000;
    std::vector<CDovSharedString> held;
    held.reserve(kTexts);
    for (int i = 0; i < kTexts; ++i) {
        held.push_back(
            CDovSharedString::Intern(u"Title " + platform::NarrowToWide(std::to_string(i))));
    }
    ASSERT_EQ(CDovSharedString::InternedCount(), before + kTexts);
    for (const int i : {0, 1, 65535, 65536, kTexts / 2, kTexts - 1}) {
        const CDovSharedString again =
            CDovSharedString::Intern(u"Title " + platform::NarrowToWide(std::to_string(i)));
        EXPECT_EQ(again, held[static_cast<std::size_t>(i)]) << i;
        EXPECT_TRUE(IsInObjectBlock(&again.Text())) << i;
    }
    held.clear();
    EXPECT_EQ(CDovSharedString::InternedCount(), before);
}

#if defined(DOV_TEST_POISON)
TEST_F(ObjectBlocks, AReleasedObjectIsPoisonedUntilItsBlockCarvesAgain) {
    auto* kept = new CDovXMLItem(u"Kept", u"string");
    auto* gone = new CDovXMLItem(u"Gone", u"string");
    ASSERT_TRUE(IsInObjectBlock(gone));
    const void* place = gone;
    delete gone;
    EXPECT_TRUE(__asan_address_is_poisoned(place));
    EXPECT_FALSE(__asan_address_is_poisoned(kept));
    delete kept;
}
#endif

// The library's helper, which makes blocks ready ahead of a read, takes none of the host's
// signals, whatever the thread that started it took.
TEST_F(ObjectBlocks, TheHelperThreadBlocksEverySignal) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t before;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &none, &before), 0);
    CDovXMLReader reader;
    ASSERT_EQ(reader.ReadBytes(Document(kManyNodes)), 0);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    const std::string self = std::to_string(::gettid());
    int others = 0;
    for (const auto& [thread, blocked] : xmltest::LastingBlockedSignals()) {
        if (thread != self) {
            ++others;
            EXPECT_EQ(blocked & xmltest::kHostSignals, xmltest::kHostSignals)
                << "thread " << thread;
        }
    }
    EXPECT_GT(others, 0) << "no helper was started";
}

} // namespace
