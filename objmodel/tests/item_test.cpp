/*
 * Tests an item, which keeps its value as text beside a separate type keyword. Setters write the
 * text form, getters parse it back when asked, and ValidateValue and SetEnum decide from the type
 * or the list text whether a candidate replaces the stored value. Several tests run a table of
 * cases, with a fresh item per case so that no state carries over. FullItem supplies the
 * well-filled item for the clone and equality tests.
 */
#include "TreeBuilder.h"
#include "objmodel/DovXML.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using objtest::Describe;

// The default constructor gives the type string, while a null type passed to the other constructor
// gives an empty type. A null name becomes an empty name.
TEST(ItemConstruction, StartsWithTheGivenNameAndTypeAndDefaultFlags) {
    const CDovXMLItem plain;
    EXPECT_EQ(plain.Name(), u"");
    EXPECT_EQ(plain.Type(), u"string");
    EXPECT_EQ(plain.GetFlags(), 530440U);
    EXPECT_EQ(plain.GetFlags(), 0x81808U);

    const CDovXMLItem named(u"Title", u"int");
    EXPECT_EQ(Describe(&named), "Key(Title:int= values= filter= flags=530440 data=0 min= max= "
                                "font=/// )");
    const CDovXMLItem nulls(nullptr, nullptr);
    EXPECT_EQ(nulls.Name(), u"");
    EXPECT_EQ(nulls.Type(), u"");
    EXPECT_FALSE(nulls.hidden || nulls.hostFlag1 || nulls.hostFlag2 || nulls.IsAttached());
}

// The typed setters replace the value and also the type keyword, while SetValue changes the text
// alone. SetReal writes two decimals; -1.005 becomes -1.00 because the nearest double lies just
// short of it. SetColor puts its argument into the top byte of a signed 32-bit number: 200 *
// 16777216 = 3355443200, which minus 4294967296 is -939524096, while 15 stays positive as
// 251658240.
TEST(ItemSetters, StoreTheTextFormAndTheTypeKeyword) {
    struct Case {
        const char* what;
        std::function<void(CDovXMLItem&)> set;
        std::u16string value;
        std::u16string type;
    };
    const Case cases[] = {
        {"SetInt(-7)", [](CDovXMLItem& i) { i.SetInt(-7); }, u"-7", u"int"},
        {"SetInt(min)", [](CDovXMLItem& i) { i.SetInt(INT32_MIN); }, u"-2147483648", u"int"},
        {"SetReal(2.5)", [](CDovXMLItem& i) { i.SetReal(2.5); }, u"2.50", u"real"},
        {"SetReal(-1.005)", [](CDovXMLItem& i) { i.SetReal(-1.005); }, u"-1.00", u"real"},
        {"SetReal(1e6)", [](CDovXMLItem& i) { i.SetReal(1e6); }, u"1000000.00", u"real"},
        {"SetBool(true)", [](CDovXMLItem& i) { i.SetBool(true); }, u"true", u"bool"},
        {"SetBool(false)", [](CDovXMLItem& i) { i.SetBool(false); }, u"false", u"bool"},
        {"SetColor(200)", [](CDovXMLItem& i) { i.SetColor(200); }, u"-939524096", u"color"},
        {"SetColor(0)", [](CDovXMLItem& i) { i.SetColor(0); }, u"0", u"color"},
        {"SetColor(15)", [](CDovXMLItem& i) { i.SetColor(15); }, u"251658240", u"color"},
        {"SetColor(255)", [](CDovXMLItem& i) { i.SetColor(255); }, u"-16777216", u"color"},
        {"SetString", [](CDovXMLItem& i) { i.SetString(u"Main"); }, u"Main", u"string"},
        {"SetString(null)", [](CDovXMLItem& i) { i.SetString(nullptr); }, u"", u"string"},
        {"SetStringA",
         [](CDovXMLItem& i) {
             // The literal is split because a hex escape takes in the hex digits that follow, and
             // the letter e after 9F would become part of it.
             i.SetStringA("Gr\xC3\xBC\xC3\x9F"
                          "e");
         },
         u"Gr\u00fc\u00dfe", u"string"},
        {"SetStringA(null)", [](CDovXMLItem& i) { i.SetStringA(nullptr); }, u"", u"string"},
        {"SetValue keeps the type", [](CDovXMLItem& i) { i.SetValue(u"12a"); }, u"12a",
         u"expression"},
        {"SetValue(null)", [](CDovXMLItem& i) { i.SetValue(nullptr); }, u"", u"expression"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDovXMLItem item(u"x", u"expression");
        item.SetValue(u"old");
        c.set(item);
        EXPECT_EQ(item.Value(), c.value);
        EXPECT_EQ(std::u16string(item.GetValue()), c.value);
        EXPECT_EQ(item.Type(), c.type);
    }
}

// Numbers are read from the front: leading spaces and a sign are accepted, reading stops at the
// first character that does not fit, and text without a number gives 0. So 2.50 is 2 as an
// integer, and -12abc is -12. GetBool wants exactly true, so 42 is false.
TEST(ItemGetters, ReadTheValueAsTheCRunTimeDoes) {
    struct Case {
        std::u16string value;
        std::int32_t asInt;
        double asReal;
        bool asBool;
    };
    const Case cases[] = {
        {u"42", 42, 42.0, false},
        {u"  -12abc", -12, -12.0, false},
        {u"+7", 7, 7.0, false},
        {u"abc", 0, 0.0, false},
        {u"", 0, 0.0, false},
        {u"2.50", 2, 2.5, false},
        {u"-939524096", -939524096, -939524096.0, false},
        {u"true", 0, 0.0, true},
        {u"TRUE", 0, 0.0, false}, // exact comparison
        {u"true ", 0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToNarrow(c.value));
        CDovXMLItem item(u"x", u"string");
        item.SetValue(c.value.c_str());
        EXPECT_EQ(item.GetInt(), c.asInt);
        EXPECT_DOUBLE_EQ(item.GetReal(), c.asReal);
        EXPECT_EQ(item.GetBool(), c.asBool);
    }
}

// SetEnum searches the list text for the candidate as a plain substring, without splitting at
// commas. That is why ion,Sc passes across the comma and the empty text passes too, while
// NoAction,Script, fails for its extra comma. A refused or null candidate leaves value and type
// untouched.
TEST(ItemEnum, AcceptsAnyPieceOfTheListTextAndChangesNothingOtherwise) {
    struct Case {
        const char16_t* text;
        bool accepted;
    };
    const Case cases[] = {
        {u"Script", true},   {u"NoAction", true}, {u"ion,Sc", true}, {u"", true},
        {u"Scripts", false}, {u"script", false},  {nullptr, false},  {u"NoAction,Script,", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? platform::WideToNarrow(c.text) : "null");
        CDovXMLItem item(u"ActionType", u"string");
        item.SetValue(u"before");
        item.SetEnumValues(u"NoAction,Script");
        EXPECT_EQ(item.SetEnum(c.text), c.accepted);
        EXPECT_EQ(item.Value(), c.accepted ? std::u16string(c.text) : u"before");
        EXPECT_EQ(item.Type(), c.accepted ? u"enum" : u"string");
        EXPECT_EQ(item.Values(), u"NoAction,Script");
    }
    CDovXMLItem noList(u"x", u"enum");
    EXPECT_TRUE(noList.SetEnum(u""));
    EXPECT_FALSE(noList.SetEnum(u"a"));
}

// One row of the validation table: the item's type and limits, the text offered, and the expected
// verdict. An empty min or max sets no limit on that side.
struct ValidateCase {
    const char16_t* type;
    const char16_t* min;
    const char16_t* max;
    const char16_t* candidate;
    bool valid;
};

// A candidate must have the form the type asks for and, for numbers, lie within the limits, both
// ends included. A lone minus sign and empty text pass as int but read as 0, so a minimum of 1
// turns them down. Numbers too large for 32 bits must not wrap: 4294967297 would wrap to 1 and
// slip into 0 to 100, and -4294967297 would become -1, within -100 to 0.
TEST(ItemValidate, TestsTheCandidateStepByStep) {
    const ValidateCase cases[] = {
        {u"bool", u"", u"", u"true", true},
        {u"bool", u"", u"", u"TRUE", true},
        {u"bool", u"", u"", u"False", true},
        {u"bool", u"", u"", u"yes", false},
        {u"bool", u"", u"", u"", false},
        {u"int", u"", u"", u"123", true},
        {u"int", u"", u"", u"-5", true},
        {u"int", u"", u"", u"-", true},
        {u"int", u"", u"", u"", true},
        {u"int", u"", u"", u"+5", false},
        {u"int", u"", u"", u"1 2", false},
        {u"int", u"", u"", u"12a", false},
        {u"int", u"", u"", u"5-", false},
        {u"int", u"0", u"", u"-5", false},
        {u"int", u"0", u"", u"99999", true}, // no upper limit
        {u"int", u"0", u"10", u"10", true},
        {u"int", u"0", u"10", u"11", false},
        {u"int", u"1", u"10", u"-", false}, // reads as 0
        {u"int", u"1", u"10", u"", false},
        {u"int", u"0", u"100", u"4294967297", false}, // beyond 32 bits: above any maximum
        {u"int", u"0", u"100", u"4294967296", false},
        {u"int", u"-100", u"0", u"-4294967297", false}, // and below any minimum
        {u"real", u"", u"", u"-.5", true},
        {u"real", u"", u"", u"3.", true},
        {u"real", u"", u"", u"2.50", true},
        {u"real", u"", u"", u"1.2.3", false},
        {u"real", u"", u"", u"5-", false},
        {u"real", u"", u"", u"1e5", false},
        {u"real", u"", u"", u"\u0663", false}, // not an ASCII digit
        {u"real", u"0.5", u"1.5", u"0.5", true},
        {u"real", u"0.5", u"1.5", u"0.49", false},
        {u"real", u"0.5", u"1.5", u"1.51", false},
        {u"real", u"", u"1.5", u"-100", true},
        {u"unc", u"", u"", u"\\\\server\\share", true},
        {u"unc", u"", u"", u"\\\\server\\share\\a.scr", true},
        {u"unc", u"", u"", u"\\\\server", false},
        {u"unc", u"", u"", u"C:\\share", false},
        {u"unc", u"", u"", u"//server/share", false},
        {u"string", u"", u"", u"anything at all", true},
        {u"Int", u"", u"", u"abc", true}, // keywords are exact: no test for "Int"
        {u"file", u"", u"", u"", true},
    };
    for (const ValidateCase& c : cases) {
        SCOPED_TRACE(platform::WideToNarrow(c.type) + " [" + platform::WideToNarrow(c.min) + "," +
                     platform::WideToNarrow(c.max) + "] " + platform::WideToNarrow(c.candidate));
        CDovXMLItem item(u"x", c.type);
        item.SetValue(u"previous");
        item.SetMin(c.min);
        item.SetMax(c.max);
        EXPECT_EQ(item.ValidateValue(c.candidate), c.valid);
        // A passing candidate is stored as the new value, so validating is not a read-only check;
        // a failing one leaves the previous value.
        EXPECT_EQ(item.Value(), c.valid ? std::u16string(c.candidate) : u"previous");
        EXPECT_EQ(item.Type(), c.type);
    }
}

// Validation of an enum follows the same rule as SetEnum: t,Ov is a piece of the list that spans a
// comma, while overlay fails because case matters.
TEST(ItemValidate, EnumCandidatesUseTheSubstringSearch) {
    CDovXMLItem item(u"ActionType", u"enum");
    item.SetEnumValues(u"NoAction,Script,Overlay");
    EXPECT_TRUE(item.ValidateValue(u"t,Ov"));
    EXPECT_TRUE(item.ValidateValue(u""));
    EXPECT_FALSE(item.ValidateValue(u"overlay"));
    EXPECT_EQ(item.Value(), u"");
}

// A null candidate means the stored value is judged instead. 12a fails as an int, and 12 passes
// with a maximum of 20.
TEST(ItemValidate, NullChecksTheCurrentValueAndNeverChangesIt) {
    CDovXMLItem item(u"Count", u"int");
    item.SetValue(u"12a");
    EXPECT_FALSE(item.ValidateValue(nullptr));
    item.SetValue(u"12");
    item.SetMax(u"20");
    EXPECT_TRUE(item.ValidateValue(nullptr));
    EXPECT_EQ(item.Value(), u"12");

    // A bool that passes validation ignoring case is still false to GetBool.
    CDovXMLItem flag(u"Inherit", u"bool");
    EXPECT_TRUE(flag.ValidateValue(u"TRUE"));
    EXPECT_FALSE(flag.GetBool());
}

// Fills a wide font record for the tests. The face name has to fit into the 32 units of
// lfFaceName, since the copy does not check the length.
platform::LOGFONTW WideFont(const char16_t* face, std::int32_t height, std::int32_t weight,
                            std::uint8_t italic, std::uint8_t charset) {
    platform::LOGFONTW font;
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfItalic = italic;
    font.lfCharSet = charset;
    std::u16string_view name(face);
    std::copy(name.begin(), name.end(), font.lfFaceName);
    return font;
}

// Font numbers are stored as decimal text, the face name goes into the value, and reading them
// back restores the numbers. The narrow record takes the same way with a UTF-8 face name.
TEST(ItemFont, FieldsRoundTripThroughBothRecords) {
    CDovXMLItem item(u"Font", u"font");
    item.SetFont(WideFont(u"DejaVu Sans", -13, 700, 1, 255));
    EXPECT_EQ(item.Value(), u"DejaVu Sans");
    EXPECT_EQ(item.FontSize(), u"-13");
    EXPECT_EQ(item.FontWeight(), u"700");
    EXPECT_EQ(item.FontItalic(), u"1");
    EXPECT_EQ(item.FontCharset(), u"255");
    EXPECT_EQ(item.Type(), u"font");

    platform::LOGFONTW wide;
    item.GetFont(wide);
    EXPECT_EQ(std::u16string(wide.lfFaceName), u"DejaVu Sans");
    EXPECT_EQ(wide.lfHeight, -13);
    EXPECT_EQ(wide.lfWeight, 700);
    EXPECT_EQ(wide.lfItalic, 1);
    EXPECT_EQ(wide.lfCharSet, 255);

    platform::LOGFONTA narrow;
    narrow.lfHeight = -16;
    narrow.lfWeight = 400;
    narrow.lfItalic = 0;
    narrow.lfCharSet = 1;
    std::strcpy(narrow.lfFaceName, "Gr\xC3\xBC"
                                   "n");
    CDovXMLItem other(u"Font", u"string");
    other.SetFontA(narrow);
    EXPECT_EQ(other.Value(), u"Gr\u00fcn");
    EXPECT_EQ(other.Type(), u"string"); // the type is not touched
    platform::LOGFONTA back;
    other.GetFontA(back);
    EXPECT_STREQ(back.lfFaceName, "Gr\xC3\xBC"
                                  "n");
    EXPECT_EQ(back.lfHeight, -16);
    EXPECT_EQ(back.lfWeight, 400);
    EXPECT_EQ(back.lfCharSet, 1);
}

// Field texts are parsed like other numbers: -12px gives -12 and bold gives 0. Italic and
// character set are single bytes, so 257 = 256 + 1 leaves 1, and -1 leaves 255.
TEST(ItemFont, ReadsTextFieldsAsTheCRunTimeDoesAndKeepsTheLowByte) {
    CDovXMLItem item(u"Font", u"font");
    item.SetValue(u"Face");
    item.SetFontSize(u" -12px");
    item.SetFontWeight(u"bold");
    item.SetFontItalic(u"257");
    item.SetFontCharset(u"-1");
    platform::LOGFONTW font = WideFont(u"x", 5, 5, 5, 5);
    item.GetFont(font);
    EXPECT_EQ(font.lfHeight, -12);
    EXPECT_EQ(font.lfWeight, 0);
    EXPECT_EQ(font.lfItalic, 1);
    EXPECT_EQ(font.lfCharSet, 255);
}

// A record holds 32 units with the terminator, so 31 are usable for the name. A character that
// would not fit whole is dropped, as half of a surrogate pair or of a UTF-8 sequence would be
// invalid text.
TEST(ItemFont, LongFaceNamesAreCutWithoutSplittingACharacter) {
    CDovXMLItem item(u"Font", u"font");
    // 30 letters and an emoji: the pair would need units 31 and 32, so it goes whole.
    const std::u16string face = std::u16string(30, u'a') + u"\U0001F600";
    item.SetValue(face.c_str());
    platform::LOGFONTW wide;
    item.GetFont(wide);
    EXPECT_EQ(std::u16string(wide.lfFaceName), std::u16string(30, u'a'));

    // 30 ASCII bytes and a two-byte letter: the letter would end at byte 32.
    item.SetValue((std::u16string(30, u'b') + u"\u00fc").c_str());
    platform::LOGFONTA narrow;
    item.GetFontA(narrow);
    EXPECT_EQ(std::string(narrow.lfFaceName), std::string(30, 'b'));
    EXPECT_EQ(std::string(item.GetValueA()), std::string(30, 'b') + "\xC3\xBC");

    // A record whose face name fills the field without a terminator is read to its end.
    platform::LOGFONTW full;
    std::fill(std::begin(full.lfFaceName), std::end(full.lfFaceName), u'c');
    item.SetFont(full);
    EXPECT_EQ(item.Value(), std::u16string(32, u'c'));
}

// The narrow getters return pointers into text kept by the item, separate for name, type and
// value, so the three can be held side by side. A pointer shows the text as of its getter's last
// call.
TEST(ItemNarrow, TwinsConvertAndKeepTheirTextUntilTheirNextCall) {
    CDovXMLItem item(u"Gr\u00fc\u00dfe", u"string");
    item.SetValue(u"\u65e5\u672c");
    const char* name = item.GetNameA();
    const char* type = item.GetTypeA();
    const char* value = item.GetValueA();
    EXPECT_STREQ(name, "Gr\xC3\xBC\xC3\x9F"
                       "e");
    EXPECT_STREQ(type, "string");
    EXPECT_STREQ(value, "\xE6\x97\xA5\xE6\x9C\xAC");
    item.SetNameA("Neu");
    item.SetTypeA(nullptr);
    EXPECT_STREQ(name, "Gr\xC3\xBC\xC3\x9F"
                       "e"); // refreshed only by its own getter
    EXPECT_STREQ(item.GetNameA(), "Neu");
    EXPECT_STREQ(item.GetTypeA(), "");
    EXPECT_EQ(std::u16string(item.GetName()), u"Neu");
}

// An item has no children, so the child operations have no effect on it. Unlike the container's
// DeleteChild, which destroys an object without a parent, the item's version must leave it alone.
TEST(ItemChildren, OperationsDoNothingAndDestroyNothing) {
    auto& lives = objtest::ResetLives();
    CDovXMLItem item(u"x", u"string");
    {
        objtest::CountedItem other(u"other", u"string");
        item.AddItem(&other);
        item.AddContainer(&other);
        item.AddAggregate(&other);
        item.InsertChild(&other, 0);
        item.DeleteChild(&other);
        item.DeleteChild(nullptr);
        EXPECT_EQ(lives.alive, 1);
        EXPECT_FALSE(other.IsAttached());
    }
    EXPECT_EQ(lives.alive, 0);
}

// Makes an item with non-empty texts and with flags that differ from the defaults, so that a clone
// that dropped a field or a comparison that overlooked one can be noticed. Successive calls give
// equal but separate items.
std::unique_ptr<CDovXMLItem> FullItem() {
    auto item = std::make_unique<CDovXMLItem>(u"Screen", u"file");
    item->SetValue(u"C:\\Proj\\Main.scr");
    item->SetEnumValues(u"a,b");
    item->SetFilter(u"Screens (*.scr)|*.scr");
    item->SetFlags(7);
    item->SetUserData(99);
    item->SetMin(u"1");
    item->SetMax(u"9");
    item->SetFontSize(u"-13");
    item->SetFontWeight(u"400");
    item->SetFontItalic(u"0");
    item->SetFontCharset(u"1");
    item->hidden = true;
    item->hostFlag1 = true;
    item->hostFlag2 = true;
    return item;
}

// The copy must have the same text form and no parent. Changes are then made on both sides, first
// to the copy and then to the source's filter, to show that neither shares text with the other.
TEST(ItemClone, CopiesEveryFieldAndStaysIndependent) {
    auto source = FullItem();
    std::unique_ptr<CDovXMLObj> copy(source->Clone());
    ASSERT_NE(copy, nullptr);
    auto* item = dynamic_cast<CDovXMLItem*>(copy.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Describe(item), Describe(source.get()));
    EXPECT_FALSE(item->IsAttached());
    EXPECT_TRUE(item->IsEqual(source.get()));
    EXPECT_TRUE(source->IsEqual(item));

    const std::string before = Describe(source.get());
    item->SetValue(u"changed");
    item->SetEnumValues(u"c");
    item->SetFontSize(u"1");
    EXPECT_EQ(Describe(source.get()), before);
    source->SetFilter(u"other");
    EXPECT_EQ(item->Filter(), u"Screens (*.scr)|*.scr");
}

// The seven fields are hidden, user data, list text, filter, name, type and value. Of the texts,
// type is compared exactly and the others ignore case; limits, flags, font fields and host flags
// do not count.
TEST(ItemEqual, ComparesTheSevenFieldsAndIgnoresTheRest) {
    struct Case {
        const char* what;
        std::function<void(CDovXMLItem&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"hidden", [](CDovXMLItem& i) { i.hidden = false; }, false},
        {"userData", [](CDovXMLItem& i) { i.SetUserData(1); }, false},
        {"values", [](CDovXMLItem& i) { i.SetEnumValues(u"a,c"); }, false},
        {"values case", [](CDovXMLItem& i) { i.SetEnumValues(u"A,B"); }, true},
        {"filter", [](CDovXMLItem& i) { i.SetFilter(u""); }, false},
        {"filter case", [](CDovXMLItem& i) { i.SetFilter(u"SCREENS (*.SCR)|*.SCR"); }, true},
        {"name", [](CDovXMLItem& i) { i.SetName(u"Other"); }, false},
        {"name case", [](CDovXMLItem& i) { i.SetName(u"SCREEN"); }, true},
        {"type case", [](CDovXMLItem& i) { i.SetType(u"File"); }, false},
        {"value", [](CDovXMLItem& i) { i.SetValue(u"x"); }, false},
        {"value case", [](CDovXMLItem& i) { i.SetValue(u"c:\\proj\\main.SCR"); }, true},
        {"min", [](CDovXMLItem& i) { i.SetMin(u"0"); }, true},
        {"max", [](CDovXMLItem& i) { i.SetMax(u""); }, true},
        {"flags", [](CDovXMLItem& i) { i.SetFlags(0); }, true},
        {"font", [](CDovXMLItem& i) { i.SetFontWeight(u"700"); }, true},
        {"host flags", [](CDovXMLItem& i) { i.hostFlag1 = i.hostFlag2 = false; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto left = FullItem();
        auto right = FullItem();
        c.change(*right);
        EXPECT_EQ(left->IsEqual(right.get()), c.equal);
        EXPECT_EQ(right->IsEqual(left.get()), c.equal);
    }
    auto item = FullItem();
    // Both share the name Screen with the item, so the difference in kind has to decide.
    const CDovXMLContainer box(u"Screen", u"file", 0);
    const CDovXMLAggregate cab(u"Screen");
    EXPECT_TRUE(item->IsEqual(item.get()));
    EXPECT_FALSE(item->IsEqual(nullptr));
    EXPECT_FALSE(item->IsEqual(&box));
    EXPECT_FALSE(item->IsEqual(&cab));
}

} // namespace
