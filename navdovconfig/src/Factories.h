// The factories that give new Nodes and Computer filters their attributes. [host-thread]
#pragma once

#include "objmodel/DovXML.h"

namespace navdov {

// Fills node with the items, aggregates and Variables container of a new Node; screen is the
// initial value of its ScreenName.
void CreateNode(CDovXMLContainer* node, const char16_t* screen);
// Fills computer with the items of a new Computer filter.
void CreateComputerFilter(CDovXMLContainer* computer);

} // namespace navdov
