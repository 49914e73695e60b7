// Questions about the subtree below an object, for the checks made before it is attached.
#pragma once

class CDovXMLObj;

namespace objmodel::detail {

// Whether the object is the tree itself or lies anywhere below it, through child containers,
// aggregates and their members. Walks without recursion, so any depth is fine; allocates only
// for a tree with children (std::bad_alloc).
bool IsWithin(const CDovXMLObj* tree, const CDovXMLObj* object);

} // namespace objmodel::detail
