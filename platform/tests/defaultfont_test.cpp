/*
 * Compares the default interface font with what fontconfig answers for "sans-serif", and checks
 * the fallback when fontconfig has no fonts. FamilyOfSansSerif asks fontconfig directly, while
 * CEmptyFontConfiguration redirects it to an empty configuration file through the environment.
 * Both tests check the narrow and the wide structure, which must describe the same font.
 */
#include "platform/defaultfont.h"
#include "platform/text.h"
#include "testsupport/Environment.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// Points fontconfig at an empty configuration (no fonts at all) for the life of the object.
class CEmptyFontConfiguration {
public:
    CEmptyFontConfiguration() {
        // mkstemp writes the final name into this array, so the path is copied only after the
        // call.
        char pattern[] = "/tmp/defaultfont_test_XXXXXX";
        const int fd = mkstemp(pattern);
        EXPECT_GE(fd, 0);
        path = pattern;
        const char empty[] = "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
        // One byte less than the array, so the terminating null stays out of the XML file.
        EXPECT_EQ(write(fd, empty, sizeof empty - 1), static_cast<ssize_t>(sizeof empty - 1));
        close(fd);
        // Set last, when the file is complete and its name known; the optional makes this late
        // construction possible.
        setting.emplace("FONTCONFIG_FILE", path.c_str());
    }
    ~CEmptyFontConfiguration() { std::remove(path.c_str()); }
    CEmptyFontConfiguration(const CEmptyFontConfiguration&) = delete;
    CEmptyFontConfiguration& operator=(const CEmptyFontConfiguration&) = delete;

private:
    std::string path;
    std::optional<testsupport::CScopedEnv> setting;
};

// What fontconfig itself answers, through a configuration of the test's own.
std::string FamilyOfSansSerif() {
    // This configuration belongs to the function and is destroyed at its end, so the process's
    // current one is not touched.
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    // The configuration's rules and then the defaults must be applied to the pattern before
    // matching; FcFontMatch expects both.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    std::string family;
    FcChar8* name = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
        // The name points into the match, so it is copied before the match is destroyed.
        family = reinterpret_cast<const char*>(name);
    }
    if (match != nullptr) {
        FcPatternDestroy(match);
    }
    FcConfigDestroy(config);
    return family;
}

} // namespace

TEST(DefaultGuiFont, ComesFromTheDefaultSansSerifFace) {
    const std::string family = FamilyOfSansSerif();
    if (family.empty()) {
        GTEST_SKIP() << "this system has no fonts";
    }
    platform::LOGFONTA narrow;
    platform::GetDefaultGuiFont(narrow);
    // The face name has room for 31 characters and a null, so a family of 40 bytes is compared by
    // its first 31.
    EXPECT_EQ(std::string(narrow.lfFaceName), family.substr(0, 31));
    EXPECT_LT(narrow.lfHeight, 0) << "a character height in pixels";
    EXPECT_GT(narrow.lfHeight, -100);
    EXPECT_GE(narrow.lfWeight, 100);
    EXPECT_LE(narrow.lfWeight, 900);
    EXPECT_LE(narrow.lfItalic, 1);
    EXPECT_EQ(narrow.lfCharSet, 1);

    platform::LOGFONTW wide;
    platform::GetDefaultGuiFont(wide);
    EXPECT_EQ(platform::WideToNarrow(wide.lfFaceName), narrow.lfFaceName);
    EXPECT_EQ(wide.lfHeight, narrow.lfHeight);
    EXPECT_EQ(wide.lfWeight, narrow.lfWeight);
    EXPECT_EQ(wide.lfItalic, narrow.lfItalic);
    EXPECT_EQ(wide.lfCharSet, narrow.lfCharSet);
}

TEST(DefaultGuiFont, FallsBackWhenFontconfigFindsNothing) {
    CEmptyFontConfiguration none;
    platform::LOGFONTA narrow;
    // Fills the name with non-null bytes. A null at index 31 afterwards shows that the call wrote
    // to the end of the array, not just the five bytes of "Sans".
    std::memset(narrow.lfFaceName, 'x', sizeof narrow.lfFaceName);
    platform::GetDefaultGuiFont(narrow);
    EXPECT_STREQ(narrow.lfFaceName, "Sans");
    EXPECT_EQ(narrow.lfFaceName[31], '\0');
    EXPECT_EQ(narrow.lfWeight, 400);
    EXPECT_EQ(narrow.lfItalic, 0);
    EXPECT_EQ(narrow.lfCharSet, 1);
    platform::LOGFONTW wide;
    platform::GetDefaultGuiFont(wide);
    EXPECT_EQ(std::u16string(wide.lfFaceName), u"Sans");
}
