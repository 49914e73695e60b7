/*
 * Builds small navigation documents in a project folder, runs the validation walk over them and
 * compares the collected text, character by character, with messages put together in the expected
 * order. The trees go in through ValidateTree, ValidateNode or the OnOpen, OnSave and
 * OnSaveComplete handlers, and the results come back as message text, rewritten path values,
 * hidden flags and the paths kept in State(). That state and the process's current directory are
 * shared with the walk, so tests that depend on either set it before walking. An extra, absent or
 * reordered message therefore fails a test even where the walk's true or false result is right.
 */
#include "Validation.h"

#include "WalkFixture.h"
#include "objmodel/DovXMLFile.h"
#include "platform/fileio.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace navdov::testing {
namespace {

using ValidationTest = WalkFixture;

// A marker is a percent sign with a digit from 1 up. A doubled percent is no escape: in "%%1" the
// first sign stays and the second starts %1, giving "%Main/A". With two values given, %3 becomes
// empty text, while %0 and %x stay as written.
TEST(MessageFormat, MarkersTakeTheirValuesAndAnyOtherPercentStays) {
    const struct {
        const char16_t* format;
        const char16_t* text;
    } cases[] = {
        {u"Node \"%1\": no screen for %2.", u"Node \"Main/A\": no screen for A."},
        {u"%2 before %1", u"A before Main/A"},
        {u"%1%1", u"Main/AMain/A"},
        {u"100% sure, %0 and %x", u"100% sure, %0 and %x"},
        {u"%%1 and a last %", u"%Main/A and a last %"},
        {u"%3 is missing", u" is missing"},
        {u"", u""},
        {u"no markers", u"no markers"},
    };
    for (const auto& each : cases) {
        // The label is narrowed one code unit at a time, which is enough because the formats are
        // plain ASCII.
        EXPECT_EQ(FillFormat(each.format, {u"Main/A", u"A"}), each.text) << std::string(
            each.format, each.format + std::char_traits<char16_t>::length(each.format));
    }
}

// The lower-case "noaction" row shows that the action name is compared without regard to case.
// When both rules are broken, 5050 comes before 5053.
TEST_F(ValidationTest, OnlyLaterTopLevelNodesMayNotHaveChildrenOrNoAction) {
    const struct {
        const char* what;
        bool secondHasChild;
        const char16_t* secondAction;
        // The array behind each list lives as long as cases only because the rows are initialised
        // in place; a list copied out of a shorter-lived row would dangle.
        std::initializer_list<unsigned> messages;
    } cases[] = {
        {"a plain second node", false, u"Overlay", {}},
        {"a second node with children", true, u"Overlay", {5050}},
        {"a second node without action", false, u"NoAction", {5053}},
        {"a second node with both", true, u"noaction", {5050, 5053}},
    };
    // An existing screen keeps the screen messages out of the expected text, so only the two
    // checks on later nodes can add to it.
    const std::u16string screen = InProject("Screens/a.scr");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = NewDocument();
        // The first node is exempt from both checks.
        CDovXMLContainer* main = AddNode(root.get(), u"Main");
        SetAction(main, u"NoAction");
        AddChildNode(main, u"Detail", screen.c_str());
        CDovXMLContainer* second = AddNode(root.get(), u"Second", screen.c_str());
        SetAction(second, c.secondAction);
        if (c.secondHasChild) {
            AddChildNode(second, u"Below", screen.c_str());
        }

        std::u16string expected;
        for (unsigned id : c.messages) {
            // A top-level node's path is just its name, hence the same value twice.
            expected += Message(id, {u"Second", u"Second"});
        }
        EXPECT_EQ(ValidateTree(root.get(), DocumentPath().c_str(), CheckOnly), expected.empty());
        EXPECT_EQ(ErrorText(), expected);
    }
}

// A node reports before its children, and its whole subtree before the next sibling: Main,
// Main/Detail, Main/Run, then Main/Run/Deep/Deeper, and Second last. Deep has an existing screen
// and adds nothing, yet its name still appears in the path of the node below it.
TEST_F(ValidationTest, MessagesComeDepthFirstWithTheirValuesInOrder) {
    auto root = NewDocument();
    const std::u16string missing = InProject("Screens/missing.scr");
    CDovXMLContainer* main = AddNode(root.get(), u"Main", missing.c_str());
    AddChildNode(main, u"Detail");
    CDovXMLContainer* run = AddChildNode(main, u"Run", missing.c_str());
    // A script node without an entry point gives 5056. Its screen does not exist either, but no
    // 5058 is expected for it.
    SetAction(run, u"Script");
    CDovXMLContainer* deep = AddChildNode(run, u"Deep", InProject("Screens/b.scr").c_str());
    AddChildNode(deep, u"Deeper");
    CDovXMLContainer* second = AddNode(root.get(), u"Second");
    SetAction(second, u"NoAction");

    // The first value is the node's path and the last its own name; 5058 carries the screen
    // between them. Second has no screen, but as a NoAction node it gets only 5053, not 5055.
    const std::u16string expected =
        Message(5058, {u"Main", missing, u"Main"}) + Message(5055, {u"Main/Detail", u"Detail"}) +
        Message(5056, {u"Main/Run", u"Run"}) + Message(5055, {u"Main/Run/Deep/Deeper", u"Deeper"}) +
        Message(5053, {u"Second", u"Second"});
    EXPECT_EQ(Wide(OnSave(root.get(), DocumentPath().c_str())), expected.c_str());
    EXPECT_EQ(Wide(GetErrorString()), expected.c_str());
    // A script's screen is neither tested nor rewritten, only hidden.
    EXPECT_EQ(ValueOf(run, u"ScreenName"), missing);
    EXPECT_TRUE(run->FindItem(u"ScreenName")->hidden);
}

TEST_F(ValidationTest, OpenSetsTheHiddenFlagsOfALoadedFileAndKeepsItsPath) {
    // With SITE_ROOT unset, the screens folder has to come from the document's own folder, which
    // is checked near the end.
    CScopedEnv noSiteRoot("SITE_ROOT", nullptr);
    {
        auto root = NewDocument();
        // A station's file: relative Windows-form screens.
        AddNode(root.get(), u"Main", u".\\Screens\\a.scr");
        CDovXMLContainer* run = AddNode(root.get(), u"Run");
        SetAction(run, u"Script");
        // The entry point keeps 5056 out of the messages expected on open.
        run->FindItem(u"EntryPointName")->SetValue(u"Start");
        CDovXMLContainer* none = AddNode(root.get(), u"None");
        SetAction(none, u"NoAction");
        AddChildNode(none, u"Detail", u"Screens\\b.scr");
        ASSERT_EQ(WriteConfigFile(DocumentPath().c_str(), root.get()), 0);
    }
    CDovXMLReader reader;
    ASSERT_EQ(reader.Read(DocumentPath().c_str()), 0);
    // TakeRoot hands the tree over, so the unique_ptr must delete it.
    std::unique_ptr<CDovXMLConfig> root(reader.TakeRoot());
    // Only top-level nodes count here; Detail sits below None.
    ASSERT_EQ(root->GetContainerCount(), 3);
    CDovXMLContainer* main = root->GetContainerAt(0);
    CDovXMLContainer* run = root->GetContainerAt(1);
    CDovXMLContainer* none = root->GetContainerAt(2);
    // Confirms that the flag starts clear, so finding it set after OnOpen proves that the walk set
    // it.
    ASSERT_FALSE(main->FindItem(u"EntryPointName")->hidden);
    // The walk only ever sets flags: one the host set stays.
    main->FindItem(u"Title")->hidden = true;
    run->FindAggregate(u"Children")->hidden = true;

    // Starting away from the project makes the relative screens resolvable only through the
    // document path given to OnOpen.
    ASSERT_TRUE(platform::SetCurrentDirectoryW(u"/"));
    // The hidden flags are not stored, so the loaded tree starts with every flag clear.
    const std::u16string expected =
        Message(5050, {u"None", u"None"}) + Message(5053, {u"None", u"None"});
    // None is not the first node, so having a child gives 5050 and its action 5053. No 5058
    // follows, so both backslash paths were found.
    EXPECT_EQ(Wide(OnOpen(root.get(), DocumentPath().c_str())), expected.c_str());

    // The visible fields follow the action: Main, which acts as an Overlay node, keeps its screen,
    // Run its entry point and arguments, and None neither of these. None's Children list stays
    // visible although it was reported with 5050.
    EXPECT_FALSE(main->FindItem(u"ScreenName")->hidden);
    EXPECT_TRUE(main->FindItem(u"EntryPointName")->hidden);
    EXPECT_TRUE(main->FindAggregate(u"ScriptArguments")->hidden);
    EXPECT_TRUE(run->FindItem(u"ScreenName")->hidden);
    EXPECT_FALSE(run->FindItem(u"EntryPointName")->hidden);
    EXPECT_FALSE(run->FindAggregate(u"ScriptArguments")->hidden);
    for (const char16_t* name : {u"ScreenName", u"EntryPointName"}) {
        EXPECT_TRUE(none->FindItem(name)->hidden) << platform::WideToNarrow(name);
    }
    EXPECT_TRUE(none->FindAggregate(u"ScriptArguments")->hidden);
    EXPECT_FALSE(none->FindAggregate(u"Children")->hidden);
    EXPECT_TRUE(main->FindItem(u"Title")->hidden);
    EXPECT_TRUE(run->FindAggregate(u"Children")->hidden);
    // Opening never rewrites a path.
    EXPECT_EQ(ValueOf(main, u"ScreenName"), u".\\Screens\\a.scr");

    EXPECT_EQ(State().configFilePath, DocumentPath());
    EXPECT_EQ(State().screensFolder, platform::NarrowToWide(folder.string()));
    // The walk leaves the current directory at the document's folder.
    EXPECT_TRUE(platform::PathFileExistsW(u"nav.xml"));
}

// Each screen path is tested once per walk: nodes that share it, a path that differs only in
// case, and a file removed between two walks must still be reported.
TEST_F(ValidationTest, AScreenTestedOnceStillReportsEveryMissingFile) {
    auto root = NewDocument();
    CDovXMLContainer* main = AddNode(root.get(), u"Main", u"./Screens/a.scr");
    AddChildNode(main, u"Same", u"./Screens/a.scr");
    AddChildNode(main, u"Gone", u"./Screens/gone.scr");
    AddChildNode(main, u"Again", u"./Screens/gone.scr");
    // The file on disk is a.scr, so on a case-sensitive file system this path does not exist. If
    // remembered results were looked up without regard to case, the success of a.scr would hide
    // it.
    AddChildNode(main, u"Upper", u"./Screens/A.scr");
    CDovXMLContainer* last = AddNode(root.get(), u"Last", u"./Screens/b.scr");

    ASSERT_TRUE(platform::SetCurrentDirectoryW(u"/"));
    // Gone and Again share one path but each needs its own message, so a remembered failure must
    // be reported again for the second node.
    const std::u16string missing = Message(5058, {u"Main/Gone", u"./Screens/gone.scr", u"Gone"}) +
                                   Message(5058, {u"Main/Again", u"./Screens/gone.scr", u"Again"}) +
                                   Message(5058, {u"Main/Upper", u"./Screens/A.scr", u"Upper"});
    EXPECT_EQ(Wide(OnOpen(root.get(), DocumentPath().c_str())), missing.c_str());
    EXPECT_EQ(CurrentDirectory(), folder.string());

    // Nothing is remembered from one walk to the next.
    std::filesystem::remove(folder / "Screens" / "a.scr");
    // Turning Last into a NoAction node adds a 5053 at the end of the second walk, after the
    // screen messages.
    SetAction(last, u"NoAction");
    // With a.scr removed, Main and Same now fail too. They come first because they precede the
    // other three nodes in the tree.
    EXPECT_EQ(Wide(OnSave(root.get(), DocumentPath().c_str())),
              (Message(5058, {u"Main", u"./Screens/a.scr", u"Main"}) +
               Message(5058, {u"Main/Same", u"./Screens/a.scr", u"Same"}) + missing +
               Message(5053, {u"Last", u"Last"}))
                  .c_str());
}

TEST_F(ValidationTest, OpenTakesTheScreensFolderFromSiteRootOrTheDocument) {
    auto root = NewDocument();
    {
        CScopedEnv noSiteRoot("SITE_ROOT", nullptr);
        EXPECT_EQ(Wide(OnOpen(root.get(), u"C:\\Proj\\nav.xml")), u"");
        EXPECT_EQ(State().screensFolder, u"C:\\Proj");
        EXPECT_EQ(Wide(OnOpen(root.get(), u"C:\\nav.xml")), u"");
        EXPECT_EQ(State().screensFolder, u"C:\\");
    }
    CScopedEnv siteRoot("SITE_ROOT", "C:\\Site\\");
    EXPECT_EQ(Wide(OnOpen(root.get(), u"C:\\Proj\\nav.xml")), u"");
    EXPECT_EQ(State().screensFolder, u"C:\\Site\\Screens");
    EXPECT_EQ(State().configFilePath, u"C:\\Proj\\nav.xml");

    // Saving validates only; the completed save records the path it was written to.
    EXPECT_EQ(Wide(OnSave(root.get(), u"D:\\Other\\nav.xml")), u"");
    EXPECT_EQ(State().configFilePath, u"C:\\Proj\\nav.xml");
    // The completed save accepts a null root; only the path matters here.
    EXPECT_EQ(Wide(OnSaveComplete(nullptr, u"D:\\Other\\nav.xml")), u"");
    EXPECT_EQ(State().configFilePath, u"D:\\Other\\nav.xml");
    EXPECT_EQ(State().screensFolder, u"C:\\Site\\Screens");
}

TEST_F(ValidationTest, OpenKeepsAPathLongerThanTheStationBuffer) {
    // 3 + 300 + 8 = 311 code units, more than the 260 of Windows' MAX_PATH.
    const std::u16string longPath = u"C:\\" + std::u16string(300, u'p') + u"\\nav.xml";
    auto root = NewDocument();
    OnOpen(root.get(), longPath.c_str());
    EXPECT_EQ(State().configFilePath, longPath);
    // The extra "2" makes the path differ from the one OnOpen stored, so the next check can pass
    // only if this call replaced it whole.
    OnSaveComplete(nullptr, (longPath + u"2").c_str());
    EXPECT_EQ(State().configFilePath, longPath + u"2");
}

TEST_F(ValidationTest, RelativeTwiceThenAbsoluteRestoresNormalisedPaths) {
    auto root = NewDocument();
    // ValidateTree is called directly, with no OnOpen before it to record the document's path, so
    // the test stores the path itself.
    State().configFilePath = DocumentPath();
    // The detour through ".." disappears in the conversion: the value becomes ./Screens/a.scr, and
    // going back gives the short absolute path rather than this spelling.
    const std::u16string a = InProject("Screens/../Screens/a.scr");
    const std::u16string b = InProject("Screens/b.scr");
    CDovXMLContainer* main = AddNode(root.get(), u"Main", a.c_str());
    CDovXMLContainer* detail = AddChildNode(main, u"Detail", b.c_str());
    CDovXMLContainer* run = AddNode(root.get(), u"Run", b.c_str());
    SetAction(run, u"Script");
    run->FindItem(u"EntryPointName")->SetValue(u"Start");
    root->FindItem(u"TranslationFile")->SetValue(InProject("texts.csv").c_str());

    EXPECT_TRUE(ValidateTree(root.get(), DocumentPath().c_str(), MakeRelative));
    EXPECT_EQ(ValueOf(main, u"ScreenName"), u"./Screens/a.scr");
    EXPECT_EQ(ValueOf(detail, u"ScreenName"), u"./Screens/b.scr");
    // A script's screen keeps its absolute path; only Overlay screens and the root's
    // TranslationFile are converted.
    EXPECT_EQ(ValueOf(run, u"ScreenName"), b);
    EXPECT_EQ(ValueOf(root.get(), u"TranslationFile"), u"./texts.csv");

    // Relative paths do not convert again: each Overlay node reports it, the values stay.
    EXPECT_FALSE(ValidateTree(root.get(), DocumentPath().c_str(), MakeRelative));
    // The files are still found, so there is no 5058. TranslationFile cannot be converted again
    // either, but no message names it.
    EXPECT_EQ(ErrorText(),
              Message(5057, {u"Main", DocumentPath(), u"./Screens/a.scr", u"Main"}) +
                  Message(5057, {u"Main/Detail", DocumentPath(), u"./Screens/b.scr", u"Detail"}));
    EXPECT_EQ(ValueOf(main, u"ScreenName"), u"./Screens/a.scr");
    EXPECT_EQ(ValueOf(root.get(), u"TranslationFile"), u"./texts.csv");

    EXPECT_TRUE(ValidateTree(root.get(), DocumentPath().c_str(), MakeAbsolute));
    EXPECT_EQ(ValueOf(main, u"ScreenName"), InProject("Screens/a.scr"));
    EXPECT_EQ(ValueOf(detail, u"ScreenName"), b);
    EXPECT_EQ(ValueOf(root.get(), u"TranslationFile"), InProject("texts.csv"));
}

// A station's backslash path must come out as an absolute path in this platform's form, not as the
// project folder with the backslashes left in.
TEST_F(ValidationTest, StationScreensBecomeAbsoluteOnThisPlatform) {
    auto root = NewDocument();
    State().configFilePath = DocumentPath();
    CDovXMLContainer* main = AddNode(root.get(), u"Main", u".\\Screens\\a.scr");
    EXPECT_TRUE(ValidateTree(root.get(), DocumentPath().c_str(), MakeAbsolute));
    EXPECT_EQ(ValueOf(main, u"ScreenName"), InProject("Screens/a.scr"));
}

// The existence test comes before the conversion, so 5058 precedes 5057 or 5059. In the first row
// the absolute screen exists and only the conversion fails. A failed conversion leaves the value
// as it was.
TEST_F(ValidationTest, PathsWithoutABaseOrWithALogicalNameStay) {
    const std::u16string a = InProject("Screens/a.scr");
    const std::u16string logical = u"SITE:\\Screens\\a.scr";
    const struct {
        const char* what;
        const char16_t* screen;
        const char16_t* documentPath;
        ValidationMode mode;
        std::initializer_list<unsigned> messages;
    } cases[] = {
        {"no base, relative", a.c_str(), u"", MakeRelative, {5057}},
        {"no base, absolute", u"./Screens/a.scr", u"", MakeAbsolute, {5058, 5059}},
        {"logical, relative", logical.c_str(), nullptr, MakeRelative, {5058, 5057}},
        {"logical, absolute", logical.c_str(), nullptr, MakeAbsolute, {5058, 5059}},
        {"missing, check only", u"./Screens/none.scr", nullptr, CheckOnly, {5058}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A walk can leave the current directory at the document's folder. From there
        // ./Screens/a.scr would be found without a base, and the second case would lose its 5058.
        ASSERT_TRUE(platform::SetCurrentDirectoryW(u"/"));
        // A null documentPath selects the project's document, while an empty string is passed on
        // as it is, to mean no base.
        const std::u16string document = c.documentPath != nullptr ? c.documentPath : DocumentPath();
        auto root = NewDocument();
        State().configFilePath = document;
        root->FindItem(u"TranslationFile")->SetValue(u"SITE:\\texts.csv");
        CDovXMLContainer* main = AddNode(root.get(), u"Main", c.screen);

        std::u16string expected;
        for (unsigned id : c.messages) {
            // The value order differs by message: 5057 names the document before the screen, 5059
            // the screen before the document.
            expected += id == 5058   ? Message(id, {u"Main", c.screen, u"Main"})
                        : id == 5057 ? Message(id, {u"Main", document, c.screen, u"Main"})
                                     : Message(id, {u"Main", c.screen, document, u"Main"});
        }
        EXPECT_FALSE(ValidateTree(root.get(), document.c_str(), c.mode));
        EXPECT_EQ(ErrorText(), expected);
        EXPECT_EQ(ValueOf(main, u"ScreenName"), c.screen);
        EXPECT_EQ(ValueOf(root.get(), u"TranslationFile"), u"SITE:\\texts.csv");
    }
}

TEST_F(ValidationTest, ANullRootIsValidAndEmptiesTheMessages) {
    // Leftover text shows that ValidateTree empties the messages even when there is no tree to
    // walk.
    State().lastErrorText = u"old";
    EXPECT_TRUE(ValidateTree(nullptr, u"", CheckOnly));
    EXPECT_EQ(ErrorText(), u"");
    EXPECT_EQ(Wide(OnOpen(nullptr, DocumentPath().c_str())), u"");
    // The document path is recorded even though the root was null.
    EXPECT_EQ(State().configFilePath, DocumentPath());
}

// Main is checked before its children are reached, so its 5055 is kept and 5054, which takes no
// values, follows. The walk ends there: Second would have given 5053 but is not visited. OnOpen
// returns the same text instead of letting the error out.
TEST_F(ValidationTest, AnErrorEndsTheWalkWithWhatItCollected) {
    auto root = NewDocument();
    CDovXMLContainer* main = AddNode(root.get(), u"Main");
    BreakChildren(main);
    CDovXMLContainer* second = AddNode(root.get(), u"Second");
    SetAction(second, u"NoAction");

    const std::u16string collected = Message(5055, {u"Main", u"Main"}) + Message(5054, {});
    EXPECT_FALSE(ValidateTree(root.get(), DocumentPath().c_str(), CheckOnly));
    EXPECT_EQ(ErrorText(), collected);
    EXPECT_EQ(Wide(OnOpen(root.get(), DocumentPath().c_str())), collected.c_str());
}

TEST_F(ValidationTest, AWalkEndedBeforeItFoundAnythingIsNotReportedAsValid) {
    auto root = NewDocument();
    CDovXMLContainer* main = AddNode(root.get(), u"Main");
    // As the first node, Main may have NoAction, so nothing is collected before the walk breaks
    // off and 5054 has to stand alone.
    SetAction(main, u"NoAction");
    BreakChildren(main);

    const std::u16string stopped = Message(5054, {});
    // An empty result means a valid document. If this message's text were empty, the comparisons
    // below would pass on exactly the outcome they are meant to exclude.
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(Wide(OnOpen(root.get(), DocumentPath().c_str())), stopped.c_str());
    EXPECT_EQ(Wide(OnSave(root.get(), DocumentPath().c_str())), stopped.c_str());
}

// Unlike ValidateTree, ValidateNode keeps the text already collected, here "before|". Second has
// no screen either, so a walk that went on to the siblings would add a third 5055.
TEST_F(ValidationTest, ValidateNodeAppendsAndWalksOnlyBelowTheNode) {
    auto root = NewDocument();
    CDovXMLContainer* main = AddNode(root.get(), u"Main");
    AddChildNode(main, u"Detail");
    AddNode(root.get(), u"Second");
    State().lastErrorText = u"before|";
    ValidateNode(main, u"", CheckOnly);
    EXPECT_EQ(ErrorText(), u"before|" + Message(5055, {u"Main", u"Main"}) +
                               Message(5055, {u"Main/Detail", u"Detail"}));
}

} // namespace
} // namespace navdov::testing
