// The translation table and its file form: a UTF-8 CSV table (RFC 4180) that begins with a
// byte-order mark, whose header row reads "source" followed by one column per language, and
// that holds one row per source text, each text once.
//
// Reading is strict wherever leniency could lose or change a translation when the table is
// written back: text that is not UTF-8, broken quoting, a row wider than the header, a source
// text given twice, a header without its "source" column or with an empty or repeated language.
// It accepts what translators' tools commonly write besides: no byte-order mark, LF instead of
// CR LF, rows shorter than the header (the missing translations are empty), blank rows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace translation {

class CTranslationTable {
public:
    // Reads the bytes of a translation file into table. False, with the line (1 upwards) and
    // reason in error, when the bytes are not a table that can be kept whole; table must then
    // not be used. No bytes at all (or only the byte-order mark) is an empty table.
    static bool Parse(std::string_view bytes, CTranslationTable& table, std::string& error);

    // The file form: byte-order mark, header, rows in order, each record ended by CR LF.
    std::string Format() const;

    const std::vector<std::string>& Languages() const { return languages; }
    // Adds a language column with empty translations; false when it exists or is empty.
    bool AddLanguage(const std::string& language);

    std::size_t TextCount() const { return rows.size(); }
    // The source text of a row, 0 upwards, in the order of the file.
    const std::string& SourceAt(std::size_t row) const { return rows.at(row).front(); }
    // Adds a source text as a new last row; false when it has a row already or is empty.
    bool AddText(const std::string& source);
    // The translation of source into language; null when the row or the column is missing.
    const std::string* Translation(const std::string& source, const std::string& language) const;
    // Sets a translation; false when the row or the column is missing.
    bool SetTranslation(const std::string& source, const std::string& language, std::string text);

private:
    bool AddRow(std::vector<std::string> fields);

    std::vector<std::string> languages;
    // Each row: the source text, then one translation per language.
    std::vector<std::vector<std::string>> rows;
    std::unordered_map<std::string, std::size_t> rowOfSource;
};

} // namespace translation
