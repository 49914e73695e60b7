/*
 * Compares the texts of a configuration's nodes with a translation table in both directions.
 * NodeTexts collects the distinct texts of all nodes, and CheckTranslations lists for each
 * language the texts without a translation, then the table rows that no text uses.
 */
#include "navdovhost/TranslationCheck.h"

#include "TranslationTable.h"
#include "platform/text.h"

#include <algorithm>
#include <unordered_set>

namespace navdovhost {

namespace {

// The node's own texts come before those of its children. The set is shared by the whole walk, so
// a text keeps the place of its first use.
void AddTexts(const CDovXMLContainer& node, std::vector<std::string>& texts,
              std::unordered_set<std::string>& seen) {
    for (std::string& text : TextsOf(node)) {
        // The set takes its own copy, so the text can be moved into the list afterwards.
        if (seen.insert(text).second) {
            texts.push_back(std::move(text));
        }
    }
    if (const CDovXMLAggregate* children = node.FindAggregate(u"Children")) {
        for (const CDovXMLObj* member : children->Members()) {
            if (const auto* child = dynamic_cast<const CDovXMLContainer*>(member)) {
                AddTexts(*child, texts, seen);
            }
        }
    }
}

} // namespace

// The name comes first, empty texts are left out, and equal texts within one node are kept;
// AddTexts removes the repeats.
std::vector<std::string> TextsOf(const CDovXMLContainer& node) {
    std::vector<std::string> texts;
    auto add = [&](const std::u16string& text) {
        if (!text.empty()) {
            texts.push_back(platform::WideToNarrow(text));
        }
    };
    add(node.Name());
    for (const char16_t* name : {u"LineTwo", u"Title", u"Description"}) {
        if (const CDovXMLItem* item = node.FindItem(name)) {
            add(item->Value());
        }
    }
    return texts;
}

// The root gives no texts of its own; the walk starts at its containers.
std::vector<std::string> NodeTexts(const CDovXMLConfig& root) {
    std::vector<std::string> texts;
    std::unordered_set<std::string> seen;
    for (const CDovXMLContainer* node : root.Containers()) {
        AddTexts(*node, texts, seen);
    }
    return texts;
}

bool CheckTranslations(const translation::CTranslationTable& table,
                       const std::vector<std::string>& texts,
                       const std::vector<std::string>& languages, TranslationCoverage& coverage,
                       std::string& error) {
    const std::vector<std::string>& columns = table.Languages();
    // No languages given means every column of the table.
    std::vector<std::string> checked = languages.empty() ? columns : languages;
    // All languages are checked before coverage is touched, so on failure the caller's coverage
    // keeps its old content and only error is set.
    for (const std::string& language : checked) {
        if (std::find(columns.begin(), columns.end(), language) == columns.end()) {
            error = "the translation file has no language column '" + language + "'";
            return false;
        }
    }
    coverage = TranslationCoverage{};
    for (const std::string& language : checked) {
        TranslationCoverage::Language entry{language, {}};
        for (const std::string& text : texts) {
            const std::string* translated = table.Translation(text, language);
            // A row that exists but has an empty cell counts as untranslated, like a missing one.
            if (translated == nullptr || translated->empty()) {
                entry.untranslated.push_back(text);
            }
        }
        coverage.languages.push_back(std::move(entry));
    }
    // Source texts are compared exactly, so a row that differs from a node's text only in case is
    // listed as unused.
    std::unordered_set<std::string> used(texts.begin(), texts.end());
    for (std::size_t row = 0; row < table.TextCount(); ++row) {
        if (used.count(table.SourceAt(row)) == 0) {
            coverage.unused.push_back(table.SourceAt(row));
        }
    }
    return true;
}

} // namespace navdovhost
