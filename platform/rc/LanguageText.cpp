/*
 * Turns a text of numbered strings, one decimal id and its text per entry, into a list in
 * ascending id order. ParseLanguageText splits the content into lines, reads the id itself and
 * passes the rest to DecodeText, which undoes the escapes and converts to UTF-16 through
 * AppendUtf8. An entry that fails adds one message to errors and is left out while parsing goes
 * on, so a returned list may be partial and only errors tells. Messages are appended; what errors
 * already held stays.
 */
#include "dovrc.h"

#include <algorithm>
#include <map>

namespace dovrc {

namespace {

constexpr std::uint32_t kMaxStringId = 65535; // string ids are 16-bit on the stations

std::string Where(const std::string& fileName, int line) {
    return fileName + ":" + std::to_string(line) + ": ";
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Appends the UTF-8 text to out as UTF-16. False at the first malformed sequence.
bool AppendUtf8(std::string_view text, std::u16string& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t code = 0;
        std::size_t length = 0;
        // Smallest code point that needs this many bytes. The bytes C0 80 decode to 0, below the
        // 0x80 of a two-byte form, and are rejected as overlong.
        std::uint32_t least = 0;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1Fu;
            length = 2;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0Fu;
            length = 3;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07u;
            length = 4;
            least = 0x10000;
        } else {
            return false;
        }
        // Must come before the loop below, which reads length - 1 further bytes without a bounds
        // check of its own.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        if (code >= 0x10000) {
            // Splits the code into a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD83D
            // and 0xDE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += length;
    }
    return true;
}

// One physical line without its line end and trailing blanks.
struct Line {
    // A view into the content given to SplitLines, which must outlive the line.
    std::string_view text;
    int number;
};

std::vector<Line> SplitLines(std::string_view content) {
    if (content.substr(0, 3) == "\xEF\xBB\xBF") {
        content.remove_prefix(3);
    }
    std::vector<Line> lines;
    int number = 1;
    while (!content.empty()) {
        std::size_t end = content.find('\n');
        std::string_view text = content.substr(0, end);
        // Without the npos case, end + 1 would wrap to 0 and the loop would never finish. A final
        // line feed leaves the content empty, so it adds no extra line.
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        // Runs after the carriage return is gone, since that is no blank and would shield the
        // blanks before it. A text that must end in a space therefore writes it as \s.
        while (!text.empty() && IsBlank(text.back())) {
            text.remove_suffix(1);
        }
        lines.push_back({text, number++});
    }
    return lines;
}

// Decodes the escapes of one line's text into out. Returns false with an error on a bad escape
// or bad UTF-8; continues is set when the line ends in a single backslash.
bool DecodeText(std::string_view text, std::u16string& out, bool& continues, std::string& error) {
    continues = false;
    // Collects the unescaped bytes first, so that a multi-byte character reaches AppendUtf8 whole.
    // Each physical line is converted on its own, so a character cannot be split across a
    // continuation.
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            plain += text[i];
            continue;
        }
        // Only an unpaired backslash gets here: of two at the end, the first takes the second as
        // its escape and the line does not continue.
        if (i + 1 == text.size()) {
            continues = true;
            break;
        }
        switch (text[++i]) {
        case 'n':
            plain += '\n';
            break;
        case 't':
            plain += '\t';
            break;
        case 's':
            plain += ' ';
            break;
        case '\\':
            plain += '\\';
            break;
        default:
            error = std::string("unknown escape \"\\") + text[i] + "\"";
            return false;
        }
    }
    if (!AppendUtf8(plain, out)) {
        error = "the text is not valid UTF-8";
        return false;
    }
    return true;
}

} // namespace

std::vector<StringEntry> ParseLanguageText(std::string_view content, const std::string& fileName,
                                           Errors& errors) {
    const std::vector<Line> lines = SplitLines(content);
    std::map<std::uint32_t, std::pair<std::u16string, int>> entries; // id => text, line
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const Line& line = lines[index];
        std::string_view text = line.text;
        while (!text.empty() && IsBlank(text.front())) {
            text.remove_prefix(1);
        }
        if (text.empty() || text.front() == '#') {
            continue;
        }
        std::size_t digits = 0;
        std::uint64_t id = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
            // Stops growing once past the limit, so id never exceeds 655359 and a long run of
            // digits cannot overflow; the digits are still counted for the message below.
            if (id <= kMaxStringId) {
                id = id * 10 + static_cast<std::uint64_t>(text[digits] - '0');
            }
            ++digits;
        }
        if (digits == 0) {
            errors.push_back(Where(fileName, line.number) +
                             "expected a string id (decimal) at the start of the line");
            continue;
        }
        if (id > kMaxStringId) {
            errors.push_back(Where(fileName, line.number) + "string id " +
                             std::string(text.substr(0, digits)) + " is out of range (0 to " +
                             std::to_string(kMaxStringId) + ")");
            continue;
        }
        std::size_t textAt = digits;
        while (textAt < text.size() && IsBlank(text[textAt])) {
            ++textAt;
        }
        // Trailing blanks are already cut, so "12" followed only by spaces arrives here as "12"
        // and is reported as having no text.
        if (textAt == digits) {
            errors.push_back(Where(fileName, line.number) +
                             (digits == text.size()
                                  ? "string id " + std::to_string(id) + " has no text"
                                  : "expected a space or tab after the string id"));
            continue;
        }
        std::u16string value;
        std::string error;
        bool continues = false;
        int errorLine = line.number;
        bool ok = DecodeText(text.substr(textAt), value, continues, error);
        while (ok && continues) {
            if (index + 1 == lines.size()) {
                error = "the last line continues past the end of the file";
                ok = false;
                break;
            }
            // Advancing index keeps the outer loop from reading this line as an entry. It is taken
            // whole: leading blanks are kept, and a '#' or digits at its start are plain text.
            const Line& next = lines[++index];
            errorLine = next.number;
            ok = DecodeText(next.text, value, continues, error);
        }
        if (!ok) {
            errors.push_back(Where(fileName, errorLine) + error);
            continue;
        }
        const auto key = static_cast<std::uint32_t>(id);
        const auto found = entries.find(key);
        // The first definition wins; the later one is dropped together with its continuation
        // lines.
        if (found != entries.end()) {
            errors.push_back(Where(fileName, line.number) + "string id " + std::to_string(id) +
                             " is already defined on line " + std::to_string(found->second.second));
            continue;
        }
        entries.emplace(key, std::make_pair(std::move(value), line.number));
    }
    std::vector<StringEntry> result;
    result.reserve(entries.size());
    for (auto& [id, entry] : entries) {
        result.push_back({id, std::move(entry.first)});
    }
    return result;
}

} // namespace dovrc
