// What a host shows of a document and of the plug-in: the tree of nodes, an object's
// attributes, the plug-in's description. Each view is built whole and then handed to the host
// to print or send.
#pragma once

#include "navdovhost/Document.h"
#include "navdovhost/PlugIn.h"
#include "navdovhost/Result.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace navdovhost {

// The name of an icon of the host's image list (its own five pictures, then the plug-in's
// strip of seven).
std::string IconName(std::int32_t icon);

struct TreeEntry {
    enum class Kind { Node, Variables, Computer, Arguments };
    Kind kind = Kind::Node;
    CDovXMLObj* object = nullptr;
    std::string path; // exact path
    std::string name;
    std::string type;
    std::string typeDisplay;
    std::int32_t icon = 0;
    // Node: the raw ActionType and its display text, the screen, entry point and title.
    std::string action, actionDisplay, screen, entryPoint, title;
    // Variables: how many.
    std::size_t count = 0;
    // Computer: the list it is in (raw and display), its filter type (raw, display), value.
    std::string list, listDisplay, filterType, filterTypeDisplay, filterValue;
    // Arguments: the values in order.
    std::vector<std::string> values;
    std::vector<TreeEntry> children;
};

struct TreeView {
    std::string name;    // the root's name (empty for a file without a Config element)
    std::string display; // its display name
    // The top-level nodes; with all, a node's variables, computers and arguments come before
    // its child nodes.
    std::vector<TreeEntry> entries;
};

TreeView BuildTree(const CDocument& document, bool all);

// Receives the entries of a tree as a walk meets them, depth first: an entry, the entries it
// holds, then its end. An entry lives only for the call (its children are not filled in), and
// the walk reuses entries and their text, so a large tree costs little more than its deepest
// branch and each entry no allocation of its own.
class ITreeVisitor {
public:
    virtual ~ITreeVisitor() = default;
    // parent: the entry that holds this one, null for a top-level node; last: whether it is
    // the last entry of its list.
    virtual void Enter(const TreeEntry& entry, const TreeEntry* parent, bool last) = 0;
    virtual void Leave(const TreeEntry& entry) = 0;
};

// How much of each entry a walk fills in.
enum class TreeDetail {
    Full, // every field
    // What a line of the text tree shows: the path, icon and display texts, the raw type and
    // action, a computer's texts, the arguments' values, and a node's screen when its action
    // is "Overlay" or its entry point when it is "Script". The name, the title and the other
    // raw texts are left empty.
    Lines,
};

// The view's heading: its name and display name, no entries.
TreeView TreeHeading(const CDocument& document);
// The entries of the same tree handed to the visitor one by one.
void WalkTree(const CDocument& document, bool all, ITreeVisitor& visitor,
              TreeDetail detail = TreeDetail::Full);

struct AttributeView {
    CDovXMLItem* item = nullptr;
    std::string path; // exact path of the item
    std::string name;
    std::string display;
    std::string type;
    std::string value;        // raw, what set accepts
    std::string displayValue; // as a property grid shows it
    std::string tip;
    std::string choices; // the item's list of values, if any
    bool hidden = false;
};

struct ObjectView {
    CDovXMLObj* object = nullptr;
    std::string path;
    std::string name;    // empty for the root
    std::string heading; // the name, or the root's display name
    std::string type;
    std::string typeDisplay;
    // In the document's order; hidden ones only when asked for.
    std::vector<AttributeView> attributes;
};

// The object's view; not found: status Failed in result and an empty view.
ObjectView ShowObject(const CDocument& document, const std::string& path, bool hidden,
                      Result& result);
// The same for an object the host holds already (a workbench's handle), at a cost in proportion
// to the object: the view's and the attributes' paths are left empty.
ObjectView ShowObjectOf(const CDocument& document, CDovXMLObj* object, bool hidden);

struct PlugInInfo {
    std::string name;
    std::string file;
    std::string docTemplate;
    std::string helpFile;
    std::string languageLibrary;
    std::vector<std::pair<std::string, std::string>> version;
    std::vector<std::uint16_t> toolbar;
};

PlugInInfo Describe(const CPlugIn& plugIn);

} // namespace navdovhost
