// The screen browser in the pane, driven as the page drives it, and drops from it and from
// typed paths onto the tree.
#include "ServerFixture.h"

#include <chrono>
#include <thread>

namespace workbenchtest {
namespace {

// Fixture for the pane tests. Listed hands back one snapshot of the pane, and IndexOf looks a file
// up in it. An index only has meaning together with the generation of the same snapshot, so the
// tests send the two as a pair.
class Pane : public WorkbenchTest {
protected:
    // The pane's state once the browser has embedded itself and listed its folder.
    json Listed() {
        // Tries 200 times with 10 ms between, so about two seconds at most. An empty listing
        // counts as not ready yet, so the project's folder must hold at least one entry.
        for (int i = 0; i < 200; ++i) {
            Answer pane = Get("/api/pane");
            if (pane.status == 200 && !pane.body["entries"].empty()) {
                return pane.body;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // ADD_FAILURE rather than a FAIL or ASSERT macro: those return without a value, which a
        // function returning json cannot do.
        ADD_FAILURE() << "the browser did not start";
        return json::object();
    }
    // Returns the entry's own index field, or -1 when no entry has that name, which is why callers
    // check for 0 or more before using it. The first test also uses the result as a position in
    // the entries array, so it relies on the two agreeing.
    static int IndexOf(const json& pane, const std::string& name) {
        for (const json& entry : pane["entries"]) {
            if (entry["name"] == name) {
                return entry["index"];
            }
        }
        return -1;
    }
};
class Drop : public Pane {};

TEST_F(Pane, BrowsesTheProjectsScreens) {
    json pane = Listed();
    EXPECT_EQ(pane["folder"], folder + "/Screens");
    int sub = IndexOf(pane, "Sub");
    ASSERT_GE(sub, 0);
    EXPECT_TRUE(pane["entries"][static_cast<std::size_t>(sub)]["folder"].get<bool>());
    ASSERT_GE(IndexOf(pane, "Main.scr"), 0);

    // The answer to an open is already the new listing, so there is no need to poll again as
    // Listed does.
    json into = Post("/api/pane/open", {{"index", sub}, {"generation", pane["generation"]}}).body;
    EXPECT_EQ(into["folder"], folder + "/Screens/Sub");
    EXPECT_GE(IndexOf(into, "Detail.scr"), 0);
    // An action meant for the old listing does nothing.
    json stale = Post("/api/pane/select", {{"index", 0}, {"generation", pane["generation"]}}).body;
    // Index 0 can be valid in the new listing as well. Only the old generation tells the server
    // that the click was meant for another folder.
    EXPECT_EQ(stale["selected"], -1);
    json up = Post("/api/pane/up").body;
    EXPECT_EQ(up["folder"], folder + "/Screens");

    json list = Post("/api/pane/view", {{"view", "list"}}).body;
    EXPECT_EQ(list["view"], "list");
    EXPECT_EQ(Post("/api/pane/view", {{"view", "tiles"}}).status, 400);

    // Index and generation come from the listing made by going up, before the view was changed.
    // The 200 below therefore also shows that switching the view keeps the generation valid.
    int main = IndexOf(up, "Main.scr");
    Answer thumbnail = Get("/api/pane/thumbnails/" + std::to_string(main) + "?generation=" +
                           std::to_string(up["generation"].get<int>()) + "&size=64");
    ASSERT_EQ(thumbnail.status, 200);
    EXPECT_EQ(thumbnail.type, "image/png");
    // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
    EXPECT_EQ(thumbnail.raw.substr(1, 3), "PNG");
    // The index is still good here; the unknown generation alone must lead to 404.
    EXPECT_EQ(Get("/api/pane/thumbnails/" + std::to_string(main) + "?generation=999999").status,
              404);
}

TEST_F(Drop, AScreenDraggedFromThePaneBecomesANodeAndUndoTakesItAway) {
    std::int64_t root = OpenNav();
    json pane = Listed();
    int overview = IndexOf(pane, "Overview.scr");
    ASSERT_GE(overview, 0);
    // The drag is announced first and the server keeps its files. The hover and the drop below
    // name no file, they only say fromPane.
    json dragging =
        Post("/api/pane/drag", {{"index", overview}, {"generation", pane["generation"]}}).body;
    ASSERT_EQ(dragging["drag"]["files"].size(), 1U);
    Answer hover = Post("/api/drag", {{"target", root}, {"fromPane", true}});
    ASSERT_EQ(hover.status, 200) << hover.raw;
    EXPECT_EQ(hover.body["effect"], 4);
    // Hovering asks what a drop would do and must not do it: the root still has its two children,
    // the same count that undo has to restore later.
    EXPECT_EQ(Get("/api/objects/" + std::to_string(root) + "/children").body["children"].size(),
              2U);

    Answer dropped = Post("/api/drop", {{"target", root}, {"fromPane", true}});
    ASSERT_EQ(dropped.status, 200) << dropped.raw;
    EXPECT_EQ(dropped.body["effect"], 4);
    // The drop answers with the handle of the node it made. The node takes its name from the file
    // without its extension, and its ScreenName is stored relative to the project folder.
    std::int64_t made = dropped.body["selected"];
    EXPECT_EQ(Get("/api/objects/" + std::to_string(made)).body["name"], "Overview");
    EXPECT_EQ(Value(made, "ScreenName"), "./Screens/Overview.scr");
    ASSERT_EQ(Post("/api/undo").status, 200);
    EXPECT_EQ(Get("/api/objects/" + std::to_string(root) + "/children").body["children"].size(),
              2U);
    // After undo the handle must lead nowhere, and after redo the same handle must work again, so
    // a page that kept it needs no new lookup.
    EXPECT_EQ(Get("/api/objects/" + std::to_string(made)).status, 404);
    ASSERT_EQ(Post("/api/redo").status, 200);
    EXPECT_EQ(Get("/api/objects/" + std::to_string(made)).body["name"], "Overview");
}

TEST_F(Drop, TypedPathsOntoAScreenAttributeAndTheRefusals) {
    std::int64_t root = OpenNav();
    std::int64_t main = Child(root, "Main");
    std::int64_t screen = 0;
    Answer grid = Get("/api/objects/" + std::to_string(main));
    // Each attribute row has a handle of its own, apart from the node's. Dropping on that handle
    // sets the attribute's value, while dropping on a node adds a child.
    for (const json& row : grid.body["attributes"]) {
        if (row["name"] == "ScreenName") {
            screen = row["handle"];
        }
    }
    // The inner braces around a single string make a JSON array of one path. The typed path has no
    // leading dot, but the stored value gets one.
    Answer set = Post("/api/drop", {{"target", screen}, {"files", {"Screens/Sub/Detail.scr"}}});
    ASSERT_EQ(set.status, 200) << set.raw;
    EXPECT_EQ(Value(main, "ScreenName"), "./Screens/Sub/Detail.scr");
    ASSERT_EQ(Post("/api/undo").status, 200);
    EXPECT_EQ(Value(main, "ScreenName"), "./Screens/Main.scr");

    // Three different refusals: a path that leaves the project is forbidden (403), while an empty
    // list and a bare string in place of an array are malformed requests (400).
    EXPECT_EQ(Post("/api/drop", {{"target", root}, {"files", {"../outside/x.scr"}}}).status, 403);
    EXPECT_EQ(Post("/api/drop", {{"target", root}, {"files", json::array()}}).status, 400);
    EXPECT_EQ(Post("/api/drop", {{"target", root}, {"files", "Screens/Main.scr"}}).status, 400);
    // A screen dropped on an attribute that takes none is refused: effect 0, nothing changed.
    std::int64_t title = 0;
    for (const json& row : grid.body["attributes"]) {
        if (row["name"] == "Title") {
            title = row["handle"];
        }
    }
    // Comparing the whole document as text catches a change anywhere in it, not just in the Title
    // attribute.
    const std::string before = Get("/api/document").body.dump();
    Answer refused = Post("/api/drop", {{"target", title}, {"files", {"Screens/Main.scr"}}});
    ASSERT_EQ(refused.status, 200);
    EXPECT_EQ(refused.body["effect"], 0);
    EXPECT_EQ(Get("/api/document").body.dump(), before);
    EXPECT_EQ(Value(main, "Title"), "");
}

} // namespace
} // namespace workbenchtest
