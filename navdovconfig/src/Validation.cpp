#include "Validation.h"

#include "ExportGuard.h"
#include "ModuleState.h"
#include "Paths.h"
#include "navdovconfig/Ids.h"
#include "navdovconfig/NavDovConfig.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/text.h"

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

std::u16string ChildPath(const std::u16string& parentPath, const CDovXMLContainer* node) {
    std::u16string path = parentPath + u"/";
    path.append(NameOf(node));
    return path;
}

// Tests, and in modes 1 and 2 rewrites, the screen of an Overlay node.
void CheckScreen(CDovXMLContainer* node, const std::u16string& nodePath,
                 const std::u16string& documentPath, ValidationMode mode) {
    CDovXMLItem* screen = node->FindItem(u"ScreenName");
    if (screen == nullptr || screen->Value().empty()) {
        Raise(kOverlayWithoutScreen, {nodePath, NameOf(node)});
        return;
    }
    const std::u16string screenPath = screen->Value();
    // Relative screens of a station's file are relative to the file's folder. An empty or
    // foreign document path names no folder here, and the current directory then stays.
    platform::SetCurrentDirectoryW(platform::PathRemoveFileSpecW(documentPath));
    if (!platform::PathFileExistsW(screenPath)) {
        Raise(kScreenMissing, {nodePath, screenPath, NameOf(node)});
    }
    std::u16string rewritten;
    switch (mode) {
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
void CheckNode(CDovXMLContainer* node, const std::u16string& nodePath,
               const std::u16string& documentPath, ValidationMode mode) {
    if (HasAction(node, u"Overlay")) {
        CheckScreen(node, nodePath, documentPath, mode);
        SetHidden(node->FindAggregate(u"ScriptArguments"), true);
        SetHidden(node->FindItem(u"EntryPointName"), true);
    } else if (HasAction(node, u"Script")) {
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
// thread's.
void WalkNode(CDovXMLContainer* node, const std::u16string& nodePath,
              const std::u16string& documentPath, ValidationMode mode) {
    struct Level {
        CDovXMLAggregate* children;
        std::int32_t next;
        std::u16string path;
    };
    std::vector<Level> levels;
    CheckNode(node, nodePath, documentPath, mode);
    levels.push_back({node->FindAggregate(u"Children"), 0, nodePath});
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
        std::u16string childPath = ChildPath(level.path, child);
        CheckNode(child, childPath, documentPath, mode);
        levels.push_back({child->FindAggregate(u"Children"), 0, std::move(childPath)});
    }
}

void ConvertTranslationFile(CDovXMLConfig* root, ValidationMode mode) {
    CDovXMLItem* file = root->FindItem(u"TranslationFile");
    if (file == nullptr || mode == CheckOnly) {
        return;
    }
    // The base is the configuration file itself; a path that does not convert stays silently.
    const std::u16string& base = State().configFilePath;
    std::u16string converted;
    if (mode == MakeRelative) {
        MakeRelativePath(file->Value().c_str(), base.c_str(), converted);
    } else {
        MakeAbsolutePath(file->Value().c_str(), base.c_str(), converted);
    }
    file->SetValue(converted.c_str());
}

const char16_t* ValidateForHost(CDovXMLConfig* root, const std::u16string& path) {
    return ValidateTree(root, path.c_str(), CheckOnly) ? kEmptyText : State().lastErrorText.c_str();
}

} // namespace

std::u16string FormatPluginMessage(unsigned id, std::initializer_list<std::u16string_view> values) {
    std::u16string format;
    LoadPluginString(format, id);
    std::u16string text;
    text.reserve(format.size());
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        if (c == u'%' && i + 1 < format.size() && format[i + 1] >= u'1' && format[i + 1] <= u'9') {
            const auto index = static_cast<std::size_t>(format[i + 1] - u'1');
            if (index < values.size()) {
                text.append(values.begin()[index]);
            }
            ++i;
            continue;
        }
        text.push_back(c);
    }
    return text;
}

bool ValidateTree(CDovXMLConfig* root, const char16_t* documentPath, ValidationMode mode) {
    ModuleState& state = State();
    state.lastErrorText.clear();
    if (root == nullptr) {
        return true;
    }
    const std::u16string document = documentPath != nullptr ? documentPath : u"";
    try {
        ConvertTranslationFile(root, mode);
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
            WalkNode(node, std::u16string(NameOf(node)), document, mode);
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

void ValidateNode(CDovXMLContainer* node, const char16_t* documentPath, ValidationMode mode) {
    if (node == nullptr) {
        return;
    }
    WalkNode(node, std::u16string(NameOf(node)), documentPath != nullptr ? documentPath : u"",
             mode);
}

} // namespace navdov

NAVDOV_API const char16_t* OnOpen(CDovXMLConfig* root, const char16_t* path) {
    return navdov::Guarded(navdov::kEmptyText, [&] {
        navdov::ModuleState& state = navdov::State();
        const std::u16string document = path != nullptr ? path : u"";
        // Kept whole: a longer path is still the document's path (the converters refuse their
        // over-long results on their own).
        state.configFilePath = document;
        // Without a site, the screens lie beside the document.
        state.screensFolder =
            navdov::SiteScreensFolder().value_or(platform::PathRemoveFileSpecW(document));
        return navdov::ValidateForHost(root, document);
    });
}

NAVDOV_API const char16_t* OnSave(CDovXMLConfig* root, const char16_t* path) {
    return navdov::Guarded(navdov::kEmptyText, [&] {
        return navdov::ValidateForHost(root, path != nullptr ? path : u"");
    });
}

NAVDOV_API const char16_t* OnSaveComplete(CDovXMLConfig* /*ignored*/, const char16_t* path) {
    return navdov::Guarded(navdov::kEmptyText, [&] {
        navdov::State().configFilePath = path != nullptr ? path : u"";
        return navdov::kEmptyText;
    });
}
