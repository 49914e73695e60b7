#include "navdovhost/ObjectPath.h"
#include "navdovhost/PlugIn.h"

#include <gtest/gtest.h>

using namespace navdovhost;

namespace {

// A node as the plug-in makes one: its Variables, an item, and a list of children.
CDovXMLContainer* AddNode(CDovXMLObj* holder, const char16_t* name) {
    auto* node = new CDovXMLContainer(name, u"Node", 8);
    node->AddContainer(new CDovXMLContainer(u"Variables", u"Variables", 11));
    node->AddItem(new CDovXMLItem(u"ScreenName", u"file"));
    node->AddAggregate(new CDovXMLAggregate(u"Children"));
    holder->AddContainer(node);
    return node;
}

CDovXMLAggregate* Children(CDovXMLContainer* node) {
    return node->FindAggregate(u"Children");
}

std::string Find(CDovXMLConfig* root, const std::string& path, const CDovXMLObj** found) {
    Result result;
    *found = FindObject(root, path, result).object;
    return result.messages.empty() ? std::string() : result.messages.front().text;
}

} // namespace

TEST(ObjectPath, EmptyNamesAndBadEscapesAreRefusedWithTheReason) {
    struct Case {
        const char* path;
        const char* fragment;
    } cases[] = {
        {"", "empty path"},           {"/Main", "begins with '/'"},    {"Main//Detail", "'//'"},
        {"Main/", "ends with '/'"},   {"Main\\x", "no escape"},        {"Main\\", "lone"},
        {"Pump[0]", "counts from 1"}, {"[2]", "index without a name"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParsePath(c.path, error).has_value()) << c.path;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.path << ": " << error;
    }
    std::string error;
    ASSERT_TRUE(ParsePath("/", error).has_value());
    EXPECT_TRUE(ParsePath("/", error)->empty());
}

TEST(ObjectPath, EscapesAndIndexesReadBackAsTheyAreWritten) {
    std::string error;
    auto segments = ParsePath("In\\/Out/a\\\\b/Pump[2]/\\@home/@Title/x\\[3]", error);
    ASSERT_TRUE(segments.has_value()) << error;
    ASSERT_EQ(segments->size(), 6U);
    EXPECT_EQ((*segments)[0].name, u"In/Out");
    EXPECT_EQ((*segments)[1].name, u"a\\b");
    EXPECT_EQ((*segments)[2].name, u"Pump");
    EXPECT_EQ((*segments)[2].index, 2);
    EXPECT_EQ((*segments)[3].name, u"@home");
    EXPECT_FALSE((*segments)[3].itemOnly);
    EXPECT_TRUE((*segments)[4].itemOnly);
    EXPECT_EQ((*segments)[5].name, u"x[3]");
    EXPECT_EQ((*segments)[5].index, 0);
    for (const char16_t* name : {u"In/Out", u"a\\b", u"@home", u"x[3]", u"Pump[2]"}) {
        auto back = ParsePath(EscapeName(name), error);
        ASSERT_TRUE(back.has_value()) << error;
        ASSERT_EQ(back->size(), 1U);
        EXPECT_EQ(back->front().name, name);
        EXPECT_EQ(back->front().index, 0);
    }
}

TEST(ObjectPath, EveryObjectHasAnExactPathThatFindsItAgain) {
    CDovXMLConfig root(u"Navigation Configuration", u"", 0);
    CDovXMLContainer* main = AddNode(&root, u"Main");
    CDovXMLContainer* pump1 = AddNode(Children(main), u"Pump");
    CDovXMLContainer* pump2 = AddNode(Children(main), u"Pump");
    // Names that mean a part of the node, a slash, and a node hiding an item.
    CDovXMLContainer* variables = AddNode(Children(main), u"Variables");
    CDovXMLContainer* slash = AddNode(Children(pump2), u"In/Out");
    CDovXMLContainer* screen = AddNode(Children(main), u"ScreenName");
    CDovXMLObj* item = main->FindItem(u"ScreenName");
    // A long list whose shared name comes late, after many names seen once.
    for (const char16_t* name : {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H", u"I"}) {
        AddNode(Children(pump1), name);
    }
    CDovXMLContainer* lateI = AddNode(Children(pump1), u"I");
    CDovXMLContainer* lateJ = AddNode(Children(pump1), u"J");
    struct Case {
        const CDovXMLObj* object;
        const char* path;
    } cases[] = {
        {&root, "/"},
        {main, "Main"},
        {pump1, "Main/Pump[1]"},
        {pump2, "Main/Pump[2]"},
        {variables, "Main/Children/Variables"},
        {main->FindContainer(u"Variables"), "Main/Variables"},
        {slash, "Main/Pump[2]/In\\/Out"},
        {screen, "Main/ScreenName"},
        {item, "Main/@ScreenName"},
        {Children(main), "Main/Children"},
        {lateI, "Main/Pump[1]/I[2]"},
        {lateJ, "Main/Pump[1]/J"},
    };
    // The paths of several objects at once are theirs; one not in the document has none.
    std::vector<CDovXMLObj*> some;
    for (const Case& c : cases) {
        some.push_back(const_cast<CDovXMLObj*>(c.object));
    }
    CDovXMLContainer outside(u"Main", u"Node", 8);
    some.push_back(&outside);
    const std::unordered_map<const CDovXMLObj*, std::string> paths = ExactPaths(&root, some);
    EXPECT_EQ(paths.at(&outside), "");
    for (const Case& c : cases) {
        EXPECT_EQ(paths.at(c.object), c.path);
    }
    EXPECT_EQ(ExactPaths(&root, {lateJ}).at(lateJ), "Main/Pump[1]/J");
    for (const Case& c : cases) {
        EXPECT_EQ(PathOf(&root, c.object), c.path);
        const CDovXMLObj* found = nullptr;
        std::string why = Find(&root, c.path, &found);
        EXPECT_EQ(found, c.object) << c.path << ": " << why;
    }
    // Script arguments: items as members of a list, one with a slash.
    auto* arguments = new CDovXMLAggregate(u"ScriptArguments");
    pump2->AddAggregate(arguments);
    arguments->AddItem(new CDovXMLItem(u"a/1", u"expression"));
    arguments->AddItem(new CDovXMLItem(u"a/1", u"expression"));
    // Every object the walk names is found again by its path, and finding it, by that path or
    // by another that reaches it, gives the path the walk gives.
    std::size_t walked = 0;
    WalkWithPaths(&root, [&](CDovXMLObj* object, CDovXMLObj*, const std::string& path) {
        ++walked;
        Result result;
        std::string exact;
        EXPECT_EQ(FindObject(&root, path, result, &exact).object, object) << path;
        EXPECT_EQ(exact, path);
        return true;
    });
    EXPECT_GT(walked, 60U);
    struct Other {
        const char* path;
        const char* exact;
    } others[] = {
        {"Main/Children/Pump[2]", "Main/Pump[2]"},
        {"Main[1]/Pump[2]/Children/In\\/Out", "Main/Pump[2]/In\\/Out"},
        {"Main/Pump[2]/ScriptArguments/a\\/1[2]", "Main/Pump[2]/ScriptArguments/a\\/1[2]"},
        {"Main/Children/ScreenName/@ScreenName", "Main/ScreenName/ScreenName"},
    };
    for (const Other& other : others) {
        Result result;
        std::string exact;
        EXPECT_NE(FindObject(&root, other.path, result, &exact).object, nullptr) << other.path;
        EXPECT_EQ(exact, other.exact) << other.path;
    }
    // A name two siblings share names neither: the message offers the indexed paths.
    const CDovXMLObj* found = nullptr;
    std::string why = Find(&root, "Main/Pump", &found);
    EXPECT_EQ(found, nullptr);
    EXPECT_NE(why.find("Pump[1] to Pump[2]"), std::string::npos) << why;
    why = Find(&root, "Main/Pump[3]", &found);
    EXPECT_EQ(found, nullptr);
    EXPECT_NE(why.find("not 3"), std::string::npos) << why;
}

TEST(ObjectPath, ThePlugInsNamesOfNodesMapToExactPaths) {
    CDovXMLConfig root(u"Navigation Configuration", u"", 0);
    CDovXMLContainer* main = AddNode(&root, u"Main");
    AddNode(Children(main), u"Pump");
    AddNode(Children(main), u"Pump");
    AddNode(&root, u"A/B");
    CPlugInPathMap map(&root);
    EXPECT_EQ(map.Take(u"Main"), "Main");
    // Names that several nodes share come in the order of the tree, as the walk reports them.
    EXPECT_EQ(map.Take(u"Main/Pump"), "Main/Pump[1]");
    EXPECT_EQ(map.Take(u"Main/Pump"), "Main/Pump[2]");
    EXPECT_EQ(map.Take(u"A/B"), "A\\/B");
    EXPECT_EQ(map.Take(u"Nothing"), "");
}

TEST(ObjectPath, NamesAreEscapedAsAPathReadsThem) {
    struct Case {
        std::u16string name;
        std::string escaped;
    } cases[] = {
        {u"", ""},
        {u"Pump", "Pump"},
        {u"@a/b\\c[d@", "\\@a\\/b\\\\c\\[d@"},
        {u"x@y/z", "x@y\\/z"},
        {u"Übersicht/№0", "\xC3\x9C"
                          "bersicht\\/\xE2\x84\x96"
                          "0"},
        {u"\U0001F600 [", "\xF0\x9F\x98\x80 \\["},
        {u"lone \xD800/", "lone \xEF\xBF\xBD\\/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeName(c.name), c.escaped);
        // After other text, a leading at sign is still the name's own.
        std::string escaped = "@head/";
        AppendEscapedName(escaped, c.name);
        EXPECT_EQ(escaped, "@head/" + c.escaped);
    }
}

TEST(ObjectPath, AMapOfSomeNamesGivesThePathsOfTheWholeMap) {
    CDovXMLConfig root(u"Navigation Configuration", u"", 0);
    CDovXMLContainer* main = AddNode(&root, u"Main");
    CDovXMLContainer* pump = AddNode(Children(main), u"Pump");
    AddNode(Children(main), u"Pump");
    AddNode(Children(pump), u"Valve");
    // A child named as a part of its node, a node where the plug-in's walk never looks (in a
    // node's Variables: named by itself), and a node below a container that is no node.
    AddNode(Children(main), u"Variables");
    AddNode(main->FindContainer(u"Variables"), u"Valve");
    auto* folder = new CDovXMLContainer(u"Folder", u"Folder", 8);
    folder->AddAggregate(new CDovXMLAggregate(u"Children"));
    root.AddContainer(folder);
    AddNode(Children(folder), u"Deep");
    AddNode(&root, u"Main");
    // Items that say they are nodes: one among a node's items, one in its list of children.
    main->AddItem(new CDovXMLItem(u"Valve", u"Node"));
    Children(pump)->AddItem(new CDovXMLItem(u"Gauge", u"Node"));
    const std::vector<std::u16string> names = {
        u"Main", u"Main/Pump",   u"Main/Pump/Valve", u"Main/Variables", u"Valve",
        u"Deep", u"Folder/Deep", u"Main/Pump/Gauge", u"Nothing"};
    for (const std::u16string& name : names) {
        CPlugInPathMap whole(&root);
        CPlugInPathMap some(&root, {name, u"Nothing else"});
        // Namesakes come one per use, in the same order from both.
        for (int use = 0; use < 3; ++use) {
            EXPECT_EQ(some.Take(name), whole.Take(name)) << Narrow(name) << " use " << use;
        }
    }
    CPlugInPathMap some(&root, {u"Main/Pump/Valve", u"Valve"});
    EXPECT_EQ(some.Take(u"Main/Pump/Valve"), "Main[1]/Pump[1]/Valve");
    EXPECT_EQ(some.Take(u"Valve"), "Main[1]/Variables/Valve");
    EXPECT_EQ(some.Take(u"Main"), "");
    EXPECT_EQ(CPlugInPathMap(&root, {}).Take(u"Main"), "");
}
