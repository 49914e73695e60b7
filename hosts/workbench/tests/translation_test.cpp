// The translation editor that command 6005 opens: the page edits the table, adds a language
// and saves it safely; a file the table code could not keep whole is never opened for editing.
#include "ServerFixture.h"

namespace workbenchtest {
namespace {

// Adds a project whose root names nav.csv as its translation file. Setting the attribute does not
// rely on the file's content, so each test decides how the file comes about.
class Translation : public WorkbenchTest {
protected:
    std::int64_t OpenWithTranslationFile() {
        std::int64_t root = OpenNav();
        Answer set = Put("/api/objects/" + std::to_string(root) + "/values",
                         {{"name", "TranslationFile"}, {"value", "nav.csv"}});
        EXPECT_EQ(set.status, 200) << set.raw;
        return root;
    }
};

TEST_F(Translation, TheEditorShowsTheTextsAndSavesATranslation) {
    std::int64_t root = OpenWithTranslationFile();
    // This command writes nav.csv from the project's texts. It has to come before 6005, which
    // opens that file in the editor.
    Answer written = Post("/api/commands/6004", {{"selected", root}});
    ASSERT_EQ(written.status, 200) << written.raw;
    EXPECT_EQ(written.body["file"], "nav.csv");
    ASSERT_EQ(
        Post("/api/window", {{"left", 10}, {"top", 20}, {"right", 810}, {"bottom", 620}}).status,
        200);
    ASSERT_EQ(Post("/api/commands/6005", {{"selected", root}}).status, 200);
    json editor = Get("/api/translation").body;
    ASSERT_TRUE(editor["open"].get<bool>()) << editor.dump();
    EXPECT_EQ(editor["path"], folder + "/nav.csv");
    // The window was reported by its edges and comes back as a size: 810 - 10 gives width 800, and
    // 620 - 20 gives height 600.
    EXPECT_EQ(editor["rect"], json({{"left", 10}, {"top", 20}, {"width", 800}, {"height", 600}}));
    ASSERT_FALSE(editor["rows"].empty());
    EXPECT_EQ(editor["rows"][0]["source"], "Main");

    EXPECT_EQ(
        Put("/api/translation/cells", {{"row", 0}, {"language", "de"}, {"text", "Haupt"}}).status,
        404); // no such column yet
    // The order shows the rule for columns: a cell in an unknown language is 404, the column is
    // then added once, and adding it again is a conflict.
    ASSERT_EQ(Post("/api/translation/languages", {{"language", "de"}}).status, 200);
    EXPECT_EQ(Post("/api/translation/languages", {{"language", "de"}}).status, 409);
    // The comma in the text is on purpose: in the saved file the field must stand in quotes, or it
    // would read back as two columns.
    json edited =
        Put("/api/translation/cells", {{"row", 0}, {"language", "de"}, {"text", "Haupt, neu"}})
            .body;
    EXPECT_TRUE(edited["modified"].get<bool>());
    // Closing is refused while there are unsaved changes, and works once the save has cleared
    // them.
    EXPECT_EQ(Post("/api/translation/close").status, 409); // unsaved
    ASSERT_EQ(Post("/api/translation/save").status, 200);
    EXPECT_NE(ReadFile(folder + "/nav.csv").find("Main,\"Haupt, neu\""), std::string::npos)
        << ReadFile(folder + "/nav.csv");
    EXPECT_EQ(Post("/api/translation/close").status, 200);
    EXPECT_FALSE(Get("/api/translation").body["open"].get<bool>());
}

TEST_F(Translation, AFileTheTableCannotKeepWholeIsNotOpenedForEditing) {
    std::int64_t root = OpenWithTranslationFile();
    // The quote before Haupt is never closed, so it swallows the lines after it. Reading this and
    // writing it back could not give the same file.
    const std::string broken = "source,de\r\nMain,\"Haupt\r\nPumps,a,b,c\r\n";
    WriteFile(folder + "/nav.csv", broken);
    ASSERT_EQ(Post("/api/commands/6005", {{"selected", root}}).status, 200);
    json editor = Get("/api/translation").body;
    // The command still succeeds and the editor opens, but with an empty path and an error naming
    // the file, so there is no link back to nav.csv that a save could follow.
    ASSERT_TRUE(editor["open"].get<bool>());
    EXPECT_EQ(editor["path"], ""); // opened without a file
    EXPECT_NE(editor["error"].get<std::string>().find("nav.csv"), std::string::npos);
    EXPECT_EQ(Post("/api/translation/save", {{"path", "../elsewhere.csv"}}).status, 403);
    // Byte for byte the same: neither opening nor the refused save touched the broken file.
    EXPECT_EQ(ReadFile(folder + "/nav.csv"), broken);
}

} // namespace
} // namespace workbenchtest
