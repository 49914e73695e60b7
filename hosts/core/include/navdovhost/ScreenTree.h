// The navigation a folder of screens makes: one node per screen and one node without an
// action per subfolder, so that the menu follows the folders as they are laid out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace navdovhost {

// A node to make: a screen's node (screen set; the plug-in names it when the screen is
// dropped) or a folder's node (screen empty, named after the folder, with no action).
struct PlannedNode {
    std::string name;
    std::filesystem::path screen;
    std::vector<PlannedNode> children;

    bool IsFolder() const { return screen.empty(); }
};

// The top-level nodes for the screens found below dir (paths below dir, in any order). Only
// the first top-level node may have children, so it is the first screen of dir itself and
// holds one folder node per subfolder; the other screens of dir follow it. When dir has no
// screen of its own, the first top-level node is a folder node named after dir. A folder
// node holds its screens, then its subfolders; each group in natural order (Pump2 before
// Pump10). Folders without screens make no node.
std::vector<PlannedNode> PlanScreenTree(const std::filesystem::path& dir,
                                        const std::vector<std::filesystem::path>& screens);

// The number of nodes of a plan, all levels.
std::size_t CountNodes(const std::vector<PlannedNode>& nodes);

} // namespace navdovhost
