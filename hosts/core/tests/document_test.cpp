#include "navdovhost/Document.h"
#include "navdovhost/Edit.h"
#include "navdovhost/ObjectPath.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace navdovhost;

namespace {

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The plug-in of the build tree, loaded once for the tests of this file.
class DocumentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PlugInOptions options;
        options.pluginDir = NAVDOVHOST_PLUGIN_DIR;
        Result result;
        plugIn = CPlugIn::Load(options, ui, result).release();
        ASSERT_NE(plugIn, nullptr) << (result.messages.empty() ? "" : result.messages[0].text);
    }
    static void TearDownTestSuite() {
        delete plugIn;
        plugIn = nullptr;
    }
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "navdovhost-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        setenv("NAVDOV_LOCK_FILE", (folder / "lock").c_str(), 1);
        // A saved navigation with one node, made through the core itself.
        Result made;
        std::unique_ptr<CDocument> document = CDocument::New(*plugIn, File(), {}, made);
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(AddObject(*document, "/", "Main").result.Ok());
        ASSERT_TRUE(document->Save().Ok());
    }
    void TearDown() override {
        unsetenv("NAVDOV_LOCK_FILE");
        std::error_code error;
        fs::remove_all(folder, error);
    }
    std::string File() const { return (folder / "nav.xml").string(); }

    std::unique_ptr<CDocument> Open(Hold hold = Hold::Nothing) {
        OpenOptions options;
        options.hold = hold;
        Result result;
        std::unique_ptr<CDocument> document = CDocument::Open(*plugIn, File(), options, result);
        EXPECT_NE(document, nullptr);
        return document;
    }

    static inline CQuietUi ui;
    static inline CPlugIn* plugIn = nullptr;
    fs::path folder;
};

} // namespace

TEST_F(DocumentTest, AChangeByAnotherProgramIsKeptAndTheSaveRefused) {
    std::unique_ptr<CDocument> document = Open();
    ASSERT_TRUE(SetValue(*document, "Main", "Title", "Mine").result.Ok());
    // Another editor rewrites the file after it was read.
    std::string theirs = Read(File());
    theirs.insert(theirs.find("<Box"), "<!-- theirs -->");
    std::ofstream(File(), std::ios::binary | std::ios::trunc) << theirs;
    Result saved = document->Save();
    EXPECT_EQ(saved.status, Status::Failed);
    ASSERT_FALSE(saved.messages.empty());
    EXPECT_NE(saved.messages[0].text.find("changed by another program"), std::string::npos)
        << saved.messages[0].text;
    EXPECT_EQ(Read(File()), theirs);
}

TEST_F(DocumentTest, AChangeOfTheSameSizeAnywhereIsAConflict) {
    const std::string ours = Read(File());
    ASSERT_GT(ours.size(), 100u);
    // Edits that keep the size: one bit at the start, in a word's high byte, in the tail that
    // is no whole word, and the same high bit flipped in two words far apart.
    const std::vector<std::vector<std::size_t>> flips = {
        {0}, {39}, {ours.size() - 1}, {ours.size() - 33}, {7, 39}, {15, 79}};
    for (const std::vector<std::size_t>& bytes : flips) {
        std::unique_ptr<CDocument> document = Open();
        ASSERT_NE(document, nullptr);
        std::string theirs = ours;
        for (std::size_t at : bytes) {
            theirs[at] = static_cast<char>(theirs[at] ^ (bytes.size() > 1 ? 0x80 : 0x01));
        }
        std::ofstream(File(), std::ios::binary | std::ios::trunc) << theirs;
        EXPECT_EQ(document->Save().status, Status::Failed) << "flipped at " << bytes[0];
        EXPECT_EQ(Read(File()), theirs);
        std::ofstream(File(), std::ios::binary | std::ios::trunc) << ours;
    }
}

TEST_F(DocumentTest, AFileOfManyBlocksIsStampedAsItIsRead) {
    // Larger than any block the read or the check reads at a time, and of an odd size: the
    // stamp of the read must be that of the file, or every save would be taken for a conflict.
    std::string ours = Read(File());
    ours.insert(ours.find("<Box"), "<!--" + std::string(200003, 'x') + "-->");
    std::ofstream(File(), std::ios::binary | std::ios::trunc) << ours;
    {
        std::unique_ptr<CDocument> document = Open();
        ASSERT_NE(document, nullptr);
        EXPECT_FALSE(document->ChangedOnDisk());
        ASSERT_TRUE(SetValue(*document, "Main", "Title", "Saved").result.Ok());
        EXPECT_TRUE(document->Save().Ok());
        // The stamp of the save is that of the file it wrote, as a read of it gives.
        EXPECT_FALSE(document->ChangedOnDisk());
        std::unique_ptr<CDocument> reread = Open();
        ASSERT_NE(reread, nullptr);
        EXPECT_EQ(document->Stamp(), reread->Stamp());
    }
    ours = Read(File());
    ours.insert(ours.find("<Box"), "<!--" + std::string(200003, 'x') + "-->");
    std::ofstream(File(), std::ios::binary | std::ios::trunc) << ours;
    // A change of one byte on either side of a block's end, and in the last bytes.
    for (std::size_t at : {std::size_t{8191}, std::size_t{8192}, std::size_t{65537},
                           ours.size() - 40, ours.size() - 3}) {
        std::unique_ptr<CDocument> document = Open();
        ASSERT_NE(document, nullptr);
        std::string theirs = ours;
        theirs[at] = theirs[at] == 'x' ? 'y' : 'x';
        std::ofstream(File(), std::ios::binary | std::ios::trunc) << theirs;
        EXPECT_TRUE(document->ChangedOnDisk()) << "changed at " << at;
        EXPECT_EQ(document->Save().status, Status::Failed) << "changed at " << at;
        std::ofstream(File(), std::ios::binary | std::ios::trunc) << ours;
    }
}

TEST_F(DocumentTest, ADocumentOpenedToBeViewedReadsAlikeAndIsNeverSaved) {
    // Large enough to be parsed ahead on a thread of the read's own.
    std::string ours = Read(File());
    ours.insert(ours.find("<Box"), "<!--" + std::string(2000003, 'x') + "-->");
    std::ofstream(File(), std::ios::binary | std::ios::trunc) << ours;
    OpenOptions options;
    options.viewOnly = true;
    Result result;
    std::unique_ptr<CDocument> viewed = CDocument::Open(*plugIn, File(), options, result);
    ASSERT_NE(viewed, nullptr);
    std::unique_ptr<CDocument> opened = Open();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(viewed->Root()->GetContainerCount(), 1);
    EXPECT_EQ(ItemValue(viewed->Root()->GetContainerAt(0), u"Title"),
              ItemValue(opened->Root()->GetContainerAt(0), u"Title"));
    EXPECT_EQ(viewed->Stamp().size, opened->Stamp().size);
    EXPECT_EQ(viewed->Stamp().mtimeNs, opened->Stamp().mtimeNs);
    // Without the hash of what it read, a save could not tell another program's change.
    ASSERT_TRUE(SetValue(*viewed, "Main", "Title", "Viewed").result.Ok());
    Result saved = viewed->Save();
    EXPECT_EQ(saved.status, Status::Failed);
    ASSERT_FALSE(saved.messages.empty());
    EXPECT_NE(saved.messages[0].text.find("opened only to be viewed"), std::string::npos)
        << saved.messages[0].text;
    EXPECT_EQ(Read(File()), ours);
}

TEST_F(DocumentTest, ATouchAloneIsNoConflictAndTheStampFollowsEachSave) {
    std::unique_ptr<CDocument> document = Open();
    // A new time without new content (a checkout that wrote the same bytes).
    ASSERT_EQ(utimensat(AT_FDCWD, File().c_str(), nullptr, 0), 0);
    ASSERT_TRUE(SetValue(*document, "Main", "Title", "One").result.Ok());
    ASSERT_TRUE(document->Save().Ok());
    // The document's own save is no change by another program.
    ASSERT_TRUE(SetValue(*document, "Main", "Title", "Two").result.Ok());
    ASSERT_TRUE(document->Save().Ok());
    EXPECT_NE(Read(File()).find("value=\"Two\""), std::string::npos);
    // The file removed meanwhile is a change too.
    fs::remove(File());
    EXPECT_EQ(document->Save().status, Status::Failed);
    EXPECT_FALSE(fs::exists(File()));
}

TEST_F(DocumentTest, TheLockIsHeldFromTheReadUntilTheSave) {
    std::unique_ptr<CDocument> document = Open(Hold::Lock);
    EXPECT_TRUE(document->HoldsLock());
    ASSERT_TRUE(document->Save().Ok());
    EXPECT_FALSE(document->HoldsLock());
    std::unique_ptr<CDocument> reader = Open();
    EXPECT_FALSE(reader->HoldsLock());
}

TEST_F(DocumentTest, EditsGiveTheirObjectsAndUndoPutsEverythingBack) {
    std::unique_ptr<CDocument> before = Open();
    std::unique_ptr<CDocument> document = Open();
    std::vector<Edit> edits;
    edits.push_back(AddObject(*document, "/", "Extra"));
    edits.push_back(SetValue(*document, "Main", "Title", "Home"));
    edits.push_back(Rename(*document, "Extra", "Other"));
    edits.push_back(CopyTo(*document, "Main", "Other", false));
    std::string screen = (folder / "Screens" / "Pump.scr").string();
    edits.push_back(Drop(*document, "/", {screen}));
    edits.push_back(Drop(*document, "Main", {screen}));
    edits.push_back(RewritePaths(*document, false));
    edits.push_back(Remove(*document, "Main"));
    for (const Edit& edit : edits) {
        ASSERT_TRUE(edit.result.Ok()) << edit.result.messages.front().text;
        ASSERT_NE(edit.undo, nullptr);
        EXPECT_FALSE(edit.result.objects.empty());
    }
    EXPECT_EQ(PathOf(document->Root(), edits[0].result.objects[0]), "Other");
    EXPECT_EQ(PathOf(document->Root(), edits[4].result.objects[0]), "Pump"); // the dropped node
    for (auto at = edits.rbegin(); at != edits.rend(); ++at) {
        ASSERT_TRUE(at->undo->Undo(*document).Ok());
    }
    EXPECT_TRUE(document->Root()->IsEqual(before->Root()));
}

TEST_F(DocumentTest, EmptyNamesAndRefusalsChangeNothing) {
    std::unique_ptr<CDocument> document = Open();
    Edit empty = AddObject(*document, "/", "");
    EXPECT_EQ(empty.result.status, Status::Refused);
    EXPECT_NE(empty.result.messages.at(0).text.find("empty name"), std::string::npos);
    EXPECT_EQ(Rename(*document, "Main", "").result.status, Status::Refused);
    EXPECT_EQ(Remove(*document, "Main").result.status, Status::Refused); // the only top node
    EXPECT_EQ(Remove(*document, "Main/").result.status, Status::Failed);
    EXPECT_EQ(empty.undo, nullptr);
    EXPECT_EQ(document->Root()->GetContainerCount(), 1);
}

TEST_F(DocumentTest, AClosedDocumentsTreeIsLeftToTheProcessEndUntilTheNextRead) {
    // A part of the tree that says when it is destroyed.
    class CProbe final : public CDovXMLContainer {
    public:
        explicit CProbe(bool& gone) : CDovXMLContainer(u"Probe", u"Probe", 0), destroyed(gone) {}
        ~CProbe() override { destroyed = true; }

    private:
        bool& destroyed;
    };
    plugIn->LeaveTreesToProcessEnd(true);
    const bool kept = plugIn->LeavesTreesToProcessEnd();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_FALSE(kept); // leak checks must see every tree destroyed
#else
    EXPECT_TRUE(kept);
#endif
    bool first = false;
    bool second = false;
    {
        std::unique_ptr<CDocument> document = Open(Hold::Lock);
        document->Root()->AddContainer(new CProbe(first));
    }
    EXPECT_EQ(first, !kept);
    // Its lock went with the document all the same.
    std::unique_ptr<CDocument> locked = Open(Hold::Lock);
    EXPECT_TRUE(locked->HoldsLock());
    // The next read destroyed the tree kept: at most one is kept.
    EXPECT_TRUE(first);
    locked->Root()->AddContainer(new CProbe(second));
    locked.reset();
    EXPECT_EQ(second, !kept);
    plugIn->LeaveTreesToProcessEnd(false);
    EXPECT_TRUE(second);
}

TEST_F(DocumentTest, APipeIsRefusedBeforeItIsRead) {
    std::string pipe = (folder / "fifo.xml").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    Result result;
    std::unique_ptr<CDocument> document = CDocument::Open(*plugIn, pipe, {}, result);
    EXPECT_EQ(document, nullptr);
    EXPECT_EQ(result.status, Status::Failed);
    EXPECT_NE(result.messages.at(0).text.find("not a regular file"), std::string::npos);
    // Nor is one written over: the save says why, and the pipe stays.
    Result made;
    std::unique_ptr<CDocument> fresh = CDocument::New(*plugIn, pipe, {}, made);
    ASSERT_NE(fresh, nullptr);
    Result saved = fresh->Save();
    EXPECT_EQ(saved.status, Status::Failed);
    ASSERT_FALSE(saved.messages.empty());
    EXPECT_NE(saved.messages.back().text.find("not a regular file"), std::string::npos)
        << saved.messages.back().text;
    struct stat status {};
    ASSERT_EQ(::lstat(pipe.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(DocumentTest, EachMessageOfACheckNamesItsOwnNode) {
    std::unique_ptr<CDocument> document = Open();
    ASSERT_TRUE(AddObject(*document, "Main", "Pump").result.Ok());
    ASSERT_TRUE(AddObject(*document, "/", "Valve").result.Ok());
    Result checked = document->Check();
    // Three nodes without a screen: one message each, each naming the node its text is about.
    ASSERT_EQ(checked.messages.size(), 3U);
    for (const Message& message : checked.messages) {
        SCOPED_TRACE(message.text);
        std::string quoted = "\"" + message.objectPath + "\"";
        EXPECT_EQ(message.text.find("Node " + quoted), 0U);
    }
    EXPECT_EQ(checked.messages[1].objectPath, "Main/Pump");
    // An open that asks for no paths has the same messages, naming no objects.
    ASSERT_EQ(document->Save().status, Status::Problems);
    OpenOptions withoutPaths;
    withoutPaths.messagePaths = false;
    Result opened;
    std::unique_ptr<CDocument> again = CDocument::Open(*plugIn, File(), withoutPaths, opened);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(opened.messages.size(), checked.messages.size());
    for (std::size_t i = 0; i < opened.messages.size(); ++i) {
        EXPECT_EQ(opened.messages[i].text, checked.messages[i].text);
        EXPECT_EQ(opened.messages[i].stringId, checked.messages[i].stringId);
        EXPECT_EQ(opened.messages[i].objectPath, "");
    }
}

TEST_F(DocumentTest, ATreeDeeperThanAFileCanHoldIsNotSaved) {
    // Each node level is two elements (its Box in its parent's Children): 600 levels of nodes
    // are more than the reader builds, so the saved file would load only in part.
    std::unique_ptr<CDocument> document = Open(Hold::Lock);
    std::string path = "Main";
    for (int level = 0; level < 600; ++level) {
        ASSERT_TRUE(AddObject(*document, path, "N").result.Ok());
        path += "/N";
    }
    std::string before = Read(File());
    Result saved = document->Save();
    EXPECT_EQ(saved.status, Status::Refused);
    ASSERT_FALSE(saved.messages.empty());
    EXPECT_NE(saved.messages.back().text.find("nested deeper"), std::string::npos)
        << saved.messages.back().text;
    EXPECT_EQ(Read(File()), before);
    EXPECT_FALSE(document->HoldsLock());
    // Back within the limit, it is saved and reads back whole.
    ASSERT_TRUE(Remove(*document, "Main/N").result.Ok());
    ASSERT_TRUE(AddObject(*document, "Main", "N").result.Ok());
    ASSERT_TRUE(document->Save().Ok());
    EXPECT_FALSE(Open()->Incomplete());
}

TEST_F(DocumentTest, TheDeepestEmptyListsDecideWhetherATreeIsTooDeep) {
    // The Box of the 499th node below Main is the 1000th element inside another, the most the
    // reader builds; its empty lists and variables are one deeper. With one level less, the
    // saved file reads back whole.
    std::unique_ptr<CDocument> document = Open(Hold::Lock);
    std::string path = "Main";
    for (int level = 0; level < 498; ++level) {
        ASSERT_TRUE(AddObject(*document, path, "N").result.Ok());
        path += "/N";
    }
    ASSERT_TRUE(document->Save().Ok());
    std::unique_ptr<CDocument> reread = Open(Hold::Lock);
    EXPECT_FALSE(reread->Incomplete());
    ASSERT_TRUE(AddObject(*reread, path, "N").result.Ok());
    EXPECT_EQ(reread->Save().status, Status::Refused);
}

TEST_F(DocumentTest, TextThatIsNotUtf8OrHoldsANullIsRefused) {
    std::unique_ptr<CDocument> before = Open();
    std::unique_ptr<CDocument> document = Open();
    for (const std::string& text : {std::string("\xff\xfe"), std::string("Pu\xc3"),
                                    std::string("a\0b", 3), std::string("\xed\xa0\x80")}) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(AddObject(*document, "/", text).result.status, Status::Refused);
        EXPECT_EQ(Rename(*document, "Main", text).result.status, Status::Refused);
        EXPECT_EQ(SetValue(*document, "Main", "Title", text).result.status, Status::Refused);
        EXPECT_EQ(AddAttribute(*document, "Main", "Speed", text).result.status, Status::Refused);
        EXPECT_EQ(AddAttribute(*document, "Main", text, std::nullopt).result.status,
                  Status::Refused);
    }
    EXPECT_TRUE(document->Root()->IsEqual(before->Root()));
    // Text of any script is kept as it is.
    ASSERT_TRUE(
        SetValue(*document, "Main", "Title", "Kessel \xe2\x80\x93 \xf0\x9f\x98\x80").result.Ok());
}
