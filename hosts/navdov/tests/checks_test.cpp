// Values in the forms people type, navdov's own checks (validate --strict, --unused-screens,
// translate --check), what a user finds out without the code (schema, find, --version, a
// mistyped verb, standard input), new --screens over folders, and placing copied or moved
// nodes among their siblings.
#include "Project.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <tuple>

namespace fs = std::filesystem;
using namespace navdovtest;

namespace {

// The text with the first occurrence of a piece replaced; the piece must be there.
std::string Replaced(std::string text, const std::string& piece, const std::string& by) {
    // The text comes in by value, so the caller's copy stays whole. A missing piece is recorded
    // with EXPECT because the ASSERT macros leave the function without a value, which a function
    // returning a string does not allow. The text then comes back unchanged.
    std::size_t at = text.find(piece);
    EXPECT_NE(at, std::string::npos) << piece;
    return at == std::string::npos ? text : text.replace(at, piece.size(), by);
}

// The findings of navdov's own checks in a validate --strict --json report: id, path,
// attribute ("" for none).
std::set<std::tuple<int, std::string, std::string>> StrictFindings(const Result& report) {
    // A set makes the order of the messages irrelevant and lets a test compare a whole report with
    // ==. Two messages with the same id, path and attribute count as one.
    std::set<std::tuple<int, std::string, std::string>> findings;
    nlohmann::json parsed = nlohmann::json::parse(report.out);
    for (const auto& message : parsed["files"][0]["messages"]) {
        // Ids from 5300 to 5313 are kept, both ends included, so other messages in the same report
        // do not disturb the comparison. The type is tested first, which passes over messages
        // whose stringId is not a number.
        if (message["stringId"].is_number() && message["stringId"] >= 5300 &&
            message["stringId"] <= 5313) {
            // A null attribute means that the finding is about the object as a whole.
            // get<std::string>() throws on null, so that case becomes "" before anything is read.
            findings.emplace(message["stringId"].get<int>(), message["path"].get<std::string>(),
                             message["attribute"].is_null()
                                 ? std::string()
                                 : message["attribute"].get<std::string>());
        }
    }
    return findings;
}

// Builds one computer filter as it stands in the file. The arguments are pasted in without XML
// escaping, so they must not hold quotes, "<" or "&". The type may be spelled freely; the row with
// the same filter twice passes "exact" for this reason.
std::string Computer(const std::string& name, const std::string& type, const std::string& value) {
    return "<Box type=\"Computer\" name=\"" + name +
           "\" icon=\"7\">\r\n<Key name=\"FilterValue\" "
           "value=\"" +
           value + "\" type=\"string\"/>\r\n<Key name=\"FilterType\" value=\"" + type +
           "\" type=\"enum\" values=\"NoFilter,Exact,BeginsWith,EndsWith,Contains,RegExpr\"/>"
           "\r\n</Box>\r\n";
}

// Builds a node with NoAction, which needs no screen file. Placed below Main it passes the plain
// validate, so a strict finding can only come from the name it was given.
std::string PlainNode(const std::string& name) {
    return "<Box type=\"Node\" name=\"" + name +
           "\" icon=\"3\">\r\n<Key name=\"ActionType\" "
           "value=\"NoAction\" type=\"enum\" values=\"Overlay,Script,NoAction\"/>\r\n</Box>\r\n";
}

} // namespace

using Values = ProjectTest;

// Writes each typed form with set and looks at the bytes in the file, then reads two colours back
// through show. The rows all work on one file, so the colours left by the loop are the ones show
// prints later.
TEST_F(Values, SetStoresWhatTheItemReadsBackAndShowPrintsWhatSetTakes) {
    // A colour is stored as a number with red in the lowest byte: #ff8000 has red 255, green 128
    // and blue 0, which gives 255 + 128 * 256 = 33023. A system colour keeps its number in the top
    // byte: 8 * 16777216 = 134217728.
    const struct {
        const char* object;
        const char* attribute;
        const char* typed;
        const char* stored;
    } cases[] = {
        {"/", "ButtonIcons", "TRUE", "true"},
        {"Main", "InheritVariables", "yes", "true"},
        {"Main", "InheritPermissions", "0", "false"},
        {"Main", "BackgroundColor", "#ff8000", "33023"},
        {"Main", "ForegroundColor", "system 8", "134217728"},
        {"Main", "ActionType", "no action", "NoAction"},
        {"Overview", "ActionType", "overlay", "Overlay"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.attribute) + " " + row.typed);
        Result set = Navdov({"set", Nav(), row.object, row.attribute, row.typed});
        EXPECT_EQ(set.code, 0) << set.err;
        std::string box = std::string(row.object) == "/" ? "" : row.object;
        if (box.empty()) {
            // A project-wide attribute sits in no box whose name KeyValue could be given, so the
            // text is searched instead. This relies on value following directly after name in the
            // Key element.
            EXPECT_NE(Bytes().find("name=\"" + std::string(row.attribute) + "\" value=\"" +
                                   row.stored + "\""),
                      std::string::npos);
        } else {
            EXPECT_EQ(KeyValue(Bytes(), box, row.attribute), row.stored);
        }
    }
    // The loop has left 33023 and 134217728 in Main, and a refusal must not touch them. The number
    // 300 is too large for the single byte that holds a system colour.
    ExpectRefusedUnchanged({"set", Nav(), "Main", "BackgroundColor", "red"}, "#rrggbb");
    ExpectRefusedUnchanged({"set", Nav(), "Main", "ForegroundColor", "system 300"}, "system N");

    // Every colour show prints is taken back by set as the same number.
    Result shown = Navdov({"show", Nav(), "Main"});
    ASSERT_EQ(shown.code, 0) << shown.err;
    EXPECT_NE(shown.out.find("#ff8000"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("system 8"), std::string::npos) << shown.out;
    // Sets the two texts just found in the output of show. The file holds these colours already,
    // so this also shows that set ends with 0 when the value stays the same.
    ASSERT_EQ(Navdov({"set", Nav(), "Main", "BackgroundColor", "#ff8000"}).code, 0);
    ASSERT_EQ(Navdov({"set", Nav(), "Main", "ForegroundColor", "system 8"}).code, 0);
    EXPECT_EQ(KeyValue(Bytes(), "Main", "BackgroundColor"), "33023");
    EXPECT_EQ(KeyValue(Bytes(), "Main", "ForegroundColor"), "134217728");
}

using Strict = ProjectTest;

// Puts one defect at a time into a good file and expects exactly one strict finding for it, while
// the plain validate must still end with 0.
TEST_F(Strict, EachBrokenFragmentGivesItsMessageIdPathAndAttribute) {
    // These are anchors for the edits. Replaced changes the first occurrence only, and Main is the
    // first node in the file, so the pieces land in Main. The list anchors end with their line
    // break, so what is added behind one becomes the first entry of that list.
    const std::string includeList = "<Cab name=\"ComputerIncludeList\">\r\n";
    const std::string excludeList = "<Cab name=\"ComputerExcludeList\">\r\n";
    const std::string children = "<Cab name=\"Children\">\r\n";
    // The anchor stops after the name. Rows that use it put it back behind the new Level key, so
    // the rest of the Title element stays as it was.
    const std::string title = "<Key name=\"Title\"";
    // Of two things that clash, the later one is reported. The added Sub goes in front of the one
    // made from the folder, so the older node becomes Sub[2]. B repeats the filter of A even
    // though type and value differ in case, and B gets the finding.
    const struct {
        const char* what;
        // Pairs of a piece and its replacement, applied in order. A filter that is both included
        // and excluded needs two of them, because its halves sit in two lists.
        std::vector<std::pair<std::string, std::string>> edits;
        // 5305 is for a malformed pattern, 5313 for one too large to compile: ((a{100}){100}){2,}
        // asks for at least 100 * 100 * 2 = 20000 copies of a, and the other row nests 100000
        // groups. The check has to report such patterns and still finish normally.
        int id;
        // The root is "/", namesakes are counted from 1, and a slash inside a name is written \/
        // so that In/Out is not read as two steps.
        std::string path;
        std::string attribute;
    } cases[] = {
        {"a choice outside its list",
         {{"name=\"ActionType\" value=\"Overlay\"", "name=\"ActionType\" value=\"lay\""}},
         5300,
         "Main",
         "ActionType"},
        {"a yes/no value in capitals",
         {{"name=\"ButtonIcons\" value=\"false\"", "name=\"ButtonIcons\" value=\"TRUE\""}},
         5301,
         "/",
         "ButtonIcons"},
        {"a number with letters",
         {{title, "<Key name=\"Level\" value=\"12a\" type=\"int\"/>\r\n" + title}},
         5302,
         "Main",
         "Level"},
        {"a number outside its limits",
         {{title,
           "<Key name=\"Level\" value=\"12\" type=\"int\" min=\"0\" max=\"10\"/>\r\n" + title}},
         5303,
         "Main",
         "Level"},
        {"a colour by name",
         {{"name=\"BackgroundColor\" value=\"251658240\"",
           "name=\"BackgroundColor\" value=\"red\""}},
         5304,
         "Main",
         "BackgroundColor"},
        {"a regular expression that does not compile",
         {{includeList, includeList + Computer("PC1", "RegExpr", "([a-z")}},
         5305,
         "Main/ComputerIncludeList/PC1",
         "FilterValue"},
        {"a regular expression nested deeper than the check compiles",
         {{includeList,
           includeList + Computer("PC1", "RegExpr",
                                  std::string(100000, '(') + "a" + std::string(100000, ')'))}},
         5313,
         "Main/ComputerIncludeList/PC1",
         "FilterValue"},
        {"a regular expression that repeats too much to compile",
         {{includeList, includeList + Computer("PC1", "RegExpr", "((a{100}){100}){2,}")}},
         5313,
         "Main/ComputerIncludeList/PC1",
         "FilterValue"},
        {"an empty filter value",
         {{includeList, includeList + Computer("PC1", "Exact", "")}},
         5306,
         "Main/ComputerIncludeList/PC1",
         "FilterValue"},
        {"a value nobody reads",
         {{includeList, includeList + Computer("PC1", "NoFilter", "PC")}},
         5307,
         "Main/ComputerIncludeList/PC1",
         "FilterValue"},
        {"the same filter twice in a list",
         {{includeList,
           includeList + Computer("A", "Exact", "pc1") + Computer("B", "exact", "PC1")}},
         5308,
         "Main/ComputerIncludeList/B",
         ""},
        {"a filter included and excluded",
         {{includeList, includeList + Computer("A", "Contains", "pc")},
          {excludeList, excludeList + Computer("B", "Contains", "PC")}},
         5309,
         "Main/ComputerExcludeList/B",
         ""},
        {"two siblings of one name",
         {{children, children + PlainNode("Sub")}},
         5310,
         "Main/Sub[2]",
         ""},
        {"a name with a slash",
         {{children, children + PlainNode("In/Out")}},
         5311,
         "Main/In\\/Out",
         ""},
    };
    const std::string valid = Bytes();
    // The untouched file must give no finding. Otherwise the exact comparison in the loop could
    // not tell a row's defect from something that was there before.
    Result clean = Navdov({"validate", "--strict", "--json", Nav()});
    EXPECT_EQ(clean.code, 0) << clean.out;
    EXPECT_TRUE(StrictFindings(clean).empty()) << clean.out;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Each row starts from the untouched text, so the defects do not add up from row to row.
        std::string broken = valid;
        for (const auto& [piece, by] : row.edits) {
            broken = Replaced(broken, piece, by);
        }
        WriteFile(Nav(), broken);
        Result plain = Navdov({"validate", Nav()});
        Result strict = Navdov({"validate", "--strict", "--json", Nav()});
        EXPECT_EQ(strict.code, 1) << strict.out;
        // Comparing whole sets also catches a second finding, for example when one defect is
        // reported under two ids.
        std::set<std::tuple<int, std::string, std::string>> expected{
            {row.id, row.path, row.attribute}};
        EXPECT_EQ(StrictFindings(strict), expected) << strict.out;
        // The plug-in's own check passes every one of them, which is why they are here.
        EXPECT_EQ(plain.code, 0) << plain.err;
    }
    WriteFile(Nav(), valid);
}

// Without --json the findings go to standard error as text. Both defects are in one file, so one
// run per language shows both messages.
TEST_F(Strict, FindingsAreTextsOfBothLanguagesAndAnEmptyNameIsNamed) {
    std::string broken = Replaced(Bytes(), "<Cab name=\"Children\">\r\n",
                                  "<Cab name=\"Children\">\r\n" + PlainNode(""));
    broken = Replaced(broken, "name=\"ButtonIcons\" value=\"false\"",
                      "name=\"ButtonIcons\" value=\"TRUE\"");
    WriteFile(Nav(), broken);
    Result english = Navdov({"validate", "--strict", Nav()});
    Result german = Navdov({"--lang", "de", "validate", "--strict", Nav()});
    EXPECT_EQ(english.code, 1);
    EXPECT_EQ(german.code, 1);
    EXPECT_NE(english.err.find("reads as \"false\" on the stations"), std::string::npos)
        << english.err;
    EXPECT_NE(german.err.find("als „false“ gelesen"), std::string::npos) << german.err;
    EXPECT_NE(english.err.find("the name is empty"), std::string::npos) << english.err;
    EXPECT_NE(german.err.find("Der Name ist leer"), std::string::npos) << german.err;
    // Without --strict the plug-in's check alone counts, as before.
    EXPECT_EQ(Navdov({"validate", Nav()}).err.find("stations"), std::string::npos);
}

TEST_F(Strict, UnusedScreensAreListedWithoutChangingTheStatus) {
    // These screens arrive after the navigation was made, so no node opens them. Old.SCR shows
    // that an extension in capitals still counts as a screen, while readme.txt from the fixture
    // must not be listed, nor Main.scr, which a node does open.
    MakeScreens(project.Path(), {"Screens/Spare.scr", "Screens/Sub/Old.SCR"});
    Result listed = Navdov({"validate", "--unused-screens", Nav()});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find("Screens/Spare.scr"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("Screens/Sub/Old.SCR"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("Main.scr"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("readme.txt"), std::string::npos) << listed.out;
    Result json = Navdov({"validate", "--unused-screens", "--json", Nav()});
    EXPECT_EQ(nlohmann::json::parse(json.out)["files"][0]["unusedScreens"].size(), 2U);
    // The site's screens folder counts when SITE_ROOT is set.
    MakeScreens(project.Path(), {"Site/Screens/Elsewhere.scr"});
    // Elsewhere.scr is listed and Spare.scr no longer is, so the site's folder takes the place of
    // the one beside the document and is not added to it.
    Result site =
        Navdov({"validate", "--unused-screens", Nav()},
               WithEnvironment({"SITE_ROOT=" + (project.Path() / "Site").string() + "/"}));
    EXPECT_NE(site.out.find("Elsewhere.scr"), std::string::npos) << site.out;
    EXPECT_EQ(site.out.find("Spare.scr"), std::string::npos) << site.out;
}

TEST_F(Strict, TranslateCheckNamesUntranslatedTextsAndRowsNoNodeUses) {
    // The status is 0 although nav.csv does not exist yet; the table is written two steps later.
    ASSERT_EQ(Navdov({"set", Nav(), "/", "TranslationFile", "nav.csv"}).code, 0);
    ASSERT_EQ(Navdov({"set", Nav(), "Main", "Title", "Plant"}).code, 0);
    // Detail has a German text equal to its source, which counts as translated, and an empty
    // French one, which does not. Gone matches no name or title. The node Main has the title
    // Plant, so both of these rows are in use.
    WriteFile(project / "nav.csv", "source,de,fr\r\nMain,Haupt,Principal\r\nPlant,Anlage,Usine\r\n"
                                   "Sub,Unter,Sous\r\nDetail,Detail,\r\nOverview,Übersicht,Vue\r\n"
                                   "Gone,Weg,Parti\r\n");
    const std::string table = ReadFile(project / "nav.csv");
    Result check = Navdov({"translate", "--check", Nav()});
    EXPECT_EQ(check.code, 1) << check.err;
    EXPECT_NE(check.out.find("untranslated (fr): Detail"), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("untranslated (de)"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("unused row: Gone"), std::string::npos) << check.out;

    // Asking for German alone leaves the French gap out, and the status falls from 1 to 0 although
    // Gone is still listed. Unused rows by themselves therefore do not raise the status.
    Result german = Navdov({"translate", "--check", "de", Nav(), "--json"});
    EXPECT_EQ(german.code, 0) << german.out;
    nlohmann::json report = nlohmann::json::parse(german.out);
    ASSERT_EQ(report["languages"].size(), 1U);
    EXPECT_TRUE(report["languages"][0]["untranslated"].empty());
    EXPECT_EQ(report["unused"], nlohmann::json::array({"Gone"}));

    // The table has no column for this language. That is a wrong argument with status 2, not a
    // finding with status 1.
    Result unknown = Navdov({"translate", "--check", "it", Nav()});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_NE(unknown.err.find("'it'"), std::string::npos) << unknown.err;
    EXPECT_EQ(ReadFile(project / "nav.csv"), table) << "checking writes nothing";
}

using Discover = ProjectTest;

TEST_F(Discover, SchemaFindVersionAndAMistypedVerb) {
    Result schema = Navdov({"schema", "--json"});
    ASSERT_EQ(schema.code, 0) << schema.err;
    nlohmann::json types = nlohmann::json::parse(schema.out)["types"];
    // Keyed by type name, so the checks do not depend on the order in which schema lists the
    // types.
    std::map<std::string, nlohmann::json> byType;
    for (const auto& type : types) {
        byType[type["type"]] = type;
    }
    // These counts are asserted before the lookups because operator[] on a map would quietly add
    // an empty entry for a type that is missing.
    ASSERT_EQ(byType.count("Node"), 1U);
    ASSERT_EQ(byType.count("Computer"), 1U);
    for (const auto& attribute : byType["Node"]["attributes"]) {
        if (attribute["name"] == "BackgroundColor") {
            EXPECT_EQ(attribute["type"], "color");
            // This is the readable form of the number a new node has in the file: 15 * 16777216 =
            // 251658240.
            EXPECT_EQ(attribute["default"], "system 15");
            EXPECT_NE(attribute["form"].get<std::string>().find("#rrggbb"), std::string::npos);
        }
        if (attribute["name"] == "ActionType") {
            EXPECT_EQ(attribute["choices"].size(), 3U);
            EXPECT_EQ(attribute["choices"][0]["value"], "Overlay");
        }
    }

    ASSERT_EQ(Navdov({"set", Nav(), "Overview", "Title", "Pump hall"}).code, 0);
    // The word is found inside the title "Pump hall" whatever its case, and the answer is the path
    // of the node, not that of its Title attribute.
    Result found = Navdov({"find", Nav(), "pump"});
    EXPECT_EQ(found.code, 0) << found.err;
    EXPECT_EQ(found.out, "Overview\n");
    // The pattern fits the stored screen path ./Screens/Sub/Detail.scr, not the path of the node,
    // which has no .scr at its end.
    Result screens = Navdov({"find", Nav(), "*/Sub/*.scr"});
    EXPECT_EQ(screens.out, "Main/Sub/Detail\n");
    Result every = Navdov({"find", Nav(), "*", "--json"});
    std::set<std::string> paths;
    // The list is copied into a variable before the loop. A range-for directly over a member of
    // the parse result would, before C++23, run on an object already destroyed.
    nlohmann::json objects = nlohmann::json::parse(every.out)["objects"];
    for (const auto& object : objects) {
        paths.insert(object["path"].get<std::string>());
    }
    // With "*" the attributes are objects of their own: one of a node has the node's path in
    // front, a project-wide one has its bare name.
    EXPECT_EQ(paths.count("Main/Sub/Detail/ScreenName"), 1U);
    EXPECT_EQ(paths.count("ButtonIcons"), 1U);

    Result version = Navdov({"--version"});
    EXPECT_EQ(version.code, 0);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(version.out.rfind("navdov ", 0), 0U) << version.out;
    Result typo = Navdov({"valdate", Nav()});
    EXPECT_EQ(typo.code, 2);
    EXPECT_NE(typo.err.find("did you mean validate?"), std::string::npos) << typo.err;
    // One word that resembles no verb, and an empty command line. Both end with 2 and the same
    // pointer to --help, which the German message holds word for word too.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--lang", "de", "xyzzy"}, std::vector<std::string>{}}) {
        Result nonsense = Navdov(args);
        EXPECT_EQ(nonsense.code, 2);
        EXPECT_NE(nonsense.err.find("navdov --help lists them"), std::string::npos) << nonsense.err;
    }
}

// Standard input has no path of its own, so "-" stands in the messages where the file name would,
// and the folder for relative screens must come from the current directory.
TEST_F(Discover, TheViewingVerbsReadStandardInputForDash) {
    RunOptions fromFile;
    fromFile.input = Nav();
    fromFile.cwd = project.Path(); // relative screen paths are taken against it
    Result valid = Navdov({"validate", "-"}, fromFile);
    EXPECT_EQ(valid.code, 0) << valid.err;
    EXPECT_EQ(valid.out, "-: valid\n");
    Result tree = Navdov({"tree", "-"}, fromFile);
    EXPECT_NE(tree.out.find("Detail [screen]"), std::string::npos) << tree.out;
    EXPECT_EQ(Navdov({"find", "-", "Over*"}, fromFile).out, "Overview\n");
    // Elsewhere the same screens are missing.
    fromFile.cwd = fs::temp_directory_path();
    EXPECT_EQ(Navdov({"validate", "-"}, fromFile).code, 1);
}

using Screens = ProjectTest;

TEST_F(Screens, SubfoldersBecomeNodesInNaturalOrderAndTheResultIsValid) {
    // Pump10 comes before Pump2 when compared letter by letter, so these names show that digits
    // are ordered as numbers. Deep adds a second level of folders.
    MakeScreens(project.Path(), {"Plant/Overview.scr", "Plant/Trends.scr", "Plant/Pumps/Pump1.scr",
                                 "Plant/Pumps/Pump10.scr", "Plant/Pumps/Pump2.scr",
                                 "Plant/Pumps/Deep/Well.scr", "Plant/Boilers/Boiler1.scr"});
    Result made = Navdov({"new", project / "plant.xml", "--screens", project / "Plant"});
    ASSERT_EQ(made.code, 0) << made.err;
    Result tree = Navdov({"tree", project / "plant.xml"});
    // The screens of a folder come before its subfolders, which become nodes without an action. At
    // the top the subfolders go below the first screen, Overview, because only the first top-level
    // node may have children.
    EXPECT_EQ(tree.out, "Navigation Configuration\n"
                        "├── Overview [screen] Open screen: ./Plant/Overview.scr\n"
                        "│   ├── Boilers [plain] No action\n"
                        "│   │   └── Boiler1 [screen] Open screen: ./Plant/Boilers/Boiler1.scr\n"
                        "│   └── Pumps [plain] No action\n"
                        "│       ├── Pump1 [screen] Open screen: ./Plant/Pumps/Pump1.scr\n"
                        "│       ├── Pump2 [screen] Open screen: ./Plant/Pumps/Pump2.scr\n"
                        "│       ├── Pump10 [screen] Open screen: ./Plant/Pumps/Pump10.scr\n"
                        "│       └── Deep [plain] No action\n"
                        "│           └── Well [screen] Open screen: ./Plant/Pumps/Deep/Well.scr\n"
                        "└── Trends [screen] Open screen: ./Plant/Trends.scr\n")
        << tree.out;
    EXPECT_EQ(Navdov({"validate", "--strict", project / "plant.xml"}).code, 0);

    // A folder with only subfolders gets a first node of its own name to hold them.
    MakeScreens(project.Path(), {"Only/A/x.scr"});
    ASSERT_EQ(Navdov({"new", project / "only.xml", "--screens", project / "Only"}).code, 0);
    EXPECT_EQ(Navdov({"tree", project / "only.xml"}).out,
              "Navigation Configuration\n"
              "└── Only [plain] No action\n"
              "    └── A [plain] No action\n"
              "        └── x [screen] Open screen: ./Only/A/x.scr\n");
    EXPECT_EQ(Navdov({"validate", project / "only.xml"}).code, 0);
}

TEST_F(Screens, CopyAndMovePlaceANodeAmongItsSiblings) {
    MakeScreens(project.Path(), {"Row/A.scr", "Row/B.scr", "Row/C.scr"});
    std::string row = project / "row.xml";
    ASSERT_EQ(Navdov({"new", row, "--screens", project / "Row"}).code, 0);
    // Each call runs tree again, so the order comes from the saved file. The names have one letter
    // each, which makes a list such as A, C, B the string "ACB".
    auto order = [&] {
        std::string names;
        nlohmann::json nodes = nlohmann::json::parse(Navdov({"tree", "--json", row}).out)["nodes"];
        for (const auto& node : nodes) {
            names += node["name"].get<std::string>();
        }
        return names;
    };
    ASSERT_EQ(order(), "ABC");
    EXPECT_EQ(Navdov({"move", row, "C", "/", "--before", "B"}).code, 0);
    EXPECT_EQ(order(), "ACB");
    EXPECT_EQ(Navdov({"move", row, "A", "/", "--after", "B"}).code, 0);
    EXPECT_EQ(order(), "CBA");
    // Positions count from 1, so the copy goes to the front and CBA becomes ACBA. From here on
    // there are two nodes named A, and paths have to say A[1] or A[2].
    EXPECT_EQ(Navdov({"copy", row, "A", "/", "--index", "1"}).code, 0);
    EXPECT_EQ(order(), "ACBA");

    const std::string before = ReadFile(row);
    // Status 3 is a placing that is understood but not allowed, 2 a path that matches nothing or
    // options that exclude each other. Moving one of four nodes within its list leaves places 1 to
    // 4, so 5 is refused.
    const struct {
        std::vector<std::string> args;
        int code;
        // An empty fragment is found in every text, so the row that has one checks only the status
        // and the file.
        const char* fragment;
    } refusals[] = {
        {{"move", row, "C", "/", "--index", "5"}, 3, "from 1 to 4"},
        {{"move", row, "C", "/", "--before", "C"}, 3, "next to itself"},
        {{"move", row, "B", "/", "--after", "A[2]/Children"}, 3, "not in the list"},
        {{"move", row, "B", "/", "--after", "Nowhere"}, 2, "Nowhere"},
        {{"copy", row, "C/Title", "A[1]", "--index", "1"}, 3, ""},
        {{"move", row, "C", "/", "--before", "B", "--index", "2"}, 2, "excludes"},
    };
    for (const auto& refusal : refusals) {
        Result refused = Navdov(refusal.args);
        EXPECT_EQ(refused.code, refusal.code) << refused.err;
        EXPECT_NE(refused.err.find(refusal.fragment), std::string::npos) << refused.err;
        EXPECT_EQ(ReadFile(row), before);
    }
}
