/*
 * Drives the plug-in's two command entry points, OnCommandUpdate for the enabled state and
 * OnPlugInCommand for the action, against a small document built for each test. The state tests
 * pass a recording object and read back whether the plug-in decided at all and what it chose. The
 * action tests check three results together: the return value, the attributes left in the tree,
 * and the message text kept in the shared plug-in state. That state also remembers file paths, so
 * a call to OnOpen, OnNew or OnSaveComplete beforehand decides how relative paths are resolved and
 * rewritten.
 */
#include "WalkFixture.h"
#include "platform/fileio.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace navdov::testing {
namespace {

// The host's command-state object for one command: records every enable call.
class CRecordingCommandState final : public ICommandState {
public:
    explicit CRecordingCommandState(std::uint32_t id) : command(id) {}
    std::uint32_t GetId() const override { return command; }
    // Calls are collected rather than overwritten, so the tests can tell "never called" from
    // "called with false" and can spot a second call.
    void Enable(bool enabled) override { calls.push_back(enabled); }

    std::uint32_t command;
    std::vector<bool> calls;
};

// What OnCommandUpdate did: no call at all, or one call with its value.
std::optional<bool> StateOf(std::uint32_t command, CDovXMLObj* context, CDovXMLObj* subject) {
    // An empty result means the plug-in left the command to the host, which differs from an
    // explicit false. More than one call fails the test, since a later call could hide the first
    // decision.
    CRecordingCommandState state(command);
    OnCommandUpdate(&state, context, subject);
    EXPECT_LE(state.calls.size(), 1u) << "command " << command;
    return state.calls.empty() ? std::nullopt : std::optional<bool>(state.calls.front());
}

// A container whose name cannot be read, to fail the state computation.
class CBrokenContainer final : public CDovXMLContainer {
public:
    CBrokenContainer() : CDovXMLContainer(u"Broken", u"Node", 8) {}
    // State rules that look at the context's name run into this exception, which puts the error
    // path of OnCommandUpdate under test.
    const char16_t* GetName() const override { throw std::runtime_error("broken name"); }
};

// Passed to OnPlugInCommand in place of a menu command to report an edit. The third argument is
// then the object that was edited and the fourth the changed attribute, which may be null.
constexpr int kValueChanged = 65536;

// A document with one node and every kind of object the state rules tell apart.
class CommandsTest : public WalkFixture {
protected:
    // The base set-up has to run first, because InProject builds the screen's path from the folder
    // created there. The screen starts out as an absolute path to an existing file, so validation
    // finds nothing wrong and the path commands have something to convert.
    void SetUp() override {
        WalkFixture::SetUp();
        root = NewDocument();
        node = AddNode(root.get(), u"Main", InProject("Screens/a.scr").c_str());
        CDovXMLContainer* variables = node->FindContainer(u"Variables");
        // The local pointer keeps its claim until the table below releases it. From then on the
        // variables container is the owner, and the table just borrows the object.
        auto variable = std::make_unique<CDovXMLItem>(u"MyVar", u"string");
        variables->AddItem(variable.get());
        // The tables of the tests refer to objects by these names. "null" is an entry of its own,
        // so that a row can ask for no object on purpose.
        objects = {
            {"null", nullptr},
            {"root", root.get()},
            {"node", node},
            {"children", node->FindAggregate(u"Children")},
            {"variables", variables},
            {"arguments", node->FindAggregate(u"ScriptArguments")},
            {"includes", node->FindAggregate(u"ComputerIncludeList")},
            {"excludes", node->FindAggregate(u"ComputerExcludeList")},
            {"computer", AddComputer(node, u"PC1", u"Exact", u"PC1")},
            {"rootItem", root->FindItem(u"TranslationFile")},
            {"nodeItem", node->FindItem(u"Title")},
            {"variable", variable.release()},
        };
    }

    // A name missing from the table fails the test. Without that check a misspelt name would pass
    // as null and might match a row's expectation by accident.
    CDovXMLObj* Object(const char* name) {
        const auto found = objects.find(name);
        EXPECT_NE(found, objects.end()) << name;
        return found != objects.end() ? found->second : nullptr;
    }

    // The root owns the tree; node and the pointers in objects are borrowed from it and must not
    // be used after it is gone.
    std::unique_ptr<CDovXMLConfig> root;
    CDovXMLContainer* node = nullptr;
    std::map<std::string, CDovXMLObj*> objects;
};

TEST_F(CommandsTest, EnabledStatesFollowTheSelection) {
    // Without a known file path the commands 6002 and 6003 would be disabled, and their rows could
    // not test the selection.
    OnSaveComplete(root.get(), DocumentPath().c_str());
    const std::optional<bool> none;
    const struct {
        std::uint32_t command;
        const char* context;
        const char* subject;
        std::optional<bool> expected;
    } cases[] = {
        {6001, "root", "null", true},
        {6001, "node", "null", true},
        {6001, "children", "null", false},
        {6002, "root", "null", true},
        {6003, "node", "nodeItem", true},
        {6003, "computer", "null", false},
        // The root's only node cannot be removed, but it can be copied.
        {32772, "root", "node", false},
        {57635, "root", "node", false},
        {57634, "root", "node", true},
        {32772, "children", "node", true},
        {32772, "root", "rootItem", true},
        {32772, "includes", "computer", true},
        {57635, "variables", "null", false},
        {57635, "variables", "variable", true},
        {57635, "arguments", "nodeItem", true},
        {57634, "node", "nodeItem", false},
        {32773, "root", "rootItem", true},
        {32773, "root", "node", false},
        {32773, "node", "node", true},
        {32773, "node", "nodeItem", false},
        {32773, "computer", "null", true},
        {32773, "variables", "variable", true},
        {32773, "arguments", "variable", true},
        {32773, "children", "node", false},
        {32777, "root", "null", true},
        {32777, "children", "null", true},
        {32777, "excludes", "null", true},
        {32777, "node", "null", false},
        {32779, "root", "null", true},
        {32779, "variables", "null", true},
        {32779, "arguments", "null", true},
        {32779, "node", "null", false},
        {57637, "children", "node", true},
        {57637, "children", "computer", false},
        {57637, "includes", "computer", true},
        {57637, "includes", "node", false},
        {57637, "root", "node", true},
        {57637, "variables", "variable", true},
        {57637, "root", "rootItem", true},
        {57637, "node", "nodeItem", false},
        {57639, "node", "node", true},
        {57639, "root", "node", false},
        {57639, "arguments", "variable", true},
        {57639, "children", "node", false},
        // Commands the plug-in does not decide keep the host's state.
        {57600, "root", "node", none},
        {6004, "root", "null", none},
        {57667, "root", "null", none},
        {0, "null", "null", none},
    };
    // The comparison covers three answers: true, false and no decision. A row expecting none fails
    // if the plug-in disables the command instead of leaving it alone.
    for (const auto& c : cases) {
        EXPECT_EQ(StateOf(c.command, Object(c.context), Object(c.subject)), c.expected)
            << c.command << " with " << c.context << " and " << c.subject;
    }
}

TEST_F(CommandsTest, ASecondTopLevelNodeMakesNodesRemovable) {
    // The same command on the same node changes its answer once a sibling exists. The rule
    // therefore depends on the number of top-level nodes at the time of the query, not on the node
    // itself.
    EXPECT_EQ(StateOf(57635, root.get(), node), false);
    AddNode(root.get(), u"Second");
    EXPECT_EQ(StateOf(57635, root.get(), node), true);
    EXPECT_EQ(StateOf(32772, root.get(), node), true);
}

TEST_F(CommandsTest, PathCommandsNeedASavedDocument) {
    // With no remembered path the two rewriting commands have nothing to measure against, while
    // validation, 6001, works without one.
    State().configFilePath.clear();
    EXPECT_EQ(StateOf(6001, root.get(), nullptr), true);
    EXPECT_EQ(StateOf(6002, root.get(), nullptr), false);
    EXPECT_EQ(StateOf(6003, node, nullptr), false);
    // A save reported without a document still supplies a path, and that is enough to enable the
    // command for this root.
    OnSaveComplete(nullptr, DocumentPath().c_str());
    EXPECT_EQ(StateOf(6002, root.get(), nullptr), true);
}

TEST_F(CommandsTest, AnErrorWhileDecidingDisables) {
    CBrokenContainer broken;
    // The exception must not reach the host: a command the plug-in decides ends up disabled.
    // Command 57600 is not the plug-in's to decide, so even the broken context causes no Enable
    // call.
    EXPECT_EQ(StateOf(6001, &broken, nullptr), false);
    EXPECT_EQ(StateOf(57637, &broken, node), false);
    EXPECT_EQ(StateOf(57600, &broken, node), std::nullopt);
    // There is nothing to compare here; the call passes if it returns without crashing on a null
    // state object.
    OnCommandUpdate(nullptr, root.get(), node);
}

TEST_F(CommandsTest, DeletingFixedAttributesIsVetoed) {
    const struct {
        const char16_t* name;
        int expected;
    } cases[] = {
        {u"Title", -1},           {u"tItLe", -1},     {u"SCREENNAME", -1},
        {u"actiontype", -1},      {u"Confirmed", -1}, {u"ExecutionConditionMessage", -1},
        {u"ForegroundColor", -1}, {u"LineTwo", 0},    {u"MyVar", 0},
        {u"Titles", 0},           {u"", 0},
    };
    // An answer of -1 vetoes the deletion and 0 lets it go ahead. The whole name has to match,
    // ignoring case: "tItLe" is protected, "Titles" is not.
    for (const auto& c : cases) {
        CDovXMLItem item(c.name, u"string");
        EXPECT_EQ(OnPlugInCommand(32773, root.get(), &item, nullptr), c.expected)
            << platform::WideToNarrow(c.name);
    }
    EXPECT_EQ(OnPlugInCommand(32773, root.get(), nullptr, nullptr), 0);
}

TEST_F(CommandsTest, ValidateReportsNothingFoundOrTheMessages) {
    // The old text shows that the command replaces earlier messages and does not append to them.
    State().lastErrorText = u"old";
    EXPECT_EQ(OnPlugInCommand(6001, root.get(), root.get(), nullptr), 0);
    EXPECT_EQ(ErrorText(), Message(5060, {u"Navigation Configuration"}));
    EXPECT_EQ(Wide(GetErrorString()), ErrorText().c_str());

    // Without a document the selected node alone is walked.
    CDovXMLContainer* detail = AddChildNode(node, u"Detail");
    // Paths in the messages begin at the node where the walk starts. The same child is reported as
    // "Main/Detail" when the walk starts at Main and as plain "Detail" when it starts at the
    // child.
    EXPECT_EQ(OnPlugInCommand(6001, nullptr, node, nullptr), 0);
    EXPECT_EQ(ErrorText(), Message(5055, {u"Main/Detail", u"Detail"}));
    EXPECT_EQ(OnPlugInCommand(6001, nullptr, detail, nullptr), 0);
    EXPECT_EQ(ErrorText(), Message(5055, {u"Detail", u"Detail"}));

    // An item is no node: nothing is walked and nothing found.
    EXPECT_EQ(OnPlugInCommand(6001, nullptr, Object("nodeItem"), nullptr), 0);
    EXPECT_EQ(ErrorText(), Message(5060, {u"Title"}));
}

// Two documents in two folders, each with a relative screen that only its own folder holds.
TEST_F(CommandsTest, ValidateTestsScreensInTheFolderOfItsOwnDocument) {
    std::filesystem::create_directories(folder / "first" / "Screens");
    std::filesystem::create_directories(folder / "second" / "Screens");
    std::ofstream(folder / "first" / "Screens" / "first.scr") << "1";
    std::ofstream(folder / "second" / "Screens" / "second.scr") << "2";
    auto first = NewDocument();
    // The two screens use different separators, so the existence check has to accept
    // "./Screens/first.scr" and ".\\Screens\\second.scr" alike.
    AddNode(first.get(), u"Main", u"./Screens/first.scr");
    auto second = NewDocument();
    AddNode(second.get(), u"Main", u".\\Screens\\second.scr");
    auto unsaved = NewDocument();
    AddNode(unsaved.get(), u"Main", u"./Screens/first.scr");
    EXPECT_EQ(Wide(OnOpen(first.get(), InProject("first/nav.xml").c_str())), u"");
    EXPECT_EQ(Wide(OnOpen(second.get(), InProject("second/nav.xml").c_str())), u"");

    const std::u16string nothingFound = Message(5060, {kRootName});
    // From the root directory neither relative screen can be found through the current directory.
    // A clean result therefore proves that each document's own folder was used.
    ASSERT_TRUE(platform::SetCurrentDirectoryW(u"/"));
    EXPECT_EQ(OnPlugInCommand(6001, first.get(), first.get(), nullptr), 0);
    EXPECT_EQ(ErrorText(), nothingFound);
    EXPECT_EQ(OnPlugInCommand(6001, second.get(), second.get(), nullptr), 0);
    EXPECT_EQ(ErrorText(), nothingFound);
    // The check leaves the current directory as it was.
    EXPECT_EQ(CurrentDirectory(), "/");

    // Saved to the other folder, the first document's screen is missing there.
    EXPECT_EQ(Wide(OnSaveComplete(first.get(), InProject("second/nav.xml").c_str())), u"");
    EXPECT_EQ(OnPlugInCommand(6001, first.get(), first.get(), nullptr), 0);
    EXPECT_EQ(ErrorText(), Message(5058, {u"Main", u"./Screens/first.scr", u"Main"}));

    // A document never saved has no folder of its own: the current directory decides.
    ASSERT_TRUE(platform::SetCurrentDirectoryW(InProject("first")));
    EXPECT_EQ(OnPlugInCommand(6001, unsaved.get(), unsaved.get(), nullptr), 0);
    EXPECT_EQ(ErrorText(), nothingFound);
    // A root that was opened and then made a new document has forgotten its file.
    CDovXMLConfig reused;
    // Had the root kept its association with the second folder, second.scr would be found there.
    // The message about a missing screen shows that OnNew dropped it.
    OnOpen(&reused, InProject("second/nav.xml").c_str());
    OnNew(&reused);
    AddNode(&reused, u"Main", u"./Screens/second.scr");
    ASSERT_TRUE(platform::SetCurrentDirectoryW(u"/"));
    EXPECT_EQ(OnPlugInCommand(6001, &reused, &reused, nullptr), 0);
    EXPECT_EQ(ErrorText(), Message(5058, {u"Main", u"./Screens/second.scr", u"Main"}));
}

TEST_F(CommandsTest, ValidateThatAnErrorEndedSaysTheCheckStopped) {
    BreakChildren(node);
    // A walk over the whole document catches the exception, answers 0 and leaves message 5054.
    // With no document given, the same failure makes the command return -1.
    EXPECT_EQ(OnPlugInCommand(6001, root.get(), root.get(), nullptr), 0);
    EXPECT_EQ(ErrorText(), Message(5054, {})) << "never the verdict that nothing was found";
    // A node-level walk lets the error through to the command.
    EXPECT_EQ(OnPlugInCommand(6001, nullptr, node, nullptr), -1);
}

TEST_F(CommandsTest, PathCommandsRewriteAgainstTheConfigurationFile) {
    OnSaveComplete(root.get(), DocumentPath().c_str());
    // Command 6002 turns the absolute path into one relative to the folder of nav.xml, giving
    // "./Screens/a.scr". Command 6003 turns it back, here with no document given and just the node
    // selected.
    EXPECT_EQ(OnPlugInCommand(6002, root.get(), root.get(), nullptr), 1);
    EXPECT_EQ(ValueOf(node, u"ScreenName"), u"./Screens/a.scr");
    EXPECT_EQ(ErrorText(), u"");
    EXPECT_EQ(OnPlugInCommand(6003, nullptr, node, nullptr), 1);
    EXPECT_EQ(ValueOf(node, u"ScreenName"), InProject("Screens/a.scr"));
}

// Two documents in two folders: the path commands and the reactions to a change on the first
// rewrite its paths against its own file, although the second was opened last.
TEST_F(CommandsTest, PathsAreRewrittenAgainstTheirOwnDocument) {
    std::filesystem::create_directories(folder / "second");
    OnSaveComplete(root.get(), DocumentPath().c_str());
    auto second = NewDocument();
    // Opening the second document last makes its path the most recent one. Code that used the
    // latest path rather than the document's own would compute the first document's paths from the
    // wrong folder.
    EXPECT_EQ(Wide(OnOpen(second.get(), InProject("second/nav.xml").c_str())), u"");
    CDovXMLItem* file = root->FindItem(u"TranslationFile");
    // The Texts folder is never created, so the conversion has to work on the path alone, without
    // asking whether the file exists.
    file->SetValue(InProject("Texts/texts.csv").c_str());

    EXPECT_EQ(StateOf(6002, root.get(), nullptr), true);
    EXPECT_EQ(OnPlugInCommand(6002, root.get(), root.get(), nullptr), 1);
    EXPECT_EQ(ValueOf(node, u"ScreenName"), u"./Screens/a.scr");
    EXPECT_EQ(file->Value(), u"./Texts/texts.csv");
    EXPECT_EQ(ErrorText(), u"");
    EXPECT_EQ(OnPlugInCommand(6003, root.get(), root.get(), nullptr), 1);
    EXPECT_EQ(ValueOf(node, u"ScreenName"), InProject("Screens/a.scr"));
    EXPECT_EQ(file->Value(), InProject("Texts/texts.csv"));

    // Command 6003 has just made both paths absolute again, so the relative values expected below
    // can come only from the reactions to the edits.
    SetAction(node, u"Overlay");
    EXPECT_EQ(OnPlugInCommand(kValueChanged, root.get(), node, nullptr), 1);
    EXPECT_EQ(ValueOf(node, u"ScreenName"), u"./Screens/a.scr");
    EXPECT_EQ(OnPlugInCommand(kValueChanged, root.get(), root.get(), file), 1);
    EXPECT_EQ(file->Value(), u"./Texts/texts.csv");

    // A new document has no file to rewrite against, even with others open.
    auto fresh = NewDocument();
    // The second document is opened again after the fresh one was created, so a remembered path
    // exists at this moment. The fresh document must not borrow it.
    EXPECT_EQ(Wide(OnOpen(second.get(), InProject("second/nav.xml").c_str())), u"");
    EXPECT_EQ(StateOf(6002, fresh.get(), nullptr), false);
    EXPECT_EQ(StateOf(6002, second.get(), nullptr), true);
}

// A station's server path in a document on this platform: no command and no edit rewrites it.
TEST_F(CommandsTest, PathsOfAnotherRootSurviveEveryRewrite) {
    OnSaveComplete(root.get(), DocumentPath().c_str());
    // A server path shares no root with the document's folder, so there is no relative form to
    // convert it to.
    const std::u16string server = u"\\\\plantsrv\\proj\\Main.scr";
    const std::u16string texts = u"\\\\plantsrv\\proj\\texts.csv";
    node->FindItem(u"ScreenName")->SetValue(server.c_str());
    CDovXMLItem* file = root->FindItem(u"TranslationFile");
    file->SetValue(texts.c_str());

    // The command answers 1 although neither path could be converted, so 1 does not mean that
    // something changed. What went wrong is in the text: the missing-screen message 5058 comes
    // first, then 5057, which also names the configuration file.
    EXPECT_EQ(OnPlugInCommand(6002, root.get(), root.get(), nullptr), 1);
    EXPECT_EQ(ErrorText(), Message(5058, {u"Main", server, u"Main"}) +
                               Message(5057, {u"Main", DocumentPath(), server, u"Main"}));
    EXPECT_EQ(OnPlugInCommand(6003, root.get(), root.get(), nullptr), 1);
    EXPECT_EQ(OnPlugInCommand(kValueChanged, root.get(), node, node->FindItem(u"Title")), 1);
    EXPECT_EQ(OnPlugInCommand(kValueChanged, root.get(), root.get(), file), 1);
    // Checked once after both commands and both edits, so a rewrite by any of the four that was
    // not undone would show up here.
    EXPECT_EQ(ValueOf(node, u"ScreenName"), server);
    EXPECT_EQ(file->Value(), texts);
}

TEST_F(CommandsTest, HelpOpensThePlugInsHelpFile) {
    std::filesystem::create_directories(folder / "help" / "dovnav");
    std::ofstream(folder / "help" / "dovnav" / "index.html") << "<html></html>";
    CScopedEnv helpFolder("NAVDOV_HELP_DIR", (folder / "help").c_str());
    // Removing both display variables makes the run-time write the page's path to the error
    // stream, where the test can read it, instead of opening it.
    CScopedEnv noDisplay("DISPLAY", nullptr);
    CScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(OnPlugInCommand(57667, root.get(), root.get(), nullptr), 0);
    // Without a display the run-time names the page it would open.
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find((folder / "help" / "dovnav" / "index.html").string()), std::string::npos)
        << said;
}

TEST_F(CommandsTest, OtherCommandsAnswerZeroAndEmptyTheMessages) {
    CScopedEnv noDisplay("DISPLAY", nullptr);
    CScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
    for (int command : {57667, 57600, 32772, 6004, 6005, 0, -1}) {
        // The text is made stale again for each command, so one that left it alone could not
        // profit from the clearing done by the one before.
        State().lastErrorText = u"old";
        EXPECT_EQ(OnPlugInCommand(command, nullptr, node, nullptr), 0) << command;
        EXPECT_EQ(ErrorText(), u"") << command;
    }
}

// Which of a node's action-dependent attributes are visible, as a word per attribute.
std::string Visibility(const CDovXMLContainer* node) {
    // A hidden attribute contributes "-" in place of its word, so position matters: "-entry
    // arguments children" means the screen is hidden and the other three are visible.
    std::string seen;
    seen += node->FindItem(u"ScreenName")->hidden ? "-" : "screen ";
    seen += node->FindItem(u"EntryPointName")->hidden ? "-" : "entry ";
    seen += node->FindAggregate(u"ScriptArguments")->hidden ? "-" : "arguments ";
    seen += node->FindAggregate(u"Children")->hidden ? "-" : "children";
    return seen;
}

TEST_F(CommandsTest, AChangedActionShowsExactlyItsAttributes) {
    const struct {
        const char16_t* action;
        const char* visible;
        std::int32_t icon;
    } cases[] = {
        {u"Overlay", "screen --children", 8},
        {u"script", "-entry arguments children", 9},
        {u"NoAction", "---children", 3},
        {u"Unknown", "---children", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToNarrow(c.action));
        // The Overlay row starts with all four attributes visible, so two of them have to be
        // hidden. The other rows start with all four hidden, so the expected ones have to be
        // shown. A reaction that changed nothing would fail in each row.
        for (CDovXMLObj* attribute : std::initializer_list<CDovXMLObj*>{
                 node->FindItem(u"ScreenName"), node->FindItem(u"EntryPointName"),
                 node->FindAggregate(u"ScriptArguments"), node->FindAggregate(u"Children")}) {
            attribute->hidden = c.icon != 8; // the opposite of what Overlay shows
        }
        // The action is matched ignoring case, as "script" shows, and an unknown action is treated
        // like NoAction, including its icon 3.
        SetAction(node, c.action);
        EXPECT_EQ(OnPlugInCommand(kValueChanged, root.get(), node, node->FindItem(u"ActionType")),
                  1);
        EXPECT_EQ(Visibility(node), c.visible);
        EXPECT_EQ(node->GetIcon(), c.icon);
    }
}

TEST_F(CommandsTest, AnOverlayActionMakesTheScreensBelowRelative) {
    OnSaveComplete(root.get(), DocumentPath().c_str());
    // The child has an absolute path of its own and is not itself edited. It becomes relative
    // because the reaction also covers the nodes below the changed one.
    CDovXMLContainer* detail = AddChildNode(node, u"Detail", InProject("Screens/b.scr").c_str());
    SetAction(node, u"Overlay");
    EXPECT_EQ(OnPlugInCommand(kValueChanged, root.get(), node, nullptr), 1);
    EXPECT_EQ(ValueOf(node, u"ScreenName"), u"./Screens/a.scr");
    EXPECT_EQ(ValueOf(detail, u"ScreenName"), u"./Screens/b.scr");
    EXPECT_EQ(ErrorText(), u"");
}

TEST_F(CommandsTest, AScriptActionOnANodeWithChildrenIsRefused) {
    AddChildNode(node, u"Detail");
    // Script would show the entry point, so hiding it first makes a change applied before the
    // refusal visible in the comparison.
    node->FindItem(u"EntryPointName")->hidden = true;
    const std::string before = Visibility(node);
    SetAction(node, u"Script");
    // The answer -1 refuses the edit. The check for children has to come before the attributes and
    // the icon are touched, because both must be as they were.
    EXPECT_EQ(OnPlugInCommand(kValueChanged, root.get(), node, nullptr), -1);
    EXPECT_EQ(Visibility(node), before);
    EXPECT_EQ(node->GetIcon(), 8);
    // Exactly one box is expected, and the assertion guards the element access that follows.
    ASSERT_EQ(app.messageBoxes.size(), 1u);
    EXPECT_EQ(app.messageBoxes[0].text, Text(5051));
    EXPECT_FALSE(app.messageBoxes[0].text.empty());
    EXPECT_EQ(app.messageBoxes[0].style, 16u);
    EXPECT_EQ(app.messageBoxes[0].helpId, 0u);
}

TEST_F(CommandsTest, AChangedTranslationFileBecomesRelative) {
    OnSaveComplete(root.get(), DocumentPath().c_str());
    CDovXMLItem* file = root->FindItem(u"TranslationFile");
    file->SetValue(InProject("Texts/texts.csv").c_str());
    EXPECT_EQ(OnPlugInCommand(kValueChanged, root.get(), root.get(), file), 1);
    EXPECT_EQ(file->Value(), u"./Texts/texts.csv");

    // A path that does not convert stays, and the change is still accepted.
    file->SetValue(u"SITE:\\texts.csv");
    // A failed conversion does not refuse the edit: the answer is still 1 and the typed value is
    // kept unchanged.
    EXPECT_EQ(OnPlugInCommand(kValueChanged, root.get(), root.get(), file), 1);
    EXPECT_EQ(file->Value(), u"SITE:\\texts.csv");

    // These edits need no reaction and answer 0: another attribute of the root, no attribute at
    // all, a computer, and no edited object.
    EXPECT_EQ(OnPlugInCommand(kValueChanged, root.get(), root.get(), root->FindItem(u"Font")), 0);
    EXPECT_EQ(OnPlugInCommand(kValueChanged, root.get(), root.get(), nullptr), 0);
    EXPECT_EQ(OnPlugInCommand(kValueChanged, root.get(), Object("computer"), nullptr), 0);
    EXPECT_EQ(OnPlugInCommand(kValueChanged, root.get(), nullptr, nullptr), 0);
    // Something typed "Node" that is no container is left alone.
    CDovXMLItem notANode(u"Main", u"Node");
    // The type name alone must not decide: treating this item as a container because it says
    // "Node" would be an invalid cast.
    EXPECT_EQ(OnPlugInCommand(kValueChanged, root.get(), &notANode, nullptr), 0);
}

} // namespace
} // namespace navdov::testing
