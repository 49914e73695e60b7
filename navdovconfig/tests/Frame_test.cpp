// The frame: the friendly-name table, the texts of the simple exports, the message routine and
// the change to the configuration file's folder.
#include "PluginFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <utility>

namespace {

using navdov::State;
using navdov::testing::CScopedEnv;
using navdov::testing::CurrentDirectory;
using navdov::testing::PluginFixture;

// One expected entry of State().friendlyNames: the key, and the id of the string whose text must
// be stored under it.
struct Row {
    const char16_t* key;
    unsigned id;
};

// The order counts as well as the content: AMissingStringLeavesThePreviousRowsText picks its
// expected text by index, so moving or inserting a row shifts what it checks. A change in length
// also needs the literal 36 changed in two tests.
const Row kTable[] = {
    {u"Navigation Configuration", 5000},
    {u"Node", 5017},
    {u"Title", 5046},
    {u"Children", 5025},
    {u"ComputerIncludeList", 5026},
    {u"ComputerExcludeList", 5027},
    {u"Variables", 5020},
    {u"ScriptArguments", 5021},
    {u"ProjectName", 5043},
    {u"Description", 5042},
    {u"ActionType", 5037},
    {u"ConfirmationMessage", 5038},
    {u"InheritVariables", 5035},
    {u"InheritPermissions", 5036},
    {u"FilterValue", 5030},
    {u"FilterType", 5031},
    {u"EntryPointName", 5049},
    {u"Overlay", 5018},
    {u"Script", 5019},
    {u"NoAction", 5014},
    {u"ScreenName", 5028},
    {u"Computer", 5022},
    {u"NoFilter", 5045},
    {u"RegExpr", 5032},
    {u"Contains", 5033},
    {u"Exact", 5034},
    {u"BeginsWith", 5048},
    {u"EndsWith", 5041},
    {u"true", 5015},
    {u"false", 5016},
    {u"ForegroundColor", 5061},
    {u"BackgroundColor", 5062},
    {u"LineTwo", 5063},
    {u"TranslationFile", 5064},
    {u"Font", 5066},
    {u"ButtonIcons", 5067},
};

// A missing key is a non-fatal failure that names the key, so the loops over the table go on and
// report every bad row.
std::u16string Stored(const char16_t* key) {
    std::u16string text;
    EXPECT_TRUE(State().friendlyNames.Lookup(key, text)) << platform::WideToNarrow(key);
    return text;
}

class Frame : public PluginFixture {
protected:
    // Puts a language library of the tests in place of the real one for the rest of the test.
    void UseLanguageLibrary(const char* file) {
        // The fixture remembers one pair of handles, so call this once per test; a second call
        // would overwrite the real handle with that of the first test library.
        testLanguage = platform::LoadLibrary(std::string(NAVDOV_TEST_LANG_DIR) + "/" + file);
        ASSERT_NE(testLanguage, nullptr) << platform::LastLoadError();
        realLanguage = State().languageModule;
        State().languageModule = testLanguage;
    }
    void TearDown() override {
        // Null means that no library was swapped in, either because the test never asked or
        // because the load failed before the state was touched.
        if (testLanguage != nullptr) {
            // The real handle goes back before the base class detaches the plug-in, so that the
            // detach finds the library it was attached with and not one freed here.
            State().languageModule = realLanguage;
            platform::FreeLibrary(testLanguage);
        }
        PluginFixture::TearDown();
    }

    platform::HMODULE testLanguage = nullptr;
    platform::HMODULE realLanguage = nullptr;
};

TEST_F(Frame, FriendlyNamesHoldTheTextOfEveryRowAfterOneOrTwoCalls) {
    // Attaching alone leaves the table empty; InitializePlugIn fills it.
    EXPECT_EQ(State().friendlyNames.GetCount(), 0);
    // The second call must overwrite the entries: the count stays at 36 and the texts stay the
    // same.
    for (int call = 1; call <= 2; ++call) {
        InitializePlugIn();
        EXPECT_EQ(State().friendlyNames.GetCount(), 36) << "after call " << call;
        for (const Row& row : kTable) {
            const std::u16string text = Text(row.id);
            // Checked on its own because Text() gives an empty string for an unknown id, and two
            // empty strings would pass the comparison below.
            EXPECT_FALSE(text.empty()) << "string " << row.id << " is missing";
            EXPECT_EQ(Stored(row.key), text) << platform::WideToNarrow(row.key);
        }
    }
}

TEST_F(Frame, AMissingStringLeavesThePreviousRowsText) {
    // Swapped before InitializePlugIn, which takes the texts from the language module of the
    // moment.
    UseLanguageLibrary("navdovconfig-test.partial.so");
    InitializePlugIn();
    ASSERT_EQ(State().friendlyNames.GetCount(), 36);
    const std::u16string title = u"Partial title\nThe only text of the first rows";
    const std::u16string exclude = u"Partial exclude list\nThe text every later row keeps";
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        // Rows 1 and 2 come before any text was found and stay empty; rows 3 to 5 hold the title
        // and rows 6 to 36 the exclude text. "Variables", for example, is row 7 (i = 6) and gets
        // the exclude text.
        const std::u16string expected = i < 2 ? u"" : i < 5 ? title : exclude;
        EXPECT_EQ(Stored(kTable[i].key), expected) << "row " << i + 1;
    }
}

TEST_F(Frame, ScreensFolderFollowsSiteRoot) {
    struct Case {
        const char* siteRoot;
        std::u16string screens;
    };
    // The root and "Screens" are joined with no separator added, so "/srv/site" gives
    // "/srv/siteScreens". A variable that is set but empty gives "Screens", an unset one (null)
    // gives an empty folder.
    const Case cases[] = {
        {"C:\\Site\\", u"C:\\Site\\Screens"},
        {"/srv/site/", u"/srv/site/Screens"},
        {"/srv/site", u"/srv/siteScreens"},
        {"", u"Screens"},
        {nullptr, u""},
    };
    for (const Case& c : cases) {
        CScopedEnv siteRoot("SITE_ROOT", c.siteRoot);
        // A leftover value shows that each call writes the folder anew; in the unset case it must
        // be cleared, not kept.
        State().screensFolder = u"stale";
        InitializePlugIn();
        EXPECT_EQ(State().screensFolder, c.screens) << (c.siteRoot ? c.siteRoot : "(unset)");
    }
}

TEST_F(Frame, NameAndTemplateAreReloadedOnEveryCallAndKeptWhenMissing) {
    const char16_t* name = GetPlugInName();
    const char16_t* docTemplate = GetDocTemplate();
    EXPECT_EQ(std::u16string(name), Text(5052));
    EXPECT_EQ(std::u16string(docTemplate), Text(5998));
    // Compares addresses, not texts: the exports hand out pointers into the module state's own
    // strings, which hold only until those strings change.
    EXPECT_EQ(name, State().pluginNameText.c_str());
    EXPECT_EQ(docTemplate, State().docTemplateText.c_str());
    EXPECT_FALSE(State().pluginNameText.empty());

    // This may invalidate the pointer in name, so the export is called again instead of reading
    // through the old one.
    State().pluginNameText = u"changed";
    EXPECT_EQ(std::u16string(GetPlugInName()), Text(5052)) << "not reloaded";

    // A library without the ids: the texts of the previous calls stay.
    UseLanguageLibrary("navdovconfig-test.partial.so");
    EXPECT_EQ(std::u16string(GetPlugInName()), State().pluginNameText);
    EXPECT_FALSE(State().pluginNameText.empty());
    EXPECT_FALSE(State().docTemplateText.empty());
    std::u16string untouched = u"kept";
    // An id the library lacks leaves the target string alone. Text() gets its empty result from
    // this, as it starts with an empty string.
    navdov::LoadPluginString(untouched, 5052);
    EXPECT_EQ(untouched, u"kept");
}

TEST_F(Frame, SimpleExportsHandBackTheirState) {
    EXPECT_EQ(GetResourceDllInstance(), State().languageModule);
    EXPECT_NE(GetResourceDllInstance(), nullptr);
    EXPECT_EQ(std::u16string(GetPlugInHelpFileName()), u"dovnav.chm");
    State().lastErrorText = u"Node \"Main\": the screen file is missing.\n";
    // Again an address comparison: the host gets the state's buffer itself, not a copy.
    EXPECT_EQ(GetErrorString(), State().lastErrorText.c_str());
}

TEST_F(Frame, MessagesGoToTheHostsApplicationObject) {
    // Differs from the recorder's default of 1, so a result of 2 can only have come through the
    // host's object.
    app.messageBoxResult = 2;
    EXPECT_EQ(navdov::ShowPluginMessage(5051, 16, 0), 2);
    // Fatal, because the lines below index the first entry.
    ASSERT_EQ(app.messageBoxes.size(), 1U);
    EXPECT_EQ(app.messageBoxes[0].text, Text(5051));
    EXPECT_FALSE(app.messageBoxes[0].text.empty());
    EXPECT_EQ(app.messageBoxes[0].style, 16U);
    EXPECT_EQ(app.messageBoxes[0].helpId, 0U);
}

// The override makes SetUp register a null application object, which sends messages down the
// fallback path.
class FrameWithoutHost : public PluginFixture {
protected:
    bool WithHostApplication() const override { return false; }
};

TEST_F(FrameWithoutHost, MessagesGoToStandardErrorUnderThePluginsName) {
    ::testing::internal::CaptureStderr();
    const int button = navdov::ShowPluginMessage(5051, 16, 0);
    const std::string shown = ::testing::internal::GetCapturedStderr();
    // With no host to ask, the result is 1, the value the recorder notes as IDOK.
    EXPECT_EQ(button, 1);
    EXPECT_NE(shown.find(platform::WideToNarrow(Text(5052))), std::string::npos) << shown;
    std::string text = platform::WideToNarrow(Text(5051));
    EXPECT_NE(shown.find(text), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '\n');
    // The recorder still exists as a fixture member but is not registered, so nothing may reach
    // it.
    EXPECT_TRUE(app.messageBoxes.empty());
}

TEST_F(Frame, ChangesToTheFolderOfTheDocumentsFile) {
    // The path is made canonical because getcwd reports a path without symbolic links; a linked
    // temporary folder would otherwise fail the comparisons. The process id keeps parallel runs
    // apart.
    const std::filesystem::path folder =
        std::filesystem::canonical(std::filesystem::temp_directory_path()) /
        ("navdov-frame-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "sub");
    const std::string start = CurrentDirectory();

    // A root the host never handed over has the last document's file.
    State().configFilePath = platform::NarrowToWide((folder / "sub" / "nav.xml").string());
    EXPECT_TRUE(navdov::ChangeToDocumentFolder(nullptr));
    EXPECT_EQ(CurrentDirectory(), (folder / "sub").string());

    // Folders that cannot be entered leave the current directory where it was; only a folder of
    // this system that is not there says so.
    const std::pair<std::u16string, bool> unreachable[] = {
        {u"", true},
        {u"nav.xml", true},
        {u"C:\\Proj\\nav.xml", true},
        {u"\\\\srv\\share\\nav.xml", true},
        {platform::NarrowToWide((folder / "gone/nav.xml").string()), false}};
    // The flag is the expected return value, not whether the folder was entered: "nav.xml" has no
    // folder part and returns true, yet the process stays in "sub" in all five cases.
    for (const auto& [path, entered] : unreachable) {
        State().configFilePath = path;
        EXPECT_EQ(navdov::ChangeToDocumentFolder(nullptr), entered) << platform::WideToNarrow(path);
        EXPECT_EQ(CurrentDirectory(), (folder / "sub").string()) << platform::WideToNarrow(path);
    }
    // Leaves the folder before it is deleted, so that the process does not stay in a directory
    // that is gone.
    ASSERT_EQ(::chdir(start.c_str()), 0);
    std::filesystem::remove_all(folder);
}

} // namespace
