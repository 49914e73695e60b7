#include "mavrtl/mavrtl.h"

#include "testsupport/Environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::CEnvironment;

// A temporary folder of files, removed afterwards; the test runs inside it.
class FileFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mavrtl_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        char cwd[4096];
        // Kept before the change of folder, so that TearDown can go back.
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous = cwd;
        ASSERT_EQ(chdir(root.c_str()), 0);
    }
    void TearDown() override {
        // The folder is left before it is removed. The error_code form of remove_all turns a
        // failed removal into a test failure instead of an exception.
        EXPECT_EQ(chdir(previous.c_str()), 0);
        std::error_code error;
        std::filesystem::remove_all(root, error);
        EXPECT_FALSE(error) << error.message();
    }
    // Makes one level only, so a parent has to be made before its child. A failed ASSERT leaves
    // just this function, not the test that called it.
    void Folder(const std::string& name) { ASSERT_EQ(mkdir((root + "/" + name).c_str(), 0700), 0); }
    std::string File(const std::string& name, const std::string& content = "x") {
        // The temporary stream closes at the end of the statement, so the content is on disk when
        // the path is returned.
        std::ofstream(root + "/" + name) << content;
        return root + "/" + name;
    }

    std::string root;
    std::string previous;
};

// The result of cor_path_find as a string ("<null>" for none), released with cor_free.
std::string Find(const char* path) {
    char* found = cor_path_find(path);
    if (found == nullptr) {
        // Cannot be mistaken for a result, since a path that is found is absolute and starts with
        // "/".
        return "<null>";
    }
    std::string result = found;
    cor_free(found);
    return result;
}

} // namespace

TEST(LogicalPath, FirstComponentNameColonWithTwoOrMoreCharacters) {
    struct Case {
        const char* path;
        int logical;
    };
    // The scan runs over letters, digits and underscores and must then stand on a colon after at
    // least two of them, with a separator or the end behind it. "AB:" stops at the colon with
    // length 2 and passes; "PR-OJ:" stops at "-" and fails.
    const Case cases[] = {
        {"PROJ:\\Screens\\a.scr", 1},
        {"proj_2:/screens/a.scr", 1},
        {"AB:", 1},
        {"C:\\Proj\\a.scr", 0},       // a drive
        {"c:a.scr", 0},               // a drive-relative path
        {"PROJ:a.scr", 0},            // the colon does not end the first component
        {"PR-OJ:\\a.scr", 0},         // not a name
        {"Screens\\PROJ:\\a.scr", 0}, // not the first component
        {"\\\\server\\share\\a.scr", 0},
        {"/home/ana/a.scr", 0},
        {":\\a.scr", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cor_path_contains_logical(c.path), c.logical) << (c.path ? c.path : "null");
    }
}

TEST_F(FileFolder, FindResolvesLogicalRelativeAndWindowsFormPaths) {
    Folder("Screens");
    Folder("Screens/Sub");
    const std::string screen = File("Screens/Sub/a.scr");
    // The same absolute path written with backslashes: rooted, not relative to the current
    // directory.
    std::string rooted = screen;
    for (char& c : rooted) {
        c = c == '/' ? '\\' : c;
    }
    CEnvironment env;
    env.Set("MAVRTL_TEST_PROJ", root + "/Screens");
    env.Set("MAVRTL_TEST_EMPTY", "");
    env.Set("MAVRTL_TEST_UNSET", std::nullopt);
    struct Case {
        const char* path;
        std::string found;
    };
    // The variable's value, a "/" and the rest after the colon are joined, so "\Sub\a.scr" first
    // gives a doubled separator, which is then dropped. ".." is kept in the result, hence the
    // longer path expected for that row. An empty variable counts as unset.
    const Case cases[] = {
        {"MAVRTL_TEST_PROJ:\\Sub\\a.scr", screen},
        {"MAVRTL_TEST_PROJ:/Sub/./a.scr", screen},
        {"MAVRTL_TEST_UNSET:\\Sub\\a.scr", "<null>"},
        {"MAVRTL_TEST_EMPTY:\\Screens\\Sub\\a.scr", "<null>"},
        {"Screens/Sub/a.scr", screen},
        {".\\Screens\\Sub\\a.scr", screen},
        {"Screens\\Sub\\..\\Sub\\a.scr", root + "/Screens/Sub/../Sub/a.scr"},
        {screen.c_str(), screen},
        {rooted.c_str(), screen},
        {"Screens/Sub/b.scr", "<null>"},
        {"Screens/Sub", "<null>"}, // a folder is no file
        {"C:\\Screens\\Sub\\a.scr", "<null>"},
        {"\\\\server\\share\\a.scr", "<null>"},
        {"", "<null>"},
        {nullptr, "<null>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Find(c.path), c.found) << (c.path ? c.path : "null");
    }
    cor_free(nullptr);
}

TEST_F(FileFolder, HelpWithoutDisplayWritesTheLocation) {
    Folder("help");
    Folder("help/dovnav");
    const std::string page = File("help/dovnav/index.html", "<html></html>");
    CEnvironment env;
    env.Set("NAVDOV_HELP_DIR", "help"); // relative: against the current directory
    // With both display variables unset the call writes the location instead of starting xdg-open.
    env.Set("DISPLAY", std::nullopt);
    env.Set("WAYLAND_DISPLAY", std::nullopt);

    testing::internal::CaptureStderr();
    EXPECT_EQ(cor_HULHelpFile(0, "dovnav.chm", 3, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Help: " + page + "\n");

    struct Missing {
        const char* file;
        const char* says;
    };
    // "other" is a valid name whose page is missing. "../dovnav.chm" loses its extension, still
    // begins with "." and is refused before a path is built from it.
    const Missing missing[] = {
        {"other.chm", "/help/other/index.html does not exist"},
        {"../dovnav.chm", "is no help file name"},
        {"", "is no help file name"},
        {nullptr, "is no help file name"},
    };
    for (const Missing& m : missing) {
        testing::internal::CaptureStderr();
        EXPECT_NE(cor_HULHelpFile(0, m.file, 3, 0), 0) << (m.file ? m.file : "null");
        EXPECT_NE(testing::internal::GetCapturedStderr().find(m.says), std::string::npos) << m.says;
    }
}

TEST_F(FileFolder, HelpFolderDefaultsToShareBesideTheLibraryFolder) {
    CEnvironment env;
    env.Set("NAVDOV_HELP_DIR", std::nullopt);
    testing::internal::CaptureStderr();
    // No help of this name is expected anywhere, so the call fails and its message tells which
    // folder was searched. Only the end of the path is compared, as the start depends on where the
    // library lies.
    EXPECT_NE(cor_HULHelpFile(0, "mavrtl-test-nothing.chm", 3, 0), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("/share/navdov/help/mavrtl-test-nothing/index.html"), std::string::npos)
        << said;
}

TEST_F(FileFolder, HelpWithDisplayStartsTheOpenerWithOneArgument) {
    // A folder name that a shell would split and expand must arrive as it stands.
    const std::string odd = "a b;$(touch injected)";
    Folder(odd);
    Folder(odd + "/dovnav");
    const std::string page = File(odd + "/dovnav/index.html");
    Folder("bin");
    const std::string record = root + "/opened.txt";
    // Stands in for the desktop's opener and records the argument count and each argument, all
    // followed by "|". The record is written under another name and then moved, so the loop below
    // cannot read half of it.
    const std::string opener =
        File("bin/xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + record +
                                 ".tmp\"\nmv \"" + record + ".tmp\" \"" + record + "\"\n");
    ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
    CEnvironment env;
    env.Set("NAVDOV_HELP_DIR", root + "/" + odd);
    // No such display has to exist; the library only looks whether the variable is empty.
    env.Set("DISPLAY", ":99");
    // The test's own folder comes first so that its xdg-open is the one found; the others supply
    // mv for the script.
    env.Set("PATH", root + "/bin:/usr/bin:/bin");

    EXPECT_EQ(cor_HULHelpFile(0, "dovnav.chm", 3, 0), 0);
    std::string opened;
    // The call returns without waiting for the opener, so the record is polled for, up to 500
    // times 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && opened.empty(); ++i) {
        std::ifstream in(record);
        std::getline(in, opened);
        if (opened.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // A count of 1 shows that the space in the folder name did not split the path.
    EXPECT_EQ(opened, "1|" + page + "|");
    struct stat status {};
    // A shell that expanded the name would have run touch in the current directory, which is root.
    EXPECT_NE(stat((root + "/injected").c_str(), &status), 0);

    // No xdg-open can be found on this PATH, so the start itself fails and is reported.
    env.Set("PATH", root + "/nothing");
    testing::internal::CaptureStderr();
    EXPECT_NE(cor_HULHelpFile(0, "dovnav.chm", 3, 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot start xdg-open"),
              std::string::npos);
}

TEST_F(FileFolder, HelpGoesToTheHostsOpenerWhileOneIsSet) {
    Folder("help");
    Folder("help/dovnav");
    const std::string page = File("help/dovnav/index.html", "<html></html>");
    CEnvironment env;
    env.Set("NAVDOV_HELP_DIR", root + "/help");
    env.Set("DISPLAY", std::nullopt);
    env.Set("WAYLAND_DISPLAY", std::nullopt);
    struct Seen {
        std::string name, page;
    } seen;
    // The lambda captures nothing, as a C function pointer requires, and reaches seen through the
    // context. That is a local variable, so the opener has to be taken out before the test ends.
    cor_set_help_opener(
        [](const char* name, const char* first, void* context) {
            auto* into = static_cast<Seen*>(context);
            into->name = name;
            into->page = first;
            return 7;
        },
        &seen);
    testing::internal::CaptureStderr();
    // The opener's own result comes back unchanged, and 7 can only stem from it here.
    EXPECT_EQ(cor_HULHelpFile(0, "dovnav.chm", 3, 0), 7);
    EXPECT_EQ(seen.name, "dovnav");
    EXPECT_EQ(seen.page, page);
    // A help that does not exist never reaches the opener.
    seen = {};
    EXPECT_NE(cor_HULHelpFile(0, "other.chm", 3, 0), 0);
    EXPECT_TRUE(seen.name.empty());
    // The capture begun before the first call is still running and also holds the message about
    // "other", so the check below searches the text rather than comparing all of it.
    cor_set_help_opener(nullptr, nullptr);
    EXPECT_EQ(cor_HULHelpFile(0, "dovnav.chm", 3, 0), 0);
    // Without an opener again, the location is written as before.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Help: " + page), std::string::npos);
}
