/*
 * Checks what a file dragged onto the configuration tree does: which targets take it, which node
 * or value it changes and how the screen path is written. A fake drag data object hands the file
 * list to OnDrag and OnDrop, whose results are compared with kLink or kNone, and the tree is then
 * read back. The fixture gives each test a new document with an overlay node and a script node, so
 * top-level counts start at two. Where a relative path is expected, OnSaveComplete reports the
 * document's file before the drop.
 */
#include "PluginFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace navdov::testing {
namespace {

// The host's drag data: a list of dropped files, or other data (plain text) with no such list.
class CFakeDragData final : public IDragData {
public:
    // With isFileList false the paths are still stored but not handed out, so a refusal can't be
    // put down to missing paths.
    explicit CFakeDragData(std::vector<std::u16string> dropped, bool isFileList = true)
        : files(std::move(dropped)), fileList(isFileList) {}
    bool IsDataAvailable(std::uint16_t format) const override {
        return format == CF_HDROP && fileList;
    }
    // Returns true for an empty list as well, which keeps "no list" and "a list of nothing" apart.
    // On false, out is left as the caller passed it.
    bool GetDroppedFiles(std::vector<std::u16string>& out) const override {
        if (!fileList) {
            return false;
        }
        out = files;
        return true;
    }

private:
    std::vector<std::u16string> files;
    bool fileList;
};

constexpr int kNone = 0;
constexpr int kLink = 4;

class DragDropTest : public PluginFixture {
protected:
    // The base fixture is set up first, since the document is built on it. Both nodes start with
    // the same screen, so a test can tell an untouched value from a replaced one.
    void SetUp() override {
        PluginFixture::SetUp();
        root = NewDocument();
        main = AddNode(root.get(), u"Main", u".\\Screens\\Old.scr");
        script = AddNode(root.get(), u"Run", u".\\Screens\\Old.scr");
        script->FindItem(u"ActionType")->SetValue(u"Script");
    }

    // Drops the files as a saved document (or an unsaved one, with an empty path) would get them.
    int Drop(CDovXMLObj* target, std::vector<std::u16string> files,
             const char16_t* configFile = u"C:\\Proj\\nav.xml") {
        // Reporting the path on every call lets one test move the same document between folders,
        // as the table of path cases does.
        OnSaveComplete(root.get(), configFile);
        CFakeDragData data(std::move(files));
        return OnDrop(&data, 0, target);
    }

    // Needs at least one top-level node; with none the index would be -1.
    CDovXMLContainer* LastTopLevelNode() const {
        return root->GetContainerAt(root->GetContainerCount() - 1);
    }

    // Holds the tree that main and script point into, so those two are valid only as long as it
    // is.
    std::unique_ptr<CDovXMLConfig> root;
    CDovXMLContainer* main = nullptr;
    CDovXMLContainer* script = nullptr;
};

TEST_F(DragDropTest, AScreenDroppedOnTheRootBecomesANewOverlayNode) {
    EXPECT_EQ(Drop(root.get(), {u"C:\\Proj\\Screens\\Main.scr"}), kLink);
    // Two nodes from SetUp plus the dropped one.
    ASSERT_EQ(root->GetContainerCount(), 3);
    CDovXMLContainer* node = LastTopLevelNode();
    EXPECT_EQ(node->Name(), u"Main");
    EXPECT_EQ(node->Type(), u"Node");
    EXPECT_EQ(node->GetIcon(), 8);
    EXPECT_EQ(ValueOf(node, u"ScreenName"), u".\\Screens\\Main.scr");
    EXPECT_EQ(ValueOf(node, u"ActionType"), u"Overlay");
    EXPECT_EQ(ValueOf(node, u"Title"), u"");
    EXPECT_EQ(ValueOf(node, u"LineTwo"), u"");
    EXPECT_TRUE(node->FindItem(u"EntryPointName")->hidden);
    EXPECT_TRUE(node->FindAggregate(u"ScriptArguments")->hidden);
    EXPECT_FALSE(node->FindItem(u"ScreenName")->hidden);
}

TEST_F(DragDropTest, NamesComeFromTheFileAsDroppedAndPathsRelateWhenTheyCan) {
    // 6 + 300 + 9 = 315 characters. The string must outlive the table, which keeps a bare pointer
    // to its text.
    const std::u16string longPath = u"/data/" + std::u16string(300, u'x') + u"/Long.scr";
    // Only the last extension is cut from the name, so a.b.scr gives a.b. From C:\Proj, the file
    // C:\Other\a.b.scr is one folder up and down again, hence ..\Other\a.b.scr; drive D: has no
    // relative route from C: and stays absolute.
    const struct {
        const char16_t* file;
        const char16_t* configFile;
        const char16_t* name;
        std::u16string screen;
    } cases[] = {
        {u"C:\\Proj\\Screens\\Main.scr", u"", u"Main", u"C:\\Proj\\Screens\\Main.scr"},
        {u"C:\\Proj\\Screens\\Menu", u"C:\\Proj\\nav.xml", u"Menu", u".\\Screens\\Menu"},
        {u"C:\\Other\\a.b.scr", u"C:\\Proj\\nav.xml", u"a.b", u"..\\Other\\a.b.scr"},
        {u"D:\\Screens\\Far.scr", u"C:\\Proj\\nav.xml", u"Far", u"D:\\Screens\\Far.scr"},
        {u"/home/ana/proj/Screens/Main.scr", u"/home/ana/proj/nav.xml", u"Main",
         u"./Screens/Main.scr"},
        // A path of another root keeps its own form.
        {u"\\\\plantsrv\\proj\\Main.scr", u"/plantsrv/proj/nav.xml", u"Main",
         u"\\\\plantsrv\\proj\\Main.scr"},
        {u"/plantsrv/proj/Main.scr", u"\\\\plantsrv\\proj\\nav.xml", u"Main",
         u"/plantsrv/proj/Main.scr"},
        // A path longer than a station's buffer is kept whole, not cut to another file's name.
        {longPath.c_str(), u"", u"Long", longPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToNarrow(c.file));
        // Each case adds a further node to the same root. Stopping on a refusal matters, because
        // the last node would then be the previous case's.
        ASSERT_EQ(Drop(root.get(), {c.file}, c.configFile), kLink);
        EXPECT_EQ(LastTopLevelNode()->Name(), c.name);
        EXPECT_EQ(ValueOf(LastTopLevelNode(), u"ScreenName"), c.screen);
    }
}

TEST_F(DragDropTest, ADropOnARootRelatesToThatDocumentsFile) {
    // Two documents, the other one saved last: a screen dropped on the first document's root is
    // related to the first document's folder.
    OnSaveComplete(root.get(), u"/home/ana/proj/nav.xml");
    auto other = NewDocument();
    OnSaveComplete(other.get(), u"/home/bo/other/nav.xml");
    CFakeDragData data({u"/home/ana/proj/Screens/Main.scr"});
    ASSERT_EQ(OnDrop(&data, 0, root.get()), kLink);
    EXPECT_EQ(ValueOf(LastTopLevelNode(), u"ScreenName"), u"./Screens/Main.scr");
    ASSERT_EQ(OnDrop(&data, 0, other.get()), kLink);
    CDovXMLContainer* dropped = other->GetContainerAt(other->GetContainerCount() - 1);
    // From /home/bo/other two steps up reach /home, and the rest of the path follows from there.
    EXPECT_EQ(ValueOf(dropped, u"ScreenName"), u"../../ana/proj/Screens/Main.scr");
}

TEST_F(DragDropTest, OnlyTheFirstOfSeveralFilesCounts) {
    EXPECT_EQ(Drop(main->FindAggregate(u"Children"),
                   {u"C:\\Proj\\One.scr", u"C:\\Proj\\Two.scr", u"C:\\Proj\\Three.scr"}),
              kLink);
    const CDovXMLAggregate* children = main->FindAggregate(u"Children");
    ASSERT_EQ(children->GetCount(), 1);
    const auto* child = dynamic_cast<const CDovXMLContainer*>(children->GetAt(0));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->Name(), u"One");
    EXPECT_EQ(ValueOf(child, u"ScreenName"), u".\\One.scr");
    // The new node went into the aggregate of main, so the top level still has its two nodes.
    EXPECT_EQ(root->GetContainerCount(), 2);
}

TEST_F(DragDropTest, AScreenReplacesTheScreenOfAnOverlayNodeOrAScreenItem) {
    EXPECT_EQ(Drop(main, {u"C:\\Proj\\New.scr"}), kLink);
    EXPECT_EQ(ValueOf(main, u"ScreenName"), u".\\New.scr");

    // A script node refuses with the warning beep; its screen item takes the file anyway.
    EXPECT_EQ(Drop(script, {u"C:\\Proj\\New.scr"}), kNone);
    // Exactly one entry also shows that the accepted drop before it made no beep.
    EXPECT_EQ(app.beeps, std::vector<std::uint32_t>{48});
    EXPECT_EQ(ValueOf(script, u"ScreenName"), u".\\Screens\\Old.scr");
    EXPECT_EQ(Drop(script->FindItem(u"ScreenName"), {u"C:\\Proj\\New.scr"}), kLink);
    EXPECT_EQ(ValueOf(script, u"ScreenName"), u".\\New.scr");
    EXPECT_EQ(root->GetContainerCount(), 2);
}

TEST_F(DragDropTest, DragAcceptsTheFourTargetsWithoutLookingAtTheAction) {
    // These three share a name or type with a real target but not its class. The drag accepts
    // them, while the drop refuses them.
    CDovXMLContainer lookalike(u"Navigation Configuration", u"Box", 0);
    CDovXMLItem screenNamedNode(u"Elsewhere", u"Node");
    CDovXMLItem childrenVariable(u"Children", u"string");
    const struct {
        const char* what;
        CDovXMLObj* target;
        int drag;
        int drop;
    } cases[] = {
        {"root", root.get(), kLink, kLink},
        {"children", main->FindAggregate(u"Children"), kLink, kLink},
        {"overlay node", main, kLink, kLink},
        {"script node", script, kLink, kNone},
        {"screen item", main->FindItem(u"ScreenName"), kLink, kLink},
        {"root name on a plain container", &lookalike, kLink, kNone},
        {"node type on an item", &screenNamedNode, kLink, kNone},
        {"children name on an item", &childrenVariable, kLink, kNone},
        {"title item", main->FindItem(u"Title"), kNone, kNone},
        {"variables", main->FindContainer(u"Variables"), kNone, kNone},
        {"computer list", main->FindAggregate(u"ComputerIncludeList"), kNone, kNone},
        {"no target", nullptr, kNone, kNone},
    };
    for (const auto& c : cases) {
        // Earlier rows leave their nodes and values in the tree; no later row depends on them, as
        // only the return values are compared.
        CFakeDragData files({u"C:\\Proj\\Screens\\Main.scr"});
        EXPECT_EQ(OnDrag(&files, 0, c.target), c.drag) << c.what;
        EXPECT_EQ(OnDrop(&files, 0, c.target), c.drop) << c.what;
    }
}

TEST_F(DragDropTest, ANodeNamedChildrenTakesTheScreenNotAStrayNode) {
    // The node's name matches that of the aggregate inside it, so a choice by name alone would add
    // a child here instead of replacing the screen.
    CDovXMLContainer* children = AddNode(root.get(), u"Children", u".\\Screens\\Old.scr");
    EXPECT_EQ(Drop(children, {u"C:\\Proj\\Screens\\Main.scr"}), kLink);
    EXPECT_EQ(ValueOf(children, u"ScreenName"), u".\\Screens\\Main.scr");
    EXPECT_EQ(children->GetContainerCount(), 1) << "only its Variables";
    EXPECT_EQ(children->FindAggregate(u"Children")->GetCount(), 0);
}

TEST_F(DragDropTest, DataWithoutAFileListIsRefusedAndChangesNothing) {
    CFakeDragData text({u"C:\\Proj\\Screens\\Main.scr"}, false);
    // Reports CF_HDROP as available and then delivers zero files, so the refusal has to come from
    // the list being empty.
    CFakeDragData emptyList(std::vector<std::u16string>{});
    // The element type is spelled out because two fake objects' addresses and nullptr have no
    // common type to deduce.
    for (IDragData* data : std::initializer_list<IDragData*>{&text, &emptyList, nullptr}) {
        EXPECT_EQ(OnDrop(data, 0, root.get()), kNone);
        EXPECT_EQ(OnDrop(data, 0, main), kNone);
    }
    EXPECT_EQ(OnDrag(&text, 0, root.get()), kNone);
    EXPECT_EQ(OnDrag(nullptr, 0, root.get()), kNone);
    EXPECT_EQ(root->GetContainerCount(), 2);
    EXPECT_EQ(ValueOf(main, u"ScreenName"), u".\\Screens\\Old.scr");
    // Unlike the script node's refusal, a drop without usable files is silent.
    EXPECT_TRUE(app.beeps.empty());
}

// Inherits the same tree and helpers, changing only the fixture's answer about the host
// application.
class DragDropWithoutHostApplicationTest : public DragDropTest {
protected:
    bool WithHostApplication() const override { return false; }
};

// This is the drop that beeps when an application is present; here it must still return kNone and
// keep the old screen, with no beep recorded.
TEST_F(DragDropWithoutHostApplicationTest, ARefusedDropNeedsNoApplicationObject) {
    EXPECT_EQ(Drop(script, {u"C:\\Proj\\New.scr"}), kNone);
    EXPECT_TRUE(app.beeps.empty());
    EXPECT_EQ(ValueOf(script, u"ScreenName"), u".\\Screens\\Old.scr");
}

} // namespace
} // namespace navdov::testing
