// The validation walk over a navigation tree, with its two path-rewriting modes. [host-thread]
#pragma once

#include "objmodel/DovXML.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace navdov {

enum ValidationMode { CheckOnly = 0, MakeRelative = 1, MakeAbsolute = 2 };

// Empties lastErrorText, walks the tree and collects a message per problem; true when none.
bool ValidateTree(CDovXMLConfig* root, const char16_t* documentPath, ValidationMode mode);
// Checks the document as the Validate command does: nothing is rewritten and the current
// directory stays; relative screens are tested against the folder of the file the document was
// opened from or saved to, or against the current directory for a document without a known file.
bool CheckDocument(CDovXMLConfig* root);
// Checks and rewrites one Node and every Node below it; appends to lastErrorText.
void ValidateNode(CDovXMLContainer* node, const char16_t* documentPath, ValidationMode mode);

// The notice that the check stopped before the end of the tree, for a check that failed as a
// whole; loaded once and kept, so that it is there when memory is not.
const char16_t* CheckStoppedText() noexcept;

// The text of a string id of the language library used as a format: %1 to %9 stand for the
// values, in order. A node is given as its path of names from the top ("Main/Detail").
std::u16string FormatPluginMessage(unsigned id, std::initializer_list<std::u16string_view> values);
// The format with its markers %1 to %9 replaced by the values (by none where the value is
// missing); any other "%" stays as it is.
std::u16string FillFormat(std::u16string_view format,
                          std::initializer_list<std::u16string_view> values);

} // namespace navdov
