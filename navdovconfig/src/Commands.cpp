// The plug-in's commands, the enabled state of the host's edit commands, and the reaction to a
// changed value.
#include "ExportGuard.h"
#include "ModuleState.h"
#include "Paths.h"
#include "Translation.h"
#include "Validation.h"
#include "mavrtl/mavrtl.h"
#include "navdovconfig/Ids.h"
#include "navdovconfig/NavDovConfig.h"
#include "platform/text.h"

#include <optional>

namespace navdov {

namespace {

// The plug-in's own commands.
constexpr int kCommandValidate = static_cast<int>(command::Validate);
// The numbers are int because OnPlugInCommand receives an int. They also serve as case labels in
// switches over std::uint32_t, which compiles only while their values are not negative.
constexpr int kCommandMakeRelative = static_cast<int>(command::MakeRelative);
constexpr int kCommandMakeAbsolute = static_cast<int>(command::MakeAbsolute);
constexpr int kCommandUpdateTranslation = static_cast<int>(command::UpdateTranslation);
constexpr int kCommandEditTranslation = static_cast<int>(command::EditTranslation);
// The host's commands the plug-in knows by number.
constexpr int kHostCommand32772 = static_cast<int>(command::Delete);
constexpr int kHostCommand32773 = static_cast<int>(command::Rename);
constexpr int kHostCommand32777 = static_cast<int>(command::NewObject);
constexpr int kHostCommand32779 = static_cast<int>(command::NewAttribute);
constexpr int kHostCopy = static_cast<int>(command::Copy);
constexpr int kHostCut = static_cast<int>(command::Cut);
constexpr int kHostPaste = static_cast<int>(command::Paste);
constexpr int kHostPasteSpecial = static_cast<int>(command::PasteSpecial);
constexpr int kHostHelp = static_cast<int>(command::Help);
// The host's notification that the user changed a value.
constexpr int kNotifyValueChanged = static_cast<int>(command::ValueChanged);

constexpr unsigned kWalkFoundNothing = stringid::WalkFoundNothing;
constexpr unsigned kScriptNodeHasChildren = stringid::ScriptNodeHasChildren;
constexpr std::uint32_t kErrorIconOkButton = 16;

constexpr std::int32_t kIconScriptNode = 9;
constexpr std::int32_t kIconNodeWithoutAction = 3;

// The fixed attributes whose deletion command 32773 vetoes.
constexpr const char16_t* kFixedAttributes[] = {
    u"ProjectName",         u"Description",
    u"Confirmed",           u"ActionType",
    u"ConfirmationMessage", u"Title",
    u"ExecutionCondition",  u"ExecutionConditionMessage",
    u"InheritVariables",    u"InheritPermissions",
    u"FilterValue",         u"FilterType",
    u"EntryPointName",      u"ScreenName",
    u"BackgroundColor",     u"ForegroundColor",
};

// What the state rules know of the two selected objects.
struct Selection {
    // These flags are not exclusive: the root is recognised by its name and the other containers
    // by their type, so rules that must leave out the root test rootContext explicitly.
    bool rootContext = false;
    bool nodeContext = false;
    bool computerContext = false;
    bool variablesContext = false;
    bool argumentsContext = false;
    bool nodeList = false;
    bool computerList = false;
    bool subjectNode = false;
    bool subjectComputer = false;
    bool subjectItem = false;
    bool anySubject = false;
    std::int32_t rootChildCount = 0; // the context's child containers, read for the root

    // The last container under the root cannot be removed when it is a node: with rootChildCount 1
    // the first condition fails, with 2 it holds. Nodes in any other context have no such limit.
    bool Removable() const {
        return (subjectNode && (!rootContext || rootChildCount > 1)) || subjectComputer ||
               (variablesContext && anySubject) || (argumentsContext && anySubject) ||
               (rootContext && subjectItem);
    }
    // The subject has to be of the kind its context holds: nodes in node lists, computers in
    // computer lists, items under variables, script arguments or the root.
    bool Pasteable() const {
        return (nodeList && subjectNode) || (computerList && subjectComputer) ||
               (variablesContext && subjectItem) || (argumentsContext && subjectItem) ||
               (rootContext && subjectItem);
    }
};

// Either object may be null: dynamic_cast then yields null and the flags that depend on it stay
// false. A context sets its flags as a container or as an aggregate, depending on which cast
// succeeds.
Selection SelectionOf(CDovXMLObj* context, CDovXMLObj* subject) {
    Selection s;
    const auto* contextContainer = dynamic_cast<const CDovXMLContainer*>(context);
    const auto* contextAggregate = dynamic_cast<const CDovXMLAggregate*>(context);
    const auto* subjectContainer = dynamic_cast<const CDovXMLContainer*>(subject);
    if (contextContainer != nullptr) {
        s.rootContext = NameIs(contextContainer, kRootName);
        s.nodeContext = TypeIs(contextContainer, u"Node");
        s.computerContext = TypeIs(contextContainer, u"Computer");
        s.variablesContext = TypeIs(contextContainer, u"Variables");
        s.rootChildCount = contextContainer->GetContainerCount();
    }
    if (contextAggregate != nullptr) {
        s.argumentsContext = NameIs(contextAggregate, u"ScriptArguments");
        s.computerList = NameIs(contextAggregate, u"ComputerIncludeList") ||
                         NameIs(contextAggregate, u"ComputerExcludeList");
    }
    // The root holds nodes directly, any other parent through its "Children" aggregate; both count
    // as node lists.
    s.nodeList =
        s.rootContext || (contextAggregate != nullptr && NameIs(contextAggregate, u"Children"));
    s.subjectNode = subjectContainer != nullptr && TypeIs(subjectContainer, u"Node");
    s.subjectComputer = subjectContainer != nullptr && TypeIs(subjectContainer, u"Computer");
    s.subjectItem = dynamic_cast<const CDovXMLItem*>(subject) != nullptr;
    s.anySubject = subject != nullptr;
    return s;
}

// The enabled state of a command the plug-in decides; none for every other command.
std::optional<bool> EnabledState(std::uint32_t command, CDovXMLObj* context, CDovXMLObj* subject) {
    const Selection s = SelectionOf(context, subject);
    switch (command) {
    case kCommandValidate:
        return s.rootContext || s.nodeContext;
    case kCommandMakeRelative:
    case kCommandMakeAbsolute:
        // The conversion needs the document's path as its base, so both commands stay disabled
        // while no path is recorded.
        return (s.rootContext || s.nodeContext) && !State().configFilePath.empty();
    case kHostCommand32772:
        return s.Removable();
    // A missing subject counts as "not an item", so a node or computer context enables the command
    // even with a null subject, while the root, variables and argument contexts need an item.
    case kHostCommand32773:
        return (s.rootContext && s.subjectItem) || (s.nodeContext && !s.subjectItem) ||
               (s.computerContext && !s.subjectItem) || (s.variablesContext && s.subjectItem) ||
               (s.argumentsContext && s.subjectItem);
    case kHostCommand32777:
        return s.nodeList || s.computerList;
    case kHostCommand32779:
        return s.rootContext || s.variablesContext || s.argumentsContext;
    case kHostCopy:
        // Wider than cut: the only node under the root is not removable, yet it can still be
        // copied.
        return s.Removable() || s.subjectNode;
    case kHostCut:
        return s.Removable();
    case kHostPaste:
        return s.Pasteable();
    case kHostPasteSpecial:
        // Applies only to a node inside a node; the root is excluded even if its own type is
        // "Node".
        return (s.nodeContext && !s.rootContext && s.subjectNode) ||
               (s.argumentsContext && s.subjectItem);
    default:
        return std::nullopt;
    }
}

// Must list the same commands as EnabledState. One missing here never reaches its rule there; one
// listed only here gets no value from EnabledState and ends up disabled.
bool IsStateCommand(std::uint32_t command) {
    switch (command) {
    case kCommandValidate:
    case kCommandMakeRelative:
    case kCommandMakeAbsolute:
    case kHostCommand32772:
    case kHostCommand32773:
    case kHostCommand32777:
    case kHostCommand32779:
    case kHostCopy:
    case kHostCut:
    case kHostPaste:
    case kHostPasteSpecial:
        return true;
    default:
        return false;
    }
}

// The node ends with exactly the attributes of its new action visible.
int NodeActionChanged(CDovXMLContainer* node) {
    // A node without an "ActionType" item is treated like one with an empty action and falls
    // through to the last branch.
    const CDovXMLItem* action = node->FindItem(u"ActionType");
    const std::u16string value = action != nullptr ? action->Value() : u"";
    CDovXMLItem* screen = node->FindItem(u"ScreenName");
    CDovXMLItem* entryPoint = node->FindItem(u"EntryPointName");
    CDovXMLAggregate* arguments = node->FindAggregate(u"ScriptArguments");
    CDovXMLAggregate* children = node->FindAggregate(u"Children");
    if (platform::EqualsNoCase(value, u"Overlay")) {
        SetHidden(screen, false);
        SetHidden(entryPoint, true);
        SetHidden(arguments, true);
        SetHidden(children, false);
        // A local copy, so that the pointer handed to the walk stays valid even if the recorded
        // path changes meanwhile.
        const std::u16string base = State().configFilePath;
        ValidateNode(node, base.c_str(), MakeRelative);
        // Set after the walk, so this icon stands whatever the walk did to the node's icon.
        node->SetIcon(kIconOverlayNode);
        return 1;
    }
    if (platform::EqualsNoCase(value, u"Script")) {
        // A script runs instead of opening a menu, so a node with child nodes cannot become one.
        if (children != nullptr && children->GetCount() > 0) {
            ShowPluginMessage(kScriptNodeHasChildren, kErrorIconOkButton, 0);
            // Returned before any SetHidden or SetIcon call, so a refusal leaves the visibility
            // and the icon as they were.
            return -1;
        }
        SetHidden(entryPoint, false);
        SetHidden(arguments, false);
        SetHidden(screen, true);
        SetHidden(children, false);
        node->SetIcon(kIconScriptNode);
        return 1;
    }
    // Every other action value, including an empty one, lands here: only the child list stays
    // visible.
    SetHidden(entryPoint, true);
    SetHidden(arguments, true);
    SetHidden(screen, true);
    SetHidden(children, false);
    node->SetIcon(kIconNodeWithoutAction);
    return 1;
}

// For a node the changed item is not looked at: a change to any of its values applies the rules of
// its current action again. Otherwise only the root's "TranslationFile" is handled, whose path is
// rewritten relative to the document; all else returns 0.
int NotifyValueChanged(CDovXMLObj* selected, CDovXMLObj* item) {
    if (TypeIs(selected, u"Node")) {
        auto* node = dynamic_cast<CDovXMLContainer*>(selected);
        return node != nullptr ? NodeActionChanged(node) : 0;
    }
    auto* file = dynamic_cast<CDovXMLItem*>(item);
    if (NameIs(selected, kRootName) && NameIs(file, u"TranslationFile")) {
        std::u16string converted;
        MakeRelativePath(file->Value().c_str(), State().configFilePath.c_str(), converted);
        file->SetValue(converted.c_str());
        return 1;
    }
    return 0;
}

// Runs the walk over the document, or over the selected node when no document is given. False
// when an error ended the walk and left no text at all (not even the notice that it stopped), so
// that it has no verdict.
bool Walk(CDovXMLObj* root, CDovXMLObj* selected, const std::u16string& documentPath,
          ValidationMode mode) {
    // A document takes precedence over the selection. A walk that failed but left messages still
    // counts as a verdict, which works only because RunCommand empties lastErrorText beforehand.
    if (auto* document = dynamic_cast<CDovXMLConfig*>(root)) {
        return ValidateTree(document, documentPath.c_str(), mode) || !State().lastErrorText.empty();
    }
    if (auto* node = dynamic_cast<CDovXMLContainer*>(selected)) {
        ValidateNode(node, documentPath.c_str(), mode);
    }
    return true;
}

int RunCommand(int command, CDovXMLObj* root, CDovXMLObj* selected, CDovXMLObj* item) {
    ModuleState& state = State();
    // Cleared for every command, even those that write no text, so messages of an earlier command
    // never mix with the new ones and Walk can take an empty text as "nothing was reported".
    state.lastErrorText.clear();
    switch (command) {
    case kCommandValidate:
        // "Nothing found" only after a walk that went through the whole tree.
        if (!Walk(root, selected, u"", CheckOnly)) {
            return -1;
        }
        if (state.lastErrorText.empty()) {
            state.lastErrorText = FormatPluginMessage(kWalkFoundNothing, {NameOf(selected)});
        }
        return 0;
    case kCommandMakeRelative:
    case kCommandMakeAbsolute: {
        const std::u16string base = state.configFilePath;
        // Values may have been rewritten even by a walk that an error ended.
        Walk(root, selected, base, command == kCommandMakeRelative ? MakeRelative : MakeAbsolute);
        return 1;
    }
    case kCommandUpdateTranslation:
        // Without a document as root nothing is done, and the result is 0 either way.
        if (auto* document = dynamic_cast<CDovXMLConfig*>(root)) {
            UpdateTranslationFile(document);
        }
        return 0;
    case kCommandEditTranslation:
        if (auto* document = dynamic_cast<CDovXMLConfig*>(root)) {
            EditTranslationFile(document);
        }
        return 0;
    // The plug-in changes nothing itself: -1 refuses the command for an object named in
    // kFixedAttributes, 0 raises no objection.
    case kHostCommand32773:
        for (const char16_t* fixed : kFixedAttributes) {
            if (NameIs(selected, fixed)) {
                return -1;
            }
        }
        return 0;
    case kHostHelp:
        cor_HULHelpFile(0, "dovnav.chm", 3, 0);
        return 0;
    case kNotifyValueChanged:
        // The result is passed on unchanged: 1 after an update, -1 when a node with children was
        // set to "Script", 0 when the change needs no reaction.
        return NotifyValueChanged(selected, item);
    default:
        return 0;
    }
}

} // namespace

} // namespace navdov

NAVDOV_API void OnCommandUpdate(ICommandState* state, CDovXMLObj* context, CDovXMLObj* subject) {
    navdov::Guarded([&] {
        if (state == nullptr) {
            return;
        }
        const std::uint32_t command = state->GetId();
        // A command the plug-in does not decide keeps the host's own state: no call at all.
        if (!navdov::IsStateCommand(command)) {
            return;
        }
        bool enabled = false;
        // Caught here rather than left to Guarded, so that Enable is still called and a rule that
        // throws leaves the command disabled instead of in its previous state.
        try {
            enabled = navdov::EnabledState(command, context, subject).value_or(false);
        } catch (...) {
            enabled = false;
        }
        state->Enable(enabled);
    });
}

// An exception gives -1, the same result as a refusal, so the host cannot tell the two apart by
// the number.
NAVDOV_API int OnPlugInCommand(int command, CDovXMLObj* root, CDovXMLObj* selected,
                               CDovXMLObj* item) {
    return navdov::Guarded(-1, [&] { return navdov::RunCommand(command, root, selected, item); });
}
