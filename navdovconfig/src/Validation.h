// The validation walk over a navigation tree, with its two path-rewriting modes. [host-thread]
#pragma once

#include "objmodel/DovXML.h"

namespace navdov {

enum ValidationMode { CheckOnly = 0, MakeRelative = 1, MakeAbsolute = 2 };

// Empties lastErrorText, walks the tree and collects a message per problem; true when none.
bool ValidateTree(CDovXMLConfig* root, const char16_t* documentPath, ValidationMode mode);
// Checks and rewrites one Node and every Node below it; appends to lastErrorText.
void ValidateNode(CDovXMLContainer* node, const char16_t* documentPath, ValidationMode mode);

} // namespace navdov
