// The translation commands: writing the node texts to the project's translation file and
// opening it in the translation editor. [host-thread]
#pragma once

#include "objmodel/DovXML.h"

namespace navdov {

class TranslationWriter; // TranslationComponents.h

// Command 6004: writes the texts of every Node to the translation file.
void UpdateTranslationFile(CDovXMLConfig* root);
// Command 6005: opens the translation file in the translation editor.
void EditTranslationFile(CDovXMLConfig* root);
// Hands the writer the texts of one Node and of its descendants, depth-first: the name, then
// the values of "LineTwo", "Title" and "Description" where the node has them.
void AddNodeTexts(TranslationWriter* writer, CDovXMLContainer* node);

} // namespace navdov
