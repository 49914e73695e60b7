// The checks beyond the plug-in's: the strict findings and the translation file's coverage,
// each message and each untranslated text with the handle of the object it is about.
#include "ServerFixture.h"

#include <filesystem>
#include <vector>

namespace workbenchtest {
namespace {

// The text with the first occurrence of a piece replaced; the piece must be there.
std::string Replaced(std::string text, const std::string& piece, const std::string& by) {
    std::size_t at = text.find(piece);
    EXPECT_NE(at, std::string::npos) << piece;
    return at == std::string::npos ? text : text.replace(at, piece.size(), by);
}

class Checks : public WorkbenchTest {
protected:
    // The handles of the tree's children of an object, in order.
    std::vector<std::int64_t> Children(std::int64_t parent) {
        std::vector<std::int64_t> handles;
        Answer children = Get("/api/objects/" + std::to_string(parent) + "/children");
        for (const json& child : children.body["children"]) {
            handles.push_back(child["handle"].get<std::int64_t>());
        }
        return handles;
    }
};

TEST_F(Checks, StrictFindingsNameTheirObjectsByHandle) {
    // A yes/no value in capitals, a colour by name, two top-level nodes named Main, a filter
    // whose expression does not compile and a variable without a name: the plug-in's own check
    // passes all of them.
    std::string nav = NavBytes();
    nav = Replaced(nav, "name=\"ButtonIcons\" value=\"false\"",
                   "name=\"ButtonIcons\" value=\"TRUE\"");
    nav = Replaced(nav, "name=\"BackgroundColor\" value=\"251658240\"",
                   "name=\"BackgroundColor\" value=\"red\"");
    nav = Replaced(nav, "name=\"Overview\"", "name=\"Main\"");
    nav =
        Replaced(nav, "<Cab name=\"ComputerIncludeList\">\r\n",
                 "<Cab name=\"ComputerIncludeList\">\r\n<Box type=\"Computer\" name=\"Station\" "
                 "icon=\"7\">\r\n<Key name=\"FilterValue\" value=\"(\" type=\"string\"/>\r\n"
                 "<Key name=\"FilterType\" value=\"RegExpr\" type=\"enum\" "
                 "values=\"NoFilter,Exact,BeginsWith,EndsWith,Contains,RegExpr\"/>\r\n</Box>\r\n");
    nav = Replaced(nav, "<Box type=\"Variables\" name=\"Variables\" icon=\"11\">\r\n",
                   "<Box type=\"Variables\" name=\"Variables\" icon=\"11\">\r\n"
                   "<Key name=\"\" value=\"1\" type=\"string\"/>\r\n");
    WriteFile(folder + "/nav.xml", nav);
    std::int64_t root = OpenNav();
    std::vector<std::int64_t> top = Children(root);
    ASSERT_EQ(top.size(), 2U);
    std::int64_t station = Child(Child(top[0], "ComputerIncludeList"), "Station");
    std::int64_t variables = Child(top[0], "Variables");
    json shownVariables = Get("/api/objects/" + std::to_string(variables)).body;
    ASSERT_EQ(shownVariables["attributes"].size(), 1U) << shownVariables.dump();
    std::int64_t unnamed = shownVariables["attributes"][0]["handle"].get<std::int64_t>();

    Answer checked = Post("/api/check", {{"selected", root}});
    ASSERT_EQ(checked.status, 200) << checked.raw;
    const struct {
        int id;
        std::string path;
        json attribute;
        std::int64_t handle;
        std::string says; // a piece of the English text
    } expected[] = {
        {5301, "/", "ButtonIcons", root, "\"TRUE\" of ButtonIcons"},
        {5310, "Main[2]", nullptr, top[1], "\"Main[1]\", comes first"},
        {5304, "Main[1]", "BackgroundColor", top[0], "\"red\" of BackgroundColor"},
        // No path reaches an empty name; the handle does.
        {5312, "Main[1]/Variables/", nullptr, unnamed, "the name is empty"},
        {5305, "Main[1]/ComputerIncludeList/Station", "FilterValue", station, "\"(\""},
    };
    // The plug-in's messages of its check come first ("no problems" here), then the findings.
    std::vector<json> findings;
    for (const json& message : checked.body["messages"]) {
        if (message["source"] == "plugin") {
            EXPECT_TRUE(findings.empty()) << checked.raw;
            EXPECT_TRUE(message["stringId"].is_number()) << message.dump();
        } else {
            findings.push_back(message);
        }
    }
    ASSERT_EQ(findings.size(), std::size(expected)) << checked.raw;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        const json& finding = findings[i];
        EXPECT_EQ(finding["source"], "host");
        EXPECT_EQ(finding["stringId"], expected[i].id);
        EXPECT_EQ(finding["path"], expected[i].path);
        EXPECT_EQ(finding["attribute"], expected[i].attribute);
        EXPECT_EQ(finding.value("handle", std::int64_t{0}), expected[i].handle);
        EXPECT_NE(finding["text"].get<std::string>().find(expected[i].says), std::string::npos)
            << finding["text"];
    }
    // The document names no translation file.
    EXPECT_TRUE(checked.body["translations"].is_null());

    // A plug-in's message names its object as command 6001 does; the document's messages stay
    // the plug-in's alone.
    Answer added = Post("/api/objects/" + std::to_string(root) + "/children", {{"name", "Extra"}});
    ASSERT_EQ(added.status, 200) << added.raw;
    checked = Post("/api/check");
    ASSERT_EQ(checked.status, 200) << checked.raw;
    bool named = false;
    for (const json& message : checked.body["messages"]) {
        named =
            named || (message["source"] == "plugin" && message["handle"] == added.body["selected"]);
    }
    EXPECT_TRUE(named) << checked.raw;
    Answer shown = Get("/api/document");
    for (const json& message : shown.body["messages"]) {
        EXPECT_EQ(message["source"], "plugin") << message.dump();
    }
}

TEST_F(Checks, UntranslatedTextsLeadToTheNodesThatShowThem) {
    std::int64_t root = OpenNav();
    std::vector<std::int64_t> top = Children(root);
    ASSERT_EQ(top.size(), 2U);
    // Overview shows the text "Main" too, as its title.
    ASSERT_EQ(Put("/api/objects/" + std::to_string(top[1]) + "/values",
                  {{"name", "Title"}, {"value", "Main"}})
                  .status,
              200);
    ASSERT_EQ(Put("/api/objects/" + std::to_string(root) + "/values",
                  {{"name", "TranslationFile"}, {"value", "nav.csv"}})
                  .status,
              200);
    WriteFile(folder + "/nav.csv",
              "source,de,fr\r\nSub,Unter,Sous\r\nDetail,,Détail\r\nOverview,Übersicht,\r\n"
              "Old,Alt,Vieux\r\n");
    Answer checked = Post("/api/check", {{"languages", {"de"}}});
    ASSERT_EQ(checked.status, 200) << checked.raw;
    const json& coverage = checked.body["translations"];
    EXPECT_EQ(coverage["file"], "nav.csv");
    EXPECT_EQ(coverage["unused"], json({"Old"}));
    ASSERT_EQ(coverage["languages"].size(), 1U) << coverage.dump();
    const json& german = coverage["languages"][0];
    EXPECT_EQ(german["language"], "de");
    EXPECT_EQ(german["texts"], 4); // Main, Sub, Detail, Overview
    std::int64_t sub = Child(Child(top[0], "Children"), "Sub");
    std::int64_t detail = Child(Child(sub, "Children"), "Detail");
    json expected = {
        {{"text", "Main"},
         {"objects",
          {{{"handle", top[0]}, {"path", "Main"}}, {{"handle", top[1]}, {"path", "Overview"}}}}},
        {{"text", "Detail"}, {"objects", {{{"handle", detail}, {"path", "Main/Sub/Detail"}}}}},
    };
    EXPECT_EQ(german["untranslated"], expected);

    // Every column when none is named; a column the file lacks is said, not refused.
    checked = Post("/api/check");
    ASSERT_EQ(checked.body["translations"]["languages"].size(), 2U) << checked.raw;
    EXPECT_EQ(checked.body["translations"]["languages"][1]["untranslated"].size(), 2U);
    checked = Post("/api/check", {{"languages", {"it"}}});
    ASSERT_EQ(checked.status, 200) << checked.raw;
    EXPECT_NE(checked.body["translations"]["error"].get<std::string>().find("'it'"),
              std::string::npos)
        << checked.raw;
    std::filesystem::remove(folder + "/nav.csv");
    checked = Post("/api/check");
    ASSERT_EQ(checked.status, 200) << checked.raw;
    EXPECT_TRUE(checked.body["translations"].contains("error")) << checked.raw;

    EXPECT_EQ(Post("/api/check", {{"languages", "de"}}).status, 400);
    EXPECT_EQ(Post("/api/check", {{"languages", {1}}}).status, 400);
    EXPECT_EQ(Post("/api/check", {{"selected", 99999}}).status, 404);
    ASSERT_EQ(Post("/api/documents/close", {{"discard", true}}).status, 200);
    EXPECT_EQ(Post("/api/check").status, 404);
}

} // namespace
} // namespace workbenchtest
