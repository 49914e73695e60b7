// The tree, the grid and every edit, each with its undo and redo, refused where the item or
// the plug-in refuses it, and nothing changed then.
#include "ServerFixture.h"

namespace workbenchtest {
namespace {

// Two names for the same fixture, so that gtest reports and filters the tree's tests apart from
// those of the edits.
class Tree : public WorkbenchTest {};
class Edit : public WorkbenchTest {};

// Handles go into the request paths as decimal text. A handle taken straight from JSON, such as
// main["handle"], converts to std::int64_t in the call.
std::string H(std::int64_t handle) {
    return std::to_string(handle);
}

TEST_F(Tree, ChildrenComeLazilyWithNamesIconsAndHandles) {
    std::int64_t root = OpenNav();
    Answer top = Get("/api/objects/" + H(root) + "/children");
    ASSERT_EQ(top.status, 200);
    ASSERT_EQ(top.body["children"].size(), 2U);
    // A reference into top.body and not a copy, so top has to stay unchanged while main is in use.
    const json& main = top.body["children"][0];
    EXPECT_EQ(main["name"], "Main");
    EXPECT_EQ(main["type"], "Node");
    EXPECT_EQ(main["kind"], "container");
    EXPECT_EQ(main["icon"], 8);
    EXPECT_TRUE(main["hasChildren"].get<bool>());
    // Below a node: its parts, among them the list of child nodes with Detail.
    std::int64_t children = Child(main["handle"], "Children");
    std::int64_t detail = Child(children, "Detail");
    EXPECT_GT(detail, 0);
    // The same object keeps its handle.
    EXPECT_EQ(Child(root, "Main"), main["handle"].get<std::int64_t>());

    Answer grid = Get("/api/objects/" + H(main["handle"]));
    ASSERT_EQ(grid.status, 200);
    // The checks in the loop run only for a matching row; the flag makes a grid without ActionType
    // fail too.
    bool sawAction = false;
    for (const json& row : grid.body["attributes"]) {
        if (row["name"] == "ActionType") {
            sawAction = true;
            EXPECT_EQ(row["displayName"], "Action");
            // The stored value and the shown text differ: "Overlay" is what an edit sends, "Open
            // screen" is what the user reads.
            EXPECT_EQ(row["value"], "Overlay");
            EXPECT_EQ(row["displayValue"], "Open screen");
            EXPECT_EQ(row["choices"].size(), 3U);
            EXPECT_FALSE(row["canRemove"].get<bool>());
        }
        if (row["name"] == "ScreenName") {
            EXPECT_NE(row["filter"].get<std::string>().find("scr"), std::string::npos);
        }
        if (row["name"] == "EntryPointName") {
            // EntryPointName is hidden as long as the action is Overlay; with Script it appears
            // and ScreenName goes.
            EXPECT_TRUE(row["hidden"].get<bool>());
        }
    }
    EXPECT_TRUE(sawAction);

    // Names with quotes, backslashes and control characters arrive as they are.
    const std::string odd = "Say \"hi\" \\ \t\x01 \xC3\xBC";
    // The name is escaped for the request and parsed again from the reply, so the match below
    // compares it byte for byte after both ways through JSON.
    Answer added = Post("/api/objects/" + H(root) + "/children", {{"name", odd}});
    ASSERT_EQ(added.status, 200) << added.raw;
    EXPECT_EQ(Child(root, odd), added.body["selected"].get<std::int64_t>());
}

// What is enabled depends on the object given as context and, for paste, on what was copied
// before.
TEST_F(Tree, TheEnabledCommandsFollowTheSelection) {
    std::int64_t root = OpenNav();
    std::int64_t main = Child(root, "Main");
    json onRoot = Get("/api/commands?context=" + H(root)).body["enabled"];
    EXPECT_TRUE(onRoot["newObject"].get<bool>());
    EXPECT_FALSE(onRoot["delete"].get<bool>());
    EXPECT_FALSE(onRoot["paste"].get<bool>()); // nothing copied yet
    json onMain = Get("/api/commands?context=" + H(main)).body["enabled"];
    EXPECT_TRUE(onMain["delete"].get<bool>());
    EXPECT_TRUE(onMain["rename"].get<bool>());
    EXPECT_TRUE(onMain["copy"].get<bool>());
    ASSERT_EQ(Post("/api/clipboard/copy", {{"handle", main}}).status, 200);
    // The clipboard lives on the server between requests: the same question for the root answered
    // false before the copy.
    EXPECT_TRUE(Get("/api/commands?context=" + H(root)).body["enabled"]["paste"].get<bool>());
    // An unknown handle is an error, not an object with every command disabled.
    EXPECT_EQ(Get("/api/commands?context=99999").status, 404);
}

// A value has to pass two checks in turn. The item compares it with what the attribute can hold,
// then the plug-in judges whether it fits the node, and refusedBy tells which of them said no.
TEST_F(Edit, ValuesAreCheckedByTheItemThenByThePlugIn) {
    std::int64_t root = OpenNav();
    std::int64_t main = Child(root, "Main");
    std::string values = "/api/objects/" + H(main) + "/values";
    Answer set = Put(values, {{"name", "Title"}, {"value", "Plant"}});
    ASSERT_EQ(set.status, 200) << set.raw;
    // The reply lists the handles of the changed objects, here just the node itself.
    EXPECT_EQ(set.body["changed"], json::array({main}));
    EXPECT_EQ(Value(main, "Title"), "Plant");

    // "lay" is part of "Overlay", so it would pass a substring search through the choices.
    // "Script" is a real choice, which Overview accepts in the next test, so only the plug-in can
    // refuse it for Main.
    struct Case {
        const char* attribute;
        const char* value;
        const char* refusedBy;
    } cases[] = {
        {"ActionType", "Sometimes", "item"},
        {"ActionType", "lay", "item"}, // a piece of a choice is no choice
        {"InheritVariables", "maybe", "item"},
        {"ActionType", "Script", "plugin"}, // Main has a child node
    };
    for (const Case& c : cases) {
        Answer refused = Put(values, {{"name", c.attribute}, {"value", c.value}});
        EXPECT_EQ(refused.status, 422) << c.value << " " << refused.raw;
        EXPECT_EQ(refused.body["refusedBy"], c.refusedBy) << c.value;
    }
    // Both attributes still have the values they had before the four refused edits.
    EXPECT_EQ(Value(main, "ActionType"), "Overlay");
    EXPECT_EQ(Value(main, "InheritVariables"), "false");
    // An attribute that does not exist is a bad request, 400, and not a refused value, 422.
    EXPECT_EQ(Put(values, {{"name", "NoSuch"}, {"value", "x"}}).status, 400);
    EXPECT_EQ(Get("/api/document").body["undo"], "Set Title"); // refusals left no step
}

TEST_F(Edit, AChangedActionHidesAttributesAndUndoBringsThemBack) {
    std::int64_t root = OpenNav();
    std::int64_t overview = Child(root, "Overview");
    // Fetches the grid anew on each call, so it shows the state after the latest edit, undo or
    // redo. An attribute the grid lacks counts as not hidden.
    auto hidden = [&](const std::string& name) {
        Answer grid = Get("/api/objects/" + H(overview));
        for (const json& row : grid.body["attributes"]) {
            if (row["name"] == name) {
                return row["hidden"].get<bool>();
            }
        }
        return false;
    };
    Answer set = Put("/api/objects/" + H(overview) + "/values",
                     {{"name", "ActionType"}, {"value", "Script"}});
    ASSERT_EQ(set.status, 200) << set.raw;
    // The icon follows the action: 9 with Script, and 8 again once the undo has brought Overlay
    // back.
    EXPECT_EQ(set.body["icon"], 9);
    EXPECT_TRUE(hidden("ScreenName"));
    EXPECT_FALSE(hidden("EntryPointName"));
    ASSERT_EQ(Post("/api/undo").status, 200);
    EXPECT_EQ(Value(overview, "ActionType"), "Overlay");
    EXPECT_FALSE(hidden("ScreenName"));
    EXPECT_TRUE(hidden("EntryPointName"));
    // Overview is the second child of the root, hence index 1; the icon is read from the tree here
    // and not from the reply to the edit.
    EXPECT_EQ(Get("/api/objects/" + H(root) + "/children").body["children"][1]["icon"], 8);
    ASSERT_EQ(Post("/api/redo").status, 200);
    EXPECT_EQ(Value(overview, "ActionType"), "Script");
    EXPECT_TRUE(hidden("ScreenName"));
}

// Makes four steps on one node, walks all of them back and then forward again, and checks that the
// node keeps its handle throughout.
TEST_F(Edit, AddRenameRemoveAndTheirUndoRedo) {
    std::int64_t root = OpenNav();
    Answer added = Post("/api/objects/" + H(root) + "/children", {{"name", "Extra"}});
    ASSERT_EQ(added.status, 200) << added.raw;
    std::int64_t extra = added.body["selected"];
    EXPECT_EQ(Get("/api/objects/" + H(extra)).body["name"], "Extra");
    EXPECT_EQ(Get("/api/objects/" + H(extra)).body["type"], "Node");
    ASSERT_EQ(Post("/api/objects/" + H(extra) + "/rename", {{"name", "Spare"}}).status, 200);
    EXPECT_EQ(Get("/api/objects/" + H(extra)).body["name"], "Spare");
    Answer variable =
        Post("/api/objects/" + H(extra) + "/attributes", {{"name", "Area"}, {"value", "North"}});
    ASSERT_EQ(variable.status, 200) << variable.raw;
    ASSERT_EQ(Call("DELETE", "/api/objects/" + H(extra)).status, 200);
    // The removed node's handle is stale, never followed.
    EXPECT_EQ(Get("/api/objects/" + H(extra)).status, 404);
    EXPECT_EQ(
        Put("/api/objects/" + H(extra) + "/values", {{"name", "Title"}, {"value", "x"}}).status,
        404);

    // Undo back to the start, step by step, then redo all of it.
    const char* undone[] = {"Remove Spare", "Add Area", "Rename Spare", "Add Extra"};
    // The newest step comes first. Each label keeps the name from the time of its step: the node
    // is "Spare" when it is removed but was "Extra" when it was added.
    for (const char* label : undone) {
        EXPECT_EQ(Get("/api/document").body["undo"], label);
        ASSERT_EQ(Post("/api/undo").status, 200) << label;
    }
    // With no step left, undo answers 409; redo does the same at the other end.
    EXPECT_EQ(Post("/api/undo").status, 409);
    // Main and Overview are left, since the undone steps include the adding of the third node.
    EXPECT_EQ(Get("/api/objects/" + H(root) + "/children").body["children"].size(), 2U);
    for (int i = 0; i < 4; ++i) {
        Answer redone = Post("/api/redo");
        ASSERT_EQ(redone.status, 200) << i << " " << redone.raw;
    }
    EXPECT_EQ(Post("/api/redo").status, 409);
    // Also two after the redo, but for another reason: the last step redone is the removal.
    EXPECT_EQ(Get("/api/objects/" + H(root) + "/children").body["children"].size(), 2U);
    ASSERT_EQ(Post("/api/undo").status, 200); // the node is back, with its handle
    EXPECT_EQ(Get("/api/objects/" + H(extra)).body["name"], "Spare");
}

TEST_F(Edit, EditsTheCommandsDoNotAllowAreRefused) {
    std::int64_t root = OpenNav();
    std::int64_t main = Child(root, "Main");
    // An attribute has a handle of its own, so it can be named in the same calls as a node.
    std::int64_t action = 0;
    Answer grid = Get("/api/objects/" + H(main));
    for (const json& row : grid.body["attributes"]) {
        if (row["name"] == "ActionType") {
            action = row["handle"];
        }
    }
    // The whole answer is compared as text, so a change to the modified flag or the undo label
    // would show as well. The JSON library keeps keys sorted, which makes equal content give equal
    // text.
    const std::string before = Get("/api/document").body.dump();
    // ActionType is a fixed attribute: it can be neither renamed nor removed, and nothing can be
    // added below it. The root cannot be removed and a node's name cannot be empty; each answers
    // 409.
    EXPECT_EQ(Post("/api/objects/" + H(action) + "/rename", {{"name", "Other"}}).status, 409);
    EXPECT_EQ(Call("DELETE", "/api/objects/" + H(action)).status, 409);
    EXPECT_EQ(Call("DELETE", "/api/objects/" + H(root)).status, 409);
    EXPECT_EQ(Post("/api/objects/" + H(action) + "/children", {{"name", "X"}}).status, 409);
    EXPECT_EQ(Post("/api/objects/" + H(main) + "/rename", {{"name", ""}}).status, 409);
    EXPECT_EQ(Get("/api/document").body.dump(), before);
}

TEST_F(Edit, CopyPasteAndMove) {
    std::int64_t root = OpenNav();
    std::int64_t main = Child(root, "Main");
    std::int64_t overview = Child(root, "Overview");
    ASSERT_EQ(Post("/api/clipboard/copy", {{"handle", overview}}).status, 200);
    // The target is the node, but the copy lands in its Children list, which is why the count and
    // the handle are looked up there.
    Answer pasted = Post("/api/clipboard/paste", {{"target", main}});
    ASSERT_EQ(pasted.status, 200) << pasted.raw;
    std::int64_t children = Child(main, "Children");
    EXPECT_EQ(Get("/api/objects/" + H(children) + "/children").body["children"].size(), 2U);
    EXPECT_EQ(pasted.body["selected"], Child(children, "Overview"));
    ASSERT_EQ(Post("/api/undo").status, 200);
    EXPECT_EQ(Get("/api/objects/" + H(children) + "/children").body["children"].size(), 1U);

    std::int64_t detail = Child(children, "Detail");
    const std::string before = Get("/api/document").body.dump();
    // With check set, the call only asks whether the move may be made.
    Answer allowed =
        Post("/api/objects/" + H(detail) + "/move", {{"target", overview}, {"check", true}});
    ASSERT_TRUE(allowed.body.contains("allowed")) << allowed.status << allowed.raw;
    EXPECT_TRUE(allowed.body["allowed"].get<bool>()) << allowed.raw;
    Answer refused =
        Post("/api/objects/" + H(main) + "/move", {{"target", detail}, {"check", true}});
    // A move that is not possible is still answered with "allowed", set to false, so the field is
    // checked for before it is read.
    ASSERT_TRUE(refused.body.contains("allowed")) << refused.status << refused.raw;
    EXPECT_FALSE(refused.body["allowed"].get<bool>()) << refused.raw; // into its own child
    // Neither question changed the document or left an undo step.
    EXPECT_EQ(Get("/api/document").body.dump(), before);
    EXPECT_EQ(Child(children, "Detail"), detail);
    Answer moved = Post("/api/objects/" + H(detail) + "/move", {{"target", overview}});
    ASSERT_EQ(moved.status, 200) << moved.raw;
    EXPECT_EQ(Get("/api/objects/" + H(children) + "/children").body["children"].size(), 0U);
    EXPECT_EQ(Child(Child(overview, "Children"), "Detail"), moved.body["selected"]);
    ASSERT_EQ(Post("/api/undo").status, 200);
    // After the undo the object is back in its old place under the handle it had before the move.
    EXPECT_EQ(Child(children, "Detail"), detail);

    // An attribute: a variable of Main pasted among Overview's; undo takes it away again.
    Answer variable =
        Post("/api/objects/" + H(main) + "/attributes", {{"name", "Area"}, {"value", "North"}});
    ASSERT_EQ(variable.status, 200) << variable.raw;
    // The reply to the added attribute carries its handle in "selected", which is what gets
    // copied.
    ASSERT_EQ(Post("/api/clipboard/copy", {{"handle", variable.body["selected"]}}).status, 200);
    std::int64_t theirs = Child(overview, "Variables");
    // As with the node, the paste finds the right part of its target: the variable goes into
    // Overview's Variables.
    Answer pastedItem = Post("/api/clipboard/paste", {{"target", overview}});
    ASSERT_EQ(pastedItem.status, 200) << pastedItem.raw;
    EXPECT_EQ(Value(theirs, "Area"), "North");
    ASSERT_EQ(Post("/api/undo").status, 200);
    EXPECT_EQ(Get("/api/objects/" + H(theirs)).body["attributes"].size(), 0U);
    // Undoing the paste makes the handle it gave out stale.
    EXPECT_EQ(Get("/api/objects/" + H(pastedItem.body["selected"])).status, 404);
}

// Runs the check as a command and looks for a message that carries the handle of the node just
// added, with its name in the text.
TEST_F(Edit, ValidationMessagesNameTheirObjects) {
    std::int64_t root = OpenNav();
    Answer added = Post("/api/objects/" + H(root) + "/children", {{"name", "Extra"}});
    ASSERT_EQ(added.status, 200);
    Answer checked = Post("/api/commands/6001", {{"selected", root}});
    ASSERT_EQ(checked.status, 200) << checked.raw;
    bool named = false;
    for (const json& message : checked.body["messages"]) {
        // Not every message need be about an object. The key is tested first because reading a
        // missing one from a const JSON value is not allowed.
        if (message.contains("handle") && message["handle"] == added.body["selected"]) {
            named = true;
            EXPECT_NE(message["text"].get<std::string>().find("Extra"), std::string::npos);
        }
    }
    EXPECT_TRUE(named) << checked.raw;
    // The selected object is valid, so the 404 is about the command number.
    EXPECT_EQ(Post("/api/commands/6999", {{"selected", root}}).status, 404);
}

} // namespace
} // namespace workbenchtest

namespace workbenchtest {
namespace {

// Each hit brings the handles from the root down to the object, so a client can open the tree
// along the way.
TEST_F(Tree, SearchFindsObjectsByNameTitleOrScreenWithTheWayToThem) {
    std::int64_t root = OpenNav();
    std::int64_t main = Child(root, "Main");
    // Gives Main a title that shares no word with its name, so that a hit for "boiler" can come
    // only from the title.
    Put("/api/objects/" + H(main) + "/values", {{"name", "Title"}, {"value", "Boiler house"}});
    struct Case {
        const char* query;
        std::vector<std::string> names;
    } cases[] = {
        {"detail", {"Detail"}},         // a name, ignoring case
        {"boiler", {"Main"}},           // a title
        {"overview.scr", {"Overview"}}, // a screen
        {"nothingatall", {}},
    };
    for (const Case& c : cases) {
        Answer found = Get(std::string("/api/search?q=") + c.query);
        ASSERT_EQ(found.status, 200) << c.query;
        std::vector<std::string> names;
        for (const json& hit : found.body["hits"]) {
            // The name is fetched through the hit's handle, which also shows that the handle can
            // be used in other calls.
            names.push_back(Get("/api/objects/" + H(hit["handle"])).body["name"]);
            EXPECT_EQ(hit["path"].front(), root);
            EXPECT_EQ(hit["path"].back(), hit["handle"]);
        }
        // Compares the whole list: an extra hit fails as a missing one does, and "nothingatall"
        // must give an empty list with status 200.
        EXPECT_EQ(names, c.names) << c.query;
    }
    // Overview and Detail both contain an "e", so a limit of 1 has to cut the list, and truncated
    // says that it did.
    Answer limited = Get("/api/search?q=e&limit=1");
    EXPECT_EQ(limited.body["hits"].size(), 1U);
    EXPECT_TRUE(limited.body["truncated"].get<bool>());
}

// The face name and the font's fields travel in one request, and a single undo has to take all of
// them back.
TEST_F(Edit, AFontIsSetWithItsFieldsAsOneStep) {
    std::int64_t root = OpenNav();
    std::int64_t font = 0;
    Answer grid = Get("/api/objects/" + H(root));
    for (const json& row : grid.body["attributes"]) {
        // The attribute is found by its type, whatever its name; 0 stands for not found.
        if (row["type"] == "font") {
            font = row["handle"];
        }
    }
    ASSERT_NE(font, 0) << grid.raw;
    Answer before = Get("/api/objects/" + H(root));
    // The path holds the attribute's own handle, so the body needs no name, unlike the edits that
    // go through a node.
    Answer set = Put("/api/objects/" + H(font) + "/values",
                     {{"value", "Tahoma"},
                      {"font", {{"height", -13}, {"weight", 700}, {"italic", 1}, {"charset", 0}}}});
    ASSERT_EQ(set.status, 200) << set.raw;
    json shown;
    Answer after = Get("/api/objects/" + H(root));
    for (const json& row : after.body["attributes"]) {
        if (row["handle"] == font) {
            shown = row["font"];
        }
    }
    EXPECT_EQ(shown["face"], "Tahoma");
    // The fields are sent as numbers and come back as text: -13 returns as "-13".
    EXPECT_EQ(shown["height"], "-13");
    EXPECT_EQ(shown["weight"], "700");
    EXPECT_EQ(shown["italic"], "1");
    ASSERT_EQ(Post("/api/undo").status, 200);
    // The complete list of attributes is compared, so a field left over from the edit would be
    // noticed.
    EXPECT_EQ(Get("/api/objects/" + H(root)).body["attributes"], before.body["attributes"]);
    // "font" has to be an object with fields; a plain number is a bad request.
    EXPECT_EQ(Put("/api/objects/" + H(font) + "/values", {{"value", "X"}, {"font", 5}}).status,
              400);
}

} // namespace
} // namespace workbenchtest
