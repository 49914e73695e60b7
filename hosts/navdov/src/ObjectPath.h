// Objects named by the path of names from the root: "Main/Detail" is the node Detail among the
// children of the top-level node Main. A segment names, in this order, a child container (a
// top-level node, a Variables container), an aggregate ("Children", "ComputerIncludeList"), a
// child node of a node, or an item; "" and "/" name the root.
#pragma once

#include "objmodel/DovXML.h"

#include <string>
#include <vector>

namespace navdov {

// A found object and the container or aggregate it is attached to (null for the root).
struct ObjectRef {
    CDovXMLObj* object = nullptr;
    CDovXMLObj* holder = nullptr;
};

// Finds the object of the path; throws CFailure (exit status 2) naming the segment that matches
// nothing and what the object before it holds.
ObjectRef FindObject(CDovXMLConfig* root, const std::string& path);

// Whether the object's type is the schema type, ignoring case as the plug-in does.
bool IsOfType(const CDovXMLObj* object, const char16_t* type);
// The "Children" aggregate of a node, or null.
CDovXMLAggregate* ChildrenOf(CDovXMLObj* node);
// The value of an item of a container, or empty.
std::u16string ItemValue(const CDovXMLObj* container, const char16_t* name);
// Whether ancestor is the object or holds it somewhere below.
bool Contains(const CDovXMLObj* ancestor, const CDovXMLObj* object);

} // namespace navdov
