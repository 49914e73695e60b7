// Screen files dropped onto the tree: new nodes for a menu, new screens for an Overlay node.
#include "ExportGuard.h"
#include "Factories.h"
#include "ModuleState.h"
#include "Paths.h"
#include "navdovconfig/NavDovConfig.h"
#include "platform/framework.h"
#include "platform/text.h"

#include <memory>
#include <string>
#include <vector>

namespace navdov {

namespace {

constexpr int kDropNone = 0;
constexpr int kDropLink = 4; // the dropped file is referred to, never copied or moved

constexpr std::uint32_t kBeepExclamation = 48;

bool OffersFileList(const IDragData* data) {
    return data != nullptr && data->IsDataAvailable(CF_HDROP);
}

void WarningBeep() {
    if (platform::IHostApplication* app = platform::AfxGetApp()) {
        app->MessageBeep(kBeepExclamation);
    }
}

// A new Overlay node for the screen, named after the file as it was dropped, attached to the
// list. The list owns it once attached; until then a failure frees it here.
int AppendNode(CDovXMLObj* list, const std::u16string& name, const std::u16string& screen) {
    auto node = std::make_unique<CDovXMLContainer>(name.c_str(), u"Node", kIconOverlayNode);
    CreateNode(node.get(), screen.c_str());
    list->AddContainer(node.get());
    static_cast<void>(node.release()); // the list owns it now
    return kDropLink;
}

int Drop(const IDragData* data, CDovXMLObj* target) {
    if (target == nullptr || !OffersFileList(data)) {
        return kDropNone;
    }
    std::vector<std::u16string> files;
    if (!data->GetDroppedFiles(files) || files.empty()) {
        return kDropNone;
    }
    // The whole first path: a path longer than the design's 260-character buffer is still that
    // file, and a cut one would name another. Only the first file of a list counts.
    const std::u16string dropped = std::move(files.front());
    const std::u16string name = NodeNameFromPath(dropped);
    // Related to the configuration file where it can be; otherwise kept as it was dropped. A
    // drop on a root is related to that document's own file; any other target does not say
    // which document holds it, so the last document's file stands for it.
    const auto* document = dynamic_cast<const CDovXMLConfig*>(target);
    const std::u16string base =
        document != nullptr ? DocumentPathOf(document) : State().configFilePath;
    std::u16string path;
    MakeRelativePath(dropped.c_str(), base.c_str(), path);

    if (NameIs(target, kRootName)) {
        auto* root = dynamic_cast<CDovXMLConfig*>(target);
        return root != nullptr ? AppendNode(root, name, path) : kDropNone;
    }
    // Only a list of child nodes takes a new node: an item named "Children" (a variable) would
    // silently drop it, and a Node named "Children" would get a stray child beside its list.
    if (NameIs(target, u"Children") && dynamic_cast<CDovXMLAggregate*>(target) != nullptr) {
        return AppendNode(target, name, path);
    }
    if (TypeIs(target, u"Node")) {
        auto* node = dynamic_cast<CDovXMLContainer*>(target);
        if (node == nullptr) {
            return kDropNone;
        }
        const CDovXMLItem* action = node->FindItem(u"ActionType");
        if (action == nullptr || !platform::EqualsNoCase(action->Value(), u"Overlay")) {
            WarningBeep();
            return kDropNone;
        }
        CDovXMLItem* screen = node->FindItem(u"ScreenName");
        if (screen == nullptr) {
            return kDropNone;
        }
        screen->SetValue(path.c_str());
        return kDropLink;
    }
    if (NameIs(target, u"ScreenName")) {
        auto* screen = dynamic_cast<CDovXMLItem*>(target);
        if (screen == nullptr) {
            return kDropNone;
        }
        screen->SetValue(path.c_str());
        return kDropLink;
    }
    return kDropNone;
}

} // namespace

} // namespace navdov

NAVDOV_API int OnDrag(IDragData* data, std::uint32_t /*keyState*/, CDovXMLObj* target) {
    return navdov::Guarded(navdov::kDropNone, [&] {
        if (target == nullptr || !navdov::OffersFileList(data)) {
            return navdov::kDropNone;
        }
        // The action of a node is looked at only when the file is dropped.
        const bool accepts =
            navdov::NameIs(target, navdov::kRootName) || navdov::TypeIs(target, u"Node") ||
            navdov::NameIs(target, u"Children") || navdov::NameIs(target, u"ScreenName");
        return accepts ? navdov::kDropLink : navdov::kDropNone;
    });
}

NAVDOV_API int OnDrop(IDragData* data, std::uint32_t /*keyState*/, CDovXMLObj* target) {
    return navdov::Guarded(navdov::kDropNone, [&] { return navdov::Drop(data, target); });
}
