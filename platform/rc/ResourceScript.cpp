/*
 * Turns the text of a resource script into a ResourceSet: bitmaps, toolbars, version data and
 * strings, plus the paths of the files read. The lexer cuts the text into numbers, words, quoted
 * texts and braces; the parser looks at one token at a time and picks a handler by the token that
 * opens a statement. Both append to one shared error list, and its growth during a statement makes
 * the parser skip ahead, so that one run can report several mistakes. A handler that gives up adds
 * no resource to the result.
 */
#include "dovrc.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace dovrc {

namespace {

// Resource types, numbered as the platform's resource search numbers them.
constexpr std::uint16_t kBitmap = 2;
constexpr std::uint16_t kVersion = 16;
constexpr std::uint16_t kToolbar = 241;
constexpr std::uint32_t kVersionId = 1;

// The default kind is End, so a token that Next returns untouched marks the end of the script. A
// Number keeps its digits in text as well, which lets a message quote an id as it was written.
struct Token {
    enum Kind { Number, Word, Text, Open, Close, End } kind = End;
    std::string text;
    std::uint64_t number = 0;
    int line = 0;
};

// Reads forward over a text it does not own: the content, the file name and the error list must
// outlive the lexer.
class CLexer {
public:
    CLexer(std::string_view content, const std::string& fileName, Errors& errors)
        : source(content), sourceName(fileName), diagnostics(errors) {
        // A UTF-8 byte order mark would otherwise stick to the first word, and a leading
        // VERSIONINFO would not be recognised.
        if (source.substr(0, 3) == "\xEF\xBB\xBF") {
            source.remove_prefix(3);
        }
    }

    Token Next() {
        SkipBlanksAndComments();
        Token token;
        token.line = lineNumber;
        if (position >= source.size()) {
            return token;
        }
        const char c = source[position];
        if (c == '{' || c == '}') {
            ++position;
            token.kind = c == '{' ? Token::Open : Token::Close;
            token.text = std::string(1, c);
            return token;
        }
        if (c == '"') {
            token.kind = Token::Text;
            ReadText(token);
            return token;
        }
        // The character here is no blank, brace or quote, so the token has at least one character
        // and the digit test below never sees an empty text. Comments are recognised between
        // tokens only: a//b is one word, while a //b is a word and a comment.
        const std::size_t start = position;
        while (position < source.size() && !IsSpace(source[position]) && source[position] != '{' &&
               source[position] != '}' && source[position] != '"') {
            ++position;
        }
        token.text = std::string(source.substr(start, position - start));
        bool digits = true;
        for (char d : token.text) {
            digits = digits && d >= '0' && d <= '9';
        }
        if (digits) {
            token.kind = Token::Number;
            for (char d : token.text) {
                // The cap of 2^40 keeps a long run of digits from wrapping round to a small number
                // that looks valid. 2^40 times 10 plus 9 still fits 64 bits, and a capped number
                // still fails the parser's checks against 65535.
                token.number = std::min<std::uint64_t>(
                    token.number * 10 + static_cast<std::uint64_t>(d - '0'), 1ull << 40);
            }
        } else {
            token.kind = Token::Word;
        }
        return token;
    }

    void Error(int line, const std::string& message) {
        diagnostics.push_back(sourceName + ":" + std::to_string(line) + ": " + message);
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    void SkipBlanksAndComments() {
        while (position < source.size()) {
            const char c = source[position];
            if (c == '\n') {
                // Newlines are counted here and nowhere else, so other code must stop in front of
                // one, as ReadText does.
                ++lineNumber;
                ++position;
                atLineStart = true;
            } else if (IsSpace(c)) {
                // Blanks leave atLineStart alone, so an indented # still opens a comment, whereas
                // a # after a token on the same line becomes part of a word.
                ++position;
            } else if ((c == '#' && atLineStart) || source.substr(position, 2) == "//") {
                while (position < source.size() && source[position] != '\n') {
                    ++position;
                }
            } else {
                atLineStart = false;
                return;
            }
        }
    }

    // A quoted text: \" \\ \n and \t are its escapes; it ends on its own line.
    void ReadText(Token& token) {
        ++position;
        while (position < source.size() && source[position] != '"' && source[position] != '\n') {
            char c = source[position++];
            // A backslash right before the newline is kept as it is. Taking the newline as an
            // escaped character would carry the text onto the next line and upset the line count.
            if (c == '\\' && position < source.size() && source[position] != '\n') {
                const char escaped = source[position++];
                switch (escaped) {
                case '"':
                case '\\':
                    c = escaped;
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 't':
                    c = '\t';
                    break;
                default:
                    Error(lineNumber,
                          std::string("unknown escape \"\\") + escaped + "\" in a text");
                    break;
                }
            }
            token.text += c;
        }
        // The token still counts as a Text with what was read so far; the parser learns of the
        // failure from the longer error list.
        if (position >= source.size() || source[position] != '"') {
            Error(token.line, "a text is not closed on its line");
            return;
        }
        ++position;
    }

    std::string_view source;
    const std::string& sourceName;
    Errors& diagnostics;
    std::size_t position = 0;
    int lineNumber = 1;
    bool atLineStart = true;
};

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool LooksLikeBmp(const std::string& data) {
    // 26 bytes are the 14-byte file header plus the 12-byte core header, the smallest accepted, so
    // bytes 14 to 17 exist for the read below.
    if (data.size() < 26 || data[0] != 'B' || data[1] != 'M') {
        return false;
    }
    const auto byte = [&data](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i]));
    };
    // The header size is a little-endian number right behind the file header. 12 is the core
    // header; 40 and above take in the info header and its longer successors.
    const std::uint32_t headerSize = byte(14) | byte(15) << 8 | byte(16) << 16 | byte(17) << 24;
    return headerSize == 12 || headerSize >= 40;
}

// Appends the low 16 bits, low byte first, whatever the host's byte order: 57600 is 0xE100 and
// becomes 00 E1. Higher bits are dropped silently, so callers must check the range first.
void AppendWord(std::vector<unsigned char>& data, std::uint64_t value) {
    data.push_back(static_cast<unsigned char>(value & 0xFF));
    data.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

// Good for one Parse, which moves the result out. A handler starts with current on the first token
// it has not used and, when it succeeds, leaves it on the token after its statement.
class CScriptParser {
public:
    CScriptParser(std::string_view content, const std::string& fileName, Errors& errors)
        : lexer(content, fileName, errors), sourceName(fileName), diagnostics(errors) {
        result.inputs.push_back(fileName);
    }

    ResourceSet Parse() {
        Advance();
        while (current.kind != Token::End) {
            // Statement returns nothing, so the count is what shows a failure. It also covers
            // errors the lexer adds while fetching a token and those from a language text file.
            const std::size_t before = diagnostics.size();
            Statement();
            if (diagnostics.size() != before) {
                SkipToNextLine();
            }
        }
        // A member is not moved implicitly on return; without std::move the data of the resources
        // would be copied.
        return std::move(result);
    }

private:
    void Advance() { current = lexer.Next(); }

    // After an error, go on with the next statement that starts on a later line.
    void SkipToNextLine() {
        const int line = current.line;
        while (current.kind != Token::End && current.line == line) {
            Advance();
        }
    }

    void Statement() {
        const Token head = current;
        if (head.kind == Token::Word && head.text == "VERSIONINFO") {
            Advance();
            VersionInfo(head.line);
            return;
        }
        if (head.kind == Token::Word && head.text == "STRINGTABLE") {
            Advance();
            StringTable();
            return;
        }
        if (head.kind != Token::Number && head.kind != Token::Word) {
            lexer.Error(head.line, "expected a resource id or name, found \"" + head.text + "\"");
            return;
        }
        Resource resource;
        if (head.kind == Token::Number) {
            // 0 is refused because an id of 0 marks a resource that is known by its name.
            if (head.number == 0 || head.number > 65535) {
                lexer.Error(head.line,
                            "resource id " + head.text + " is out of range (1 to 65535)");
                return;
            }
            resource.id = static_cast<std::uint32_t>(head.number);
        } else {
            resource.name = head.text;
        }
        Advance();
        const Token type = current;
        Advance();
        if (type.kind == Token::Word && type.text == "BITMAP") {
            resource.type = kBitmap;
            if (!BitmapData(resource)) {
                return;
            }
        } else if (type.kind == Token::Word && type.text == "TOOLBAR") {
            resource.type = kToolbar;
            if (!ToolbarData(resource)) {
                return;
            }
        } else {
            lexer.Error(type.line,
                        "unknown resource type \"" + type.text + "\" (BITMAP or TOOLBAR)");
            return;
        }
        // Type, id and name together are the key. A BITMAP and a TOOLBAR may share a name, but 7
        // and 007 of one type collide because the numbers are compared. A bitmap's file has been
        // read by then and stays among the inputs.
        for (const Resource& other : result.resources) {
            if (other.type == resource.type && other.id == resource.id &&
                other.name == resource.name) {
                lexer.Error(head.line,
                            "resource " + head.text + " " + type.text + " is defined twice");
                return;
            }
        }
        result.resources.push_back(std::move(resource));
    }

    bool ExpectText(const char* what, std::string& out) {
        if (current.kind != Token::Text) {
            lexer.Error(current.line, std::string("expected ") + what + " in quotes");
            return false;
        }
        out = current.text;
        Advance();
        return true;
    }

    bool ReadNamedFile(const std::string& name, int line, std::string& content) {
        // A script a/b.rc that names c.bmp reads a/c.bmp; an absolute path is used as it is. An
        // empty name stays empty instead of turning into the folder, and the read then fails.
        const std::string path =
            name.empty() || name[0] == '/' ? name : FolderOf(sourceName) + name;
        if (!ReadFile(path, content)) {
            lexer.Error(line, "cannot read \"" + path + "\"");
            return false;
        }
        result.inputs.push_back(path);
        return true;
    }

    bool BitmapData(Resource& resource) {
        // Taken before ExpectText moves on, since the next token may stand on a later line.
        const int line = current.line;
        std::string name;
        std::string content;
        if (!ExpectText("a bitmap file name", name) || !ReadNamedFile(name, line, content)) {
            return false;
        }
        if (!LooksLikeBmp(content)) {
            lexer.Error(line, "\"" + name + "\" is not a BMP file");
            return false;
        }
        resource.data.assign(content.begin(), content.end());
        return true;
    }

    bool Number16(const char* what, std::uint64_t& out) {
        if (current.kind != Token::Number || current.number > 65535) {
            lexer.Error(current.line, std::string("expected ") + what + " (0 to 65535)");
            return false;
        }
        out = current.number;
        Advance();
        return true;
    }

    bool ToolbarData(Resource& resource) {
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        if (!Number16("the button width", width) || !Number16("the button height", height)) {
            return false;
        }
        if (current.kind != Token::Open) {
            lexer.Error(current.line, "expected \"{\" before the toolbar's command ids");
            return false;
        }
        Advance();
        std::vector<std::uint64_t> ids;
        while (current.kind != Token::Close) {
            std::uint64_t id = 0;
            if (current.kind == Token::End) {
                lexer.Error(current.line, "the toolbar's \"}\" is missing");
                return false;
            }
            if (!Number16("a command id or 0", id)) {
                return false;
            }
            ids.push_back(id);
        }
        Advance();
        // The count is stored in one 16-bit word, so a longer list could not be described.
        if (ids.size() > 65535) {
            lexer.Error(current.line, "too many toolbar entries");
            return false;
        }
        // Four words come before the ids: a constant 1, the button width, the button height and
        // the number of ids. 16 15 { 57600 0 57667 } gives 1, 16, 15, 3 and the three ids, 14
        // bytes in all.
        AppendWord(resource.data, 1);
        AppendWord(resource.data, width);
        AppendWord(resource.data, height);
        AppendWord(resource.data, ids.size());
        for (std::uint64_t id : ids) {
            AppendWord(resource.data, id);
        }
        return true;
    }

    void VersionInfo(int line) {
        if (current.kind != Token::Open) {
            lexer.Error(current.line, "expected \"{\" after VERSIONINFO");
            return;
        }
        Advance();
        Resource resource;
        resource.type = kVersion;
        resource.id = kVersionId;
        while (current.kind != Token::Close) {
            std::string key;
            std::string value;
            if (current.kind == Token::End) {
                lexer.Error(current.line, "the version information's \"}\" is missing");
                return;
            }
            if (!ExpectText("a version key", key) || !ExpectText("the key's value", value)) {
                return;
            }
            // A zero byte ends each key and each value in the data, so one inside a text would
            // split it and shift the pairs after it. An empty value is allowed.
            if (key.empty() || key.find('\0') != std::string::npos ||
                value.find('\0') != std::string::npos) {
                lexer.Error(line, "a version key is empty");
                return;
            }
            resource.data.insert(resource.data.end(), key.begin(), key.end());
            resource.data.push_back(0);
            resource.data.insert(resource.data.end(), value.begin(), value.end());
            resource.data.push_back(0);
        }
        Advance();
        for (const Resource& other : result.resources) {
            if (other.type == kVersion) {
                lexer.Error(line, "VERSIONINFO is given twice");
                return;
            }
        }
        result.resources.push_back(std::move(resource));
    }

    void StringTable() {
        const int line = current.line;
        std::string name;
        std::string content;
        if (!ExpectText("a language text file name", name) || !ReadNamedFile(name, line, content)) {
            return;
        }
        if (!result.strings.empty()) {
            lexer.Error(line, "STRINGTABLE is given twice");
            return;
        }
        // ReadNamedFile has just appended the full path, so errors inside the language text name
        // that file and not the script.
        const std::string path = result.inputs.back();
        result.strings = ParseLanguageText(content, path, diagnostics);
    }

    CLexer lexer;
    const std::string& sourceName;
    Errors& diagnostics;
    Token current;
    ResourceSet result;
};

} // namespace

bool ReadFile(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // The test is on the input alone: copying an empty file sets the fail bit of buffer, not of
    // in, so an empty file gives empty content. On failure the caller's content stays as it was.
    if (in.bad()) {
        return false;
    }
    content = buffer.str();
    return true;
}

ResourceSet ParseResourceScript(std::string_view content, const std::string& fileName,
                                Errors& errors) {
    return CScriptParser(content, fileName, errors).Parse();
}

} // namespace dovrc
