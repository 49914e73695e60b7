/*
 * Turns a requested place among siblings into a zero-based index, counted as if the moving object
 * had already left the list; a failure gives nullopt and a reason in error.
 */
#include "navdovhost/Placement.h"

#include <algorithm>

namespace navdovhost {

// A null list, or an object of neither kind, yields an empty vector, just like a list without
// members.
std::vector<const CDovXMLObj*> OrderedMembers(const CDovXMLObj* list) {
    if (const auto* aggregate = dynamic_cast<const CDovXMLAggregate*>(list)) {
        return {aggregate->Members().begin(), aggregate->Members().end()};
    }
    if (const auto* container = dynamic_cast<const CDovXMLContainer*>(list)) {
        return {container->Containers().begin(), container->Containers().end()};
    }
    return {};
}

std::optional<std::int32_t> PlacementIndex(const std::vector<const CDovXMLObj*>& members,
                                           const CDovXMLObj* moving, const Placement& placement,
                                           std::string& error) {
    // The moving object's old slot must not shift the result: in A, B, C, moving A after B
    // searches B, C and gives 1.
    std::vector<const CDovXMLObj*> others;
    for (const CDovXMLObj* member : members) {
        if (member != moving) {
            others.push_back(member);
        }
    }
    auto count = static_cast<std::int32_t>(others.size());
    switch (placement.kind) {
    case Placement::Kind::End:
        return -1;
    case Placement::Kind::Index:
        // Places count from 1: with two others, 1 to 3 pass and become 0 to 2.
        if (placement.position < 1 || placement.position > count + 1) {
            error = "the place must lie from 1 to " + std::to_string(count + 1) +
                    " (the list has " + std::to_string(count) + " other members)";
            return std::nullopt;
        }
        return placement.position - 1;
    case Placement::Kind::Before:
    case Placement::Kind::After: {
        // When both are null, the search below decides instead.
        if (placement.sibling == moving && moving != nullptr) {
            error = "an object cannot be placed next to itself";
            return std::nullopt;
        }
        auto found = std::find(others.begin(), others.end(), placement.sibling);
        if (found == others.end()) {
            error = "the sibling is not in the list the object goes to";
            return std::nullopt;
        }
        auto index = static_cast<std::int32_t>(found - others.begin());
        return placement.kind == Placement::Kind::Before ? index : index + 1;
    }
    }
    return -1;
}

} // namespace navdovhost
