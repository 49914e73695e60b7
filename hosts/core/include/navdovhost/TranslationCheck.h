// How far a translation file covers the texts a navigation shows to operators.
#pragma once

#include "objmodel/DovXML.h"

#include <string>
#include <vector>

namespace translation {
class CTranslationTable;
}

namespace navdovhost {

// The texts the translation writer is given for the tree, in its order, each once and empty
// ones left out: for each node depth first, its name, LineTwo, Title and Description.
std::vector<std::string> NodeTexts(const CDovXMLConfig& root);

// The texts of one node, as NodeTexts takes them: its name, LineTwo, Title and Description,
// empty ones left out (a text given twice comes twice).
std::vector<std::string> TextsOf(const CDovXMLContainer& node);

struct TranslationCoverage {
    struct Language {
        std::string name;
        std::vector<std::string> untranslated; // node texts without a translation, in order
    };
    std::vector<Language> languages;
    std::vector<std::string> unused; // rows whose source text no node shows any more
};

// The coverage of the texts by the table's language columns, or by those named (each must be a
// column of the table; false with the reason in error otherwise).
bool CheckTranslations(const translation::CTranslationTable& table,
                       const std::vector<std::string>& texts,
                       const std::vector<std::string>& languages, TranslationCoverage& coverage,
                       std::string& error);

} // namespace navdovhost
