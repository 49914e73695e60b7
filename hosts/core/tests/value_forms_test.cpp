/*
 * Checks with tables of cases how typed text becomes the stored form of an attribute's value, how
 * stored values are judged, and how colours are shown and read back. MakeItem builds the attribute
 * under test, and Display supplies the shown names of some keys. Typed input is read leniently
 * while stored values are held to a stricter form: TRUE may be typed for a bool but is a problem
 * when stored.
 */
#include "navdovhost/ValueForms.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using navdovhost::ParseValue;

std::u16string W(const char* text) {
    return platform::NarrowToWide(text);
}

// The item starts without a value. Limits are passed as text, and an empty one leaves that side
// open: with a minimum of 0 and no maximum, -5 is still refused. Choices are a comma-separated
// list of keys.
std::unique_ptr<CDovXMLItem> MakeItem(const char16_t* type, const char16_t* values = u"",
                                      const char16_t* min = u"", const char16_t* max = u"") {
    auto item = std::make_unique<CDovXMLItem>(u"Attr", type);
    item->SetEnumValues(values);
    item->SetMin(min);
    item->SetMax(max);
    return item;
}

// Maps a key to the name a user sees; a key without a name of its own is shown as it is. This lets
// the enum case type "open screen" and get the key Overlay back.
std::u16string Display(const std::u16string& key) {
    if (key == u"Overlay") {
        return u"Open screen";
    }
    if (key == u"true") {
        return u"Yes";
    }
    if (key == u"false") {
        return u"No";
    }
    return key;
}

// One row of the parsing table: the attribute's type and constraints, the text typed, and the
// stored text expected.
struct ParseCase {
    const char16_t* type;
    const char16_t* values;
    const char16_t* min;
    const char16_t* max;
    const char* typed;
    const char* stored; // null: refused
};

TEST(ValueForms, TypedValuesBecomeTheStoredFormOrAreRefused) {
    // A colour keeps red in its lowest byte, so #ff0000 is 255 and #0000FF is 255 * 65536 =
    // 16711680. A system colour keeps its number in the top byte: 15 * 16777216 = 251658240. From
    // 128 on the signed 32-bit number turns negative, so system 200 is 3355443200 - 4294967296 =
    // -939524096. Numbers are normalised too: 007 becomes 7 and -.5 becomes -0.50. An enum needs a
    // whole key or shown name, so "lay" does not match Overlay.
    const ParseCase cases[] = {
        {u"bool", u"", u"", u"", "TRUE", "true"},
        {u"bool", u"", u"", u"", "yes", "true"},
        {u"bool", u"", u"", u"", "0", "false"},
        {u"bool", u"", u"", u"", "No", "false"},
        {u"bool", u"", u"", u"", "maybe", nullptr},
        {u"bool", u"", u"", u"", "", nullptr},
        {u"enum", u"Overlay,Script,NoAction", u"", u"", "script", "Script"},
        {u"enum", u"Overlay,Script,NoAction", u"", u"", "open screen", "Overlay"},
        {u"enum", u"Overlay,Script,NoAction", u"", u"", "lay", nullptr},
        {u"enum", u"Overlay,Script,NoAction", u"", u"", "", nullptr},
        {u"color", u"", u"", u"", "#ff0000", "255"},
        {u"color", u"", u"", u"", "#0000FF", "16711680"},
        {u"color", u"", u"", u"", "system 15", "251658240"},
        {u"color", u"", u"", u"", "System 200", "-939524096"},
        {u"color", u"", u"", u"", "-939524096", "-939524096"},
        {u"color", u"", u"", u"", "red", nullptr},
        {u"color", u"", u"", u"", "system 256", nullptr},
        {u"color", u"", u"", u"", "system15", nullptr},
        {u"color", u"", u"", u"", "#12345", nullptr},
        {u"color", u"", u"", u"", "4294967295", nullptr},
        {u"int", u"", u"0", u"100", "007", "7"},
        {u"int", u"", u"0", u"100", "101", nullptr},
        {u"int", u"", u"0", u"", "-5", nullptr},
        {u"int", u"", u"", u"", "-", nullptr},
        {u"int", u"", u"", u"", "99999999999", nullptr},
        {u"real", u"", u"", u"", "-.5", "-0.50"},
        {u"real", u"", u"0", u"1", "1.5", nullptr},
        {u"real", u"", u"", u"", ".", nullptr},
        {u"unc", u"", u"", u"", "\\\\server\\share", "\\\\server\\share"},
        {u"unc", u"", u"", u"", "\\\\server", nullptr},
        {u"string", u"", u"", u"", "any TRUE text", "any TRUE text"},
    };
    for (const ParseCase& row : cases) {
        SCOPED_TRACE(std::string(platform::WideToNarrow(row.type)) + " '" + row.typed + "'");
        std::unique_ptr<CDovXMLItem> item = MakeItem(row.type, row.values, row.min, row.max);
        navdovhost::ParsedValue parsed = ParseValue(*item, W(row.typed), Display);
        // A refusal has to bring a reason as well as no value.
        if (row.stored == nullptr) {
            EXPECT_FALSE(parsed.stored.has_value());
            EXPECT_FALSE(parsed.error.empty());
        } else {
            // ASSERT leaves the test at once, which keeps the next line from reading an empty
            // optional; the rows after a failing one are then not run.
            ASSERT_TRUE(parsed.stored.has_value()) << parsed.error;
            EXPECT_EQ(platform::WideToNarrow(*parsed.stored), row.stored);
        }
        EXPECT_TRUE(item->Value().empty()) << "parsing leaves the item as it was";
    }
}

// Each refusal has to tell the user what would be accepted: the limits as a range, the keys of an
// enum, or the notation of a colour.
TEST(ValueForms, RefusalsNameWhatIsAccepted) {
    std::unique_ptr<CDovXMLItem> level = MakeItem(u"int", u"", u"0", u"100");
    EXPECT_NE(ParseValue(*level, u"150", Display).error.find("[0, 100]"), std::string::npos);
    std::unique_ptr<CDovXMLItem> action = MakeItem(u"enum", u"Overlay,Script,NoAction");
    EXPECT_NE(ParseValue(*action, u"Run", Display).error.find("Overlay, Script, NoAction"),
              std::string::npos);
    std::unique_ptr<CDovXMLItem> colour = MakeItem(u"color");
    EXPECT_NE(ParseValue(*colour, u"red", Display).error.find("#rrggbb"), std::string::npos);
}

TEST(ValueForms, EveryShownColourReadsBackAsTheStoredNumber) {
    // 16777217 is 1 * 16777216 + 1: the top byte is set but the low bytes are not zero, so it fits
    // neither #rrggbb nor the system form and is shown as the plain number. Showing it as "system
    // 1" would lose the low byte on the way back.
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"0", "#000000"},
                 {"255", "#ff0000"},
                 {"16711680", "#0000ff"},
                 {"251658240", "system 15"},
                 {"-939524096", "system 200"},
                 {"16777217", "16777217"},
                 {"red", "red"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.stored);
        std::string shown = navdovhost::ColourForm(W(row.stored));
        EXPECT_EQ(shown, row.shown);
        std::optional<std::int32_t> back = navdovhost::ParseColour(shown);
        // Text that is not a colour is shown unchanged, but it must not parse as one.
        if (std::string(row.stored) == "red") {
            EXPECT_FALSE(back.has_value());
        } else {
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(std::to_string(*back), row.stored);
        }
    }
}

// One row of the stored-value table; a problem of nullopt means that the value is accepted.
struct StoredCase {
    const char16_t* type;
    const char16_t* values;
    const char16_t* min;
    const char16_t* max;
    const char16_t* stored;
    std::optional<navdovhost::ValueProblem::Kind> problem;
};

TEST(ValueForms, StoredValuesAreCheckedAsTheyReadBack) {
    using Kind = navdovhost::ValueProblem::Kind;
    // Enum keys match without regard to case, so "overlay" passes, while a bool has to be stored
    // in lower case. The colour 0255 is refused although its digits make 255, because of the
    // leading zero. For numbers, text that does not parse (12a) is told apart from a number beyond
    // its limits (12 in 0 to 10).
    const StoredCase cases[] = {
        {u"bool", u"", u"", u"", u"true", std::nullopt},
        {u"bool", u"", u"", u"", u"TRUE", Kind::YesNo},
        {u"enum", u"Overlay,Script", u"", u"", u"overlay", std::nullopt},
        {u"enum", u"Overlay,Script", u"", u"", u"lay", Kind::Choice},
        {u"enum", u"Overlay,Script", u"", u"", u"", Kind::Choice},
        {u"color", u"", u"", u"", u"-939524096", std::nullopt},
        {u"color", u"", u"", u"", u"red", Kind::Colour},
        {u"color", u"", u"", u"", u"0255", Kind::Colour},
        {u"int", u"", u"0", u"10", u"5", std::nullopt},
        {u"int", u"", u"0", u"10", u"12", Kind::OutsideLimits},
        {u"int", u"", u"", u"", u"12a", Kind::NotOfType},
        {u"real", u"", u"", u"", u"1.2.3", Kind::NotOfType},
        {u"unc", u"", u"", u"", u"C:\\share", Kind::NotOfType},
        {u"string", u"", u"", u"", u"anything", std::nullopt},
    };
    for (const StoredCase& row : cases) {
        SCOPED_TRACE(platform::WideToNarrow(row.stored));
        std::unique_ptr<CDovXMLItem> item = MakeItem(row.type, row.values, row.min, row.max);
        item->SetValue(row.stored);
        std::optional<navdovhost::ValueProblem> problem = navdovhost::CheckStoredValue(*item);
        // Both sides have to agree on whether there is a problem before the kinds can be compared,
        // since row.problem is dereferenced below.
        ASSERT_EQ(problem.has_value(), row.problem.has_value());
        if (problem.has_value()) {
            EXPECT_EQ(problem->kind, *row.problem);
        }
    }
}

} // namespace
