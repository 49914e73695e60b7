/*
 * Writes what the verbs have to say: message lines to standard error, JSON as a whole document or
 * piece by piece, and pixels as a PNG file. CJsonWriter appends to one string and uses the same
 * indent as PrintJson, so both ways give the same layout. Its state is a stack with one element
 * count per open object or array, and a flag that is set between a key and its value. Each value
 * goes through Next, which decides on comma and line break, so a key must be followed by exactly
 * one value and every opened bracket must be closed.
 */
#include "Output.h"

#include "navdovhost/Document.h"
#include "navdovhost/Text.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace navdov {

namespace {

// A line of navdov's own about what it did.
void AppendMessage(std::string& out, std::string_view text) {
    out.append("navdov: ").append(text).append("\n");
}

} // namespace

void Message(std::string_view text) {
    std::string line;
    AppendMessage(line, text);
    std::cerr << line;
}

// Messages whose text appears in shown are left out; the whole text is compared, whatever the
// source or object. Only the plug-in's messages carry the label.
void Report(const Result& result, const std::string& label, const std::vector<std::string>& shown) {
    // One write for all the lines: a check may answer a message for every node.
    std::string lines;
    for (const navdovhost::Message& message : result.messages) {
        if (std::find(shown.begin(), shown.end(), message.text) != shown.end()) {
            continue;
        }
        switch (message.source) {
        case navdovhost::Source::Box:
            break; // the ui showed it when it came
        case navdovhost::Source::PlugIn:
            lines.append(label).append(": ").append(message.text).append("\n");
            break;
        case navdovhost::Source::Host:
            AppendMessage(lines, message.text);
            break;
        }
    }
    std::cerr << lines;
}

// Gives the texts in the form that Report takes as its shown list.
std::vector<std::string> TextsOf(const Result& result) {
    std::vector<std::string> texts;
    for (const navdovhost::Message& message : result.messages) {
        texts.push_back(message.text);
    }
    return texts;
}

Json MessageJson(const navdovhost::Message& message) {
    const char* source = message.source == navdovhost::Source::Host     ? "host"
                         : message.source == navdovhost::Source::PlugIn ? "plugin"
                                                                        : "messagebox";
    Json out = Json::object();
    out["source"] = source;
    // An id of 0 and an empty path become null rather than being left out, so a reader finds the
    // same four keys in each message.
    out["stringId"] = message.stringId != 0 ? Json(message.stringId) : Json();
    out["path"] = message.objectPath.empty() ? Json() : Json(message.objectPath);
    out["text"] = message.text;
    return out;
}

Json MessagesJson(const Result& result) {
    // Starting from an array makes a result without messages come out as [] and not as null.
    Json messages = Json::array();
    for (const navdovhost::Message& message : result.messages) {
        messages.push_back(MessageJson(message));
    }
    return messages;
}

std::string StatusName(Status status) {
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::Problems:
        return "problems";
    case Status::Failed:
        return "failed";
    case Status::Refused:
        return "refused";
    }
    // Reached only by a value outside the enumerators; without a default label the compiler can
    // point out a new one that has no case.
    return "failed";
}

Json StatusJson(const std::string& file, Status status) {
    Json out;
    out["version"] = kJsonVersion;
    out["file"] = file;
    out["status"] = StatusName(status);
    // Name and exit code both come from the one status, so they cannot contradict each other.
    out["exitCode"] = static_cast<int>(ExitOf(status));
    return out;
}

void COutput::Flush() {
    if (!buffer.empty()) {
        // Standard output shares its stream with std::cout, which goes straight to it.
        std::fwrite(buffer.data(), 1, buffer.size(), stdout);
        // Emptied after the write, so that a repeated Flush does not print the text again.
        buffer.clear();
    }
}

void PrintJson(const Json& document) {
    std::cout << document.dump(kJsonIndent) << '\n';
}

void CJsonWriter::Indent(std::size_t depth) {
    out += '\n';
    out.append(depth * kJsonIndent, ' ');
}

// There are three cases: a value after a key stays on the key's line, an array element gets its
// comma and a new line, and the outermost value gets neither.
void CJsonWriter::Next() {
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (!counts.empty()) {
        // The count is compared before it is raised: the first element sees 0 and gets no comma,
        // the second sees 1 and gets one.
        if (counts.back()++ > 0) {
            out += ',';
        }
        Indent(counts.size());
    }
}

// Needs an open object, as it reads the top of counts. The member is counted here; afterKey then
// keeps Next from counting its value again.
void CJsonWriter::Key(std::string_view key) {
    if (counts.back()++ > 0) {
        out += ',';
    }
    Indent(counts.size());
    Quoted(key);
    out += ": ";
    afterKey = true;
}

void CJsonWriter::Open(char bracket) {
    // Next has to run before the push, because the bracket is an element of the enclosing level;
    // the new level starts at 0.
    Next();
    out += bracket;
    counts.push_back(0);
}

void CJsonWriter::Close(char bracket) {
    // Read before the pop removes it. An empty level closes on the same line, as {} or [];
    // otherwise the bracket goes on a new line at the depth of the enclosing level.
    const bool empty = counts.back() == 0;
    counts.pop_back();
    if (!empty) {
        Indent(counts.size());
    }
    out += bracket;
}

void CJsonWriter::String(std::string_view text) {
    Next();
    Quoted(text);
}

void CJsonWriter::Integer(std::int64_t number) {
    Next();
    out += std::to_string(number);
}

void CJsonWriter::Unsigned(std::uint64_t number) {
    Next();
    out += std::to_string(number);
}

void CJsonWriter::Bool(bool value) {
    Next();
    out += value ? "true" : "false";
}

void CJsonWriter::Value(const Json& value) {
    Next();
    // A document laid out alone starts at the left; here each of its lines moves in by the
    // depth it takes (a string never holds a line break of its own, JSON escapes it).
    const std::string text = value.dump(kJsonIndent);
    // Computed after Next, from the number of open levels: with two open, each line after the
    // first moves in by twice kJsonIndent. The first line already stands in its place.
    const std::string indent(counts.size() * kJsonIndent, ' ');
    std::size_t start = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
        out.append(text, start, at + 1 - start).append(indent);
        start = at + 1;
    }
    // The rest after the last line break, or the whole text if it has just one line.
    out.append(text, start);
}

// Leaves the object open; the caller adds its own members and closes it.
void BeginFileAnswer(CJsonWriter& json, const std::string& file) {
    json.BeginObject();
    json.Key("version");
    json.Integer(kJsonVersion);
    json.Member("file", file);
}

namespace {

// The length of the valid UTF-8 sequence at text[at], or 0: no overlong forms, surrogates or
// code points past U+10FFFF.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
    // Past the end this gives 0, which no test for a following byte accepts, so a sequence cut off
    // by the end of the text counts as invalid.
    auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0U;
    };
    auto tail = [](unsigned c) { return c >= 0x80 && c <= 0xBF; };
    const unsigned lead = byte(0);
    // C0 and C1 are left out as leads because they could only encode values below 80 hex, which
    // take one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return tail(byte(1)) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After E0 the second byte starts at A0, which gives U+0800, the first value that needs
        // three bytes. After ED it stops at 9F, since ED A0 would begin the surrogates at U+D800.
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return byte(1) >= low && byte(1) <= high && tail(byte(2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // F0 90 begins at U+10000, the first value that needs four bytes, and F4 8F BF BF is
        // U+10FFFF, the last code point.
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return byte(1) >= low && byte(1) <= high && tail(byte(2)) && tail(byte(3)) ? 4 : 0;
    }
    return 0;
}

} // namespace

void CJsonWriter::Quoted(std::string_view text) {
    // Remembered so that a string with an invalid byte can be taken back whole, including its
    // opening quote.
    const std::size_t start = out.size();
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8Length(text, i);
            if (length == 0) {
                // The library's own words for the fault, as PrintJson would fail.
                out.resize(start);
                out += Json(std::string(text)).dump();
                return;
            }
            out.append(text, i, length);
            // One less than the length, because the loop's own step adds the last one.
            i += length - 1;
            continue;
        }
        navdovhost::AppendJsonByte(out, static_cast<char>(c));
    }
    out += '"';
}

bool ErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

namespace {

// Owns the file and the libpng structures, so each return of WritePng releases what exists by
// then; info may still be null when png is not.
struct PngFile {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngFile() {
        if (png != nullptr) {
            png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        }
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

} // namespace

std::string WritePng(const std::string& path, std::int32_t width, std::int32_t height,
                     const std::vector<std::uint8_t>& rgb) {
    // The factors are widened before they are multiplied, so the product is not computed in 32-bit
    // int. An image of 2 by 3 pixels needs exactly 18 bytes.
    if (width <= 0 || height <= 0 ||
        rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        return "the image is empty";
    }
    // Declared before the setjmp below: a long jump that skipped the destructor of an object
    // created after it would be undefined behaviour.
    PngFile out;
    out.file = std::fopen(path.c_str(), "wb");
    if (out.file == nullptr) {
        return navdovhost::ErrorText(errno);
    }
    out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (out.png == nullptr) {
        return "libpng cannot start";
    }
    out.info = png_create_info_struct(out.png);
    if (out.info == nullptr) {
        return "libpng cannot start";
    }
    // libpng reports its errors by a long jump back here.
    if (setjmp(png_jmpbuf(out.png)) != 0) {
        return "libpng failed to write the image";
    }
    png_init_io(out.png, out.file);
    png_set_IHDR(out.png, out.info, static_cast<png_uint_32>(width),
                 static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(out.png, out.info);
    // Rows lie one after another without padding, three bytes to a pixel.
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    for (std::int32_t row = 0; row < height; ++row) {
        png_write_row(out.png, rgb.data() + static_cast<std::size_t>(row) * stride);
    }
    png_write_end(out.png, out.info);
    // Forces the buffered bytes out now, so that a full disk is reported here; the destructor
    // ignores the result of fclose.
    if (std::fflush(out.file) != 0 || std::ferror(out.file) != 0) {
        return navdovhost::ErrorText(errno);
    }
    // An empty string means success; the other returns carry the reason for the failure.
    return {};
}

} // namespace navdov
