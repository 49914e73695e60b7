// Objects are named by their exact path of names from the root: "Main/Detail" is the node
// Detail among the children of the top-level node Main, "/" is the root.
//
// A segment names, in this order, a child container (a top-level node, a node's Variables), an
// aggregate ("Children", "ComputerIncludeList", ...), a child node of a node, or an item. Where
// a name would mean something earlier in that order, the exact path qualifies it: a child node
// called "Variables" is "Main/Children/Variables", an item hidden by a child node of its name is
// "Main/@ScreenName".
//
// Escapes: "\/" is a slash and "\\" a backslash in a name, "\[" a bracket, "\@" an at sign at
// the start. Siblings of one name are told apart by an index from 1: "Pump[2]"; a name that
// several siblings share needs one. An empty segment (a leading, doubled or trailing "/") names
// nothing and is refused.
#pragma once

#include "navdovhost/Result.h"
#include "objmodel/DovXML.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace navdovhost {

// A found object and the container or aggregate it is attached to (null for the root).
struct ObjectRef {
    CDovXMLObj* object = nullptr;
    CDovXMLObj* holder = nullptr;
};

// One segment of a path, unescaped.
struct PathSegment {
    std::u16string name;
    int index = 0;         // 1 and up from "[N]"; 0: none given
    bool itemOnly = false; // "@name": an item, nothing else
};

// Splits and unescapes a path; nullopt with the reason in error when it is malformed. "/"
// gives no segments.
std::optional<std::vector<PathSegment>> ParsePath(const std::string& path, std::string& error);

// A name escaped for a path: "/" and "\" and "[" get a backslash, and so does a leading "@".
std::string EscapeName(const std::u16string& name);
// Appends the escaped name to out, as EscapeName gives it.
void AppendEscapedName(std::string& out, std::u16string_view name);

// Names the members of one list of siblings as their exact paths do: a name that several of
// them share gets the member's place among its namesakes ("Pump[2]"). Count the list, then ask
// for each member's segment in the list's order. The names are those of the objects (shared
// texts, which are equal only when they are one), so a list costs time in proportion to its
// length, and the counts keep their room for the next list.
class CSiblingNames {
public:
    template <typename List> void Count(const List& objects) {
        Clear(objects.size());
        for (const CDovXMLObj* object : objects) {
            ++Slot(&object->Name()).total;
        }
    }
    // Whether a member has the name of this object (of this list or another).
    bool Has(const CDovXMLObj* object) const;
    // Appends the segment of the next member of the list, in the list's order.
    void AppendNext(std::string& out, const CDovXMLObj* member);

private:
    struct Entry {
        const std::u16string* name = nullptr;
        std::uint32_t total = 0;
        std::uint32_t seen = 0;
    };
    void Clear(std::size_t count);
    Entry& Slot(const std::u16string* name);
    std::size_t Home(const std::u16string* name) const;
    std::vector<Entry> table; // open addressing, a power of two at least twice the list
    std::size_t mask = 0;
};

// Finds the object of the path. Not found: status Failed, the message names the segment that
// matches nothing and what the object before it holds (or, for a shared name, the indexed
// paths to choose from). With exactPath, the object's exact path goes there (what PathOf
// gives, found along the way rather than by a walk of the document).
ObjectRef FindObject(CDovXMLConfig* root, const std::string& path, Result& result,
                     std::string* exactPath = nullptr);

// The exact path of an object of the document ("/" for the root), which FindObject maps back
// to it; empty when the object is not in the document.
std::string PathOf(CDovXMLConfig* root, const CDovXMLObj* object);

// The exact paths of several objects of the document at once: one walk without paths finds
// them, and only the way to them is walked with paths. An object not in the document maps to
// an empty path.
std::unordered_map<const CDovXMLObj*, std::string>
ExactPaths(CDovXMLConfig* root, const std::vector<CDovXMLObj*>& objects);

// The holder of an object in the document (its container or aggregate), null for the root or
// an object not in it.
CDovXMLObj* HolderOf(CDovXMLConfig* root, const CDovXMLObj* object);

// Whether the object's type is the schema type, ignoring case as the plug-in does.
bool IsOfType(const CDovXMLObj* object, const char16_t* type);
// The "Children" aggregate of a node, or null.
CDovXMLAggregate* ChildrenOf(CDovXMLObj* node);
// The value of an item of a container, or empty.
std::u16string ItemValue(const CDovXMLObj* container, const char16_t* name);
// Whether a member of one of a container's lists is named right below the container rather
// than below its list: a child node of a node whose name means nothing else there.
// containerNames has counted the container's child containers.
bool NamedBelowContainer(const CDovXMLContainer* container, const CDovXMLAggregate* list,
                         const CDovXMLObj* member, const CSiblingNames& containerNames);
// The same for a member of a node's Children: named right below the node unless a child
// container or a list of the node has its name.
bool ChildNamedBelowNode(const CDovXMLContainer* node, const CDovXMLObj* member,
                         const CSiblingNames& containerNames);
// Whether ancestor is the object or holds it somewhere below.
bool Contains(const CDovXMLObj* ancestor, const CDovXMLObj* object);

// Maps the plug-in's names of nodes ("Main/Detail", names joined by "/" without escapes) to
// exact paths. Built once per document walk; names several nodes share are handed out in the
// order of the tree, one per use, as the plug-in's walk reports them.
class CPlugInPathMap {
public:
    explicit CPlugInPathMap(CDovXMLConfig* root);
    // Only the nodes of these plug-in names (a check's messages name a few nodes of a large
    // tree): one walk without paths finds them, and only the way to them is walked with paths.
    CPlugInPathMap(CDovXMLConfig* root, const std::vector<std::u16string>& names);
    // The exact path of the next node of that plug-in name, or empty. Where several nodes share
    // the name, the first one after the last taken that fits (when fits is given) is taken.
    std::string Take(const std::u16string& pluginPath,
                     const std::function<bool(const CDovXMLObj*)>& fits = {});

private:
    // Every node, or only those of the wanted names.
    void Build(CDovXMLConfig* root, const std::unordered_set<std::u16string_view>* wanted);
    struct Entry {
        std::u16string pluginPath;
        std::vector<std::string> exact;
        std::vector<const CDovXMLObj*> nodes;
        std::size_t next = 0;
    };
    std::vector<Entry> entries;
    std::unordered_map<std::u16string, std::size_t> index;
};

// Walks the document depth first, each object with its holder and exact path; the visitor
// returns false to stop the walk.
void WalkWithPaths(CDovXMLConfig* root,
                   const std::function<bool(CDovXMLObj* object, CDovXMLObj* holder,
                                            const std::string& path)>& visit);

// The same walk over one object and what it holds itself (its items, child containers, lists
// and their members) but nothing further below, given the object's exact path and holder as
// the whole walk passes them: the paths are those of the whole walk, at a cost in proportion
// to the object's lists.
void WalkWithPathsOf(CDovXMLObj* object, const std::string& path, CDovXMLObj* holder,
                     const std::function<bool(CDovXMLObj* object, CDovXMLObj* holder,
                                              const std::string& path)>& visit);

} // namespace navdovhost
