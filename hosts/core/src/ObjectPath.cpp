#include "navdovhost/ObjectPath.h"

#include "Failure.h"
#include "MapValues.h"
#include "navdovconfig/Ids.h"
#include "navdovhost/PlugIn.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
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
    std::string out;
    AppendEscapedName(out, name);
    return out;
}

void AppendEscapedName(std::string& out, std::u16string_view name) {
    // The escaped characters are ASCII, which UTF-8 never uses inside another character: runs
    // between them convert as they are.
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        if (c == u'/' || c == u'\\' || c == u'[' || (c == u'@' && i == 0)) {
            platform::AppendNarrow(out, name.substr(start, i - start));
            out += '\\';
            out += static_cast<char>(c);
            start = i + 1;
        }
    }
    platform::AppendNarrow(out, name.substr(start));
}

// ---- names of siblings ----

void CSiblingNames::Clear(std::size_t count) {
    std::size_t size = 8;
    while (size < 2 * count) {
        size *= 2;
    }
    table.assign(size, Entry{});
    mask = size - 1;
}

std::size_t CSiblingNames::Home(const std::u16string* name) const {
    auto bits = reinterpret_cast<std::uintptr_t>(name);
    return static_cast<std::size_t>((bits >> 4) * 0x9E3779B97F4A7C15ULL >> 32) & mask;
}

CSiblingNames::Entry& CSiblingNames::Slot(const std::u16string* name) {
    for (std::size_t at = Home(name);; at = (at + 1) & mask) {
        Entry& entry = table[at];
        if (entry.name == name || entry.name == nullptr) {
            entry.name = name;
            return entry;
        }
    }
}

bool CSiblingNames::Has(const CDovXMLObj* object) const {
    const std::u16string* name = &object->Name();
    if (table.empty()) {
        return false;
    }
    for (std::size_t at = Home(name);; at = (at + 1) & mask) {
        const Entry& entry = table[at];
        if (entry.name == name) {
            return true;
        }
        if (entry.name == nullptr) {
            return false;
        }
    }
}

void CSiblingNames::AppendNext(std::string& out, const CDovXMLObj* member) {
    Entry& entry = Slot(&member->Name());
    ++entry.seen;
    AppendEscapedName(out, member->Name());
    if (entry.total > 1) {
        out += '[';
        out += std::to_string(entry.seen);
        out += ']';
    }
}

bool NamedBelowContainer(const CDovXMLContainer* container, const CDovXMLAggregate* list,
                         const CDovXMLObj* member, const CSiblingNames& containerNames) {
    return IsOfType(container, schema::Node) &&
           list == container->FindAggregate(schema::Children) &&
           ChildNamedBelowNode(container, member, containerNames);
}

bool ChildNamedBelowNode(const CDovXMLContainer* node, const CDovXMLObj* member,
                         const CSiblingNames& containerNames) {
    return !containerNames.Has(member) && node->FindAggregate(member->Name().c_str()) == nullptr;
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

using Visitor = std::function<bool(CDovXMLObj*, CDovXMLObj*, const std::string&)>;

// Which of a container's items a walk visits: all, or those the test takes.
using ItemTest = bool (*)(const CDovXMLObj*);
bool EveryItem(const CDovXMLObj*) {
    return true;
}

// The objects a walk goes below; null: every one.
using Within = std::unordered_set<const CDovXMLObj*>;

// Adds the holders of the object at that depth of the way (the objects from the root to it)
// up to the first one known already: those above it are, too.
void AddHolders(Within& holders, const std::vector<CDovXMLObj*>& way, std::size_t depth) {
    while (depth > 0 && holders.insert(way[depth - 1]).second) {
        --depth;
    }
}

// Whether an item's plain name would mean something else of its container, so that its path
// needs "@": a child container, a list, or a child node of that name.
bool Shadowed(const CDovXMLContainer* container, const CDovXMLObj* item,
              const CSiblingNames& containerNames, const CSiblingNames* childNames) {
    return containerNames.Has(item) || container->FindAggregate(item->Name().c_str()) != nullptr ||
           (childNames != nullptr && childNames->Has(item));
}

// Walks the document depth first with each object's exact path; the visitor gets the object,
// its holder and its path, and returns false to stop. A node's children are named below the
// node itself unless the plain name means something else there. One buffer holds the path of
// the object at hand, and the name counts of each depth keep their room from list to list.
// With within, only the objects of that set are walked below (the others are visited, their
// contents are not).
class CPathWalk {
public:
    CPathWalk(const std::string& start, const Visitor& visitor, ItemTest itemTest,
              std::size_t deepest = SIZE_MAX, const Within* only = nullptr)
        : path(start), visit(visitor), items(itemTest), limit(deepest), within(only) {}

    bool Walk(CDovXMLObj* object, CDovXMLObj* holder, std::size_t depth) {
        if (!visit(object, holder, path)) {
            return false;
        }
        if (within != nullptr && within->count(object) == 0) {
            return true;
        }
        auto* container = dynamic_cast<CDovXMLContainer*>(object);
        if (container == nullptr || depth > limit) {
            return true;
        }
        if (levels.size() <= depth) {
            levels.emplace_back();
        }
        Level& level = levels[depth];
        const std::size_t length = path.size();
        const bool root = path == "/";
        level.containers.Count(container->Containers());
        CDovXMLAggregate* children =
            IsOfType(container, schema::Node) ? ChildrenOf(container) : nullptr;
        if (children != nullptr) {
            level.children.Count(children->Members());
        }
        const CSiblingNames* childNames = children != nullptr ? &level.children : nullptr;
        for (CDovXMLContainer* child : container->Containers()) {
            Open(length, root);
            level.containers.AppendNext(path, child);
            if (!Walk(child, container, depth + 1)) {
                return false;
            }
        }
        for (POSITION at = container->Items().GetStartPosition(); at != nullptr;) {
            const char16_t* key = nullptr;
            void* value = nullptr;
            container->Items().GetNextAssoc(at, key, value);
            auto* item = static_cast<CDovXMLObj*>(value);
            if (!items(item)) {
                continue;
            }
            Open(length, root);
            if (Shadowed(container, item, level.containers, childNames)) {
                path += '@';
            }
            AppendEscapedName(path, item->Name());
            if (!visit(item, container, path)) {
                return false;
            }
        }
        for (POSITION at = container->Aggregates().GetStartPosition(); at != nullptr;) {
            const char16_t* key = nullptr;
            void* value = nullptr;
            container->Aggregates().GetNextAssoc(at, key, value);
            auto* aggregate = static_cast<CDovXMLAggregate*>(value);
            Open(length, root);
            AppendEscapedName(path, aggregate->Name());
            if (!visit(aggregate, container, path)) {
                return false;
            }
            level.members.Count(aggregate->Members());
            for (CDovXMLObj* member : aggregate->Members()) {
                if (aggregate == children &&
                    NamedBelowContainer(container, aggregate, member, level.containers)) {
                    Open(length, root);
                } else {
                    // The member before may have been named below the container.
                    Open(length, root);
                    AppendEscapedName(path, aggregate->Name());
                    path += '/';
                }
                level.members.AppendNext(path, member);
                if (!Walk(member, aggregate, depth + 1)) {
                    return false;
                }
            }
        }
        if (root) {
            path.assign(1, '/');
        } else {
            path.resize(length);
        }
        return true;
    }

private:
    // Makes the path that of the holder (its first length characters, or the root) followed by
    // the separator of the next segment.
    void Open(std::size_t length, bool root) {
        if (root) {
            path.clear();
        } else {
            path.resize(length);
            path += '/';
        }
    }

    struct Level {
        CSiblingNames containers;
        CSiblingNames children;
        CSiblingNames members;
    };
    std::string path;
    const Visitor& visit;
    ItemTest items;
    std::size_t limit; // the deepest level whose containers are opened
    const Within* within;
    std::deque<Level> levels;
};

bool WalkPaths(CDovXMLObj* object, const std::string& path, const Visitor& visit,
               CDovXMLObj* holder, ItemTest items = EveryItem, const Within* within = nullptr) {
    return CPathWalk(path, visit, items, SIZE_MAX, within).Walk(object, holder, 0);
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

// The segment that names the object among a list of siblings, as the walk gives it.
template <typename List>
void AppendSegmentOf(std::string& out, const List& siblings, const CDovXMLObj* object) {
    const std::u16string* name = &object->Name();
    std::size_t total = 0;
    std::size_t place = 0;
    for (const CDovXMLObj* each : siblings) {
        if (&each->Name() == name) {
            ++total;
            if (each == object) {
                place = total;
            }
        }
    }
    AppendEscapedName(out, *name);
    if (total > 1) {
        out += '[';
        out += std::to_string(place);
        out += ']';
    }
}

// The start of a path below an object: nothing below the root, else its path and "/".
std::string Below(const std::string& path) {
    return path == "/" ? std::string() : path + "/";
}

// Follows FindObject from object to object and gives each the exact path that the walk of the
// document gives it, from the path of the object before it; empty where the walk does not reach.
class CExactPath {
public:
    const std::string& Path() const { return path; }

    void Step(const ObjectRef& from, const ObjectRef& next) {
        std::string nextPath;
        if (auto* container = dynamic_cast<CDovXMLContainer*>(from.object)) {
            nextPath = BelowContainer(container, path, next);
        } else if (auto* aggregate = dynamic_cast<CDovXMLAggregate*>(from.object)) {
            auto* owner = dynamic_cast<CDovXMLContainer*>(from.holder);
            if (owner != nullptr && !holderPath.empty() && !path.empty()) {
                nextPath = Member(owner, holderPath, aggregate, path, next.object);
            }
        }
        holderPath = std::move(path);
        path = std::move(nextPath);
    }

private:
    static std::string BelowContainer(CDovXMLContainer* container, const std::string& at,
                                      const ObjectRef& next) {
        if (at.empty()) {
            return {};
        }
        std::string out = Below(at);
        const std::vector<CDovXMLContainer*>& containers = container->Containers();
        if (next.holder != container) {
            // A child node, found below the node itself.
            auto* list = dynamic_cast<CDovXMLAggregate*>(next.holder);
            if (list == nullptr) {
                return {};
            }
            return Member(container, at, list, out + EscapeName(list->Name()), next.object);
        }
        if (std::find(containers.begin(), containers.end(), next.object) != containers.end()) {
            AppendSegmentOf(out, containers, next.object);
            return out;
        }
        auto* aggregate = dynamic_cast<CDovXMLAggregate*>(next.object);
        if (aggregate == nullptr ||
            container->FindAggregate(aggregate->Name().c_str()) != aggregate) {
            CSiblingNames containerNames;
            containerNames.Count(containers);
            CDovXMLAggregate* children =
                IsOfType(container, schema::Node) ? ChildrenOf(container) : nullptr;
            CSiblingNames childNames;
            if (children != nullptr) {
                childNames.Count(children->Members());
            }
            if (Shadowed(container, next.object, containerNames,
                         children != nullptr ? &childNames : nullptr)) {
                out += '@';
            }
        }
        AppendEscapedName(out, next.object->Name());
        return out;
    }

    // The path of a member of one of the container's lists.
    static std::string Member(CDovXMLContainer* container, const std::string& containerPath,
                              CDovXMLAggregate* list, const std::string& listPath,
                              CDovXMLObj* member) {
        CSiblingNames containerNames;
        containerNames.Count(container->Containers());
        std::string out = NamedBelowContainer(container, list, member, containerNames)
                              ? Below(containerPath)
                              : listPath + "/";
        AppendSegmentOf(out, list->Members(), member);
        return out;
    }

    std::string path = "/";
    std::string holderPath; // of the object before, while the walk reaches it
};

} // namespace

ObjectRef FindObject(CDovXMLConfig* root, const std::string& path, Result& result,
                     std::string* exactPath) {
    std::string error;
    std::optional<std::vector<PathSegment>> segments = ParsePath(path, error);
    if (!segments) {
        result.Merge(Outcome(Status::Failed, error));
        return {};
    }
    ObjectRef found{root, nullptr};
    std::string walked;
    CExactPath exact;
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
        if (exactPath != nullptr) {
            exact.Step(found, next);
        }
        found = next;
    }
    if (exactPath != nullptr) {
        *exactPath = exact.Path();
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

void WalkWithPathsOf(CDovXMLObj* object, const std::string& path, CDovXMLObj* holder,
                     const Visitor& visit) {
    CPathWalk(path, visit, EveryItem, 0).Walk(object, holder, 0);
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
        AddHolders(holders, way, depth);
    };
    std::vector<std::pair<CDovXMLObj*, std::size_t>> steps{{root, 0}};
    std::vector<CDovXMLObj*> below;
    while (!steps.empty() && found < paths.size()) {
        // Plain names rather than a structured binding: the lambdas below use depth.
        CDovXMLObj* const object = steps.back().first;
        const std::size_t depth = steps.back().second;
        steps.pop_back();
        way.resize(depth);
        way.push_back(object);
        sought(object, depth);
        below.clear();
        if (auto* container = dynamic_cast<CDovXMLContainer*>(object)) {
            below.assign(container->Containers().begin(), container->Containers().end());
            ForEachValue(container->Items(), [&](CDovXMLObj* item) { sought(item, depth + 1); });
            ForEachValue(container->Aggregates(),
                         [&](CDovXMLObj* aggregate) { below.push_back(aggregate); });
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
    auto found = [&](std::size_t depth) { AddHolders(holders, way, depth); };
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
            ForEachValue<CDovXMLAggregate>(container->Aggregates(), [&](CDovXMLAggregate* each) {
                steps.push_back({each, next, Known::Aggregate, each == children});
            });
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
