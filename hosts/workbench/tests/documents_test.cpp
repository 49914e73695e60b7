// One document at a time: open, new, save, reload and close, confined to the project folder,
// with unsaved changes and other programs' changes never lost silently.
#include "ServerFixture.h"

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;

namespace workbenchtest {
namespace {

class Documents : public WorkbenchTest {};

// Four spellings lead to the same existing file: a step up, an absolute path, a link and a path
// that starts inside the folder. Because the file is there, the 403 cannot come from a missing
// one, and overwrite set to true does not lift it.
TEST_F(Documents, PathsOutsideTheProjectFolderAreRefused) {
    WriteFile(outside + "/nav.xml", ReadFile(folder + "/nav.xml"));
    fs::create_symlink(outside, folder + "/link");
    for (std::string path :
         {std::string("../outside/nav.xml"), outside + "/nav.xml", std::string("link/nav.xml"),
          std::string("Screens/../../outside/nav.xml")}) {
        Answer refused = Post("/api/documents/open", {{"path", path}});
        EXPECT_EQ(refused.status, 403) << path << " " << refused.raw;
        Answer made = Post("/api/documents/new", {{"path", path}, {"overwrite", true}});
        EXPECT_EQ(made.status, 403) << path;
    }
    EXPECT_EQ(Get("/api/files?dir=../outside").status, 403);
    // None of the refused calls opened or made a document.
    EXPECT_EQ(Get("/api/document").status, 404);
    // Inside the folder an absolute path is fine.
    EXPECT_EQ(Post("/api/documents/open", {{"path", folder + "/nav.xml"}}).status, 200);
}

// With one edit pending, open, new, close and reload each answer 409, and only discard lets the
// close through.
TEST_F(Documents, UnsavedChangesAreNeverDroppedWithoutConsent) {
    std::int64_t root = OpenNav();
    std::int64_t main = Child(root, "Main");
    ASSERT_EQ(Put("/api/objects/" + std::to_string(main) + "/values",
                  {{"name", "Title"}, {"value", "Plant"}})
                  .status,
              200);
    EXPECT_TRUE(Get("/api/document").body["modified"].get<bool>());
    for (const char* call : {"/api/documents/open", "/api/documents/new"}) {
        // No other.xml exists, so the 409 shows that unsaved changes are looked at before the path
        // is.
        Answer refused = Post(call, {{"path", "other.xml"}});
        EXPECT_EQ(refused.status, 409) << call;
        EXPECT_TRUE(refused.body["unsaved"].get<bool>());
    }
    EXPECT_EQ(Post("/api/documents/close").status, 409);
    EXPECT_EQ(Post("/api/documents/reload").status, 409);
    // The four refusals left the document open with its edit.
    EXPECT_EQ(Value(main, "Title"), "Plant");
    Answer closed = Post("/api/documents/close", {{"discard", true}});
    EXPECT_EQ(closed.status, 200);
    // A handle of a closed document is stale, also after the same file is opened again.
    EXPECT_EQ(Get("/api/objects/" + std::to_string(main)).status, 404);
    std::int64_t again = OpenNav();
    EXPECT_EQ(Get("/api/objects/" + std::to_string(main)).status, 404);
    // The discarded title never reached the file, so the reopened node shows an empty one.
    EXPECT_EQ(Value(Child(again, "Main"), "Title"), "");
}

// Saves once without conflict, then lets the file and the document both change, so that the next
// save has something to lose on either side.
TEST_F(Documents, SaveWritesTheFileAndAnOtherProgramsChangeIsKept) {
    std::int64_t root = OpenNav();
    std::int64_t main = Child(root, "Main");
    Put("/api/objects/" + std::to_string(main) + "/values",
        {{"name", "Title"}, {"value", "Plant"}});
    Answer saved = Post("/api/documents/save");
    ASSERT_EQ(saved.status, 200) << saved.raw;
    EXPECT_NE(NavBytes().find("Plant"), std::string::npos);
    EXPECT_FALSE(Get("/api/document").body["modified"].get<bool>());

    // Someone else rewrites the file; saving over it needs the user's word.
    std::string theirs = NavBytes() + "\r\n";
    // Two more bytes at the end are enough to make the file differ from what was last saved.
    WriteFile(folder + "/nav.xml", theirs);
    Put("/api/objects/" + std::to_string(main) + "/values", {{"name", "Title"}, {"value", "Mine"}});
    EXPECT_TRUE(Get("/api/document").body["changedOnDisk"].get<bool>());
    Answer conflict = Post("/api/documents/save");
    EXPECT_EQ(conflict.status, 409);
    EXPECT_TRUE(conflict.body["changedOnDisk"].get<bool>());
    // The refused save left the other program's bytes alone.
    EXPECT_EQ(NavBytes(), theirs);
    EXPECT_EQ(Post("/api/documents/save", {{"overwrite", true}}).status, 200);
    EXPECT_NE(NavBytes().find("Mine"), std::string::npos);
}

TEST_F(Documents, SaveAsNewAndANewDocument) {
    std::int64_t root = OpenNav();
    // Naming the document's own file is a plain save and needs no overwrite; taken.xml below is
    // another existing file, so it does.
    EXPECT_EQ(Post("/api/documents/save", {{"path", "nav.xml"}}).status, 200);
    WriteFile(folder + "/taken.xml", "keep");
    EXPECT_EQ(Post("/api/documents/save", {{"path", "taken.xml"}}).status, 409);
    EXPECT_EQ(ReadFile(folder + "/taken.xml"), "keep");
    Answer copied = Post("/api/documents/save", {{"path", "copy.xml"}});
    ASSERT_EQ(copied.status, 200) << copied.raw;
    EXPECT_EQ(copied.body["saved"], "copy.xml");
    // Saving under a new name moves the document there: later saves without a path go to copy.xml.
    EXPECT_EQ(Get("/api/document").body["path"], "copy.xml");
    // Nothing was edited, so both files come from the same content and must match byte for byte.
    EXPECT_EQ(ReadFile(folder + "/copy.xml"), NavBytes());
    (void)root;

    // The document was just saved, so this 409 is about the existing file and not about unsaved
    // changes.
    EXPECT_EQ(Post("/api/documents/new", {{"path", "nav.xml"}}).status, 409); // exists
    Answer made = Post("/api/documents/new", {{"path", "fresh.xml"}});
    ASSERT_EQ(made.status, 200) << made.raw;
    EXPECT_TRUE(made.body["modified"].get<bool>()); // never saved
    EXPECT_FALSE(fs::exists(folder + "/fresh.xml"));
    // Only this save creates the file; making the document left the disk untouched.
    EXPECT_EQ(Post("/api/documents/save").status, 200);
    EXPECT_TRUE(fs::exists(folder + "/fresh.xml"));
}

// The server runs in this process, so a limit set here also applies to its writes. The long title
// makes the new file larger than the old one, well past the limit.
TEST_F(Documents, AFailingSaveKeepsTheOldFileAndSaysSo) {
    std::int64_t root = OpenNav();
    std::int64_t main = Child(root, "Main");
    Put("/api/objects/" + std::to_string(main) + "/values",
        {{"name", "Title"}, {"value", std::string(4000, 'x')}});
    const std::string before = NavBytes();
    // The file-size limit stands in for a full disk: the write fails part way.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ ends the process. Ignored, the signal lets the write fail with
    // an error that the server can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered; the hard one stays, so the old value can be put back without
    // privileges. A file of 6000 bytes would give a limit of 3000.
    small.rlim_cur = before.size() / 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Answer failed = Post("/api/documents/save");
    // The limit and the signal handler are restored before anything is checked, so a failed check
    // cannot leave them behind for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(failed.status, 500) << failed.raw;
    EXPECT_NE(failed.raw.find("old file"), std::string::npos) << failed.raw;
    EXPECT_EQ(NavBytes(), before);
    EXPECT_TRUE(Get("/api/document").body["modified"].get<bool>());
    // A failed save must not leave its temporary file in the project folder.
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
    // The edit survived in memory, so the same save succeeds once there is room.
    EXPECT_EQ(Post("/api/documents/save").status, 200);
}

// The file opens with status 200 but is marked incomplete. Saving it would write only the part
// that was read, so the save is refused and the file keeps its bytes.
TEST_F(Documents, APartlyReadFileIsNeverSaved) {
    std::string bytes = NavBytes();
    // An element the reader does not know stops the building part way.
    std::size_t at = bytes.find("<Box");
    ASSERT_NE(at, std::string::npos);
    // Placed before the first Box, so the reader meets the unknown element ahead of any of them.
    bytes.insert(at, "<Unknown/>");
    WriteFile(folder + "/odd.xml", bytes);
    Answer opened = Post("/api/documents/open", {{"path", "odd.xml"}});
    ASSERT_EQ(opened.status, 200) << opened.raw;
    EXPECT_TRUE(opened.body["incomplete"].get<bool>());
    EXPECT_EQ(Post("/api/documents/save").status, 409);
    EXPECT_EQ(ReadFile(folder + "/odd.xml"), bytes);
}

} // namespace
} // namespace workbenchtest
