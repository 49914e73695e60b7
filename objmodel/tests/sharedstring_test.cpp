#include "objmodel/DovMap.h"
#include "objmodel/DovSharedString.h"
#include "objmodel/DovXML.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::u16string Numbered(const char* prefix, int i) {
    return platform::NarrowToWide(prefix + std::to_string(i));
}

TEST(SharedString, OneRecordPerTextAndTheEmptyTextHasNone) {
    const std::size_t before = CDovSharedString::InternedCount();
    const CDovSharedString a = CDovSharedString::Intern(u"ConfirmationMessage");
    const CDovSharedString b = CDovSharedString::InternOrEmpty(u"ConfirmationMessage");
    const CDovSharedString other = CDovSharedString::Intern(u"confirmationmessage");
    EXPECT_EQ(CDovSharedString::InternedCount(), before + 2);
    EXPECT_EQ(&a.Text(), &b.Text()); // one copy of the text
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != other); // exact, case-sensitive
    EXPECT_TRUE(a == u"ConfirmationMessage");
    EXPECT_TRUE(a != u"ConfirmationMessag");

    for (const CDovSharedString& empty : {CDovSharedString(), CDovSharedString::Intern(u""),
                                          CDovSharedString::InternOrEmpty(nullptr)}) {
        EXPECT_TRUE(empty.IsEmpty());
        EXPECT_EQ(empty.Text(), u"");
        EXPECT_EQ(empty.c_str()[0], u'\0');
        EXPECT_EQ(empty.Hash(), 0U);
    }
    EXPECT_EQ(CDovSharedString::InternedCount(), before + 2);
}

TEST(SharedString, CarriesTheMapHashOfItsText) {
    const CMapWideStringToPtr map;
    for (const char16_t* text : {u"abc", u"Title", u"ActionType", u"\U0001F600", u"x"}) {
        SCOPED_TRACE(platform::WideToNarrow(text));
        EXPECT_EQ(CDovSharedString::Intern(text).Hash(), map.HashKey(text));
    }
}

TEST(SharedString, TheRecordGoesWithItsLastHolder) {
    const std::size_t before = CDovSharedString::InternedCount();
    {
        CDovSharedString first = CDovSharedString::Intern(u"ScriptArguments");
        CDovSharedString copy = first;
        CDovSharedString moved = std::move(first);
        // NOLINTNEXTLINE(bugprone-use-after-move): the state a move leaves is part of the test
        EXPECT_TRUE(first.IsEmpty());
        first = copy; // assigned back
        copy = CDovSharedString();
        EXPECT_EQ(CDovSharedString::InternedCount(), before + 1);
        const CDovSharedString& alias = moved;
        moved = alias; // assigning a string to itself keeps its reference
        EXPECT_EQ(moved, first);
    }
    EXPECT_EQ(CDovSharedString::InternedCount(), before);
}

// Thousands of texts fill, grow and thin out the table; every text still held must be found
// as the record that holds it, whatever was removed around it.
TEST(SharedString, SurvivingRecordsAreFoundAfterNeighboursGo) {
    const std::size_t before = CDovSharedString::InternedCount();
    constexpr int kTexts = 20000;
    std::vector<CDovSharedString> held;
    held.reserve(kTexts);
    for (int i = 0; i < kTexts; ++i) {
        held.push_back(CDovSharedString::Intern(Numbered("Node ", i)));
    }
    EXPECT_EQ(CDovSharedString::InternedCount(), before + kTexts);
    for (int i = 0; i < kTexts; i += 3) {
        held[static_cast<std::size_t>(i)] = CDovSharedString();
    }
    for (int i = 0; i < kTexts; ++i) {
        const CDovSharedString again = CDovSharedString::Intern(Numbered("Node ", i));
        if (i % 3 != 0) {
            ASSERT_EQ(again, held[static_cast<std::size_t>(i)]) << i;
        }
        ASSERT_EQ(again.Text(), Numbered("Node ", i));
    }
    held.clear();
    EXPECT_EQ(CDovSharedString::InternedCount(), before);
}

// Trees used by different threads share records: taking and dropping references at once
// must neither free a record in use nor keep one that nobody holds.
TEST(SharedString, ThreadsShareAndReleaseTheSameRecords) {
    const std::size_t before = CDovSharedString::InternedCount();
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    std::vector<int> wrong(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int round = 0; round < kRounds; ++round) {
                const std::u16string text = Numbered("Shared", round % 7);
                CDovSharedString mine = CDovSharedString::Intern(text);
                CDovSharedString copy = mine;
                mine = CDovSharedString();
                if (copy.Text() != text || copy.Hash() == 0U) {
                    ++wrong[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
    EXPECT_EQ(CDovSharedString::InternedCount(), before);
}

// With the table of a large document, the texts a released tree held last leave the table
// together when the tree is gone; a text that is looked up again meanwhile must stay, whole.
// CLargeTable fills the table beyond the size from which that happens, while it lives.
class CLargeTable {
public:
    CLargeTable() {
        fillers.reserve(kFillers);
        for (int i = 0; i < kFillers; ++i) {
            fillers.push_back(CDovSharedString::Intern(Numbered("Filler ", i)));
        }
    }

private:
    static constexpr int kFillers = 140000;
    std::vector<CDovSharedString> fillers;
};

// An item whose destructor looks a text up, as a plug-in's subclass may while its tree goes.
class CLookingItem : public CDovXMLItem {
public:
    CLookingItem(std::u16string sought_, CDovSharedString& found_)
        : CDovXMLItem(u"Looking", u"string"), sought(std::move(sought_)), found(found_) {}
    ~CLookingItem() override { found = CDovSharedString::Intern(sought); }
    CLookingItem(const CLookingItem&) = delete;
    CLookingItem& operator=(const CLookingItem&) = delete;

private:
    std::u16string sought;
    CDovSharedString& found;
};

std::unique_ptr<CDovXMLItem> ItemWithValue(const char16_t* name, const std::u16string& value) {
    auto item = std::make_unique<CDovXMLItem>(name, u"string");
    item->SetValue(value.c_str());
    return item;
}

TEST(LargeTable, ATextLookedUpWhileItsTreeGoesStaysAndTheOthersGo) {
    const CLargeTable large;
    const std::size_t before = CDovSharedString::InternedCount();
    CDovSharedString found;
    {
        auto list = std::make_unique<CDovXMLAggregate>(u"ScriptArguments");
        // Members go in list order: both texts have lost their last holder when the looking
        // item's destructor runs.
        list->AddItem(ItemWithValue(u"First", u"Taken back after its tree let go").release());
        list->AddItem(ItemWithValue(u"Second", u"Let go for good").release());
        list->AddItem(new CLookingItem(u"Taken back after its tree let go", found));
        EXPECT_EQ(CDovSharedString::InternedCount(), before + 7);
    }
    EXPECT_EQ(found.Text(), u"Taken back after its tree let go");
    EXPECT_EQ(CDovSharedString::InternedCount(), before + 1);
    EXPECT_EQ(CDovSharedString::Intern(u"Taken back after its tree let go"), found);
    found = CDovSharedString(); // an ordinary last holder again
    EXPECT_EQ(CDovSharedString::InternedCount(), before);
}

// Trees holding the only references to their texts go on one thread while others look the same
// texts up, take them and drop them again.
TEST(LargeTable, TreesGoWhileOtherThreadsTakeAndDropTheirTexts) {
    const CLargeTable large;
    const std::size_t before = CDovSharedString::InternedCount();
    constexpr int kTexts = 40;
    constexpr int kTrees = 300;
    constexpr int kLookers = 3;
    constexpr long kMostLookups = 2000000;
    std::atomic<bool> done{false};
    std::vector<long> wrong(kLookers, 0);
    std::vector<std::thread> lookers;
    lookers.reserve(kLookers);
    for (int t = 0; t < kLookers; ++t) {
        lookers.emplace_back([t, &done, &wrong] {
            for (long i = 0; i < kMostLookups && !done.load(); ++i) {
                const std::u16string text = Numbered("Shared text ", static_cast<int>(i % kTexts));
                const CDovSharedString taken = CDovSharedString::Intern(text);
                if (taken.Text() != text || taken.Hash() != CDovSharedString::Intern(text).Hash()) {
                    ++wrong[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (int tree = 0; tree < kTrees; ++tree) {
        auto node = std::make_unique<CDovXMLContainer>(u"Node", u"Node", 8);
        for (int i = 0; i < kTexts; ++i) {
            node->AddItem(ItemWithValue(Numbered("Key ", i).c_str(),
                                        Numbered("Shared text ", (i + tree) % kTexts))
                              .release());
        }
    }
    done.store(true);
    for (std::thread& looker : lookers) {
        looker.join();
    }
    EXPECT_EQ(wrong, std::vector<long>(kLookers, 0));
    EXPECT_EQ(CDovSharedString::InternedCount(), before);
}

} // namespace
