// New documents and the factories of Nodes and Computer filters.
#include "PluginFixture.h"
#include "objmodel/DovXMLFile.h"
#include "platform/defaultfont.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

namespace {

using navdov::State;
using navdov::testing::PluginFixture;

// Walks the container's item map in the manner of an MFC map: GetNextAssoc hands out one entry and
// moves the position on, and a null position ends the walk, so an empty map gives an empty set.
// The set copies and sorts the names, so tests that compare it do not depend on the map's order;
// IsWrittenWithItsDefaults is the test that pins that order.
std::set<std::u16string> ItemNames(const CDovXMLContainer& container) {
    std::set<std::u16string> names;
    POSITION position = container.Items().GetStartPosition();
    while (position != nullptr) {
        const char16_t* key = nullptr;
        void* value = nullptr;
        container.Items().GetNextAssoc(position, key, value);
        names.insert(key);
    }
    return names;
}

// The same walk over the aggregate map. Nested containers are not part of it, which is why
// "Variables" is checked apart in ExpectNewNode.
std::set<std::u16string> AggregateNames(const CDovXMLContainer& container) {
    std::set<std::u16string> names;
    POSITION position = container.Aggregates().GetStartPosition();
    while (position != nullptr) {
        const char16_t* key = nullptr;
        void* value = nullptr;
        container.Aggregates().GetNextAssoc(position, key, value);
        names.insert(key);
    }
    return names;
}

class NewDocuments : public PluginFixture {};

TEST_F(NewDocuments, HasItsNameThreeItemsAndNoFile) {
    // Set beforehand so that the check for an empty path below proves that OnNew clears what an
    // earlier document left.
    State().configFilePath = u"/home/ana/proj/old.xml";
    CDovXMLConfig root;
    EXPECT_EQ(std::u16string(OnNew(&root)), u" ");
    EXPECT_EQ(root.Name(), u"Navigation Configuration");
    EXPECT_EQ(ItemNames(root),
              (std::set<std::u16string>{u"TranslationFile", u"Font", u"ButtonIcons"}));
    EXPECT_EQ(root.GetContainerCount(), 0);
    EXPECT_EQ(root.GetAggregateCount(), 0);
    EXPECT_TRUE(State().configFilePath.empty());

    const CDovXMLItem* translation = root.FindItem(u"TranslationFile");
    EXPECT_EQ(translation->Type(), u"file");
    EXPECT_EQ(translation->Value(), u"");
    EXPECT_EQ(translation->Filter(), Text(5065));
    // Guards the comparison above, which would also pass if both texts were empty.
    EXPECT_NE(translation->Filter().find(u'|'), std::u16string::npos);
    EXPECT_EQ(translation->GetFlags(), 526344U);

    const CDovXMLItem* icons = root.FindItem(u"ButtonIcons");
    EXPECT_EQ(icons->Type(), u"bool");
    EXPECT_EQ(icons->Value(), u"false");
}

TEST_F(NewDocuments, CarriesTheDefaultUserInterfaceFont) {
    const auto root = NewDocument();
    // The expected font is asked of the platform at run time, as its face and size depend on the
    // machine.
    platform::LOGFONTA expected;
    platform::GetDefaultGuiFont(expected);
    CDovXMLItem* font = root->FindItem(u"Font");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->Type(), u"font");
    EXPECT_EQ(platform::WideToNarrow(font->Value()), expected.lfFaceName);
    // Two empty face names would satisfy the comparison above, so the name must also hold
    // something.
    EXPECT_FALSE(font->Value().empty());
    // The height goes over with its sign: an lfHeight of -11 is expected as the text "-11".
    EXPECT_EQ(font->FontSize(), platform::FormatInt(expected.lfHeight));
    EXPECT_EQ(font->FontWeight(), platform::FormatInt(expected.lfWeight));
    EXPECT_EQ(font->FontItalic(), platform::FormatInt(expected.lfItalic));
    EXPECT_EQ(font->FontCharset(), platform::FormatInt(expected.lfCharSet));
    // Reads the numbers back because the comparisons above would miss a sign error made on both
    // sides: a character set of 238 taken as a signed byte would be written as -18 in both texts,
    // and only the range check fails then.
    const std::int32_t italic = platform::ReadInt(font->FontItalic());
    const std::int32_t charset = platform::ReadInt(font->FontCharset());
    EXPECT_TRUE(italic >= 0 && italic <= 255);
    EXPECT_TRUE(charset >= 0 && charset <= 255);
}

TEST_F(NewDocuments, ANullDocumentIsLeftAlone) {
    EXPECT_EQ(std::u16string(OnNew(nullptr)), u" ");
}

struct ExpectedItem {
    const char16_t* name;
    const char16_t* type;
    const char16_t* value;
    bool hidden;
};

// The defaults fit together: the action starts as "Overlay", so EntryPointName starts hidden, just
// as the validation walk hides it for an Overlay node. The empty ScreenName value here is a
// placeholder that ExpectNewNode replaces with the screen of the test.
const ExpectedItem kNodeItems[] = {
    {u"LineTwo", u"string", u"", false},
    {u"Title", u"string", u"", false},
    {u"InheritVariables", u"bool", u"false", false},
    {u"ActionType", u"enum", u"Overlay", false},
    {u"ConfirmationMessage", u"string", u"", false},
    {u"ProjectName", u"string", u"", false},
    {u"Description", u"string", u"", false},
    {u"InheritPermissions", u"bool", u"false", false},
    {u"BackgroundColor", u"color", u"251658240", false},
    {u"ForegroundColor", u"color", u"301989888", false},
    {u"ScreenName", u"file", u"", false},
    {u"EntryPointName", u"string", u"", true},
};

class NewNode : public PluginFixture {
protected:
    // Checks a whole node against kNodeItems, with the given screen as the value of ScreenName.
    // The ASSERT macros leave only this helper, so the calling test carries on after a fatal
    // failure here.
    void ExpectNewNode(CDovXMLContainer& node, const std::u16string& screen) {
        // With the count fixed at twelve, finding the twelve distinct names of the table also
        // proves that there is no further item.
        ASSERT_EQ(node.GetItemCount(), 12);
        for (const ExpectedItem& expected : kNodeItems) {
            SCOPED_TRACE(platform::WideToNarrow(expected.name));
            const CDovXMLItem* item = node.FindItem(expected.name);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->Type(), expected.type);
            // The name is compared as a std::u16string because comparing two char16_t pointers
            // would compare addresses, not text.
            EXPECT_EQ(item->Value(),
                      expected.name == std::u16string(u"ScreenName") ? screen : expected.value);
            EXPECT_EQ(item->hidden, expected.hidden);
        }
        EXPECT_EQ(node.FindItem(u"ActionType")->Values(), u"Overlay,Script,NoAction");
        const CDovXMLItem* screenName = node.FindItem(u"ScreenName");
        EXPECT_EQ(screenName->Filter(), Text(106));
        EXPECT_NE(screenName->Filter().find(u'|'), std::u16string::npos);
        // This is the 526344 of TranslationFile plus 4096, so the two file items differ in exactly
        // one flag bit.
        EXPECT_EQ(screenName->GetFlags(), 530440U);

        EXPECT_EQ(AggregateNames(node),
                  (std::set<std::u16string>{u"Children", u"ScriptArguments", u"ComputerIncludeList",
                                            u"ComputerExcludeList"}));
        for (const char16_t* name :
             {u"Children", u"ScriptArguments", u"ComputerIncludeList", u"ComputerExcludeList"}) {
            const CDovXMLAggregate* aggregate = node.FindAggregate(name);
            EXPECT_EQ(aggregate->GetCount(), 0);
            // Only ScriptArguments starts hidden, for the same reason as EntryPointName: an
            // Overlay node uses neither.
            EXPECT_EQ(aggregate->hidden, name == std::u16string(u"ScriptArguments"))
                << platform::WideToNarrow(name);
        }

        // Fatal, because the lines below use the container at index 0.
        ASSERT_EQ(node.GetContainerCount(), 1);
        const CDovXMLContainer* variables = node.GetContainerAt(0);
        EXPECT_EQ(variables->Name(), u"Variables");
        EXPECT_EQ(variables->Type(), u"Variables");
        // The same number GetTypeIcon answers for the type "Variables".
        EXPECT_EQ(variables->GetIcon(), 11);
        EXPECT_EQ(variables->GetContainerCount(), 0);
        EXPECT_EQ(variables->GetItemCount(), 0);
        EXPECT_FALSE(variables->hidden);
    }
};

TEST_F(NewNode, HasTwelveItemsFourAggregatesAndVariables) {
    CDovXMLContainer node(u"Main", u"Node", 8);
    navdov::CreateNode(&node, u"");
    ExpectNewNode(node, u"");
    // The factory leaves what its creator set.
    EXPECT_EQ(node.Name(), u"Main");
    EXPECT_EQ(node.Type(), u"Node");
    EXPECT_EQ(node.GetIcon(), 8);
}

TEST_F(NewNode, StartsWithTheDroppedScreen) {
    CDovXMLContainer node(u"Main", u"Node", 8);
    navdov::CreateNode(&node, u".\\Screens\\Main.scr");
    ExpectNewNode(node, u".\\Screens\\Main.scr");
}

TEST_F(NewNode, FilledAgainItTakesTheNewValuesAndASecondVariables) {
    // The replaced items and aggregates are destroyed (the leak check of the run sees any that
    // is not); the first Variables container stays and the new one follows it.
    CDovXMLContainer node(u"Main", u"Node", 8);
    navdov::CreateNode(&node, u"old.scr");
    // Changed by hand so that the final check, which expects an empty title, shows that the second
    // call replaced the item instead of keeping it.
    node.FindItem(u"Title")->SetValue(u"Old title");
    node.GetContainerAt(0)->SetName(u"First variables");
    navdov::CreateNode(&node, u"new.scr");
    ASSERT_EQ(node.GetContainerCount(), 2);
    EXPECT_EQ(node.GetContainerAt(0)->Name(), u"First variables");
    // Takes ownership before the container is detached, so that it is destroyed once, at the end
    // of the test. With it gone, the new Variables container moves to index 0 and the node has the
    // single container that ExpectNewNode demands.
    std::unique_ptr<CDovXMLContainer> first(node.GetContainerAt(0));
    node.RemoveContainerAt(0);
    ExpectNewNode(node, u"new.scr");
}

TEST_F(NewNode, AddConfigObjectFillsNodesAndComputersByTypeIgnoringCase) {
    // The odd case and the icon 3 show that the type text alone, compared ignoring case, selects
    // the factory.
    CDovXMLContainer node(u"New", u"NODE", 3);
    OnAddConfigObject(&node);
    ExpectNewNode(node, u"");

    CDovXMLContainer computer(u"Station", u"computer", 7);
    OnAddConfigObject(&computer);
    EXPECT_EQ(ItemNames(computer), (std::set<std::u16string>{u"FilterValue", u"FilterType"}));
    EXPECT_EQ(computer.GetAggregateCount(), 0);
    EXPECT_EQ(computer.GetContainerCount(), 0);
    EXPECT_EQ(ValueOf(&computer, u"FilterValue"), u"");
    EXPECT_EQ(computer.FindItem(u"FilterValue")->Type(), u"string");
    const CDovXMLItem* filterType = computer.FindItem(u"FilterType");
    EXPECT_EQ(filterType->Type(), u"enum");
    EXPECT_EQ(filterType->Value(), u"NoFilter");
    EXPECT_EQ(filterType->Values(), u"NoFilter,Exact,BeginsWith,EndsWith,Contains,RegExpr");

    // Types that must stay unfilled: a known type without a factory here, the empty type, and
    // "Nodes", which shows that the whole text has to match and not just its beginning.
    for (const char16_t* type : {u"Variables", u"", u"Nodes"}) {
        CDovXMLContainer other(u"Other", type, 0);
        OnAddConfigObject(&other);
        EXPECT_EQ(other.GetItemCount() + other.GetAggregateCount() + other.GetContainerCount(), 0)
            << platform::WideToNarrow(type);
    }
    // Passes when the call simply returns.
    OnAddConfigObject(nullptr);
}

// The element of a new node as stations read it, from the golden file; {filter} stands for the
// escaped text of string 106. The item order is the walk order of the container's map, which
// stored files carry.
std::string ExpectedNodeElement(const std::u16string& filter) {
    // Opened in binary mode because the result is compared byte for byte, and a translated line
    // end would change it.
    std::ifstream in(std::string(NAVDOV_TEST_SOURCE_DIR) + "/tests/data/new-node.xml",
                     std::ios::binary);
    std::string element((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Not an ASSERT, which cannot be used in a function that returns a value. After a failure the
    // empty text is returned and the caller's comparison fails as well.
    EXPECT_FALSE(element.empty()) << "no golden file";
    const std::string marker = "{filter}";
    const std::string escaped = platform::WideToNarrow(EscapeXml(filter));
    // The search resumes behind the inserted text, so a marker inside the filter itself would not
    // be replaced again and the loop ends.
    for (std::size_t at = element.find(marker); at != std::string::npos;
         at = element.find(marker, at + escaped.size())) {
        element.replace(at, marker.size(), escaped);
    }
    return element;
}

TEST_F(NewNode, IsWrittenWithItsDefaults) {
    CDovXMLContainer node(u"Main", u"Node", 8);
    navdov::CreateNode(&node, u".\\Screens\\Main.scr");
    std::string bytes;
    {
        // The writer lives in a block of its own, so it is flushed and destroyed before the bytes
        // are examined.
        CDovXMLOutFile out(bytes);
        node.WriteXML(out);
        ASSERT_TRUE(out.Flush());
    }
    // This and the next two checks look for single fragments first, so that a failure names the
    // wrong attribute; the last comparison then covers the whole element, including the order of
    // its items.
    EXPECT_NE(bytes.find("<Key name=\"BackgroundColor\" value=\"251658240\" type=\"color\"/>"),
              std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find("name=\"ScreenName\" value=\".\\Screens\\Main.scr\" type=\"file\""),
              std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find("flags=\"530440\"/>"), std::string::npos) << bytes;
    EXPECT_EQ(bytes, ExpectedNodeElement(Text(106)));
}

} // namespace
