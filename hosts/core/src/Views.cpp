#include "navdovhost/Views.h"

#include "Failure.h"
#include "MapValues.h"
#include "navdovconfig/Ids.h"
#include "navdovhost/ObjectPath.h"
#include "navdovhost/ValueForms.h"
#include "objmodel/DovObjectHeap.h"
#include "platform/resource.h"
#include "platform/text.h"

#include <cstdlib>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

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

using platform::AppendNarrow;

// The plug-in's display names of the few texts a tree repeats (types, actions, lists), asked
// once per walk.
class CFriendlyNames {
public:
    explicit CFriendlyNames(const CPlugIn& host) : plugIn(host) {}
    // key: a text of the tree, which stays where it is for the walk. The texts a tree repeats
    // are mostly one shared text each, so the last few are known by their address.
    const std::string& Of(const std::u16string& key) {
        for (const Recent& recent : recents) {
            if (recent.key == &key) {
                return *recent.name;
            }
        }
        auto at = names.find(key);
        if (at == names.end()) {
            at = names.emplace(key, plugIn.FriendlyName(key)).first;
        }
        recents[nextRecent] = {&key, &at->second};
        nextRecent = (nextRecent + 1) % kRecents;
        return at->second;
    }
    // A name of the schema.
    const std::string& Of(const char16_t* key) {
        auto at = constants.find(key);
        if (at == constants.end()) {
            at = constants.emplace(key, plugIn.FriendlyName(key)).first;
        }
        return at->second;
    }

private:
    struct Recent {
        const std::u16string* key = nullptr;
        const std::string* name = nullptr; // a value of names, which stays where it is
    };
    static constexpr std::size_t kRecents = 4;

    const CPlugIn& plugIn;
    std::unordered_map<std::u16string, std::string> names;
    std::unordered_map<const char16_t*, std::string> constants;
    Recent recents[kRecents];
    std::size_t nextRecent = 0;
};

// The value of a container's item, or the empty text.
const std::u16string& ValueOf(const CDovXMLContainer* container, const char16_t* name) {
    static const std::u16string kNone;
    const CDovXMLItem* item = container != nullptr ? container->FindItem(name) : nullptr;
    return item != nullptr ? item->Value() : kNone;
}

// UTF-8 of the texts a tree repeats from node to node (types, actions, a shared screen): the
// text converted last at one place of the entry, known by its address.
class CNarrowed {
public:
    // text: a text of the tree, which stays where it is for the walk.
    void AppendTo(std::string& out, const std::u16string& text) {
        if (&text != converted) {
            narrow.clear();
            AppendNarrow(narrow, text);
            converted = &text;
        }
        out += narrow;
    }

private:
    const std::u16string* converted = nullptr;
    std::string narrow;
};

// Walks the tree of nodes with the exact path of each entry, built from the path of the entry
// above it as the walk of the document builds it. Each depth keeps one entry, the list of what
// its node holds and the name counts of its lists, reused from node to node.
class CTreeWalker {
public:
    CTreeWalker(const CPlugIn& host, bool withParts, TreeDetail detail, ITreeVisitor& to)
        : friendly(host), all(withParts), full(detail == TreeDetail::Full), visitor(to) {}

    void Walk(CDovXMLConfig* root) {
        CSiblingNames& names = LevelAt(0).containers;
        names.Count(root->Containers());
        const std::vector<CDovXMLContainer*>& nodes = root->Containers();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            TreeEntry& entry = LevelAt(1).entry;
            CDovXMLContainer* container = Start(entry, nodes[i], TreeEntry::Kind::Node);
            names.AppendNext(entry.path, nodes[i]);
            Node(entry, container, nullptr, i + 1 == nodes.size(), 1);
        }
    }

private:
    // What a node's entry holds, in the order of the view.
    struct Part {
        TreeEntry::Kind kind;
        CDovXMLObj* object;
        CDovXMLAggregate* list;   // the list the object is a member of, if any
        const char16_t* listName; // a computer's list, as the schema names it
    };
    struct Level {
        TreeEntry entry;         // the entry of this depth's node
        std::vector<Part> parts; // what that node holds
        CSiblingNames containers;
        CSiblingNames members;
    };

    // Each level stays where it is while deeper ones are added.
    Level& LevelAt(std::size_t depth) {
        while (levels.size() <= depth) {
            levels.push_back(std::make_unique<Level>());
        }
        return *levels[depth];
    }

    // Whether the object is a node; most objects share one type text, known by its address.
    bool IsNode(const CDovXMLObj* object) {
        const std::u16string* type = &object->Type();
        if (type != lastType) {
            lastType = type;
            lastIsNode = IsOfType(object, schema::Node);
        }
        return lastIsNode;
    }

    // Clears the entry for the object; its path is left for the caller to write. Gives the
    // object as a container, or null.
    CDovXMLContainer* Start(TreeEntry& entry, CDovXMLObj* object, TreeEntry::Kind kind) {
        entry.kind = kind;
        entry.object = object;
        for (std::string* text :
             {&entry.path, &entry.name, &entry.type, &entry.action, &entry.actionDisplay,
              &entry.screen, &entry.entryPoint, &entry.title, &entry.list, &entry.listDisplay,
              &entry.filterType, &entry.filterTypeDisplay, &entry.filterValue}) {
            text->clear();
        }
        if (full) {
            AppendNarrow(entry.name, object->Name());
        }
        types.AppendTo(entry.type, object->Type());
        entry.typeDisplay = friendly.Of(object->Type());
        auto* container = dynamic_cast<CDovXMLContainer*>(object);
        entry.icon = container != nullptr ? container->GetIcon() : 0;
        entry.count = 0;
        entry.values.clear();
        return container;
    }

    // The list of what a node holds: with all, its variables, computers and arguments, then
    // its child nodes.
    void ListParts(std::vector<Part>& parts, CDovXMLContainer* container, bool isNode) {
        parts.clear();
        if (all && isNode) {
            for (CDovXMLContainer* child : container->Containers()) {
                if (child->GetItemCount() != 0) {
                    parts.push_back({TreeEntry::Kind::Variables, child, nullptr, nullptr});
                }
            }
            for (const char16_t* name :
                 {schema::ComputerIncludeList, schema::ComputerExcludeList}) {
                if (CDovXMLAggregate* list = container->FindAggregate(name)) {
                    for (CDovXMLObj* computer : list->Members()) {
                        parts.push_back({TreeEntry::Kind::Computer, computer, list, name});
                    }
                }
            }
            CDovXMLAggregate* arguments = container->FindAggregate(schema::ScriptArguments);
            if (arguments != nullptr && !arguments->hidden && arguments->GetCount() > 0) {
                parts.push_back({TreeEntry::Kind::Arguments, arguments, nullptr, nullptr});
            }
        }
        if (CDovXMLAggregate* children = container->FindAggregate(schema::Children)) {
            for (CDovXMLObj* child : children->Members()) {
                parts.push_back({TreeEntry::Kind::Node, child, children, nullptr});
            }
        }
    }

    // The entry of a node at its depth, then the entries of what it holds; container: its
    // object as a container, or null.
    void Node(TreeEntry& entry, CDovXMLContainer* container, const TreeEntry* parent, bool last,
              std::size_t depth) {
        const bool isNode = IsNode(entry.object);
        if (isNode) {
            const std::u16string& action = ValueOf(container, schema::ActionType);
            actions.AppendTo(entry.action, action);
            entry.actionDisplay = friendly.Of(action);
            if (full || std::string_view(entry.action) == "Overlay") {
                screens.AppendTo(entry.screen, ValueOf(container, schema::ScreenName));
            }
            if (full || std::string_view(entry.action) == "Script") {
                AppendNarrow(entry.entryPoint, ValueOf(container, schema::EntryPointName));
            }
            if (full) {
                AppendNarrow(entry.title, ValueOf(container, schema::Title));
            }
        }
        visitor.Enter(entry, parent, last);
        if (container != nullptr) {
            Level& level = LevelAt(depth);
            ListParts(level.parts, container, isNode);
            level.containers.Count(container->Containers());
            const CDovXMLAggregate* counted = nullptr; // the list whose members are counted
            TreeEntry& own = LevelAt(depth + 1).entry;
            // The walk of a child node reuses only the levels below this one.
            for (std::size_t i = 0; i < level.parts.size(); ++i) {
                const Part part = level.parts[i];
                const bool lastPart = i + 1 == level.parts.size();
                // A walk of a large tree waits on memory more than it computes.
                if (!lastPart) {
                    objmodel::detail::PrefetchSibling(part.object, level.parts[i + 1].object);
                }
                CDovXMLContainer* ownContainer = Start(own, part.object, part.kind);
                if (part.list != nullptr && part.list != counted) {
                    level.members.Count(part.list->Members());
                    counted = part.list;
                }
                own.path.assign(entry.path);
                own.path += '/';
                switch (part.kind) {
                case TreeEntry::Kind::Variables:
                    level.containers.AppendNext(own.path, part.object);
                    own.typeDisplay = friendly.Of(part.object->Name());
                    own.count = static_cast<std::size_t>(
                        static_cast<CDovXMLContainer*>(part.object)->GetItemCount());
                    break;
                case TreeEntry::Kind::Computer:
                    Member(own.path, container, part, level);
                    Filter(own, part);
                    break;
                case TreeEntry::Kind::Arguments:
                    AppendEscapedName(own.path, part.object->Name());
                    own.typeDisplay = friendly.Of(schema::ScriptArguments);
                    for (CDovXMLObj* argument :
                         static_cast<CDovXMLAggregate*>(part.object)->Members()) {
                        // An argument is an item; anything else shows its name.
                        const std::u16string* value = &argument->Name();
                        if (const auto* item = dynamic_cast<const CDovXMLItem*>(argument)) {
                            value = &item->Value();
                        }
                        own.values.emplace_back();
                        AppendNarrow(own.values.back(), *value);
                    }
                    break;
                case TreeEntry::Kind::Node:
                    ChildNode(own.path, container, isNode, part, level);
                    Node(own, ownContainer, &entry, lastPart, depth + 1);
                    continue;
                }
                visitor.Enter(own, &entry, lastPart);
                visitor.Leave(own);
            }
        }
        visitor.Leave(entry);
    }

    // Appends the segments of a member of one of the node's lists to the path below the node:
    // the list's name unless the member is named right below the node, then its own.
    static void Member(std::string& path, const CDovXMLContainer* container, const Part& part,
                       Level& level) {
        if (!NamedBelowContainer(container, part.list, part.object, level.containers)) {
            AppendEscapedName(path, part.list->Name());
            path += '/';
        }
        level.members.AppendNext(path, part.object);
    }

    // The same for a member of the node's Children, whose list is known.
    static void ChildNode(std::string& path, const CDovXMLContainer* container, bool isNode,
                          const Part& part, Level& level) {
        if (!isNode || !ChildNamedBelowNode(container, part.object, level.containers)) {
            AppendEscapedName(path, part.list->Name());
            path += '/';
        }
        level.members.AppendNext(path, part.object);
    }

    void Filter(TreeEntry& own, const Part& part) {
        AppendNarrow(own.list, part.listName);
        own.listDisplay = friendly.Of(part.listName);
        const auto* computer = dynamic_cast<const CDovXMLContainer*>(part.object);
        const std::u16string& type = ValueOf(computer, schema::FilterType);
        AppendNarrow(own.filterType, type);
        own.filterTypeDisplay = friendly.Of(type);
        AppendNarrow(own.filterValue, ValueOf(computer, schema::FilterValue));
    }

    CFriendlyNames friendly;
    CNarrowed types, actions, screens;
    bool all;
    bool full; // every field of an entry, or only what a line of the text tree shows
    ITreeVisitor& visitor;
    std::vector<std::unique_ptr<Level>> levels;
    // The type text last asked about, and whether it is a node's.
    const std::u16string* lastType = nullptr;
    bool lastIsNode = false;
};

// Collects the entries a walk hands out into the tree of the view.
class CTreeCollector : public ITreeVisitor {
public:
    explicit CTreeCollector(std::vector<TreeEntry>& top) : open{&top} {}
    void Enter(const TreeEntry& entry, const TreeEntry*, bool) override {
        open.back()->push_back(entry);
        open.push_back(&open.back()->back().children);
    }
    void Leave(const TreeEntry&) override { open.pop_back(); }

private:
    std::vector<std::vector<TreeEntry>*> open;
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
        ForEachValue<CDovXMLItem>(container->Items(),
                                  [&](CDovXMLItem* each) { items.push_back(each); });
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

TreeView TreeHeading(const CDocument& document) {
    TreeView view;
    CDovXMLConfig* root = document.Root();
    view.name = Narrow(root->Name());
    // A file without a Config element is read as an unnamed, empty document.
    view.display = document.PlugIn().FriendlyName(
        root->Name().empty() ? std::u16string(schema::RootName) : root->Name());
    return view;
}

void WalkTree(const CDocument& document, bool all, ITreeVisitor& visitor, TreeDetail detail) {
    CTreeWalker(document.PlugIn(), all, detail, visitor).Walk(document.Root());
}

TreeView BuildTree(const CDocument& document, bool all) {
    TreeView view = TreeHeading(document);
    CTreeCollector collector(view.entries);
    WalkTree(document, all, collector);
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
