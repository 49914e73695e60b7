/*
 * Plans a tree of nodes that mirrors the folders in which a list of screen files lies.
 * PlanScreenTree first gathers the files into nested CFolder objects, then NodesOf turns these
 * into sorted nodes, and last the top level is rearranged so that folders hang below a single
 * node. No file is opened; only the paths are used.
 */
#include "navdovhost/ScreenTree.h"

#include "navdovhost/NaturalOrder.h"

#include <algorithm>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace navdovhost {

namespace {

// Each folder owns its subfolders through pointers, keyed by name, so a folder's address stays
// valid while others are added.
struct CFolder {
    std::vector<fs::path> screens;
    std::map<std::string, std::unique_ptr<CFolder>> folders;
};

bool ByName(const std::string& a, const std::string& b) {
    return NaturalLess(a, b);
}

// Screens come before folders at every level. PlanScreenTree relies on this order when it splits
// the top level in two.
std::vector<PlannedNode> NodesOf(const CFolder& folder) {
    std::vector<fs::path> screens = folder.screens;
    std::sort(screens.begin(), screens.end(), [](const fs::path& a, const fs::path& b) {
        return NaturalLess(a.filename().string(), b.filename().string());
    });
    std::vector<PlannedNode> nodes;
    nodes.reserve(screens.size() + folder.folders.size());
    for (fs::path& screen : screens) {
        nodes.push_back(PlannedNode{{}, std::move(screen), {}});
    }
    std::vector<std::string> names;
    names.reserve(folder.folders.size());
    for (const auto& entry : folder.folders) {
        names.push_back(entry.first);
    }
    // The map sorts character by character, with "10" before "2", so the names are sorted again by
    // NaturalLess.
    std::sort(names.begin(), names.end(), ByName);
    for (const std::string& name : names) {
        nodes.push_back(PlannedNode{name, {}, NodesOf(*folder.folders.at(name))});
    }
    return nodes;
}

} // namespace

std::vector<PlannedNode> PlanScreenTree(const fs::path& dir, const std::vector<fs::path>& screens) {
    CFolder top;
    for (const fs::path& screen : screens) {
        fs::path relative = screen.lexically_relative(dir);
        CFolder* folder = &top;
        // With dir "a", the screen "a/b/c/x" goes into folder "b", then "c". A screen directly in
        // dir has no parent part and stays in top.
        for (const fs::path& part : relative.parent_path()) {
            std::unique_ptr<CFolder>& below = folder->folders[part.string()];
            if (below == nullptr) {
                below = std::make_unique<CFolder>();
            }
            folder = below.get();
        }
        folder->screens.push_back(screen);
    }
    std::vector<PlannedNode> nodes = NodesOf(top);
    if (nodes.empty()) {
        return nodes;
    }
    auto firstFolder = std::find_if(nodes.begin(), nodes.end(),
                                    [](const PlannedNode& node) { return node.IsFolder(); });
    // The folders are moved out before the erase drops their emptied places. With no folder,
    // firstFolder is the end and both steps do nothing.
    std::vector<PlannedNode> folders(std::make_move_iterator(firstFolder),
                                     std::make_move_iterator(nodes.end()));
    nodes.erase(firstFolder, nodes.end());
    // With no screen at the top, a node without a screen is made to hold the folders.
    if (nodes.empty()) {
        // A dir written with a trailing slash has an empty filename, so "plans/" takes its name
        // from the parent path, "plans".
        fs::path named = dir.filename().empty() ? dir.parent_path().filename() : dir.filename();
        nodes.push_back(PlannedNode{
            named.empty() ? std::string("Screens") : named.string(), {}, std::move(folders)});
        return nodes;
    }
    // The first screen in natural order becomes the parent of all top folders; the other screens
    // stay beside it.
    nodes.front().children = std::move(folders);
    return nodes;
}

std::size_t CountNodes(const std::vector<PlannedNode>& nodes) {
    std::size_t count = nodes.size();
    for (const PlannedNode& node : nodes) {
        count += CountNodes(node.children);
    }
    return count;
}

} // namespace navdovhost
