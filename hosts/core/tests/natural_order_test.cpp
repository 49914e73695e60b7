/*
 * Checks the natural ordering of names, then the planning of a node tree from a list of screen
 * paths. Lines flattens each planned tree into indented text, so that one vector comparison covers
 * nesting, sibling order and whether a node is a folder or a screen.
 */
#include "navdovhost/NaturalOrder.h"
#include "navdovhost/ScreenTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(NaturalOrder, NumbersSortByValueAndTheOrderIsStrict) {
    // The last name has 23 digits, more than a 64-bit integer holds, so a plain conversion of
    // digit runs would overflow.
    std::vector<std::string> names{"Pump10", "pump11", "Pump2",
                                   "Pump1",  "Boiler", "a01",
                                   "a1",     "Pump",   "99999999999999999999999"};
    std::sort(names.begin(), names.end(), navdovhost::NaturalLess);
    EXPECT_EQ(names, (std::vector<std::string>{"99999999999999999999999", "a1", "a01", "Boiler",
                                               "Pump", "Pump1", "Pump2", "Pump10", "pump11"}));
    // std::sort needs an order in which no name precedes itself.
    for (const std::string& name : names) {
        EXPECT_FALSE(navdovhost::NaturalLess(name, name));
    }
    // Names that differ only in case still have an order: exactly one of the two calls returns
    // true.
    EXPECT_NE(navdovhost::NaturalLess("Pump", "pump"), navdovhost::NaturalLess("pump", "Pump"));
}

// The plan as lines: two spaces per level, a folder's name, or a screen's path below the root.
void Lines(const std::vector<navdovhost::PlannedNode>& nodes, const fs::path& dir,
           const std::string& indent, std::vector<std::string>& out) {
    for (const navdovhost::PlannedNode& node : nodes) {
        out.push_back(indent + (node.IsFolder() ? "[" + node.name + "]"
                                                : node.screen.lexically_relative(dir).string()));
        Lines(node.children, dir, indent + "  ", out);
    }
}

TEST(ScreenTree, SubfoldersBecomeNodesBelowTheFirstScreenInNaturalOrder) {
    fs::path dir = "/site/Screens";
    std::vector<fs::path> screens{dir / "Trends.scr",          dir / "Overview.scr",
                                  dir / "Pumps/Pump10.scr",    dir / "Pumps/Pump2.scr",
                                  dir / "Pumps/Deep/Well.scr", dir / "Boilers/Boiler1.scr",
                                  dir / "Pumps/Pump1.scr"};
    std::vector<std::string> lines;
    Lines(navdovhost::PlanScreenTree(dir, screens), dir, "", lines);
    // Overview.scr sorts before Trends.scr and so takes the subfolders as its children. Deep
    // stands beside the screens of Pumps, not below Pump1.scr: within a subfolder, the folder's
    // own node is the parent.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Overview.scr", "  [Boilers]", "    Boilers/Boiler1.scr", "  [Pumps]",
                         "    Pumps/Pump1.scr", "    Pumps/Pump2.scr", "    Pumps/Pump10.scr",
                         "    [Deep]", "      Pumps/Deep/Well.scr", "Trends.scr"}));
}

TEST(ScreenTree, WithoutScreensOfItsOwnTheFolderItselfIsTheFirstNode) {
    fs::path dir = "/site/Screens";
    std::vector<std::string> lines;
    Lines(navdovhost::PlanScreenTree(dir, {dir / "B/x.scr", dir / "A/y.scr"}), dir, "", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"[Screens]", "  [A]", "    A/y.scr", "  [B]",
                                               "    B/x.scr"}));
    // No screens give no nodes at all, not a lone [Screens].
    EXPECT_TRUE(navdovhost::PlanScreenTree(dir, {}).empty());
}

} // namespace
