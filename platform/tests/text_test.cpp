/*
 * Checks conversion between UTF-16 and UTF-8, the reading and printing of numbers,
 * case-insensitive comparison and the UNC path tests against fixed expected values. Tables of
 * inputs are run through a call and compared exactly, while two sweeps build their inputs by
 * moving one odd character through runs of ASCII letters. The tests share no data, but the
 * formatting test changes the process-wide locale and has to put it back.
 */
#include "platform/shellpath.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>

using platform::NarrowToWide;
using platform::WideToNarrow;

TEST(TextConversion, RoundTripsEveryPlaneAndMarksBrokenInput) {
    const std::u16string mixed = u"Gr\u00fc\u00dfe \u65e5\u672c \U0001F600 & <>";
    EXPECT_EQ(NarrowToWide(WideToNarrow(mixed)), mixed);
    EXPECT_EQ(WideToNarrow(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // Appended after what the text holds already, and only as long as the bytes it makes.
    std::string appended = "ab";
    platform::AppendNarrow(appended, u"\u00fc\u20ac\U0001F600c");
    // The literal is split because a hex escape takes every hex digit after it: "\x80c" would be
    // read as one escape.
    EXPECT_EQ(appended, "ab\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"
                        "c");

    struct Case {
        std::u16string wide;
        std::string narrow;
    };
    // A surrogate without its partner becomes U+FFFD. In the last row the first D83D is followed
    // by another high surrogate, so it stands alone, and the second one pairs with DE00: 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    const Case lone[] = {
        {std::u16string(1, u'\xD800'), "\xEF\xBF\xBD"},
        {std::u16string(u"a") + u'\xDC00' + u"b", "a\xEF\xBF\xBD"
                                                  "b"},
        {std::u16string(1, u'\xD83D') + u'\xD83D' + u'\xDE00', "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& c : lone) {
        EXPECT_EQ(WideToNarrow(c.wide), c.narrow);
    }
}

TEST(TextConversion, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string narrow;
        std::u16string wide;
    };
    // The number of marks matters as much as their presence. C0 AF gives two, one for each byte,
    // while an encoded surrogate or a value beyond the range is taken as one sequence and gives
    // one.
    const Case cases[] = {
        {"\xC3", u"\uFFFD"},             // truncated two-byte sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD"},   // overlong encoding
        {"\xED\xA0\x80", u"\uFFFD"},     // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD"}, // beyond U+10FFFF
        {"a\xE2\x82x", u"a\uFFFDx"},     // cut three-byte sequence before ASCII
        {"\xFF", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NarrowToWide(c.narrow), c.wide) << "input of " << c.narrow.size() << " bytes";
    }
    // The casts choose the pointer overloads, for which null has to read as empty text.
    EXPECT_EQ(NarrowToWide(static_cast<const char*>(nullptr)), u"");
    EXPECT_EQ(WideToNarrow(static_cast<const char16_t*>(nullptr)), "");
}

// ASCII runs are widened sixteen bytes at a time; a character outside ASCII at any place of a
// block, or in the short tail, must end the run there and be decoded.
TEST(TextConversion, AsciiRunsOfEveryLengthAroundOtherCharacters) {
    // Lengths up to 40 cover a tail alone, one block with a tail, and two blocks with a tail. When
    // at equals length, the text is pure ASCII.
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            std::u16string wide;
            for (std::size_t i = 0; i < length; ++i) {
                wide.push_back(static_cast<char16_t>(u'a' + i % 26));
            }
            if (at < length) {
                // Even places get a character of two bytes and odd places one of three, so both
                // decoding paths follow runs of differing length.
                wide[at] = at % 2 == 0 ? u'\u00e9' : u'\u20ac';
            }
            const std::string narrow = WideToNarrow(wide);
            ASSERT_EQ(NarrowToWide(narrow), wide) << "length " << length << ", other at " << at;
            std::u16string out(narrow.size(), u'\0');
            // The result is the count of characters before the first one outside ASCII. With
            // length 20 and at 17, narrow has 19 + 3 = 22 bytes and the prefix is 17.
            EXPECT_EQ(platform::WidenAsciiPrefix(narrow.data(), narrow.size(), out.data()),
                      std::min(at, length));
        }
    }
}

// Long texts are converted piece by piece: a character of two or three bytes, or a surrogate
// pair, on either side of a piece's end must come out whole.
TEST(TextConversion, LongTextsAreNarrowedWholeAcrossPieces) {
    struct Other {
        std::u16string wide;
        std::string narrow;
    };
    const Other others[] = {
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\u20ac", "\xE2\x82\xAC"},
        {u"\u00e9", "\xC3\xA9"},
        {std::u16string(1, u'\xD83D'), "\xEF\xBF\xBD"}, // a lone high surrogate
    };
    for (const Other& other : others) {
        // Starting the character at each place from 240 to 264 puts a break anywhere from 241 to
        // 265 between the halves of the surrogate pair once.
        for (std::size_t at = 240; at <= 264; ++at) {
            const std::u16string wide =
                std::u16string(at, u'a') + other.wide + std::u16string(300, u'b');
            const std::string narrow = std::string(at, 'a') + other.narrow + std::string(300, 'b');
            EXPECT_EQ(WideToNarrow(wide), narrow) << "other at " << at;
        }
    }
    std::string appended = "x";
    platform::AppendNarrow(appended, std::u16string(1000, u'\u20ac'));
    // One byte for the x and 1000 times three for the euro signs; the last sign therefore starts
    // at byte 2998.
    EXPECT_EQ(appended.size(), 3001U);
    EXPECT_EQ(appended.substr(2998), "\xE2\x82\xAC");
}

TEST(Numbers, FormatAsTheCLocaleDoesEvenUnderAGermanLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // may not exist; the C locale is then kept
    EXPECT_EQ(platform::FormatReal2(2.5), u"2.50");
    // 0.125 is exact in binary and lies halfway between two results; the even last digit is
    // expected.
    EXPECT_EQ(platform::FormatReal2(-0.125), u"-0.12");
    EXPECT_EQ(platform::FormatReal2(1e6), u"1000000.00");
    EXPECT_DOUBLE_EQ(platform::ReadReal(u"2.50"), 2.5);
    std::setlocale(LC_ALL, saved.c_str());

    EXPECT_EQ(platform::FormatInt(-7), u"-7");
    // The smallest value has no positive counterpart in 32 bits, so negating it before printing
    // the digits would overflow.
    EXPECT_EQ(platform::FormatInt(INT32_MIN), u"-2147483648");
    EXPECT_EQ(platform::FormatUnsigned(4294967295U), u"4294967295");
}

TEST(Numbers, ReadLikeAtoiAndAtof) {
    struct Case {
        std::u16string text;
        std::int32_t value;
    };
    const Case ints[] = {
        {u"42", 42}, {u"  -17x", -17}, {u"+5", 5},  {u"", 0},       {u"-", 0},
        {u"abc", 0}, {u"12a", 12},     {u"1 2", 1}, {u"\t\n 9", 9}, {u"- 5", 0},
    };
    // Blanks, then one sign, then digits up to the first other character. In "- 5" the blank after
    // the sign ends the number before any digit, which gives 0.
    for (const auto& c : ints) {
        EXPECT_EQ(platform::ReadInt(c.text), c.value) << WideToNarrow(c.text);
        EXPECT_EQ(platform::ReadLong(c.text), c.value) << WideToNarrow(c.text);
        EXPECT_EQ(platform::ReadInt(WideToNarrow(c.text)), c.value) << WideToNarrow(c.text);
    }
    EXPECT_DOUBLE_EQ(platform::ReadReal(u"-.5"), -0.5);
    EXPECT_DOUBLE_EQ(platform::ReadReal(u" 3.x"), 3.0);
    EXPECT_DOUBLE_EQ(platform::ReadReal(u"1e2"), 100.0);
    EXPECT_DOUBLE_EQ(platform::ReadReal(u"junk"), 0.0);
    // NaN is unequal to itself, so an equality check could not succeed here.
    EXPECT_TRUE(std::isnan(platform::ReadReal(u"nan")));
}

TEST(CompareNoCase, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(platform::CompareNoCase(u"Title", u"tITLE"), 0);
    EXPECT_NE(platform::CompareNoCase(u"\u00c4", u"\u00e4"), 0); // Ä and ä differ
    EXPECT_LT(platform::CompareNoCase(u"abc", u"ABD"), 0);
    EXPECT_LT(platform::CompareNoCase(u"ab", u"ABC"), 0);
    // The underscore is 0x5F, between 'A' (0x41) and 'a' (0x61), so folding to upper case would
    // reverse this order.
    EXPECT_LT(platform::CompareNoCase(u"_", u"A"), 0); // letters fold to lower case
}

TEST(ShellPath, UncTests) {
    struct Case {
        std::u16string path;
        bool unc;
        bool server;
    };
    // A server path has nothing after the name: even a closing backslash makes it a plain UNC
    // path. Forward slashes do not count as a UNC start.
    const Case cases[] = {
        {u"\\\\server\\share", true, false},
        {u"\\\\server", true, true},
        {u"\\\\server\\", true, false},
        {u"C:\\x", false, false},
        {u"//server/share", false, false},
        {u"\\single", false, false},
        {u"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::PathIsUNCW(c.path), c.unc) << WideToNarrow(c.path);
        EXPECT_EQ(platform::PathIsUNCServerW(c.path), c.server) << WideToNarrow(c.path);
    }
}
