// Where an object goes among its new siblings when it is copied or moved: at the end, before
// or after a sibling, or at a position.
#pragma once

#include "objmodel/DovXML.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace navdovhost {

struct Placement {
    enum class Kind { End, Before, After, Index };
    Kind kind = Kind::End;
    const CDovXMLObj* sibling = nullptr; // Before, After: a member of the target list
    std::int32_t position = 0;           // Index: 1 is the first place
    std::string siblingPath;             // or the sibling's exact path, found by the edit
};

// The index the object takes in the target list, counted in the list without the object when
// it is moved within that list (moving: the object, else null); -1 for the end. Nothing, with
// the reason in error, when the sibling is not in the list or the position lies outside 1 to
// the count of members plus one.
std::optional<std::int32_t> PlacementIndex(const std::vector<const CDovXMLObj*>& members,
                                           const CDovXMLObj* moving, const Placement& placement,
                                           std::string& error);

// The members of a list in order: an aggregate's members, a container's child containers.
std::vector<const CDovXMLObj*> OrderedMembers(const CDovXMLObj* list);

} // namespace navdovhost
