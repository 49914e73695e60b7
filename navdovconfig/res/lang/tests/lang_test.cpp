/*
 * Checks the English and German language texts against hand-kept id lists and the text shape each
 * kind of string needs. Load parses a file with dovrc into a map by id; English and German keep
 * one such map each for the whole run, so the tests only read shared data and can run in any
 * order. The id test compares whole sets, so a string added to the language files also needs its
 * id in one of the lists here.
 */
#include "dovrc.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using Strings = std::map<std::uint32_t, std::u16string>;

// A failed read or a parse error is recorded as a test failure without stopping: the caller still
// gets whatever was parsed. If an id occurs twice in the parsed entries, the later text replaces
// the earlier one.
Strings Load(const char* language) {
    const std::string path =
        std::string(NAVDOV_LANG_SOURCE_DIR) + "/navdovconfig." + language + ".txt";
    std::string content;
    EXPECT_TRUE(dovrc::ReadFile(path, content)) << path;
    dovrc::Errors errors;
    Strings strings;
    for (auto& entry : dovrc::ParseLanguageText(content, path, errors)) {
        strings[entry.id] = entry.text;
    }
    for (const auto& error : errors) {
        ADD_FAILURE() << error;
    }
    return strings;
}

// The file is parsed on the first call only, so its read and parse failures show up in whichever
// test asks first.
const Strings& English() {
    static const Strings strings = Load("en");
    return strings;
}

const Strings& German() {
    static const Strings strings = Load("de");
    return strings;
}

std::set<std::uint32_t> Ids(const Strings& strings) {
    std::set<std::uint32_t> ids;
    for (const auto& [id, text] : strings) {
        ids.insert(id);
    }
    return ids;
}

// The friendly names: display name, one line feed, tool tip.
const std::uint32_t kFriendlyNames[] = {5000, 5014, 5015, 5016, 5017, 5018, 5019, 5020, 5021,
                                        5022, 5025, 5026, 5027, 5028, 5030, 5031, 5032, 5033,
                                        5034, 5035, 5036, 5037, 5038, 5041, 5042, 5043, 5045,
                                        5046, 5048, 5049, 5061, 5062, 5063, 5064, 5066, 5067};

// The messages of the check and the number of values each receives; 5300 on are the host's
// strict check.
const std::pair<std::uint32_t, int> kMessages[] = {
    {5050, 2}, {5053, 2}, {5055, 2}, {5056, 2}, {5057, 4}, {5058, 3}, {5059, 4}, {5060, 1},
    {5300, 4}, {5301, 3}, {5302, 4}, {5303, 4}, {5304, 3}, {5305, 3}, {5306, 2}, {5307, 2},
    {5308, 2}, {5309, 2}, {5310, 2}, {5311, 2}, {5312, 1}, {5313, 2}};

const std::uint32_t kOthers[] = {106, 5051, 5052, 5054, 5065, 5998};

// Keeps the fields at odd positions (patterns) or even positions (labels), and every "|" in both
// cases. "Screen files (*.scr)|*.scr|All files (*.*)|*.*||" gives "|*.scr||*.*||" with patterns
// set.
std::u16string Pattern(const std::u16string& filter, bool patterns) {
    std::u16string result;
    std::size_t field = 0;
    for (char16_t c : filter) {
        if (c == u'|') {
            ++field;
        }
        if ((field % 2 == 1) == patterns || c == u'|') {
            result += c;
        }
    }
    return result;
}

} // namespace

TEST(LanguageFiles, BothLanguagesDefineTheSameIdsAndEveryIdOfThePlugIn) {
    EXPECT_EQ(Ids(English()), Ids(German()));
    std::set<std::uint32_t> needed(std::begin(kFriendlyNames), std::end(kFriendlyNames));
    for (const auto& [id, values] : kMessages) {
        needed.insert(id);
    }
    needed.insert(std::begin(kOthers), std::end(kOthers));
    EXPECT_EQ(Ids(English()), needed);
}

TEST(LanguageFiles, FriendlyNamesAreNameLineFeedToolTip) {
    for (const Strings* strings : {&English(), &German()}) {
        for (std::uint32_t id : kFriendlyNames) {
            SCOPED_TRACE(id);
            const std::u16string& text = strings->at(id);
            const std::size_t feed = text.find(u'\n');
            // Must stop the test here: with no line feed found, feed + 1 below would wrap round to
            // 0.
            ASSERT_NE(feed, std::u16string::npos);
            EXPECT_GT(feed, 0u) << "a display name";
            EXPECT_GT(text.size(), feed + 1) << "a tool tip";
            EXPECT_EQ(text.find(u'\n', feed + 1), std::u16string::npos);
        }
    }
}

TEST(LanguageFiles, MessagesUseEachOfTheirValuesAndEndInALineFeed) {
    for (const Strings* strings : {&English(), &German()}) {
        for (const auto& [id, values] : kMessages) {
            SCOPED_TRACE(id);
            const std::u16string& text = strings->at(id);
            EXPECT_EQ(text.back(), u'\n') << "the check concatenates its messages";
            for (int value = 1; value <= 9; ++value) {
                const std::u16string mark = u"%" + std::u16string(1, char16_t(u'0' + value));
                // Tests both directions: a message with 2 values must contain %1 and %2 and none
                // of %3 to %9.
                EXPECT_EQ(text.find(mark) != std::u16string::npos, value <= values) << value;
            }
        }
    }
}

TEST(LanguageFiles, FiltersKeepTheirPatternsInEveryLanguage) {
    EXPECT_EQ(English().at(106), u"Screen files (*.scr)|*.scr|All files (*.*)|*.*||");
    EXPECT_EQ(English().at(5065), u"Translation files (*.csv)|*.csv|All files (*.*)|*.*||");
    for (std::uint32_t id : {106u, 5065u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Pattern(German().at(id), true), Pattern(English().at(id), true));
        EXPECT_NE(Pattern(German().at(id), false), Pattern(English().at(id), false));
    }
}

TEST(LanguageFiles, DocumentTemplateHasItsSevenFields) {
    for (const Strings* strings : {&English(), &German()}) {
        const std::u16string& text = strings->at(5998);
        // Starts at 1 because line feeds separate the fields: six of them make seven.
        std::size_t fields = 1;
        for (char16_t c : text) {
            fields += c == u'\n' ? 1 : 0;
        }
        EXPECT_EQ(fields, 7u);
        EXPECT_NE(text.find(u"\n.xml\n"), std::u16string::npos);
    }
}
