// What navdov prints and how it ends: data on standard output, messages on standard error, and
// the exit status that scripts read.
#pragma once

#include "navdovhost/Result.h"
#include "navdovhost/Text.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class CDovXMLConfig;

namespace navdov {

using navdovhost::Result;
using navdovhost::SplitAt;
using navdovhost::Status;
// JSON objects keep their keys in the order they are written.
using Json = nlohmann::ordered_json;
// The layout of every JSON answer: two spaces a level.
inline constexpr int kJsonIndent = 2;

// The exit status of every verb.
enum class ExitCode : int {
    Ok = 0,       // done; the document has no problems
    Problems = 1, // done, but the document has problems
    Failed = 2,   // the file or the request could not be handled
    Refused = 3,  // the request was refused (by the plug-in or the document); nothing changed
};

// The version of the JSON shapes; it changes only when a shape changes incompatibly.
inline constexpr int kJsonVersion = 1;

inline ExitCode ExitOf(Status status) {
    return static_cast<ExitCode>(static_cast<int>(status));
}

// The worse of two results.
inline ExitCode Worse(ExitCode a, ExitCode b) {
    return ExitOf(navdovhost::Worse(static_cast<Status>(a), static_cast<Status>(b)));
}

// Ends a verb with a message for standard error and the exit status it stands for.
class CFailure : public std::runtime_error {
public:
    CFailure(ExitCode exitCode, const std::string& message)
        : std::runtime_error(message), code(exitCode) {}
    ExitCode Code() const { return code; }

private:
    ExitCode code;
};

// A request that cannot be handled: exit status 2.
inline CFailure Unusable(const std::string& message) {
    return CFailure(ExitCode::Failed, message);
}

// Writes "navdov: <text>" as one line on standard error.
void Message(std::string_view text);

// Writes a result's messages on standard error: the plug-in's check as "<label>: text", the
// host's as "navdov: text"; lines of message boxes were shown when they came. Messages whose
// text is in shown are not repeated.
void Report(const Result& result, const std::string& label,
            const std::vector<std::string>& shown = {});

// The texts of a result's messages, for Report's shown list.
std::vector<std::string> TextsOf(const Result& result);

// The JSON form of a message: {"source", "stringId", "path", "text"}; unknown ids and paths are
// null.
Json MessageJson(const navdovhost::Message& message);
Json MessagesJson(const Result& result);

// The status as JSON says it.
std::string StatusName(Status status);
// The head every JSON answer about a file shares: {"version", "file", "status", "exitCode"}.
Json StatusJson(const std::string& file, Status status);

// Standard output in large blocks: a verb adds text to the buffer, which goes out whenever it
// has grown past a block, and the rest when the verb flushes it at its end (a verb that fails
// before then writes no more).
class COutput {
public:
    COutput() = default;
    COutput(const COutput&) = delete;
    COutput& operator=(const COutput&) = delete;
    std::string& Buffer() { return buffer; }
    // After text was added: sends the buffer on once it holds a block.
    void Written() {
        if (buffer.size() >= kBlock) {
            Flush();
        }
    }
    void Flush();

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::string buffer;
};

// Writes JSON into a text exactly as PrintJson lays out the same document (two spaces a
// level, keys in the order written), without building the document first: for answers as
// large as the tree of a whole file. Strings that are not valid UTF-8 fail as PrintJson fails.
class CJsonWriter {
public:
    explicit CJsonWriter(std::string& to) : out(to) {}
    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    // The key of the next member of an object.
    void Key(std::string_view key);
    void String(std::string_view text);
    void Integer(std::int64_t number);
    void Unsigned(std::uint64_t number);
    void Bool(bool value);
    // A document built whole, laid out at the place it takes.
    void Value(const Json& value);
    // Shorthands for a member.
    void Member(std::string_view key, std::string_view text) {
        Key(key);
        String(text);
    }
    void Embedded(std::string_view key, const Json& value) {
        Key(key);
        Value(value);
    }

private:
    void Open(char bracket);
    void Close(char bracket);
    // Before a value: the separator and the indentation of an array's element.
    void Next();
    void Indent(std::size_t depth);
    void Quoted(std::string_view text);

    std::string& out;
    std::vector<std::size_t> counts; // members written so far, one per open object or array
    bool afterKey = false;
};

// Opens the object of a JSON answer about a file: its "version" and "file".
void BeginFileAnswer(CJsonWriter& json, const std::string& file);

// Writes the JSON document on standard output.
void PrintJson(const Json& document);

// Whether standard error is a terminal (progress and the bell go only there).
bool ErrorIsTerminal();

// Writes a 24-bit RGB image (top row first) as a PNG file; empty on success, else the reason.
std::string WritePng(const std::string& path, std::int32_t width, std::int32_t height,
                     const std::vector<std::uint8_t>& rgb);

} // namespace navdov
