// Saves of large documents, which write parts of the tree on threads of their own: the file
// must be the one the calling thread alone writes, whatever the shape of the tree, the number
// of threads, the objects of other classes in it and the faults met on the way.
#include "XmlTestSupport.h"
#include "testsupport/FaultInjection.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

extern "C" CDovXMLContainer* PeerMakeNode();

namespace {

using xmltest::AddBox;
using xmltest::AddCab;
using xmltest::AddKey;
using xmltest::Wide;

// An item of a class the model does not know, which writes itself in a form of its own and
// notes the threads it ran on.
std::atomic<int> foreignWrites{0};
std::atomic<int> foreignWritesElsewhere{0};
std::thread::id savingThread;

class CCustomItem final : public CDovXMLItem {
public:
    CCustomItem() : CDovXMLItem(u"Custom", u"string") {}
    void WriteXML(CDovXMLOutFile& file) const override {
        ++foreignWrites;
        if (std::this_thread::get_id() != savingThread) {
            ++foreignWritesElsewhere;
        }
        file.WriteMarkup("<Key name=\"Custom\" value=\"written by itself\" type=\"string\"/>\r\n");
    }
};

// A node as the workbench makes them: items of every kind that carries extra fields, texts
// with entities and outside ASCII, the Variables box, the empty lists and Children.
CDovXMLContainer* AddNode(CDovXMLObj& parent, int number) {
    const std::u16string name = u"Node " + Wide(std::to_string(number));
    CDovXMLContainer* node = AddBox(parent, name.c_str(), u"Node", number % 20);
    CDovXMLContainer* variables = AddBox(*node, u"Variables", u"Variables", 11);
    if (number % 7 == 0) {
        AddKey(*variables, u"Speed", u"int", u"12")->SetMin(u"0");
    }
    AddKey(*node, u"Title", u"string",
           (u"Sales & \"Service\" \u00dcbersicht \u2116" + name).c_str());
    AddKey(*node, u"ActionType", u"enum", u"Overlay")->SetEnumValues(u"Overlay,Script,NoAction");
    AddKey(*node, u"ScreenName", u"file", u".\\Screens\\Main.scr")->SetFilter(u"*.scr");
    AddKey(*node, u"Font", u"font", u"Arial")->SetFontWeight(u"700");
    AddKey(*node, u"Description", u"string", u"Line <A> & line 'B'\n\U0001F600");
    AddCab(*node, u"ScriptArguments");
    AddCab(*node, u"ComputerIncludeList");
    return node;
}

CDovXMLAggregate* ChildrenOf(CDovXMLContainer& node) {
    return AddCab(node, u"Children");
}

// Below `parent`, `levels` levels of `fanout` nodes each.
void AddLevels(CDovXMLObj& parent, int levels, int fanout, int& made) {
    for (int i = 0; i < fanout; ++i) {
        CDovXMLContainer* node = AddNode(parent, made++);
        if (levels > 1) {
            AddLevels(*ChildrenOf(*node), levels - 1, fanout, made);
        }
    }
}

struct Shape {
    const char* name;
    std::unique_ptr<CDovXMLConfig> (*make)();
};

// Almost everything below the first top-level node, with objects of other classes at every
// level: the peer library's nodes and the test's own items.
std::unique_ptr<CDovXMLConfig> MakeFirstNodeHeavy() {
    auto root = std::make_unique<CDovXMLConfig>(u"Navigation Configuration", u"nav", 3);
    int made = 0;
    CDovXMLContainer* first = AddNode(*root, made++);
    CDovXMLAggregate* children = ChildrenOf(*first);
    for (int i = 0; i < 12; ++i) {
        CDovXMLContainer* node = AddNode(*children, made++);
        AddLevels(*ChildrenOf(*node), 2, 12, made);
        if (i % 3 == 0) {
            node->FindAggregate(u"Children")->AddContainer(PeerMakeNode());
            node->FindAggregate(u"Children")->AddItem(new CCustomItem());
        }
    }
    children->AddContainer(PeerMakeNode());
    AddNode(*root, made++);
    root->AddContainer(PeerMakeNode());
    AddKey(*root, u"TranslationFile", u"file", u"");
    root->AddItem(new CCustomItem());
    return root;
}

// Thousands of top-level nodes without children.
std::unique_ptr<CDovXMLConfig> MakeFlat() {
    auto root = std::make_unique<CDovXMLConfig>(u"Flat", u"", 0);
    for (int i = 0; i < 4000; ++i) {
        ChildrenOf(*AddNode(*root, i));
    }
    return root;
}

// A chain of single children, each holding a few leaves: runs of one child at every level.
std::unique_ptr<CDovXMLConfig> MakeDeep() {
    auto root = std::make_unique<CDovXMLConfig>(u"Deep", u"", 0);
    CDovXMLObj* parent = root.get();
    int made = 0;
    for (int level = 0; level < 300; ++level) {
        CDovXMLContainer* node = AddNode(*parent, made++);
        CDovXMLAggregate* children = ChildrenOf(*node);
        AddLevels(*children, 1, 8, made);
        parent = children;
    }
    return root;
}

const std::vector<Shape> kShapes = {
    {"first node heavy", &MakeFirstNodeHeavy},
    {"flat", &MakeFlat},
    {"deep", &MakeDeep},
};

std::string Saved(const xmltest::CTempFolder& folder, const CDovXMLObj& root, unsigned threads,
                  int* error) {
    CDovXMLSaveOptions options;
    options.sync = false;
    options.threads = threads;
    *error = WriteConfigFile(folder.WideFile("nav.xml").c_str(), &root, options);
    return xmltest::FileBytes(folder.File("nav.xml"));
}

TEST(PartSave, LargeTreesAreSavedOnThreadsAsOnTheCallingThreadAlone) {
    savingThread = std::this_thread::get_id();
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const auto root = shape.make();
        xmltest::CTempFolder folder;
        int error = -1;
        const std::string serial = Saved(folder, *root, 1, &error);
        ASSERT_EQ(error, 0);
        ASSERT_GT(serial.size(), 2 * CDovXMLOutFile::kBufferSize);
        ASSERT_TRUE(serial == xmltest::Written(*root));
        // Each count a few times over: the parts fall differently from one save to the next.
        for (const unsigned threads : {2U, 3U, 8U, 0U}) {
            for (int round = 0; round < 3; ++round) {
                foreignWrites = 0;
                foreignWritesElsewhere = 0;
                const std::string parallel = Saved(folder, *root, threads, &error);
                EXPECT_EQ(error, 0);
                EXPECT_TRUE(parallel == serial) << threads << " threads, round " << round;
                EXPECT_EQ(foreignWritesElsewhere.load(), 0) << "another library's code ran "
                                                               "on a thread of the save";
            }
        }
    }
}

// Top-level nodes of more bytes than the buffers that may wait for their turn: the workers
// ahead of the file wait for buffers while the file waits for the part due next, until the
// save lets more buffers wait.
TEST(PartSave, PartsLargerThanTheWaitingBuffersAreSavedWhole) {
    auto root = std::make_unique<CDovXMLConfig>(u"Large parts", u"", 0);
    int made = 0;
    for (int i = 0; i < 2; ++i) {
        AddLevels(*ChildrenOf(*AddNode(*root, made++)), 2, 126, made);
    }
    xmltest::CTempFolder folder;
    int error = -1;
    const std::string serial = Saved(folder, *root, 1, &error);
    ASSERT_EQ(error, 0);
    // Two workers may keep 32 buffers waiting.
    ASSERT_GT(serial.size() / 2, 40 * CDovXMLOutFile::kBufferSize);
    for (const unsigned threads : {3U, 0U}) {
        EXPECT_TRUE(Saved(folder, *root, threads, &error) == serial) << threads << " threads";
        EXPECT_EQ(error, 0);
    }
}

TEST(PartSave, ForeignObjectsWriteThemselvesOnceInTheirPlace) {
    savingThread = std::this_thread::get_id();
    const auto root = MakeFirstNodeHeavy();
    xmltest::CTempFolder folder;
    foreignWrites = 0;
    int error = -1;
    const std::string bytes = Saved(folder, *root, 4, &error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(foreignWrites.load(), 5);
    EXPECT_EQ(foreignWritesElsewhere.load(), 0);
    const std::string own = "<Key name=\"Custom\" value=\"written by itself\" type=\"string\"/>";
    std::size_t count = 0;
    for (std::size_t at = bytes.find(own); at != std::string::npos; at = bytes.find(own, at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 5U);
}

TEST(PartSave, TextXmlCannotCarryDeepInAPartFailsTheSave) {
    const auto root = MakeFirstNodeHeavy();
    // A node of the third level, in the middle of the document.
    auto* deep = static_cast<CDovXMLContainer*>(
        root->GetContainerAt(0)->FindAggregate(u"Children")->GetAt(7));
    ASSERT_NE(deep, nullptr);
    AddKey(*deep, u"Broken", u"string", u"bell \x07");
    xmltest::CTempFolder folder;
    const std::string old = "the user's old file\r\n";
    xmltest::PutFile(folder.File("nav.xml"), old);
    for (const unsigned threads : {2U, 8U}) {
        CDovXMLSaveOptions options;
        options.threads = threads;
        EXPECT_EQ(WriteConfigFile(folder.WideFile("nav.xml").c_str(), root.get(), options), EILSEQ);
        EXPECT_EQ(xmltest::FileBytes(folder.File("nav.xml")), old);
        EXPECT_EQ(folder.Listing(), "nav.xml\n");
    }
}

// A process that may start no more threads (its user's limit of processes is reached) still
// saves a large document, on the calling thread alone. The limit is set in a child process,
// as another user when this one is not held to it.
TEST(PartSave, WithoutThreadsToBeHadTheCallingThreadSavesAlone) {
    const auto root = MakeFlat();
    xmltest::CTempFolder folder;
    int error = -1;
    const std::string serial = Saved(folder, *root, 1, &error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(::chmod(folder.File("").c_str(), 0777), 0);
    const std::u16string path = folder.WideFile("threadless.xml");
    const int status = xmltest::RunWithoutThreads([&] {
        CDovXMLSaveOptions options;
        options.sync = false;
        options.threads = 4;
        return WriteConfigFile(path.c_str(), root.get(), options) == 0 ? 0 : 6;
    });
    if (status == xmltest::kThreadsStillStart) {
        GTEST_SKIP() << "the limit of processes does not hold threads back here";
    }
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(xmltest::FileBytes(folder.File("threadless.xml")) == serial);
}

// A signal handler is the host's code: a signal sent to the process while it saves must
// never be handled on a thread of the save.
std::atomic<int> signalsCaught{0};
std::atomic<int> signalsCaughtElsewhere{0};
pthread_t signalledThread;

TEST(PartSave, SignalsAreNeverHandledOnTheThreadsOfTheSave) {
    signalledThread = pthread_self();
    struct sigaction action {};
    action.sa_handler = [](int) {
        ++signalsCaught;
        if (pthread_equal(pthread_self(), signalledThread) == 0) {
            ++signalsCaughtElsewhere;
        }
    };
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    const auto root = MakeFlat();
    xmltest::CTempFolder folder;
    std::atomic<bool> saving{true};
    std::thread sender([&] {
        sigset_t own;
        sigemptyset(&own);
        sigaddset(&own, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &own, nullptr);
        for (int sent = 0; saving && sent < 200000; ++sent) {
            ::kill(::getpid(), SIGUSR1);
            ::usleep(20);
        }
    });
    int error = 0;
    for (int round = 0; round < 5 && error == 0; ++round) {
        Saved(folder, *root, 4, &error);
    }
    saving = false;
    sender.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_GT(signalsCaught.load(), 0);
    EXPECT_EQ(signalsCaughtElsewhere.load(), 0);
}

// The finished parts go to the file several at a time; a file-size limit cuts such a write
// short in the middle of a part, and the save then fails with the old file kept, or, at the
// limit exactly, it is whole.
TEST(PartSave, AFileSizeLimitInTheMiddleOfAPartKeepsTheOldFile) {
    const auto root = MakeFirstNodeHeavy();
    xmltest::CTempFolder folder;
    int error = -1;
    const std::string golden = Saved(folder, *root, 1, &error);
    ASSERT_EQ(error, 0);
    ASSERT_GT(golden.size(), 3 * CDovXMLOutFile::kBufferSize);
    const std::string old = "the user's old file\r\n";
    struct Row {
        std::size_t limit;
        int expected;
    };
    const Row rows[] = {
        {100, EFBIG},
        {CDovXMLOutFile::kBufferSize * 5 / 2 + 7, EFBIG},
        {golden.size() - 1, EFBIG},
        {golden.size(), 0},
    };
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    for (const Row& row : rows) {
        xmltest::PutFile(folder.File("nav.xml"), old);
        rlimit small = saved;
        small.rlim_cur = row.limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const std::string bytes = Saved(folder, *root, 4, &error);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
        EXPECT_EQ(error, row.expected) << "limit " << row.limit;
        EXPECT_TRUE(bytes == (row.expected == 0 ? golden : old)) << "limit " << row.limit;
        EXPECT_EQ(folder.Listing(), "nav.xml\n") << "limit " << row.limit;
    }
    std::signal(SIGXFSZ, previous);
}

// Every allocation, on any thread, and every step of the file fails in turn: the save then
// fails and leaves the old file and no temporary one, or it succeeds with the whole file.
TEST(PartSave, EveryFaultOfASaveInPartsKeepsTheOldFileOrGivesTheWholeNewOne) {
    const auto root = MakeFirstNodeHeavy();
    xmltest::CTempFolder folder;
    const std::string old = "the user's old file\r\n";
    int error = -1;
    const std::string golden = Saved(folder, *root, 1, &error);
    ASSERT_EQ(error, 0);
    CDovXMLSaveOptions options;
    options.threads = 4;
    testsupport::FaultOptions faults;
    faults.prepare = [&] { xmltest::PutFile(folder.File("nav.xml"), old); };
    int result = -1;
    const int runs = testsupport::ForEachFault(
        testsupport::kAllFaults,
        [&] { result = WriteConfigFile(folder.WideFile("nav.xml").c_str(), root.get(), options); },
        [&](const testsupport::FaultPoint& point) {
            EXPECT_NE(result, 0) << point.Describe() << ": a failed save reported as success";
            EXPECT_TRUE(xmltest::FileBytes(folder.File("nav.xml")) == old)
                << point.Describe() << ": the old file changed";
            EXPECT_EQ(folder.Listing(), "nav.xml\n") << point.Describe();
            result = -1;
        },
        faults);
    EXPECT_GE(runs, 20);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(xmltest::FileBytes(folder.File("nav.xml")) == golden);
}

} // namespace
