/*
 * Turns the bytes of a CSV translation file into a table of source texts and translations, and
 * back. Parsing checks the encoding of the whole input first, then pulls records one at a time
 * from a reader that keeps its own position and line number; the first record sets the languages
 * and later ones become rows. The rows are kept in file order, with an index from source text to
 * row number beside them, and both must change together. Every row has one field more than there
 * are languages, which lookups rely on when they turn a language's position into a field number.
 */
#include "TranslationTable.h"

#include <algorithm>
#include <utility>

namespace translation {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kSourceColumn = "source";

// The position of the first byte that does not belong to well-formed UTF-8 (overlong forms,
// surrogates and values above U+10FFFF included), or npos.
std::size_t FirstInvalidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        // low and high bound the second byte, where the exceptions of UTF-8 lie; later bytes
        // always have the range 80 to BF. Leads C0 and C1 could only begin overlong forms and are
        // refused outright.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After E0 a second byte below A0 would be overlong, and after ED one above 9F would
            // be a surrogate. E0 80 80 therefore fails at its second byte, and the position of E0
            // is returned.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
            // U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        // A sequence cut off by the end of the text is invalid; the test also keeps the loop below
        // within the text.
        if (i + length > text.size()) {
            return i;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            const unsigned char min = k == 1 ? low : 0x80;
            const unsigned char max = k == 1 ? high : 0xBF;
            if (next < min || next > max) {
                return i;
            }
        }
        i += length;
    }
    return std::string_view::npos;
}

std::size_t LineAt(std::string_view text, std::size_t position) {
    return 1 + static_cast<std::size_t>(std::count(
                   text.begin(), text.begin() + static_cast<std::ptrdiff_t>(position), '\n'));
}

// Splits RFC 4180 records. Each record comes with the line it starts on.
class CRecordReader {
public:
    explicit CRecordReader(std::string_view bytes) : text(bytes) {}

    // The next record in fields; false at the end or on an error (then error is set).
    bool Next(std::vector<std::string>& fields, std::size_t& line, std::string& error) {
        fields.clear();
        if (at >= text.size()) {
            return false;
        }
        // Taken before any field is read, because a quoted field with line breaks moves
        // currentLine on.
        line = currentLine;
        std::string field;
        while (true) {
            if (at < text.size() && text[at] == '"') {
                if (!ReadQuoted(field, error)) {
                    return false;
                }
            } else if (!ReadPlain(field, error)) {
                return false;
            }
            fields.push_back(std::move(field));
            // ReadQuoted appends to what it is given, and a moved-from string has no certain
            // content, so the field is emptied for the next round.
            field.clear();
            // Checked after the field is stored, so "a," yields two fields: after the comma the
            // loop runs once more and ReadPlain returns an empty one at the end of the text.
            if (at >= text.size()) {
                return true;
            }
            // Both field readers stop only at a comma, LF, CR LF or the end, or else fail, so a
            // carriage return here surely has its line feed behind it.
            const char c = text[at];
            if (c == ',') {
                ++at;
                continue;
            }
            // A record ends with LF or CR LF.
            at += c == '\r' ? 2 : 1;
            ++currentLine;
            return true;
        }
    }

private:
    bool ReadPlain(std::string& field, std::string& error) {
        const std::size_t start = at;
        while (at < text.size()) {
            const char c = text[at];
            if (c == ',' || c == '\n') {
                break;
            }
            if (c == '\r') {
                if (at + 1 < text.size() && text[at + 1] == '\n') {
                    break;
                }
                return Fail("a carriage return outside quotes", error);
            }
            if (c == '"') {
                return Fail("a quote inside a field that does not start with one", error);
            }
            ++at;
        }
        field.assign(text.substr(start, at - start));
        return true;
    }

    bool ReadQuoted(std::string& field, std::string& error) {
        const std::size_t openedOn = currentLine;
        ++at; // the opening quote
        while (true) {
            const std::size_t quote = text.find('"', at);
            if (quote == std::string_view::npos) {
                currentLine = openedOn;
                return Fail("a quoted field that is never closed", error);
            }
            const std::string_view piece = text.substr(at, quote - at);
            // Line breaks inside quotes belong to the field, but they must be counted or the line
            // numbers of later records would be too low.
            currentLine += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
            field.append(piece);
            at = quote + 1;
            // Two quotes in a row stand for one: in "a""b" the first piece is a, then one quote is
            // added, and the search goes on to add b.
            if (at < text.size() && text[at] == '"') {
                field.push_back('"');
                ++at;
                continue;
            }
            break;
        }
        if (at < text.size() && text[at] != ',' && text[at] != '\n' &&
            !(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
            return Fail("text after the closing quote of a field", error);
        }
        return true;
    }

    bool Fail(const char* reason, std::string& error) const {
        error = "line " + std::to_string(currentLine) + ": " + reason;
        return false;
    }

    std::string_view text;
    std::size_t at = 0;
    std::size_t currentLine = 1;
};

bool AllEmpty(const std::vector<std::string>& fields) {
    return std::all_of(fields.begin(), fields.end(),
                       [](const std::string& field) { return field.empty(); });
}

bool NeedsQuotes(const std::string& field) {
    // These characters would end a plain field or make ReadPlain fail, so Parse could not read
    // them back without quotes.
    if (field.find_first_of(",\"\r\n") != std::string::npos) {
        return true;
    }
    // Tools that trim unquoted fields would lose the spaces around a text.
    return !field.empty() && (field.front() == ' ' || field.front() == '\t' ||
                              field.back() == ' ' || field.back() == '\t');
}

void AppendField(std::string& out, const std::string& field) {
    if (!NeedsQuotes(field)) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

void AppendRecord(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        AppendField(out, fields[i]);
    }
    out += "\r\n";
}

} // namespace

bool CTranslationTable::Parse(std::string_view bytes, CTranslationTable& table,
                              std::string& error) {
    // Clears what the caller's table held, so that languages and rows of an earlier file cannot
    // mix with the new ones.
    table = CTranslationTable();
    error.clear();
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        bytes.remove_prefix(kByteOrderMark.size());
    }
    // Both checks run over the whole input before any record is split, so an encoding error on a
    // late line is reported ahead of a CSV error on an early one.
    const std::size_t invalid = FirstInvalidUtf8(bytes);
    if (invalid != std::string_view::npos) {
        error = "line " + std::to_string(LineAt(bytes, invalid)) + ": text that is not UTF-8";
        return false;
    }
    if (bytes.find('\0') != std::string_view::npos) {
        error = "line " + std::to_string(LineAt(bytes, bytes.find('\0'))) + ": a null character";
        return false;
    }

    CRecordReader reader(bytes);
    std::vector<std::string> fields;
    std::size_t line = 0;
    bool header = true;
    // Row numbers cannot serve for the message: blank rows are dropped and quoted fields may span
    // lines, so the starting line of each source text is kept apart.
    std::unordered_map<std::string, std::size_t> lineOfSource;
    while (reader.Next(fields, line, error)) {
        if (header) {
            header = false;
            // Next returns true only after it has stored at least one field, so front is valid
            // here and below.
            if (fields.front() != kSourceColumn) {
                error = "line " + std::to_string(line) +
                        ": the header does not begin with the column \"source\"";
                return false;
            }
            for (std::size_t i = 1; i < fields.size(); ++i) {
                if (fields[i].empty()) {
                    error = "line " + std::to_string(line) + ": column " + std::to_string(i + 1) +
                            " of the header has no language";
                    return false;
                }
                if (!table.AddLanguage(fields[i])) {
                    error = "line " + std::to_string(line) + ": the language \"" + fields[i] +
                            "\" has two columns";
                    return false;
                }
            }
            continue;
        }
        if (AllEmpty(fields)) {
            continue; // a blank row carries nothing
        }
        // With two languages a row may have three fields. A fourth is refused even when empty,
        // since the table has no column for it.
        if (fields.size() > table.languages.size() + 1) {
            error = "line " + std::to_string(line) + ": " + std::to_string(fields.size()) +
                    " fields, but the header has " + std::to_string(table.languages.size() + 1);
            return false;
        }
        // Short rows are filled up with empty translations: "a,b" under three languages becomes
        // four fields, the last two empty.
        fields.resize(table.languages.size() + 1);
        // When the text is known already, emplace leaves the first entry alone, and its line goes
        // into the message.
        const auto first = lineOfSource.emplace(fields.front(), line);
        if (!first.second) {
            error = "line " + std::to_string(line) + ": the source text of line " +
                    std::to_string(first.first->second) + " again";
            return false;
        }
        table.AddRow(std::move(fields));
    }
    // Next returns false both at the end and on bad CSV; only the error text tells the two apart.
    return error.empty();
}

std::string CTranslationTable::Format() const {
    std::string out(kByteOrderMark);
    std::vector<std::string> header;
    header.reserve(languages.size() + 1);
    header.emplace_back(kSourceColumn);
    header.insert(header.end(), languages.begin(), languages.end());
    AppendRecord(out, header);
    for (const std::vector<std::string>& row : rows) {
        AppendRecord(out, row);
    }
    return out;
}

bool CTranslationTable::AddLanguage(const std::string& language) {
    if (language.empty() ||
        std::find(languages.begin(), languages.end(), language) != languages.end()) {
        return false;
    }
    languages.push_back(language);
    // Existing rows grow by one empty field at the end, which matches the new language's place at
    // the end of the list.
    for (std::vector<std::string>& row : rows) {
        row.emplace_back();
    }
    return true;
}

bool CTranslationTable::AddText(const std::string& source) {
    if (source.empty() || rowOfSource.count(source) != 0) {
        return false;
    }
    std::vector<std::string> row(languages.size() + 1);
    row.front() = source;
    return AddRow(std::move(row));
}

bool CTranslationTable::AddRow(std::vector<std::string> fields) {
    // The index entry is made before the row is appended, so rows.size() is the number the row is
    // about to get. A known text changes neither container.
    if (!rowOfSource.emplace(fields.front(), rows.size()).second) {
        return false;
    }
    rows.push_back(std::move(fields));
    return true;
}

const std::string* CTranslationTable::Translation(const std::string& source,
                                                  const std::string& language) const {
    const auto row = rowOfSource.find(source);
    const auto column = std::find(languages.begin(), languages.end(), language);
    if (row == rowOfSource.end() || column == languages.end()) {
        return nullptr;
    }
    // Field 0 is the source text, so language 0 is in field 1. The pointer leads into the row
    // itself and must not be kept across calls that add languages or texts or set this
    // translation.
    return &rows[row->second][static_cast<std::size_t>(column - languages.begin()) + 1];
}

bool CTranslationTable::SetTranslation(const std::string& source, const std::string& language,
                                       std::string text) {
    const auto row = rowOfSource.find(source);
    const auto column = std::find(languages.begin(), languages.end(), language);
    if (row == rowOfSource.end() || column == languages.end()) {
        return false;
    }
    rows[row->second][static_cast<std::size_t>(column - languages.begin()) + 1] = std::move(text);
    return true;
}

} // namespace translation
