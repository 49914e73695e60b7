/*
 * Checks file existence, the current directory and folder settings against a real temporary
 * folder. Paths are tried with slashes and with backslashes, and paths with a drive letter or a
 * server name must be refused. The current directory belongs to the whole process, so the fixture
 * records it before each test and puts it back afterwards.
 */
#include "platform/fileio.h"

#include "platform/text.h"
#include "testsupport/Environment.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh folder holding Screens/a.scr; the current directory is restored afterwards.
class FileIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/navdov-fileio-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        ASSERT_EQ(::mkdir((folder + "/Screens").c_str(), 0700), 0);
        std::ofstream(folder + "/Screens/a.scr") << "screen";
        // Recorded before any test body changes directory; TearDown depends on it.
        previous = platform::GetCurrentDirectoryW();
        ASSERT_FALSE(previous.empty());
    }
    void TearDown() override {
        // Leaves the folder before deleting it, so the process does not stay in a directory that
        // no longer exists.
        platform::SetCurrentDirectoryW(previous);
        testsupport::RemoveTree(folder);
    }
    std::u16string Folder() const { return platform::NarrowToWide(folder); }

    std::string folder;
    std::u16string previous;
};

TEST_F(FileIoTest, ExistenceFollowsTheFileSystemInBothForms) {
    const std::u16string base = Folder();
    EXPECT_TRUE(platform::PathFileExistsW(base + u"/Screens/a.scr"));
    EXPECT_TRUE(platform::PathFileExistsW(base + u"/Screens"));
    EXPECT_FALSE(platform::PathFileExistsW(base + u"/Screens/b.scr"));

    // From here on the relative paths resolve inside the fixture's folder.
    ASSERT_TRUE(platform::SetCurrentDirectoryW(base));
    EXPECT_TRUE(platform::PathFileExistsW(u".\\Screens\\a.scr"));
    EXPECT_TRUE(platform::PathFileExistsW(u"Screens\\a.scr"));
    EXPECT_TRUE(platform::PathFileExistsW(u"./Screens/a.scr"));
    EXPECT_FALSE(platform::PathFileExistsW(u".\\Screens\\b.scr"));
    EXPECT_FALSE(platform::PathFileExistsW(u""));
    EXPECT_FALSE(platform::PathFileExistsW(u"C:\\"));
    EXPECT_FALSE(platform::PathFileExistsW(u"\\\\srv\\share\\a.scr"));
}

TEST_F(FileIoTest, CurrentDirectoryChangesOnlyToAnExistingFolder) {
    const std::u16string base = Folder();
    ASSERT_TRUE(platform::SetCurrentDirectoryW(base + u"/Screens"));
    // mkdtemp's folder may sit below a symbolic link; compare what getcwd reports.
    const std::u16string screens = platform::GetCurrentDirectoryW();
    // "/Screens" is 8 characters long, so only the end of the path is compared.
    EXPECT_EQ(screens.substr(screens.size() - 8), u"/Screens");

    // The last name exists in the current folder but is a file, so existence alone is not enough.
    // After each refusal the directory must be unchanged.
    for (const char16_t* bad : {u"", u"C:\\Proj", u"no-such-folder", u"a.scr"}) {
        EXPECT_FALSE(platform::SetCurrentDirectoryW(bad)) << platform::WideToNarrow(bad);
        EXPECT_EQ(platform::GetCurrentDirectoryW(), screens);
    }
    // Goes up to the fixture's folder, which the relative path on the next line confirms.
    EXPECT_TRUE(platform::SetCurrentDirectoryW(u".."));
    EXPECT_TRUE(platform::PathFileExistsW(u"Screens\\a.scr"));
}

TEST_F(FileIoTest, FolderSettingsAreReadAgainstTheStartFolder) {
    const std::string& start = platform::GetStartDirectory();
    ASSERT_FALSE(start.empty());
    // Makes the current and the start folder differ; otherwise the relative rows could not tell
    // which one was used.
    ASSERT_TRUE(platform::SetCurrentDirectoryW(Folder()));
    testsupport::CEnvironment env;
    struct Row {
        std::optional<std::string> value;
        std::string expected;
    };
    const Row rows[] = {
        {std::nullopt, ""},
        {"", ""},
        {"/opt/components", "/opt/components"},
        {"components", start + "/components"},
        {"./Screens", start + "/./Screens"}, // not the current folder's Screens
        {"../x", start + "/../x"},
    };
    for (const Row& row : rows) {
        // An empty optional removes the variable, which must give the same result as a variable
        // set to nothing.
        env.Set("NAVDOV_TEST_FOLDER", row.value);
        EXPECT_EQ(platform::FolderSetting("NAVDOV_TEST_FOLDER"), row.expected)
            << (row.value ? *row.value : "(unset)");
    }
    EXPECT_EQ(platform::FolderSetting(nullptr), "");
}

} // namespace
