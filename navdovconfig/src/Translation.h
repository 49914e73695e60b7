// The translation commands: writing the node texts to the project's translation file and
// opening it in the translation editor. [host-thread]
#pragma once

#include "objmodel/DovXML.h"

namespace navdov {

// Command 6004: writes the texts of every Node to the translation file.
void UpdateTranslationFile(CDovXMLConfig* root);
// Command 6005: opens the translation file in the translation editor.
void EditTranslationFile(CDovXMLConfig* root);

} // namespace navdov
