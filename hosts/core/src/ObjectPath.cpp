#include "navdovhost/ObjectPath.h"

#include "Failure.h"
#include "navdovconfig/Ids.h"
#include "navdovhost/PlugIn.h"
#include "platform/text.h"

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace schema = navdov::schema;

namespace navdovhost {

bool IsOfType(const CDovXMLObj* object, const char16_t* type) {
    return object != nullptr && platform::EqualsNoCase(object->Type(), type);
}

CDovXMLAggregate* ChildrenOf(CDovXMLObj* node) {
    auto* container = dynamic_cast<CDovXMLContainer*>(node);
    return container != nullptr ? container->FindAggregate(schema::Children) : nullptr;
}

std::u16string ItemValue(const CDovXMLObj* object, const char16_t* name) {
    const auto* container = dynamic_cast<const CDovXMLContainer*>(object);
    const CDovXMLItem* item = container != nullptr ? container->FindItem(name) : nullptr;
    return item != nullptr ? item->Value() : std::u16string();
}

// ---- parsing and escaping ----

std::optional<std::vector<PathSegment>> ParsePath(const std::string& path, std::string& error) {
    std::vector<PathSegment> segments;
    if (path == "/") {
        return segments;
    }
    if (path.empty()) {
        error = "an empty path names no object (the root is '/')";
        return std::nullopt;
    }
    std::string name;
    bool escapedAny = false;
    bool atStart = true;
    bool itemOnly = false;
    // Where the last unescaped "[" began in name, and whether everything after it is digits
    // followed by an unescaped "]" at the end.
    std::size_t open = std::string::npos;
    bool closed = false;
    auto finish = [&](std::size_t at) -> bool {
        if (name.empty() && !escapedAny) {
            if (at == 0) {
                error = "the path '" + path +
                        "' begins with '/': an empty name names no "
                        "object (paths start below the root: Main/Detail)";
            } else if (at == path.size()) {
                error = "the path '" + path + "' ends with '/': an empty name names no object";
            } else {
                error = "the path '" + path + "' holds '//': an empty name names no object";
            }
            return false;
        }
        PathSegment segment;
        segment.itemOnly = itemOnly;
        if (closed && open != std::string::npos) {
            std::string digits = name.substr(open + 1, name.size() - open - 2);
            if (digits.empty() || digits.size() > 6 || digits[0] == '0') {
                error = "'" + name + "' in '" + path +
                        "': an index counts from 1, as in Pump[2] (write \\[ for a bracket)";
                return false;
            }
            segment.index = std::stoi(digits);
            name.erase(open);
        }
        if (name.empty()) {
            error = "the path '" + path + "' holds an index without a name";
            return false;
        }
        segment.name = Wide(name);
        segments.push_back(std::move(segment));
        name.clear();
        escapedAny = false;
        atStart = true;
        itemOnly = false;
        open = std::string::npos;
        closed = false;
        return true;
    };
    for (std::size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '\\') {
            if (i + 1 == path.size()) {
                error = "the path '" + path +
                        "' ends with a lone '\\' (write \\\\ for a "
                        "backslash)";
                return std::nullopt;
            }
            char next = path[i + 1];
            if (next != '/' && next != '\\' && next != '[' && next != '@') {
                error = std::string("'\\") + next + "' in '" + path +
                        "' is no escape (\\/ is a slash, \\\\ a backslash, \\[ a bracket, \\@ "
                        "an at sign)";
                return std::nullopt;
            }
            name += next;
            escapedAny = true;
            atStart = false;
            closed = false;
            ++i;
            continue;
        }
        if (c == '/') {
            if (!finish(i)) {
                return std::nullopt;
            }
            continue;
        }
        if (c == '@' && atStart) {
            itemOnly = true;
            atStart = false;
            continue;
        }
        atStart = false;
        if (c == '[') {
            open = name.size();
            closed = false;
        } else if (c == ']') {
            bool digitsOnly = open != std::string::npos;
            for (std::size_t k = open + 1; digitsOnly && k < name.size(); ++k) {
                digitsOnly = name[k] >= '0' && name[k] <= '9';
            }
            closed = digitsOnly;
            name += c;
            continue;
        } else if (closed) {
            closed = false; // "]" was not the end
        }
        name += c;
    }
    if (!finish(path.size())) {
        return std::nullopt;
    }
    return segments;
}

std::string EscapeName(const std::u16string& name) {
    std::string text = Narrow(name);
    if (text.find_first_of("/\\[") == std::string::npos && (text.empty() || text[0] != '@')) {
        return text;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '/' || c == '\\' || c == '[' || (c == '@' && i == 0)) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// ---- lookup ----

namespace {

// The objects a name may mean below an object, by kind, in the order of the path rules.
enum class Kind { Container, Aggregate, ChildNode, Item };

std::vector<ObjectRef> Matches(CDovXMLObj* object, const std::u16string& name, Kind kind) {
    std::vector<ObjectRef> found;
    if (auto* container = dynamic_cast<CDovXMLContainer*>(object)) {
        switch (kind) {
        case Kind::Container:
            for (CDovXMLContainer* child : container->Containers()) {
                if (child->Name() == name) {
                    found.push_back({child, container});
                }
            }
            break;
        case Kind::Aggregate:
            if (CDovXMLAggregate* aggregate = container->FindAggregate(name.c_str())) {
                found.push_back({aggregate, container});
            }
            break;
        case Kind::ChildNode:
            if (IsOfType(container, schema::Node)) {
                if (CDovXMLAggregate* children = ChildrenOf(container)) {
                    for (CDovXMLObj* member : children->Members()) {
                        if (member->Name() == name) {
                            found.push_back({member, children});
                        }
                    }
                }
            }
            break;
        case Kind::Item:
            if (CDovXMLItem* item = container->FindItem(name.c_str())) {
                found.push_back({item, container});
            }
            break;
        }
    } else if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(object)) {
        // An aggregate's members are one kind of thing: its entries, in order.
        if (kind == Kind::Container) {
            for (CDovXMLObj* member : aggregate->Members()) {
                if (member->Name() == name) {
                    found.push_back({member, aggregate});
                }
            }
        }
    }
    return found;
}

// The objects of the first kind that has the name: what a plain segment names.
std::vector<ObjectRef> Candidates(CDovXMLObj* object, const PathSegment& segment) {
    if (segment.itemOnly) {
        if (dynamic_cast<CDovXMLAggregate*>(object) != nullptr) {
            std::vector<ObjectRef> items;
            for (const ObjectRef& ref : Matches(object, segment.name, Kind::Container)) {
                if (dynamic_cast<CDovXMLItem*>(ref.object) != nullptr) {
                    items.push_back(ref);
                }
            }
            return items;
        }
        return Matches(object, segment.name, Kind::Item);
    }
    for (Kind kind : {Kind::Container, Kind::Aggregate, Kind::ChildNode, Kind::Item}) {
        std::vector<ObjectRef> found = Matches(object, segment.name, kind);
        if (!found.empty()) {
            return found;
        }
    }
    return {};
}

// The names a segment may take below the object, for the message of a path that misses.
std::vector<std::string> NamesBelow(CDovXMLObj* object) {
    std::vector<std::string> names;
    if (auto* container = dynamic_cast<CDovXMLContainer*>(object)) {
        for (CDovXMLContainer* child : container->Containers()) {
            names.push_back(EscapeName(child->Name()));
        }
        if (IsOfType(container, schema::Node)) {
            if (CDovXMLAggregate* children = ChildrenOf(container)) {
                for (CDovXMLObj* member : children->Members()) {
                    names.push_back(EscapeName(member->Name()));
                }
            }
        }
        for (POSITION at = container->Aggregates().GetStartPosition(); at != nullptr;) {
            const char16_t* key = nullptr;
            void* value = nullptr;
            container->Aggregates().GetNextAssoc(at, key, value);
            names.push_back(EscapeName(static_cast<CDovXMLObj*>(value)->Name()));
        }
    } else if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(object)) {
        for (CDovXMLObj* member : aggregate->Members()) {
            names.push_back(EscapeName(member->Name()));
        }
    }
    return names;
}

std::string Indexed(const std::string& escaped, std::size_t index) {
    return escaped + "[" + std::to_string(index) + "]";
}

// How many siblings share each name, and which of them a walk has passed: the index of a
// segment, in one pass over the siblings.
class CNameCounts {
public:
    template <typename List> explicit CNameCounts(const List& objects) {
        for (const CDovXMLObj* object : objects) {
            ++Find(object->Name()).total;
        }
    }
    CNameCounts() = default;
    bool Has(const std::u16string& name) const {
        if (!many.empty()) {
            return many.count(name) > 0;
        }
        for (const auto& [each, count] : few) {
            if (*each == name) {
                return true;
            }
        }
        return false;
    }
    // The segment of the next object of that name in the walk's order.
    std::string Next(const std::u16string& name) {
        Count& count = Find(name);
        ++count.seen;
        std::string escaped = EscapeName(name);
        return count.total > 1 ? Indexed(escaped, count.seen) : escaped;
    }

private:
    struct Count {
        std::size_t total = 0;
        std::size_t seen = 0;
    };
    // A few names (a node's own folders and lists) are searched in a row; past that, hashed.
    static constexpr std::size_t kFew = 8;
    Count& Find(const std::u16string& name) {
        if (many.empty()) {
            for (auto& [each, count] : few) {
                if (*each == name) {
                    return count;
                }
            }
            if (few.size() < kFew) {
                few.emplace_back(&name, Count{});
                return few.back().second;
            }
            for (const auto& [each, count] : few) {
                many.emplace(*each, count);
            }
            few.clear();
        }
        return many[name];
    }
    // The names point into the objects, which outlive the walk of their holder.
    std::vector<std::pair<const std::u16string*, Count>> few;
    std::unordered_map<std::u16string, Count> many;
};

using Visitor = std::function<bool(CDovXMLObj*, CDovXMLObj*, const std::string&)>;

// Which of a container's items a walk visits: all, none, or those the test takes.
using ItemTest = bool (*)(const CDovXMLObj*);
bool EveryItem(const CDovXMLObj*) {
    return true;
}
bool NoItem(const CDovXMLObj*) {
    return false;
}

// The objects a walk goes below; null: every one.
using Within = std::unordered_set<const CDovXMLObj*>;

// Walks the document depth first with each object's exact path; the visitor gets the object,
// its holder and its path, and returns false to stop. A node's children are named below the
// node itself unless the plain name means something else there. With within, only the objects
// of that set are walked below (the others are visited, their contents are not).
bool WalkPaths(CDovXMLObj* object, const std::string& path, const Visitor& visit,
               CDovXMLObj* holder, ItemTest items = EveryItem, const Within* within = nullptr) {
    if (!visit(object, holder, path)) {
        return false;
    }
    if (within != nullptr && within->count(object) == 0) {
        return true;
    }
    auto* container = dynamic_cast<CDovXMLContainer*>(object);
    if (container == nullptr) {
        return true;
    }
    auto below = [&](const std::string& segment) {
        return path == "/" ? segment : path + "/" + segment;
    };
    CNameCounts containerNames(container->Containers());
    CDovXMLAggregate* children =
        IsOfType(container, schema::Node) ? ChildrenOf(container) : nullptr;
    CNameCounts childNames;
    if (children != nullptr) {
        childNames = CNameCounts(children->Members());
    }
    for (CDovXMLContainer* child : container->Containers()) {
        if (!WalkPaths(child, below(containerNames.Next(child->Name())), visit, container, items,
                       within)) {
            return false;
        }
    }
    for (POSITION at = items != NoItem ? container->Items().GetStartPosition() : nullptr;
         at != nullptr;) {
        const char16_t* key = nullptr;
        void* value = nullptr;
        container->Items().GetNextAssoc(at, key, value);
        auto* item = static_cast<CDovXMLObj*>(value);
        if (!items(item)) {
            continue;
        }
        const std::u16string& name = item->Name();
        bool shadowed = containerNames.Has(name) ||
                        container->FindAggregate(name.c_str()) != nullptr || childNames.Has(name);
        std::string segment = (shadowed ? "@" : "") + EscapeName(name);
        if (!visit(item, container, below(segment))) {
            return false;
        }
    }
    for (POSITION at = container->Aggregates().GetStartPosition(); at != nullptr;) {
        const char16_t* key = nullptr;
        void* value = nullptr;
        container->Aggregates().GetNextAssoc(at, key, value);
        auto* aggregate = static_cast<CDovXMLAggregate*>(value);
        std::string aggregatePath = below(EscapeName(aggregate->Name()));
        if (!visit(aggregate, container, aggregatePath)) {
            return false;
        }
        CNameCounts memberNames(aggregate->Members());
        for (CDovXMLObj* member : aggregate->Members()) {
            std::string segment = memberNames.Next(member->Name());
            std::string memberPath;
            if (aggregate == children && !containerNames.Has(member->Name()) &&
                container->FindAggregate(member->Name().c_str()) == nullptr) {
                memberPath = below(segment);
            } else {
                memberPath = aggregatePath + "/" + segment;
            }
            if (!WalkPaths(member, memberPath, visit, aggregate, items, within)) {
                return false;
            }
        }
    }
    return true;
}

// Walks the objects below ancestor (itself included) without paths; false from the visitor
// stops the walk. The walk keeps its own stack, so any depth is fine.
void WalkObjects(const CDovXMLObj* ancestor,
                 const std::function<bool(const CDovXMLObj*, const CDovXMLObj*)>& visit) {
    std::vector<std::pair<const CDovXMLObj*, const CDovXMLObj*>> stack{{ancestor, nullptr}};
    while (!stack.empty()) {
        auto [object, holder] = stack.back();
        stack.pop_back();
        if (!visit(object, holder)) {
            return;
        }
        if (const auto* container = dynamic_cast<const CDovXMLContainer*>(object)) {
            for (const CDovXMLContainer* child : container->Containers()) {
                stack.emplace_back(child, container);
            }
            for (const CMapWideStringToPtr* map : {&container->Items(), &container->Aggregates()}) {
                for (POSITION at = map->GetStartPosition(); at != nullptr;) {
                    const char16_t* key = nullptr;
                    void* value = nullptr;
                    map->GetNextAssoc(at, key, value);
                    stack.emplace_back(static_cast<const CDovXMLObj*>(value), container);
                }
            }
        } else if (const auto* aggregate = dynamic_cast<const CDovXMLAggregate*>(object)) {
            for (const CDovXMLObj* member : aggregate->Members()) {
                stack.emplace_back(member, aggregate);
            }
        }
    }
}

} // namespace

ObjectRef FindObject(CDovXMLConfig* root, const std::string& path, Result& result) {
    std::string error;
    std::optional<std::vector<PathSegment>> segments = ParsePath(path, error);
    if (!segments) {
        result.Merge(Outcome(Status::Failed, error));
        return {};
    }
    ObjectRef found{root, nullptr};
    std::string walked;
    for (const PathSegment& segment : *segments) {
        std::vector<ObjectRef> refs = Candidates(found.object, segment);
        std::string where = walked.empty() ? "the root" : "'" + walked + "'";
        std::string shown = (segment.itemOnly ? "@" : "") + EscapeName(segment.name);
        if (refs.empty()) {
            std::string text = "no object '" + path + "': " + where + " holds no '" + shown + "'";
            std::vector<std::string> names = NamesBelow(found.object);
            if (names.empty()) {
                text += " (it holds nothing that a path can name)";
            } else {
                text += " (it holds:";
                for (std::size_t i = 0; i < names.size() && i < 12; ++i) {
                    text += (i == 0 ? " " : ", ") + names[i];
                }
                text += names.size() > 12 ? ", ...)" : ")";
            }
            result.Merge(Outcome(Status::Failed, text));
            return {};
        }
        ObjectRef next;
        if (segment.index == 0) {
            if (refs.size() > 1) {
                result.Merge(Outcome(Status::Failed,
                                     "the path '" + path + "' is ambiguous: " + where + " holds " +
                                         std::to_string(refs.size()) + " objects named '" + shown +
                                         "'; name one as " + Indexed(shown, 1) + " to " +
                                         Indexed(shown, refs.size())));
                return {};
            }
            next = refs.front();
        } else {
            if (static_cast<std::size_t>(segment.index) > refs.size()) {
                result.Merge(Outcome(Status::Failed, "no object '" + path + "': " + where +
                                                         " holds " + std::to_string(refs.size()) +
                                                         " object(s) named '" + shown + "', not " +
                                                         std::to_string(segment.index)));
                return {};
            }
            next = refs[static_cast<std::size_t>(segment.index) - 1];
        }
        std::string piece =
            shown + (segment.index > 0 ? "[" + std::to_string(segment.index) + "]" : std::string());
        walked += (walked.empty() ? "" : "/") + piece;
        found = next;
    }
    result.objects.push_back(found.object);
    return found;
}

std::string PathOf(CDovXMLConfig* root, const CDovXMLObj* object) {
    std::string found;
    WalkPaths(
        root, "/",
        [&](CDovXMLObj* each, CDovXMLObj*, const std::string& path) {
            if (each == object) {
                found = path;
                return false;
            }
            return true;
        },
        nullptr);
    return found;
}

void WalkWithPaths(CDovXMLConfig* root, const Visitor& visit) {
    WalkPaths(root, "/", visit, nullptr);
}

void WalkWithPathsNoItems(CDovXMLConfig* root, const Visitor& visit) {
    WalkPaths(root, "/", visit, nullptr, NoItem);
}

void WalkWithPathsBelow(CDovXMLObj* object, const std::string& path, CDovXMLObj* holder,
                        const Visitor& visit) {
    WalkPaths(object, path, visit, holder);
}

std::unordered_map<const CDovXMLObj*, std::string>
ExactPaths(CDovXMLConfig* root, const std::vector<CDovXMLObj*>& objects) {
    std::unordered_map<const CDovXMLObj*, std::string> paths;
    for (const CDovXMLObj* object : objects) {
        paths.emplace(object, std::string());
    }
    if (root == nullptr || paths.empty()) {
        return paths;
    }
    // The holders of every object sought, up to the root: where the walk with paths goes below.
    // The walk goes in the tree's order and ends when all are found; items have nothing below
    // them and are only compared.
    Within holders;
    std::size_t found = 0;
    std::vector<CDovXMLObj*> way;
    auto sought = [&](CDovXMLObj* object, std::size_t depth) {
        if (paths.count(object) == 0) {
            return;
        }
        ++found;
        std::size_t up = depth;
        while (up > 0 && holders.insert(way[up - 1]).second) {
            --up;
        }
    };
    std::vector<std::pair<CDovXMLObj*, std::size_t>> steps{{root, 0}};
    std::vector<CDovXMLObj*> below;
    while (!steps.empty() && found < paths.size()) {
        const auto [object, depth] = steps.back();
        steps.pop_back();
        way.resize(depth);
        way.push_back(object);
        sought(object, depth);
        below.clear();
        if (auto* container = dynamic_cast<CDovXMLContainer*>(object)) {
            below.assign(container->Containers().begin(), container->Containers().end());
            for (POSITION at = container->Items().GetStartPosition(); at != nullptr;) {
                const char16_t* key = nullptr;
                void* value = nullptr;
                container->Items().GetNextAssoc(at, key, value);
                sought(static_cast<CDovXMLObj*>(value), depth + 1);
            }
            for (POSITION at = container->Aggregates().GetStartPosition(); at != nullptr;) {
                const char16_t* key = nullptr;
                void* value = nullptr;
                container->Aggregates().GetNextAssoc(at, key, value);
                below.push_back(static_cast<CDovXMLObj*>(value));
            }
        } else if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(object)) {
            below.assign(aggregate->Members().begin(), aggregate->Members().end());
        }
        for (auto each = below.rbegin(); each != below.rend(); ++each) {
            steps.emplace_back(*each, depth + 1);
        }
    }
    std::size_t named = 0;
    WalkPaths(
        root, "/",
        [&](CDovXMLObj* each, CDovXMLObj*, const std::string& path) {
            auto at = paths.find(each);
            if (at != paths.end() && at->second.empty()) {
                at->second = path;
                ++named;
            }
            return named < found;
        },
        nullptr, EveryItem, &holders);
    return paths;
}

CDovXMLObj* HolderOf(CDovXMLConfig* root, const CDovXMLObj* object) {
    const CDovXMLObj* found = nullptr;
    WalkObjects(root, [&](const CDovXMLObj* each, const CDovXMLObj* holder) {
        if (each == object) {
            found = holder;
            return false;
        }
        return true;
    });
    return const_cast<CDovXMLObj*>(found);
}

bool Contains(const CDovXMLObj* ancestor, const CDovXMLObj* object) {
    bool found = false;
    WalkObjects(ancestor, [&](const CDovXMLObj* each, const CDovXMLObj*) {
        found = each == object;
        return !found;
    });
    return found;
}

// ---- the plug-in's names of nodes ----

namespace {

// Whether a walk of paths gives the object a path of its own among a container's items: only
// the items that would be taken for nodes do.
bool NodeItem(const CDovXMLObj* item) {
    return IsOfType(item, schema::Node);
}

// The objects a walk must go below to reach every node whose plug-in name is one of the names:
// each such node's holders up to the root. One walk without paths, which names a node only
// where its name can be one of them, and looks at an item only when its name is one (an item
// that is a node is named by its own name).
Within HoldersOfNodesNamed(CDovXMLConfig* root,
                           const std::unordered_set<std::u16string_view>& names) {
    // The names that others continue below them ("Main" of "Main/Pump"): only below a node of
    // such a name can a child's name be one of the names.
    std::unordered_set<std::u16string_view> owners;
    for (std::u16string_view name : names) {
        for (std::size_t slash = name.find(u'/'); slash != std::u16string_view::npos;
             slash = name.find(u'/', slash + 1)) {
            owners.insert(name.substr(0, slash));
        }
    }
    // Whether an item's name is one of the names, by the text of its key: the items of one name
    // share that text from node to node, so each is compared about once (a few slots by the
    // text's address; a text that loses its slot is simply compared again).
    struct Seen {
        const char16_t* key = nullptr;
        bool wanted = false;
    };
    std::array<Seen, 64> itemNames{};
    auto isWantedItem = [&](const char16_t* key) {
        Seen& slot = itemNames[(reinterpret_cast<std::uintptr_t>(key) >> 4) % itemNames.size()];
        if (slot.key != key) {
            slot = {key, names.count(key) > 0};
        }
        return slot.wanted;
    };
    enum class Known : std::uint8_t { Container, Aggregate, Neither };
    struct Step {
        CDovXMLObj* object;
        std::size_t depth;
        Known kind;
        // A member of the Children of the node two levels up, named below it; for an
        // aggregate, that it is those Children.
        bool below;
    };
    Within holders;
    std::vector<Step> steps{{root, 0, Known::Container, false}};
    // The objects from the root to the current one; for the nodes among them, their plug-in
    // names where a child's can be one of the names (kept for the length of the deepest walk,
    // so that a name rarely allocates).
    std::vector<CDovXMLObj*> way;
    std::vector<std::u16string> wayNames;
    std::vector<bool> wayOwners;
    auto found = [&](std::size_t depth) {
        // Up to the first holder that is known already: those above it are, too.
        while (depth > 0 && holders.insert(way[depth - 1]).second) {
            --depth;
        }
    };
    while (!steps.empty()) {
        const Step step = steps.back();
        steps.pop_back();
        way.resize(step.depth);
        way.push_back(step.object);
        if (wayNames.size() <= step.depth) {
            wayNames.resize(step.depth + 1);
            wayOwners.resize(step.depth + 1);
        }
        wayOwners[step.depth] = false;
        auto* container =
            step.kind == Known::Container   ? static_cast<CDovXMLContainer*>(step.object)
            : step.kind == Known::Aggregate ? nullptr
                                            : dynamic_cast<CDovXMLContainer*>(step.object);
        const bool namedBelow = step.kind == Known::Neither && step.below;
        if ((!namedBelow || wayOwners[step.depth - 2]) && IsOfType(step.object, schema::Node)) {
            std::u16string& name = wayNames[step.depth];
            if (namedBelow) {
                name.assign(wayNames[step.depth - 2]).append(u"/").append(step.object->Name());
            } else {
                name.assign(step.object->Name());
            }
            if (names.count(name) > 0) {
                found(step.depth);
            }
            wayOwners[step.depth] = owners.count(name) > 0;
        }
        const std::size_t next = step.depth + 1;
        if (container != nullptr) {
            for (CDovXMLContainer* child : container->Containers()) {
                steps.push_back({child, next, Known::Container, false});
            }
            for (POSITION at = container->Items().GetStartPosition(); at != nullptr;) {
                const char16_t* key = nullptr;
                void* value = nullptr;
                container->Items().GetNextAssoc(at, key, value);
                if (isWantedItem(key) && NodeItem(static_cast<CDovXMLObj*>(value))) {
                    found(next);
                }
            }
            const CDovXMLAggregate* children =
                IsOfType(container, schema::Node) ? ChildrenOf(container) : nullptr;
            for (POSITION at = container->Aggregates().GetStartPosition(); at != nullptr;) {
                const char16_t* key = nullptr;
                void* value = nullptr;
                container->Aggregates().GetNextAssoc(at, key, value);
                auto* aggregate = static_cast<CDovXMLAggregate*>(value);
                steps.push_back({aggregate, next, Known::Aggregate, aggregate == children});
            }
        } else if (auto* aggregate = step.kind == Known::Aggregate
                                         ? static_cast<CDovXMLAggregate*>(step.object)
                                         : dynamic_cast<CDovXMLAggregate*>(step.object)) {
            // An aggregate met as a member of another is no node's Children.
            const bool below = step.kind == Known::Aggregate && step.below;
            for (CDovXMLObj* member : aggregate->Members()) {
                steps.push_back({member, next, Known::Neither, below});
            }
        }
    }
    return holders;
}

} // namespace

CPlugInPathMap::CPlugInPathMap(CDovXMLConfig* root) {
    Build(root, nullptr);
}

CPlugInPathMap::CPlugInPathMap(CDovXMLConfig* root, const std::vector<std::u16string>& names) {
    const std::unordered_set<std::u16string_view> wanted(names.begin(), names.end());
    if (!wanted.empty()) {
        Build(root, &wanted);
    }
}

void CPlugInPathMap::Build(CDovXMLConfig* root,
                           const std::unordered_set<std::u16string_view>* wanted) {
    // The plug-in names a node by the names from the top-level node down, joined by "/".
    std::unordered_map<const CDovXMLObj*, std::u16string> childrenOwners;
    std::unordered_map<std::u16string, std::size_t> byName;
    Within holders;
    if (wanted != nullptr) {
        holders = HoldersOfNodesNamed(root, *wanted);
    }
    WalkPaths(
        root, "/",
        [&](CDovXMLObj* each, CDovXMLObj* holder, const std::string& path) {
            if (!IsOfType(each, schema::Node)) {
                return true;
            }
            std::u16string pluginPath = each->Name();
            auto owner = childrenOwners.find(holder);
            if (owner != childrenOwners.end()) {
                pluginPath = owner->second + u"/" + each->Name();
            }
            if (CDovXMLAggregate* children = ChildrenOf(each)) {
                childrenOwners[children] = pluginPath;
            }
            if (wanted != nullptr && wanted->count(pluginPath) == 0) {
                return true;
            }
            auto [at, added] = byName.emplace(pluginPath, entries.size());
            if (added) {
                entries.push_back({pluginPath, {path}, {each}, 0});
            } else {
                entries[at->second].exact.push_back(path);
                entries[at->second].nodes.push_back(each);
            }
            return true;
        },
        nullptr, NodeItem, wanted != nullptr ? &holders : nullptr);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        index.emplace(entries[i].pluginPath, i);
    }
}

std::string CPlugInPathMap::Take(const std::u16string& pluginPath,
                                 const std::function<bool(const CDovXMLObj*)>& fits) {
    auto at = index.find(pluginPath);
    if (at == index.end()) {
        return {};
    }
    Entry& entry = entries[at->second];
    std::size_t count = entry.exact.size();
    if (count == 1) {
        return entry.exact.front();
    }
    // The walk reports namesakes in the tree's order: the next one that fits.
    for (std::size_t step = 0; step < count; ++step) {
        std::size_t i = (entry.next + step) % count;
        if (!fits || fits(entry.nodes[i])) {
            entry.next = i + 1;
            return entry.exact[i];
        }
    }
    return {};
}

} // namespace navdovhost
