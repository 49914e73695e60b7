/*
 * Checks which language library is picked for a locale and a folder setting, and how strings are
 * read from it. The tests set environment variables through CEnvironment, ask for a library by
 * base name and compare its string 1, so the text itself tells which library came back. Picked
 * releases the handle it is given; only the last test keeps one, to read several ids.
 * HulmTestCallerLanguage asks from another library, because the default folder depends on who
 * asks.
 */
#include "hulm/hulm.h"

#include "testsupport/Environment.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

extern "C" platform::HMODULE HulmTestCallerLanguage(const char* baseName);

namespace {

using testsupport::CEnvironment;

std::u16string Text(platform::HMODULE module, unsigned id) {
    // The marker stays when nothing is loaded, so a missing string is told apart from an empty
    // one.
    std::u16string text = u"<unchanged>";
    HulLoadString(text, id, module);
    return text;
}

// The string 1 of the library picked, or "none".
std::u16string Picked(platform::HMODULE module) {
    if (module == nullptr) {
        return u"none";
    }
    std::u16string text = Text(module, 1);
    // The handle ends here, after the text was copied out; the caller must not use the module
    // again.
    EXPECT_TRUE(platform::FreeLibrary(module));
    return text;
}

} // namespace

TEST(LanguageLibrary, PicksTheLanguageOfTheLocaleOrEnglish) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char16_t* picked;
    };
    // The first variable that is set and not empty decides, in the order LC_ALL, LC_MESSAGES,
    // LANG. In the fifth row en_GB in LC_ALL wins over de_DE in the other two.
    const Case cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", u"Deutsch"},
        {nullptr, nullptr, "de", u"Deutsch"},
        {nullptr, nullptr, "DE_at@euro", u"Deutsch"},
        {nullptr, "de_CH.UTF-8", "en_US.UTF-8", u"Deutsch"},
        {"en_GB.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", u"English"},
        {"", "", "de_DE", u"Deutsch"}, // empty variables count as unset
        {nullptr, nullptr, "C", u"English"},
        {nullptr, nullptr, "POSIX", u"English"},
        {nullptr, nullptr, "it_IT.UTF-8", u"English"}, // no Italian library
        {nullptr, nullptr, "fr_FR.UTF-8", u"English"}, // a French library without strings
        {nullptr, nullptr, "../../de", u"English"},    // never part of a path
        {nullptr, nullptr, "d/e", u"English"},
        {nullptr, nullptr, nullptr, u"English"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " +
                     (c.lcMessages ? c.lcMessages : "-") + " " + (c.lang ? c.lang : "-"));
        CEnvironment env;
        env.Set("NAVDOV_LANG_DIR", HULMTEST_LANG_DIR);
        // A null pointer becomes nullopt, which unsets the variable, while "" sets it to an empty
        // value; the rows test both.
        auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
        env.Set("LC_ALL", value(c.lcAll));
        env.Set("LC_MESSAGES", value(c.lcMessages));
        env.Set("LANG", value(c.lang));
        EXPECT_EQ(Picked(hulGetLanguageHInst("hulmtest")), c.picked);
    }
}

TEST(LanguageLibrary, DefaultFolderIsLangNextToTheLibraryThatAsks) {
    CEnvironment env;
    env.Set("NAVDOV_LANG_DIR", std::nullopt);
    env.Set("LC_ALL", "de_DE.UTF-8");
    // Base name and environment are the same in both calls, so only the asking library can make
    // the results differ.
    EXPECT_EQ(Picked(HulmTestCallerLanguage("hulmtest")), u"Deutsch");
    // The test program lives elsewhere: next to it there are no such libraries.
    EXPECT_EQ(Picked(hulGetLanguageHInst("hulmtest")), u"none");
}

TEST(LanguageLibrary, UnknownBaseNamesAndFoldersGiveNoLibrary) {
    CEnvironment env;
    env.Set("NAVDOV_LANG_DIR", HULMTEST_LANG_DIR);
    env.Set("LC_ALL", "de_DE.UTF-8");
    // This folder and locale give "Deutsch" for "hulmtest", so the base name alone makes these
    // four calls fail.
    EXPECT_EQ(Picked(hulGetLanguageHInst("nothing")), u"none");
    EXPECT_EQ(Picked(hulGetLanguageHInst("")), u"none");
    EXPECT_EQ(Picked(hulGetLanguageHInst(nullptr)), u"none");
    EXPECT_EQ(Picked(hulGetLanguageHInst("../lang/hulmtest")), u"none");
    env.Set("NAVDOV_LANG_DIR", "/nonexistent");
    EXPECT_EQ(Picked(hulGetLanguageHInst("hulmtest")), u"none");
}

TEST(LanguageLibrary, ARelativeFolderSettingIsNeverReadAgainstTheCurrentFolder) {
    // A document's folder, made the current directory as the plug-in's commands do, with a
    // language library that whoever gave the document put in it.
    const testsupport::CScratchFolder scratch("hulm-document");
    const std::string& document = scratch.path;
    ASSERT_FALSE(document.empty());
    // A scratch path ending in "-k3X9" gives "planted-k3X9", which ties the relative name to this
    // scratch folder.
    const std::string setting = "planted-" + document.substr(document.rfind('-') + 1);
    ASSERT_TRUE(std::filesystem::create_directory(document + "/" + setting));
    const std::string planted = document + "/" + setting + "/hulmtest.en.so";
    // A working library is planted, so a lookup against the current folder would succeed and give
    // "English" instead of "none".
    std::filesystem::copy_file(std::string(HULMTEST_LANG_DIR) + "/hulmtest.en.so", planted);
    CEnvironment env;
    env.Set("NAVDOV_LANG_DIR", setting);
    env.Set("LC_ALL", "en_GB.UTF-8");

    std::u16string picked;
    ASSERT_TRUE(testsupport::RunInFolder(
        document, [&] { picked = Picked(hulGetLanguageHInst("hulmtest")); }));
    EXPECT_EQ(picked, u"none");
    // RTLD_NOLOAD loads nothing and gives a handle only for a library already in the process, so
    // this also catches a load whose handle was not returned.
    EXPECT_EQ(dlopen(planted.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr)
        << "the library in the document's folder was loaded";
}

TEST(LanguageLibrary, LoadStringLeavesTheTextAloneOnFailure) {
    CEnvironment env;
    env.Set("NAVDOV_LANG_DIR", HULMTEST_LANG_DIR);
    env.Set("LC_ALL", "de_DE.UTF-8");
    platform::HMODULE german = hulGetLanguageHInst("hulmtest");
    ASSERT_NE(german, nullptr);
    std::u16string text = u"before";
    EXPECT_NE(HulLoadString(text, 1, german), 0);
    EXPECT_EQ(text, u"Deutsch");
    EXPECT_EQ(Text(german, 2), u"<unchanged>") << "a language library holds only its strings";
    // The text still holds "Deutsch" from the first load, which shows that the failing calls
    // neither clear nor replace it.
    EXPECT_EQ(HulLoadString(text, 2, german), 0);
    EXPECT_EQ(text, u"Deutsch");
    EXPECT_EQ(HulLoadString(text, 1, nullptr), 0);
    EXPECT_EQ(text, u"Deutsch");
    EXPECT_TRUE(platform::FreeLibrary(german));
}
