#include "navdovhost/Views.h"

#include "Failure.h"
#include "navdovconfig/Ids.h"
#include "navdovhost/ObjectPath.h"
#include "navdovhost/ValueForms.h"
#include "platform/resource.h"
#include "platform/text.h"

#include <cstdlib>
#include <unordered_map>

namespace schema = navdov::schema;

namespace navdovhost {

std::string IconName(std::int32_t icon) {
    switch (icon) {
    case 0:
        return "none";
    case 3:
        return "plain";
    case 5:
        return "house";
    case 6:
        return "computer-off";
    case 7:
        return "computer";
    case 8:
        return "screen";
    case 9:
        return "script";
    case 10:
        return "link";
    case 11:
        return "list";
    default:
        return "icon-" + std::to_string(icon);
    }
}

namespace {

std::int32_t IconOf(const CDovXMLObj* object) {
    const auto* container = dynamic_cast<const CDovXMLContainer*>(object);
    return container != nullptr ? container->GetIcon() : 0;
}

class CTreeBuilder {
public:
    CTreeBuilder(const CPlugIn& host, bool withParts) : plugIn(host), all(withParts) {}

    // Collects the exact paths of the objects that can become entries (all but a container's
    // own items) in one walk, then builds the entries from the top.
    std::vector<TreeEntry> Build(CDovXMLConfig* root) {
        WalkWithPathsNoItems(root, [&](CDovXMLObj* object, CDovXMLObj*, const std::string& path) {
            paths.emplace(object, path);
            return true;
        });
        std::vector<TreeEntry> entries;
        for (CDovXMLContainer* node : root->Containers()) {
            entries.push_back(Entry(node));
        }
        return entries;
    }

private:
    TreeEntry Base(CDovXMLObj* object, TreeEntry::Kind kind) {
        TreeEntry entry;
        entry.kind = kind;
        entry.object = object;
        auto at = paths.find(object);
        entry.path = at != paths.end() ? at->second : std::string();
        entry.name = Narrow(object->Name());
        entry.type = Narrow(object->Type());
        entry.typeDisplay = plugIn.FriendlyName(object->Type());
        entry.icon = IconOf(object);
        return entry;
    }

    TreeEntry Entry(CDovXMLObj* node) {
        TreeEntry entry = Base(node, TreeEntry::Kind::Node);
        if (IsOfType(node, schema::Node)) {
            std::u16string action = ItemValue(node, schema::ActionType);
            entry.action = Narrow(action);
            entry.actionDisplay = plugIn.FriendlyName(action);
            entry.screen = Narrow(ItemValue(node, schema::ScreenName));
            entry.entryPoint = Narrow(ItemValue(node, schema::EntryPointName));
            entry.title = Narrow(ItemValue(node, schema::Title));
        }
        auto* container = dynamic_cast<CDovXMLContainer*>(node);
        if (container == nullptr) {
            return entry;
        }
        if (all && IsOfType(container, schema::Node)) {
            for (CDovXMLContainer* child : container->Containers()) {
                if (child->GetItemCount() == 0) {
                    continue;
                }
                TreeEntry variables = Base(child, TreeEntry::Kind::Variables);
                variables.typeDisplay = plugIn.FriendlyName(child->Name());
                variables.count = static_cast<std::size_t>(child->GetItemCount());
                entry.children.push_back(std::move(variables));
            }
            for (const char16_t* list :
                 {schema::ComputerIncludeList, schema::ComputerExcludeList}) {
                CDovXMLAggregate* aggregate = container->FindAggregate(list);
                if (aggregate == nullptr) {
                    continue;
                }
                for (CDovXMLObj* computer : aggregate->Members()) {
                    TreeEntry filter = Base(computer, TreeEntry::Kind::Computer);
                    filter.list = Narrow(list);
                    filter.listDisplay = plugIn.FriendlyName(list);
                    std::u16string type = ItemValue(computer, schema::FilterType);
                    filter.filterType = Narrow(type);
                    filter.filterTypeDisplay = plugIn.FriendlyName(type);
                    filter.filterValue = Narrow(ItemValue(computer, schema::FilterValue));
                    entry.children.push_back(std::move(filter));
                }
            }
            CDovXMLAggregate* arguments = container->FindAggregate(schema::ScriptArguments);
            if (arguments != nullptr && !arguments->hidden && arguments->GetCount() > 0) {
                TreeEntry list = Base(arguments, TreeEntry::Kind::Arguments);
                list.typeDisplay = plugIn.FriendlyName(schema::ScriptArguments);
                for (CDovXMLObj* argument : arguments->Members()) {
                    auto* item = dynamic_cast<CDovXMLItem*>(argument);
                    list.values.push_back(
                        Narrow(item != nullptr ? item->Value() : argument->Name()));
                }
                entry.children.push_back(std::move(list));
            }
        }
        if (CDovXMLAggregate* children = ChildrenOf(container)) {
            for (CDovXMLObj* child : children->Members()) {
                entry.children.push_back(Entry(child));
            }
        }
        return entry;
    }

    const CPlugIn& plugIn;
    bool all;
    std::unordered_map<const CDovXMLObj*, std::string> paths;
};

std::string DisplayValue(const CPlugIn& plugIn, const CDovXMLItem& item) {
    const std::u16string& type = item.Type();
    if (platform::EqualsNoCase(type, u"enum") || platform::EqualsNoCase(type, u"bool")) {
        return plugIn.FriendlyName(item.Value());
    }
    if (platform::EqualsNoCase(type, u"color")) {
        // A form that set takes back: #rrggbb, or system N for a system colour.
        return ColourForm(item.Value());
    }
    if (platform::EqualsNoCase(type, u"font")) {
        return Narrow(item.Value()) + ", height " + Narrow(item.FontSize()) + ", weight " +
               Narrow(item.FontWeight()) + (Narrow(item.FontItalic()) == "1" ? ", italic" : "");
    }
    return Narrow(item.Value());
}

// The items of an object in the document's order: the one item itself, a container's items,
// an aggregate's item members.
std::vector<CDovXMLItem*> ItemsOf(CDovXMLObj* object) {
    std::vector<CDovXMLItem*> items;
    if (auto* item = dynamic_cast<CDovXMLItem*>(object)) {
        items.push_back(item);
    } else if (auto* container = dynamic_cast<CDovXMLContainer*>(object)) {
        for (POSITION at = container->Items().GetStartPosition(); at != nullptr;) {
            const char16_t* key = nullptr;
            void* value = nullptr;
            container->Items().GetNextAssoc(at, key, value);
            items.push_back(static_cast<CDovXMLItem*>(value));
        }
    } else if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(object)) {
        for (CDovXMLObj* member : aggregate->Members()) {
            if (auto* memberItem = dynamic_cast<CDovXMLItem*>(member)) {
                items.push_back(memberItem);
            }
        }
    }
    return items;
}

} // namespace

TreeView BuildTree(const CDocument& document, bool all) {
    TreeView view;
    CDovXMLConfig* root = document.Root();
    view.name = Narrow(root->Name());
    // A file without a Config element is read as an unnamed, empty document.
    view.display = document.PlugIn().FriendlyName(
        root->Name().empty() ? std::u16string(schema::RootName) : root->Name());
    view.entries = CTreeBuilder(document.PlugIn(), all).Build(root);
    return view;
}

ObjectView ShowObjectOf(const CDocument& document, CDovXMLObj* object, bool hidden) {
    ObjectView view;
    const CPlugIn& plugIn = document.PlugIn();
    view.object = object;
    view.name = Narrow(object->Name());
    view.heading = object->Name().empty() ? plugIn.FriendlyName(schema::RootName) : view.name;
    view.type = Narrow(object->Type());
    view.typeDisplay = object->Type().empty() ? "" : plugIn.FriendlyName(object->Type());
    for (CDovXMLItem* item : ItemsOf(object)) {
        if (item->hidden && !hidden) {
            continue;
        }
        AttributeView attribute;
        attribute.item = item;
        attribute.name = Narrow(item->Name());
        attribute.display = plugIn.FriendlyName(item->Name());
        attribute.type = Narrow(item->Type());
        attribute.value = Narrow(item->Value());
        attribute.displayValue = DisplayValue(plugIn, *item);
        attribute.tip = plugIn.ToolTip(item->Name());
        attribute.choices = Narrow(item->Values());
        attribute.hidden = item->hidden;
        view.attributes.push_back(std::move(attribute));
    }
    return view;
}

ObjectView ShowObject(const CDocument& document, const std::string& path, bool hidden,
                      Result& result) {
    std::string exactPath;
    const ObjectRef found = FindObject(document.Root(), path, result, &exactPath);
    CDovXMLObj* object = found.object;
    if (object == nullptr) {
        return {};
    }
    ObjectView view = ShowObjectOf(document, object, hidden);
    view.path = std::move(exactPath);
    if (dynamic_cast<CDovXMLItem*>(object) != nullptr) {
        for (AttributeView& attribute : view.attributes) {
            attribute.path = view.path;
        }
        return view;
    }
    // The items' own paths, from a walk of what holds them: the object, or the container of a
    // list (whose members are named below it or below the list).
    CDovXMLObj* walked = object;
    CDovXMLObj* walkedHolder = found.holder;
    std::string walkedPath = view.path;
    if (dynamic_cast<CDovXMLAggregate*>(object) != nullptr) {
        auto* owner = dynamic_cast<CDovXMLContainer*>(found.holder);
        if (owner == nullptr || view.path.empty()) {
            return view;
        }
        const std::string own = EscapeName(object->Name());
        walked = owner;
        walkedHolder = nullptr; // not passed on to what the walk visits
        walkedPath = view.path.size() == own.size()
                         ? std::string("/")
                         : view.path.substr(0, view.path.size() - own.size() - 1);
    }
    std::unordered_map<const CDovXMLObj*, AttributeView*> rows;
    for (AttributeView& attribute : view.attributes) {
        rows.emplace(attribute.item, &attribute);
    }
    WalkWithPathsOf(walked, walkedPath, walkedHolder,
                    [&](CDovXMLObj* each, CDovXMLObj* holder, const std::string& eachPath) {
                        auto at = holder == object ? rows.find(each) : rows.end();
                        if (at != rows.end()) {
                            at->second->path = eachPath;
                        }
                        return true;
                    });
    return view;
}

namespace {

// The version strings of the plug-in: pairs "key\0value\0" of its version resource.
std::vector<std::pair<std::string, std::string>> VersionStrings() {
    std::vector<std::pair<std::string, std::string>> pairs;
    const platform::ResourceEntry* entry =
        platform::AfxFindResource(platform::kVersionResourceId, platform::RT_VERSION);
    if (entry == nullptr) {
        return pairs;
    }
    std::string_view data(reinterpret_cast<const char*>(entry->data), entry->size);
    std::vector<std::string> parts = SplitAt(data, '\0');
    if (!parts.empty() && parts.back().empty()) {
        parts.pop_back();
    }
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        pairs.emplace_back(parts[i], parts[i + 1]);
    }
    return pairs;
}

} // namespace

PlugInInfo Describe(const CPlugIn& plugIn) {
    const PlugInExports& x = plugIn.Exports();
    PlugInInfo info;
    info.name = x.GetPlugInName != nullptr ? Narrow(x.GetPlugInName()) : "";
    info.file = plugIn.LibraryPath();
    info.docTemplate = x.GetDocTemplate != nullptr ? Narrow(x.GetDocTemplate()) : "";
    info.helpFile = x.GetPlugInHelpFileName != nullptr ? Narrow(x.GetPlugInHelpFileName()) : "";
    if (x.GetResourceDllInstance != nullptr) {
        info.languageLibrary = platform::GetModuleFileName(x.GetResourceDllInstance());
    }
    info.version = VersionStrings();
    platform::Toolbar toolbar;
    if (platform::DecodeToolbar(platform::AfxFindResource("PLUGINTOOLBAR", platform::RT_TOOLBAR),
                                toolbar)) {
        info.toolbar = toolbar.items;
    }
    return info;
}

} // namespace navdovhost
