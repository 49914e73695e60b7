// Opening, making and saving documents, and checking them with validate.
#include "Project.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace fs = std::filesystem;
using namespace navdovtest;

namespace {

// The search goes on one character after each match, so overlapping matches count as well: "aa" is
// found twice in "aaa". Counting "\n" gives the number of lines in a message.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace

using Documents = ProjectTest;

TEST_F(Documents, NewWritesAFileThatOpensAndRefusesToReplaceOne) {
    // The file must begin with the three bytes of the UTF-8 byte-order mark.
    EXPECT_EQ(Bytes().compare(0, 3, "\xEF\xBB\xBF"), 0);
    EXPECT_NE(Bytes().find("<Config name=\"Navigation Configuration\""), std::string::npos);

    std::string before = Bytes();
    Result again = Navdov({"new", Nav()});
    EXPECT_EQ(again.code, 2);
    EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
    EXPECT_EQ(Bytes(), before);

    // With --force but without --screens the replacement is an empty navigation, so a count of
    // zero nodes shows that the old content is really gone.
    Result forced = Navdov({"new", Nav(), "--force"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(Count(Bytes(), "type=\"Node\""), 0U);

    // Not even --force replaces a folder.
    Result folder = Navdov({"new", project / "Screens", "--force"});
    EXPECT_EQ(folder.code, 2);
    EXPECT_NE(folder.err.find("is a folder"), std::string::npos) << folder.err;
    // A screen inside the folder is checked, since a folder that had been emptied and made again
    // would still be there by name.
    EXPECT_TRUE(fs::is_regular_file(project / "Screens/Main.scr"));
}

TEST_F(Documents, AFailedWriteReportsWhyAndKeepsTheOldFile) {
    std::string before = Bytes();
    // The new file would be larger than the limit, so its write fails half-way.
    RunOptions limited;
    // Half the old size is less than any complete version of the document needs, so the save must
    // break off however the longer title changes the length.
    limited.fileSizeLimit = static_cast<long>(before.size() / 2);
    Result failed = Navdov({"set", Nav(), "Main", "Title", "A longer title than before"}, limited);
    EXPECT_EQ(failed.code, 2);
    EXPECT_NE(failed.err.find("cannot be saved"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("old file was left"), std::string::npos) << failed.err;
    EXPECT_EQ(Bytes(), before);
    // Screens is a folder and is not counted, so nav.xml must be the only regular file left beside
    // it.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(project.Path())) {
        if (entry.is_regular_file()) {
            ++files;
        }
    }
    EXPECT_EQ(files, 1U) << "a temporary file was left behind";
}

TEST_F(Documents, ASaveOntoAReadOnlyFolderFailsWithTheOldFileIntact) {
    std::string before = Bytes();
    // Readable for everyone, writable for no one.
    fs::permissions(Nav(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(project.Path(), fs::perms::owner_read | fs::perms::owner_exec |
                                        fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    RunOptions user;
    // Permission bits do not hold back the superuser. Without this option a run as root could
    // write into the folder, and the save would succeed.
    user.unprivileged = true;
    Result failed = Navdov({"set", Nav(), "Main", "Title", "Home"}, user);
    EXPECT_EQ(failed.code, 2);
    EXPECT_NE(failed.err.find("cannot be saved"), std::string::npos) << failed.err;
    EXPECT_EQ(Bytes(), before);

    // A new file there is named as given, and there is no old file to speak of.
    user.cwd = project.Path();
    // The same failure with and without --screens. The number of arguments, 2 or 4, tells the two
    // rows apart in a failure message.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"new", "fresh.xml"},
          std::vector<std::string>{"new", "fresh.xml", "--screens", "Screens"}}) {
        SCOPED_TRACE(args.size());
        Result fresh = Navdov(args, user);
        EXPECT_EQ(fresh.code, 2);
        // The message must start with the name exactly as it was typed, not with the full path
        // made from the current folder.
        EXPECT_EQ(fresh.err.rfind("navdov: fresh.xml: cannot be saved: ", 0), 0U) << fresh.err;
        EXPECT_EQ(fresh.err.find("old file"), std::string::npos) << fresh.err;
        EXPECT_FALSE(fs::exists(project / "fresh.xml"));
    }
}

TEST_F(Documents, AScreenFolderThatCannotBeReadIsSaidAndNothingIsWritten) {
    // A folder only its owner may enter, below readable screens and then as the folder given.
    MakeScreens(project.Path(), {"Locked/Open.scr", "Locked/Secret/Hidden.scr"});
    // Only the owner keeps rights here, so the unprivileged run can list Locked but cannot enter
    // Secret.
    fs::permissions(project / "Locked/Secret", fs::perms::owner_all);
    // The project folder is opened to everyone so that made.xml could be written there. The run
    // then has no reason to fail other than the locked folder.
    fs::permissions(project.Path(), fs::perms::all, fs::perm_options::add);
    RunOptions user;
    user.unprivileged = true;
    user.cwd = project.Path();
    for (const char* screens : {"Locked", "Locked/Secret"}) {
        SCOPED_TRACE(screens);
        Result made = Navdov({"new", "made.xml", "--screens", screens}, user);
        EXPECT_EQ(made.code, 2);
        // Whichever folder was given, the message names the one that could not be read, relative
        // to the current folder.
        EXPECT_EQ(made.err.rfind("navdov: Locked/Secret: ", 0), 0U) << made.err;
        EXPECT_NE(made.err.find("nothing was written"), std::string::npos) << made.err;
        EXPECT_FALSE(fs::exists(project / "made.xml"));
    }
}

TEST_F(Documents, PartsTheReaderDoesNotUnderstandAreNeverSavedAway) {
    std::string bytes = Bytes();
    // The last closing tag is taken, so the additions become the final children of Config. The Key
    // behind the unknown element is an ordinary one that a save must not drop either.
    std::size_t end = bytes.rfind("</Config>");
    bytes.insert(end, "<Unknown/>\r\n<Key name=\"Later\" value=\"x\" type=\"string\"/>\r\n");
    WriteFile(Nav(), bytes);
    // The change itself is allowed, as other tests make the same one. It is refused because of
    // what a save would lose from the rest of the file.
    Result set = Navdov({"set", Nav(), "Main", "Title", "Home"});
    EXPECT_EQ(set.code, 2);
    EXPECT_NE(set.err.find("not saved"), std::string::npos) << set.err;
    EXPECT_EQ(Bytes(), bytes);
    Result check = Navdov({"validate", Nav()});
    // The file can be opened, so this is status 1 for a problem in it, and not 2 as for a file
    // that cannot be read.
    EXPECT_EQ(check.code, 1);
    EXPECT_NE(check.err.find("does not understand"), std::string::npos) << check.err;
}

using Validate = ProjectTest;

TEST_F(Validate, AValidFileGivesStatusZero) {
    Result check = Navdov({"validate", Nav()});
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_EQ(check.out, Nav() + ": valid\n");
    EXPECT_EQ(check.err, "");
}

TEST_F(Validate, EachKindOfProblemIsReportedWithItsNode) {
    struct Row {
        const char* problem;
        std::vector<std::vector<std::string>> edits; // run on nav.xml, in order
        const char* fragment;
    };
    // Each row must end with exactly one problem. Below therefore gets a screen that exists;
    // without it the missing screen would be a second line beside the one about child nodes.
    const Row rows[] = {
        {"no screen", {{"add", "/", "Extra"}}, "no screen file is set"},
        {"missing screen", {{"set", "Main", "ScreenName", "./Screens/Gone.scr"}}, "does not exist"},
        {"no entry point", {{"set", "Overview", "ActionType", "Script"}}, "no script entry point"},
        {"children below a later node",
         {{"add", "Overview", "Below"},
          {"set", "Overview/Below", "ScreenName", "./Screens/Main.scr"}},
         "only the first top-level node may have child nodes"},
        {"no action on a later node",
         {{"set", "Overview", "ActionType", "NoAction"}},
         "only the first top-level node may have the action"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.problem);
        // Every row begins with a fresh navigation, so the problem of one row is not carried into
        // the next.
        ASSERT_EQ(Navdov({"new", Nav(), "--force", "--screens", project / "Screens"}).code, 0);
        // The row is copied because the file name is put in behind the verb: add, /, Extra becomes
        // add, nav.xml, /, Extra.
        for (std::vector<std::string> edit : row.edits) {
            edit.insert(edit.begin() + 1, Nav());
            // The status is not looked at, because an edit that is saved but leaves a problem ends
            // with 1. The validate that follows decides the row.
            Navdov(edit);
        }
        Result check = Navdov({"validate", Nav()});
        EXPECT_EQ(check.code, 1) << check.err;
        EXPECT_NE(check.err.find(row.fragment), std::string::npos) << check.err;
        EXPECT_EQ(Count(check.err, "\n"), 1U) << check.err;
        EXPECT_EQ(check.out, Nav() + ": 1 problem\n");
    }
}

TEST_F(Validate, MissingAndMalformedFilesCannotBeChecked) {
    // Half of a good file starts as proper XML but lacks its closing tags, unlike text.xml, which
    // is not XML from its first character.
    WriteFile(project / "cut.xml", Bytes().substr(0, Bytes().size() / 2));
    WriteFile(project / "text.xml", "this is not XML\n");
    const std::pair<std::string, std::string> rows[] = {
        {project / "gone.xml", "file not found"},
        {project / "cut.xml", "not well-formed XML"},
        {project / "text.xml", "not well-formed XML"},
        {project.Path().string(), "is a folder"},
    };
    for (const auto& [file, fragment] : rows) {
        SCOPED_TRACE(file);
        Result check = Navdov({"validate", file});
        EXPECT_EQ(check.code, 2);
        EXPECT_NE(check.err.find(fragment), std::string::npos) << check.err;
    }
}

TEST_F(Validate, SeveralFilesGiveTheWorstStatusAndAJsonReport) {
    ASSERT_EQ(Navdov({"new", project / "bad.xml"}).code, 0);
    // The edit is saved, but the new node has no screen file, hence status 1. This gives bad.xml
    // its single problem.
    ASSERT_EQ(Navdov({"add", project / "bad.xml", "/", "Lonely"}).code, 1);
    // Relative names, resolved before the first open moves the current directory.
    RunOptions inProject;
    inProject.cwd = project.Path();
    // Alone, the three files would give 0, 1 and 2. The run returns the highest, and the missing
    // file does not keep the others from being counted.
    Result mixed = Navdov({"validate", "nav.xml", "bad.xml", "gone.xml"}, inProject);
    EXPECT_EQ(mixed.code, 2);
    EXPECT_NE(mixed.out.find("3 files: 1 valid, 1 with problems, 1 not readable"),
              std::string::npos)
        << mixed.out;

    Result json = Navdov({"validate", "--json", "nav.xml", "bad.xml"}, inProject);
    EXPECT_EQ(json.code, 1);
    // With --json the problems stand in the report on standard output, so nothing about them goes
    // to standard error.
    EXPECT_EQ(json.err, "");
    nlohmann::json report = nlohmann::json::parse(json.out);
    // The entries are in the order of the arguments, which lets the checks address nav.xml as 0
    // and bad.xml as 1.
    ASSERT_EQ(report["files"].size(), 2U);
    EXPECT_EQ(report["files"][0]["status"], "valid");
    EXPECT_EQ(report["files"][1]["status"], "problems");
    ASSERT_EQ(report["files"][1]["messages"].size(), 1U);
    EXPECT_NE(report["files"][1]["messages"][0]["text"].get<std::string>().find("Lonely"),
              std::string::npos);
    EXPECT_EQ(report["summary"]["problems"], 1);
    EXPECT_EQ(report["exitCode"], 1);
}
