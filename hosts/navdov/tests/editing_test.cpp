// The tree and property views, the edit verbs under the plug-in's command states, drops, and
// the plug-in's path and translation commands.
#include "Project.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

namespace fs = std::filesystem;
using namespace navdovtest;

using View = ProjectTest;

// Looks at the tree that the fixture made from the Screens folder. Sub is a folder there, so it
// appears as a node without an action below Main, the first screen.
TEST_F(View, TreeShowsNodesWithIconsActionsAndScreens) {
    Result tree = Navdov({"tree", Nav()});
    ASSERT_EQ(tree.code, 0) << tree.err;
    EXPECT_EQ(tree.out, "Navigation Configuration\n"
                        "├── Main [screen] Open screen: ./Screens/Main.scr\n"
                        "│   └── Sub [plain] No action\n"
                        "│       └── Detail [screen] Open screen: ./Screens/Sub/Detail.scr\n"
                        "└── Overview [screen] Open screen: ./Screens/Overview.scr\n");

    Result json = Navdov({"tree", "--json", Nav()});
    ASSERT_EQ(json.code, 0) << json.err;
    nlohmann::json nodes = nlohmann::json::parse(json.out)["nodes"];
    ASSERT_EQ(nodes.size(), 2U);
    // The two steps down go through Sub, which is the only child of Main and holds Detail.
    EXPECT_EQ(nodes[0]["children"][0]["children"][0]["name"], "Detail");
    // Icon 8 in the JSON form is what the text form shows as [screen].
    EXPECT_EQ(nodes[1]["icon"], 8);

    // A file without a configuration in it is read as an empty one, and shown as one.
    WriteFile(project / "other.xml", "<?xml version=\"1.0\"?>\r\n<Settings/>\r\n");
    Result empty = Navdov({"tree", project / "other.xml"});
    EXPECT_EQ(empty.out, "Navigation Configuration\n");
    EXPECT_NE(empty.err.find("no Config element"), std::string::npos) << empty.err;
}

TEST_F(View, ShowListsAttributesAsAPropertyGridDoes) {
    ASSERT_EQ(Navdov({"set", Nav(), "Main", "Title", "Home"}).code, 0);
    Result grid = Navdov({"show", Nav(), "Main"});
    ASSERT_EQ(grid.code, 0) << grid.err;
    EXPECT_NE(grid.out.find("Home"), std::string::npos) << grid.out;
    EXPECT_NE(grid.out.find("./Screens/Main.scr"), std::string::npos) << grid.out;
    // The entry point does not apply to a node that opens a screen.
    Result json = Navdov({"show", "--json", Nav(), "Main"});
    Result all = Navdov({"show", "--json", "--hidden", Nav(), "Main"});
    auto names = [](const Result& r) {
        std::vector<std::string> out;
        nlohmann::json parsed = nlohmann::json::parse(r.out);
        for (const auto& attribute : parsed["attributes"]) {
            out.push_back(attribute["name"]);
        }
        return out;
    };
    std::vector<std::string> shown = names(json);
    std::vector<std::string> every = names(all);
    // The two counts differ by one, and the checks after them show that EntryPointName is the
    // difference: 11 + 1 = 12.
    EXPECT_EQ(shown.size(), 11U);
    EXPECT_EQ(every.size(), 12U);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "EntryPointName"), 0);
    EXPECT_EQ(std::count(every.begin(), every.end(), "EntryPointName"), 1);

    // The path "/" stands for the project-wide attributes, and --verbose puts the type of each
    // behind its name.
    Result verbose = Navdov({"show", "--verbose", Nav(), "/"});
    ASSERT_EQ(verbose.code, 0) << verbose.err;
    EXPECT_NE(verbose.out.find("TranslationFile (file)"), std::string::npos) << verbose.out;
}

TEST_F(View, APathThatMatchesNothingIsNamed) {
    Result missing = Navdov({"show", Nav(), "Main/Nothing"});
    EXPECT_EQ(missing.code, 2);
    // The message says how far the path could be followed and which step failed. It also offers
    // what is there, so Sub must appear in it.
    EXPECT_NE(missing.err.find("'Main' holds no 'Nothing'"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("Sub"), std::string::npos) << missing.err;
}

using Edit = ProjectTest;

TEST_F(Edit, ARefusedScriptActionLeavesTheFileUnchanged) {
    // Main has the child Sub, and a node that runs a script may have none.
    ExpectRefusedUnchanged({"set", Nav(), "Main", "ActionType", "Script"},
                           "cannot have child nodes");
    ExpectRefusedUnchanged({"set", Nav(), "Main", "ActionType", "Jump"}, "not a valid value");
    // A choice is one of the listed values as a whole, as a drop-down offers them.
    ExpectRefusedUnchanged({"set", Nav(), "Overview", "ActionType", "lay"},
                           "Overlay, Script, NoAction");
    ExpectRefusedUnchanged({"set", Nav(), "Overview", "ActionType", "Script,NoAction"},
                           "not a valid value");
    ExpectRefusedUnchanged({"set", Nav(), "Main", "InheritVariables", "maybe"}, "true or false");
    // Overview has no children, so the rule that stopped the same change on Main does not apply.
    // The file is saved even though the status is 1.
    Result accepted = Navdov({"set", Nav(), "Overview", "ActionType", "Script"});
    EXPECT_EQ(accepted.code, 1); // allowed, but the entry point is still missing
    EXPECT_EQ(KeyValue(Bytes(), "Overview", "ActionType"), "Script");
}

TEST_F(Edit, TheOnlyTopLevelNodeCannotBeRemoved) {
    // Overview has to go first. As long as there are two top-level nodes, Main is not the last one
    // and the rule does not come into play.
    ASSERT_EQ(Navdov({"remove", Nav(), "Overview"}).code, 0);
    ExpectRefusedUnchanged({"remove", Nav(), "Main"}, "only top-level node");
    Result child = Navdov({"remove", Nav(), "Main/Sub"});
    // Removing a node takes its whole subtree along: Detail sat below Sub, so its name must be
    // gone from the file too.
    EXPECT_EQ(child.code, 0) << child.err;
    EXPECT_EQ(Bytes().find("Detail"), std::string::npos);
}

// One file goes through all the steps, and later ones need the names made earlier: Speed becomes
// Pace, Overview becomes Start, and Start then receives the copies. Changing the order of the
// steps breaks the paths below them.
TEST_F(Edit, AddRenameCopyAndMoveFollowTheCommandStates) {
    ASSERT_EQ(Navdov({"add-attr", Nav(), "Main", "Speed", "fast"}).code, 0);
    EXPECT_NE(Bytes().find("<Key name=\"Speed\" value=\"fast\" type=\"string\"/>"),
              std::string::npos);
    // An attribute name may occur once per node. The same name again is refused, and the value
    // "fast" stays.
    ExpectRefusedUnchanged({"add-attr", Nav(), "Main", "Speed"}, "already has");
    // A list such as Children holds nodes and has no attributes of its own.
    ExpectRefusedUnchanged({"add-attr", Nav(), "Main/Children", "Extra"},
                           "no attribute can be added");

    // Title comes with every new node and keeps its name, while Speed, added by the user, can be
    // renamed further down.
    ExpectRefusedUnchanged({"rename", Nav(), "Main/Title", "Heading"}, "cannot be renamed");
    // A project-wide attribute may be renamed, unless its name is one of the fixed ones.
    ASSERT_EQ(Navdov({"add-attr", Nav(), "/", "ProjectName", "Plant"}).code, 0);
    ExpectRefusedUnchanged({"rename", Nav(), "ProjectName", "Site"}, "fixed attribute");
    // The attribute was added to Main itself, but it is stored in the node's Variables list, so
    // its path has that extra step.
    ASSERT_EQ(Navdov({"rename", Nav(), "Main/Variables/Speed", "Pace"}).code, 0);
    ASSERT_EQ(Navdov({"rename", Nav(), "Overview", "Start"}).code, 0);

    // The target is the node, and the copy finds its way into that node's Variables list, as the
    // tree at the end shows.
    ASSERT_EQ(Navdov({"copy", Nav(), "Main/Variables/Pace", "Start"}).code, 0);
    ASSERT_EQ(Navdov({"add", Nav(), "Start/ComputerIncludeList", "Desk"}).code, 0);
    // A computer filter belongs in a computer list. A node as the target does not say whether to
    // include or exclude, so the copy is refused.
    ExpectRefusedUnchanged({"copy", Nav(), "Start/ComputerIncludeList/Desk", "Main"},
                           "cannot be pasted");
    // Detail is a descendant of Main. A move there would cut the branch off from the root and hang
    // it below itself.
    ExpectRefusedUnchanged({"move", Nav(), "Main", "Main/Sub/Detail"}, "into itself");

    // Without a position the node goes to the end of the target list, so Detail comes after Start.
    Result moved = Navdov({"move", Nav(), "Main/Sub/Detail", "/"});
    EXPECT_EQ(moved.code, 0) << moved.err;
    Result tree = Navdov({"tree", "--all", Nav()});
    // With --all the lists that hold something are shown too, and empty ones are left out. Sub has
    // lost its only child by now and stands without a branch.
    EXPECT_EQ(tree.out, "Navigation Configuration\n"
                        "├── Main [screen] Open screen: ./Screens/Main.scr\n"
                        "│   ├── Variables [list] 1 variable(s)\n"
                        "│   └── Sub [plain] No action\n"
                        "├── Start [screen] Open screen: ./Screens/Overview.scr\n"
                        "│   ├── Variables [list] 1 variable(s)\n"
                        "│   └── Include computers: Desk [computer] No filter\n"
                        "└── Detail [screen] Open screen: ./Screens/Sub/Detail.scr\n")
        << tree.out;
}

TEST_F(View, TreeNamesNamesakesEscapesAndPartsByTheirExactPaths) {
    // Builds the names that make paths ambiguous: namesakes, slashes, a leading @, and child nodes
    // called like the built-in lists Variables and ComputerIncludeList. The quotes are part of the
    // operations file. Pump[1] becomes a script node so that it can show its arguments.
    WriteFile(project / "ops.txt", "add / Overview\n"
                                   "add / 'Top/Slash'\n"
                                   "add Main Pump\n"
                                   "add Main Pump\n"
                                   "add Main 'In/Out'\n"
                                   "add Main Variables\n"
                                   "add Main '@home'\n"
                                   "add Main ComputerIncludeList\n"
                                   "add Main/ComputerExcludeList PC\n"
                                   "add Main/ComputerExcludeList PC\n"
                                   "add-attr Main Speed 10\n"
                                   "set Main/Pump[1] ActionType Script\n"
                                   "add-attr Main/Pump[1]/ScriptArguments a1 v1\n"
                                   "add-attr Main/Pump[1]/ScriptArguments 'a/2' v2\n");
    // Status 1 means that the operations were saved but problems remain, such as the added nodes
    // that have no screen file.
    ASSERT_EQ(Navdov({"edit", Nav(), "--ops", project / "ops.txt"}).code, 1);
    Result tree = Navdov({"tree", "--all", Nav()});
    // A child node named Variables is written Children/Variables, because plain Main/Variables
    // means the list. A leading @ and a slash get a backslash, and numbers appear only where
    // siblings share a name.
    EXPECT_EQ(tree.out, "Navigation Configuration\n"
                        "├── Main [screen] Open screen: ./Screens/Main.scr\n"
                        "│   ├── Variables [list] 1 variable(s)\n"
                        "│   ├── Exclude computers: PC[1] [computer] No filter\n"
                        "│   ├── Exclude computers: PC[2] [computer] No filter\n"
                        "│   ├── Sub [plain] No action\n"
                        "│   │   └── Detail [screen] Open screen: ./Screens/Sub/Detail.scr\n"
                        "│   ├── Pump[1] [script] Run script: \n"
                        "│   │   └── Script arguments: v1 v2\n"
                        "│   ├── Pump[2] [screen] Open screen: \n"
                        "│   ├── In\\/Out [screen] Open screen: \n"
                        "│   ├── Children/Variables [screen] Open screen: \n"
                        "│   ├── \\@home [screen] Open screen: \n"
                        "│   └── Children/ComputerIncludeList [screen] Open screen: \n"
                        "├── Overview[1] [screen] Open screen: ./Screens/Overview.scr\n"
                        "├── Overview[2] [screen] Open screen: \n"
                        "└── Top\\/Slash [screen] Open screen: \n")
        << tree.out;
    // Every entry of the JSON tree, parts included, has the path find gives the same object.
    std::set<std::string> exact;
    Result found = Navdov({"find", "--json", Nav(), "*"});
    ASSERT_EQ(found.code, 0) << found.err << found.out;
    const nlohmann::json objects = nlohmann::json::parse(found.out)["objects"];
    for (const auto& object : objects) {
        exact.insert(object["path"].get<std::string>());
    }
    std::vector<std::string> paths;
    // A lambda cannot call itself through an auto variable, so this one has a std::function type.
    // It puts the path of each entry into paths and then goes down into its lists.
    std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& entries) {
        for (const auto& entry : entries) {
            paths.push_back(entry["path"]);
            for (const char* list : {"parts", "children"}) {
                // The const operator[] of the JSON library may not be used with a key that is not
                // there, so entries without parts or children are passed over.
                if (entry.contains(list)) {
                    collect(entry[list]);
                }
            }
        }
    };
    collect(nlohmann::json::parse(Navdov({"tree", "--all", "--json", Nav()}).out)["nodes"]);
    // One path for each line of the tree above except its heading: 16. The set from find must be
    // larger, because it holds the attributes as well.
    EXPECT_EQ(paths.size(), 16U);
    EXPECT_GT(exact.size(), 16U);
    for (const std::string& path : paths) {
        // Each path from the tree must be known to find, character for character, or a path copied
        // from one verb could not be used with another.
        EXPECT_EQ(exact.count(path), 1U) << path;
    }
    EXPECT_NE(std::find(paths.begin(), paths.end(), "Main/Pump[1]/ScriptArguments"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "Main/ComputerExcludeList/PC[2]"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "Main/Children/Variables"), paths.end());
}

using Drop = ProjectTest;

TEST_F(Drop, TheRoadOfOneDrop) {
    // A screen dropped on the root of a saved document becomes a node with a relative path.
    ASSERT_EQ(Navdov({"new", Nav(), "--force"}).code, 0);
    // The screen is given with its full path, and the document is already saved in the project
    // folder. That gives the path something to be made relative to.
    Result drop = Navdov({"drop", Nav(), "/", project / "Screens/Main.scr"});
    ASSERT_EQ(drop.code, 0) << drop.err;
    std::string bytes = Bytes();
    // Dropping a screen also chooses the icon: 8, the same that nodes made by "new --screens"
    // have.
    EXPECT_NE(bytes.find("<Box type=\"Node\" name=\"Main\" icon=\"8\">\r\n"), std::string::npos);
    EXPECT_EQ(KeyValue(bytes, "Main", "ScreenName"), "./Screens/Main.scr");
    EXPECT_EQ(KeyValue(bytes, "Main", "ActionType"), "Overlay");
    EXPECT_EQ(Navdov({"validate", Nav()}).code, 0);
}

TEST_F(Drop, AStoredWindowsFileWorksWithItsRelativePaths) {
    // As written on a station: backslashes, CR LF, byte-order mark.
    WriteFile(project / "station.xml",
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<Config name=\"Navigation Configuration\" version=\"0\">\r\n"
              "<Box type=\"Node\" name=\"Main\" icon=\"8\">\r\n"
              "<Key name=\"ActionType\" value=\"Overlay\" type=\"enum\" "
              "values=\"Overlay,Script,NoAction\"/>\r\n"
              "<Key name=\"ScreenName\" value=\".\\Screens\\Main.scr\" type=\"file\" "
              "filter=\"*.scr\" flags=\"530440\"/>\r\n"
              "<Cab name=\"Children\">\r\n"
              "</Cab>\r\n"
              "</Box>\r\n"
              "</Config>\r\n");
    std::string station = project / "station.xml";
    // The path .\Screens\Main.scr must lead to the file on this system too, or validate would
    // report a missing screen.
    Result check = Navdov({"validate", station});
    EXPECT_EQ(check.code, 0) << check.err;
    ASSERT_EQ(Navdov({"absolute", station}).code, 0);
    EXPECT_EQ(KeyValue(ReadFile(station), "Main", "ScreenName"),
              (project.Path() / "Screens/Main.scr").string());
    // The way back does not restore the first spelling: the backslashes are gone, and the path is
    // now written with forward slashes.
    ASSERT_EQ(Navdov({"relative", station}).code, 0);
    EXPECT_EQ(KeyValue(ReadFile(station), "Main", "ScreenName"), "./Screens/Main.scr");
}

TEST_F(Drop, DropsFollowTheTargetAndTheAction) {
    // The change is saved with status 1 because no entry point is set. This makes Overview a
    // script node for the drops that follow.
    ASSERT_EQ(Navdov({"set", Nav(), "Overview", "ActionType", "Script"}).code, 1);
    ExpectRefusedUnchanged({"drop", Nav(), "Overview", project / "Screens/Main.scr"},
                           "does not open a screen");
    ExpectRefusedUnchanged({"drop", Nav(), "Main/Variables", project / "Screens/Main.scr"},
                           "does not take dropped screens");
    // The screen attribute takes the drop whatever the action.
    ASSERT_EQ(Navdov({"drop", Nav(), "Overview/ScreenName", project / "Screens/Main.scr"}).code, 1);
    EXPECT_EQ(KeyValue(Bytes(), "Overview", "ScreenName"), "./Screens/Main.scr");
    // Three files dropped on a child list make one node, for the first.
    ASSERT_EQ(Navdov({"drop", Nav(), "Main/Children", project / "Screens/Overview.scr",
                      project / "Screens/Main.scr", project / "Screens/Sub/Detail.scr"})
                  .code,
              1);
    Result tree = Navdov({"tree", "--json", Nav()});
    nlohmann::json main = nlohmann::json::parse(tree.out)["nodes"][0];
    // Main had Sub, and three files add a single node, so there are 2 children and not 4. The new
    // one is last and is named after the first file given.
    ASSERT_EQ(main["children"].size(), 2U);
    EXPECT_EQ(main["children"][1]["name"], "Overview");
}

using Commands = ProjectTest;

TEST_F(Commands, RelativeThenAbsoluteRestoresThePaths) {
    ASSERT_EQ(Navdov({"set", Nav(), "/", "TranslationFile", "./texts.csv"}).code, 0);
    // The tree before any change is the yardstick for the way back. It holds the screen paths but
    // not the translation file, which is checked separately in the file's text.
    Result before = Navdov({"tree", "--json", Nav()});
    Result absolute = Navdov({"absolute", Nav()});
    ASSERT_EQ(absolute.code, 0) << absolute.err;
    EXPECT_EQ(KeyValue(Bytes(), "Detail", "ScreenName"),
              (project.Path() / "Screens/Sub/Detail.scr").string());
    // The project-wide file path is converted together with the screen paths of the nodes.
    EXPECT_NE(Bytes().find("value=\"" + (project / "texts.csv") + "\""), std::string::npos);
    Result back = Navdov({"relative", Nav()});
    ASSERT_EQ(back.code, 0) << back.err;
    EXPECT_EQ(Navdov({"tree", "--json", Nav()}).out, before.out);
    EXPECT_NE(Bytes().find("value=\"./texts.csv\""), std::string::npos);
    // Paths that are relative already cannot be made relative again.
    std::string relative = Bytes();
    Result again = Navdov({"relative", Nav()});
    // Status 1 and not 3: the command ran and reported the paths it could not convert, and the
    // tree stays the same.
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("cannot be made relative"), std::string::npos) << again.err;
    EXPECT_EQ(Navdov({"tree", "--json", Nav()}).out, before.out);
}

TEST_F(Commands, TranslateWritesTheTranslationFile) {
    Result unnamed = Navdov({"translate", Nav()});
    EXPECT_EQ(unnamed.code, 3); // a refusal: nothing was written
    EXPECT_NE(unnamed.err.find("names no translation file"), std::string::npos) << unnamed.err;

    ASSERT_EQ(Navdov({"set", Nav(), "/", "TranslationFile", "./texts.trn"}).code, 0);
    ASSERT_EQ(Navdov({"set", Nav(), "Main", "Title", "Home"}).code, 0);
    Result translate = Navdov({"translate", Nav()});
    ASSERT_EQ(translate.code, 0) << translate.err;
    // The output is the full path of the written file, although the document names it relative to
    // itself.
    EXPECT_EQ(translate.out, (project.Path() / "texts.trn").string() + "\n");
    std::string texts = ReadFile(project / "texts.trn");
    // Both kinds of text must be there: the names of nodes at different depths, and Home, which is
    // only a title.
    for (const char* text : {"Main", "Home", "Detail", "Overview"}) {
        EXPECT_NE(texts.find(text), std::string::npos) << text << " missing from " << texts;
    }
    // An existing file is updated in place of the old one.
    ASSERT_EQ(Navdov({"set", Nav(), "Main", "Title", "Start page"}).code, 0);
    Result update = Navdov({"translate", Nav()});
    EXPECT_EQ(update.code, 0) << update.err;
    EXPECT_NE(ReadFile(project / "texts.trn").find("Start page"), std::string::npos);

    // The writer refuses a file it cannot read as a translation file: that is no success.
    WriteFile(project / "texts.trn", "notes of the night shift\n");
    Result refused = Navdov({"translate", Nav()});
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("was not updated"), std::string::npos) << refused.err;
    // The writer said why; navdov asks about its installation only when it is missing.
    EXPECT_EQ(refused.err.find("installed"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFile(project / "texts.trn"), "notes of the night shift\n");
    // An empty folder is given as the place of the components, so the writer is not found. The
    // message must say so, even though texts.trn is still unreadable as a translation file.
    CTempFolder noComponents;
    Result missing =
        Navdov({"translate", Nav()},
               WithEnvironment({"NAVDOV_COMPONENT_DIR=" + noComponents.Path().string()}));
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("the translation writer is not installed"), std::string::npos)
        << missing.err;
}

TEST_F(Commands, TranslateWritesAFileNamedByALogicalName) {
    CTempFolder texts;
    // The name before the colon is replaced by the folder in the environment variable TRDIR. It is
    // not set during this step, and set still ends with 0, so the name is resolved when the file
    // is written.
    ASSERT_EQ(Navdov({"set", Nav(), "/", "TranslationFile", "TRDIR:texts.csv"}).code, 0);
    Result written =
        Navdov({"translate", Nav()}, WithEnvironment({"TRDIR=" + texts.Path().string()}));
    ASSERT_EQ(written.code, 0) << written.err;
    // The path printed is the resolved one in the separate folder, without the logical name.
    EXPECT_EQ(written.out, (texts.Path() / "texts.csv").string() + "\n");
    EXPECT_NE(ReadFile(texts.Path() / "texts.csv").find("Main"), std::string::npos);
    // Without the name set, the writer refuses and nothing is made in the current folder.
    Result unset = Navdov({"translate", Nav()});
    EXPECT_EQ(unset.code, 2);
    EXPECT_NE(unset.err.find("TRDIR"), std::string::npos) << unset.err;
}
