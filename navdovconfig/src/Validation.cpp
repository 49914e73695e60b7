#include "Validation.h"

#include "ExportGuard.h"
#include "ModuleState.h"
#include "Paths.h"
#include "navdovconfig/Ids.h"
#include "navdovconfig/NavDovConfig.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/text.h"

#include <optional>
#include <unordered_map>
#include <vector>

namespace navdov {

namespace {

constexpr char16_t kEmptyText[] = u"";

// Message ids of the walk.
constexpr unsigned kLaterTopNodeHasChildren = stringid::LaterTopNodeHasChildren;
constexpr unsigned kLaterTopNodeHasNoAction = stringid::LaterTopNodeHasNoAction;
constexpr unsigned kOverlayWithoutScreen = stringid::OverlayWithoutScreen;
constexpr unsigned kScriptWithoutEntryPoint = stringid::ScriptWithoutEntryPoint;
constexpr unsigned kScreenNotRelative = stringid::ScreenNotRelative;
constexpr unsigned kScreenMissing = stringid::ScreenMissing;
constexpr unsigned kScreenNotAbsolute = stringid::ScreenNotAbsolute;
// Not a check of its own: says that the walk ended before the end of the tree, so that a host
// never takes a broken walk for a valid document.
constexpr unsigned kWalkStopped = stringid::WalkStopped;

void Raise(unsigned id, std::initializer_list<std::u16string_view> values) {
    State().lastErrorText += FormatPluginMessage(id, values);
}

bool HasAction(const CDovXMLContainer* node, std::u16string_view action) {
    const CDovXMLItem* item = node->FindItem(u"ActionType");
    return item != nullptr && platform::EqualsNoCase(item->Value(), action);
}

// What one walk shares from node to node.
struct WalkContext {
    std::u16string documentPath;
    ValidationMode mode = CheckOnly;
    // The folder relative screens are tested against without entering it; empty where the walk
    // enters the document's folder, or tests against the current directory as it stands.
    std::u16string screenFolder;
    // Whether the walk has made the document's folder the current directory: it stays there
    // for the rest of the walk, so once is enough.
    bool folderEntered = false;
    // Existence by screen path exactly as written, so that one file shared by many nodes is
    // tested once; the folder the tests are made against stays the same for the whole walk.
    std::unordered_map<std::u16string, bool> screenExists;
    // A walk that only checks changes no value, so each text of the tree stays where it is: the
    // screen of the node before, which the next nodes mostly share (one shared text), is known
    // by its address.
    const std::u16string* lastScreen = nullptr;
    bool lastScreenExists = false;
};

bool TestScreen(const std::u16string& screenPath, const WalkContext& walk) {
    if (walk.screenFolder.empty()) {
        return platform::PathFileExistsW(screenPath);
    }
    // A path that names a file here by itself (from the root) needs no folder; a drive or UNC
    // path names none at all.
    const std::optional<std::string> name = platform::ToFileSystemPath(screenPath);
    if (!name || name->front() == '/') {
        return name.has_value() && platform::PathFileExistsW(screenPath);
    }
    return platform::PathFileExistsW(walk.screenFolder + u"/" + screenPath);
}

bool ScreenExists(const std::u16string& screenPath, WalkContext& walk) {
    if (walk.screenFolder.empty() && !walk.folderEntered) {
        // Relative screens of a station's file are relative to the file's folder. An empty or
        // foreign document path names no folder here, and the current directory then stays.
        platform::SetCurrentDirectoryW(platform::PathRemoveFileSpecW(walk.documentPath));
        walk.folderEntered = true;
    }
    const bool checkOnly = walk.mode == CheckOnly;
    if (checkOnly && &screenPath == walk.lastScreen) {
        return walk.lastScreenExists;
    }
    auto known = walk.screenExists.find(screenPath);
    if (known == walk.screenExists.end()) {
        known = walk.screenExists.emplace(screenPath, TestScreen(screenPath, walk)).first;
    }
    if (checkOnly) {
        walk.lastScreen = &screenPath;
        walk.lastScreenExists = known->second;
    }
    return known->second;
}

// Tests, and in modes 1 and 2 rewrites, the screen of an Overlay node.
void CheckScreen(CDovXMLContainer* node, std::u16string_view nodePath, WalkContext& walk) {
    CDovXMLItem* screen = node->FindItem(u"ScreenName");
    if (screen == nullptr || screen->Value().empty()) {
        Raise(kOverlayWithoutScreen, {nodePath, NameOf(node)});
        return;
    }
    // The item's own text, not a copy: it is replaced below only after its last use.
    const std::u16string& screenPath = screen->Value();
    if (!ScreenExists(screenPath, walk)) {
        Raise(kScreenMissing, {nodePath, screenPath, NameOf(node)});
    }
    const std::u16string& documentPath = walk.documentPath;
    std::u16string rewritten;
    switch (walk.mode) {
    case CheckOnly:
        break;
    case MakeRelative:
        if (!MakeRelativePath(screenPath.c_str(), documentPath.c_str(), rewritten)) {
            Raise(kScreenNotRelative, {nodePath, documentPath, screenPath, NameOf(node)});
        }
        screen->SetValue(rewritten.c_str());
        break;
    case MakeAbsolute:
        if (!MakeAbsolutePath(screenPath.c_str(), documentPath.c_str(), rewritten)) {
            Raise(kScreenNotAbsolute, {nodePath, screenPath, documentPath, NameOf(node)});
        }
        screen->SetValue(rewritten.c_str());
        break;
    }
}

// The checks of one node without its descendants: its messages and the hidden flags of the
// attributes its action does not use.
void CheckNode(CDovXMLContainer* node, std::u16string_view nodePath, WalkContext& walk) {
    // The action is looked up once for both tests.
    const CDovXMLItem* action = node->FindItem(u"ActionType");
    const std::u16string_view actionType =
        action != nullptr ? std::u16string_view(action->Value()) : std::u16string_view();
    if (platform::EqualsNoCase(actionType, u"Overlay")) {
        CheckScreen(node, nodePath, walk);
        SetHidden(node->FindAggregate(u"ScriptArguments"), true);
        SetHidden(node->FindItem(u"EntryPointName"), true);
    } else if (platform::EqualsNoCase(actionType, u"Script")) {
        const CDovXMLItem* entryPoint = node->FindItem(u"EntryPointName");
        if (entryPoint == nullptr || entryPoint->Value().empty()) {
            Raise(kScriptWithoutEntryPoint, {nodePath, NameOf(node)});
        }
        SetHidden(node->FindItem(u"ScreenName"), true);
    } else {
        // "NoAction", any other value, and a node without an action at all.
        SetHidden(node->FindItem(u"ScreenName"), true);
        SetHidden(node->FindAggregate(u"ScriptArguments"), true);
        SetHidden(node->FindItem(u"EntryPointName"), true);
    }
}

// Checks the node and then its descendants depth first, each list in order with its count read
// afresh before each step. The walk keeps its own stack, so no depth of a tree can exhaust the
// thread's, and one path of names that grows and shrinks with it: a level holds only where its
// node's path ends, so the walk's memory follows the depth, not the depth squared.
void WalkNode(CDovXMLContainer* node, std::u16string_view nodeName, WalkContext& walk) {
    struct Level {
        CDovXMLAggregate* children;
        std::int32_t next;
        std::size_t pathLength;
    };
    std::u16string path(nodeName);
    std::vector<Level> levels;
    CheckNode(node, path, walk);
    levels.push_back({node->FindAggregate(u"Children"), 0, path.size()});
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.children == nullptr || level.next >= level.children->GetCount()) {
            levels.pop_back();
            continue;
        }
        auto* child = dynamic_cast<CDovXMLContainer*>(level.children->GetAt(level.next++));
        if (child == nullptr) {
            continue; // a member that is no node has nothing to check
        }
        path.resize(level.pathLength);
        path += u'/';
        path += NameOf(child);
        CheckNode(child, path, walk);
        levels.push_back({child->FindAggregate(u"Children"), 0, path.size()});
    }
}

void ConvertTranslationFile(CDovXMLConfig* root, const WalkContext& walk) {
    const ValidationMode mode = walk.mode;
    CDovXMLItem* file = root->FindItem(u"TranslationFile");
    if (file == nullptr || mode == CheckOnly) {
        return;
    }
    // The base is the document's file, as for its screens; a path that does not convert stays
    // silently.
    const std::u16string& base = walk.documentPath;
    std::u16string converted;
    if (mode == MakeRelative) {
        MakeRelativePath(file->Value().c_str(), base.c_str(), converted);
    } else {
        MakeAbsolutePath(file->Value().c_str(), base.c_str(), converted);
    }
    file->SetValue(converted.c_str());
}

// Records the file a document was opened from or saved to, so that its checks find its screens
// whichever document was opened last.
void RememberDocumentPath(const CDovXMLConfig* root, const std::u16string& path) {
    if (root != nullptr) {
        State().documentPaths[root] = path;
    }
}

const char16_t* ValidateForHost(CDovXMLConfig* root, const std::u16string& path) {
    if (ValidateTree(root, path.c_str(), CheckOnly)) {
        return kEmptyText;
    }
    const std::u16string& messages = State().lastErrorText;
    return messages.empty() ? CheckStoppedText() : messages.c_str();
}

} // namespace

const char16_t* CheckStoppedText() noexcept {
    ModuleState& state = State();
    if (state.checkStoppedText.empty()) {
        try {
            LoadPluginString(state.checkStoppedText, kWalkStopped);
        } catch (...) {
            state.checkStoppedText.clear();
        }
    }
    // Without memory even for the text, a fixed one still tells the host that the check failed:
    // the empty text would say the document is valid.
    return state.checkStoppedText.empty() ? u"The check stopped before the end of the navigation.\n"
                                          : state.checkStoppedText.c_str();
}

std::u16string FormatPluginMessage(unsigned id, std::initializer_list<std::u16string_view> values) {
    std::u16string format;
    LoadPluginString(format, id);
    return FillFormat(format, values);
}

std::u16string FillFormat(std::u16string_view format,
                          std::initializer_list<std::u16string_view> values) {
    std::u16string text;
    text.reserve(format.size());
    // The text between the markers goes over a run at a time.
    std::size_t run = 0;
    for (std::size_t i = format.find(u'%'); i != std::u16string_view::npos && i + 1 < format.size();
         i = format.find(u'%', i + 1)) {
        if (format[i + 1] < u'1' || format[i + 1] > u'9') {
            continue;
        }
        text.append(format.substr(run, i - run));
        const auto index = static_cast<std::size_t>(format[i + 1] - u'1');
        if (index < values.size()) {
            text.append(values.begin()[index]);
        }
        ++i;
        run = i + 1;
    }
    text.append(format.substr(run));
    return text;
}

namespace {

bool WalkTree(CDovXMLConfig* root, WalkContext& walk) {
    ModuleState& state = State();
    state.lastErrorText.clear();
    if (root == nullptr) {
        return true;
    }
    try {
        ConvertTranslationFile(root, walk);
        for (std::int32_t index = 0; index < root->GetContainerCount(); ++index) {
            CDovXMLContainer* node = root->GetContainerAt(index);
            // The first top-level node is exempt from both checks.
            if (index > 0) {
                const CDovXMLAggregate* children = node->FindAggregate(u"Children");
                if (children != nullptr && children->GetCount() > 0) {
                    Raise(kLaterTopNodeHasChildren, {NameOf(node), NameOf(node)});
                }
                if (HasAction(node, u"NoAction")) {
                    Raise(kLaterTopNodeHasNoAction, {NameOf(node), NameOf(node)});
                }
            }
            WalkNode(node, NameOf(node), walk);
        }
    } catch (...) {
        // The walk ends here; what it collected so far stays for the host, followed by the
        // notice that the rest of the tree was not checked.
        try {
            Raise(kWalkStopped, {});
        } catch (...) {
            // Out of memory while formatting: the host still gets what was collected.
        }
        return false;
    }
    return state.lastErrorText.empty();
}

} // namespace

bool ValidateTree(CDovXMLConfig* root, const char16_t* documentPath, ValidationMode mode) {
    WalkContext walk;
    walk.documentPath = documentPath != nullptr ? documentPath : u"";
    walk.mode = mode;
    return WalkTree(root, walk);
}

bool CheckDocument(CDovXMLConfig* root) {
    WalkContext walk;
    if (root != nullptr) {
        // Only a folder this platform can name is a base; the others leave the tests to the
        // current directory, as entering them would.
        const std::u16string folder = platform::PathRemoveFileSpecW(DocumentPathOf(root));
        if (platform::ToFileSystemPath(folder)) {
            walk.screenFolder = folder;
        }
    }
    return WalkTree(root, walk);
}

void ValidateNode(CDovXMLContainer* node, const char16_t* documentPath, ValidationMode mode) {
    if (node == nullptr) {
        return;
    }
    WalkContext walk;
    walk.documentPath = documentPath != nullptr ? documentPath : u"";
    walk.mode = mode;
    WalkNode(node, NameOf(node), walk);
}

} // namespace navdov

// A check that fails before its walk can say so (out of memory) answers as a stopped walk does,
// never with the empty text of a valid document.
NAVDOV_API const char16_t* OnOpen(CDovXMLConfig* root, const char16_t* path) {
    const char16_t* result = navdov::Guarded<const char16_t*>(nullptr, [&] {
        navdov::ModuleState& state = navdov::State();
        const std::u16string document = path != nullptr ? path : u"";
        // Kept whole: a longer path is still the document's path (the converters refuse their
        // over-long results on their own).
        state.configFilePath = document;
        navdov::RememberDocumentPath(root, document);
        // Without a site, the screens lie beside the document.
        state.screensFolder =
            navdov::SiteScreensFolder().value_or(platform::PathRemoveFileSpecW(document));
        return navdov::ValidateForHost(root, document);
    });
    return result != nullptr ? result : navdov::CheckStoppedText();
}

NAVDOV_API const char16_t* OnSave(CDovXMLConfig* root, const char16_t* path) {
    const char16_t* result = navdov::Guarded<const char16_t*>(
        nullptr, [&] { return navdov::ValidateForHost(root, path != nullptr ? path : u""); });
    return result != nullptr ? result : navdov::CheckStoppedText();
}

NAVDOV_API const char16_t* OnSaveComplete(CDovXMLConfig* root, const char16_t* path) {
    return navdov::Guarded(navdov::kEmptyText, [&] {
        navdov::ModuleState& state = navdov::State();
        state.configFilePath = path != nullptr ? path : u"";
        if (root == nullptr) {
            // A host that names no document here does not say which document has which file:
            // from now on every document has the last one, as with a single document.
            state.documentPaths.clear();
        }
        navdov::RememberDocumentPath(root, state.configFilePath);
        return navdov::kEmptyText;
    });
}
