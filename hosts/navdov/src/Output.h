// What navdov prints and how it ends: data on standard output, messages on standard error, and
// the exit status that scripts read.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace navdov {

// The exit status of every verb.
enum class ExitCode : int {
    Ok = 0,       // done; the document has no problems
    Problems = 1, // the document has problems, or the plug-in refused the request
    Failed = 2,   // the file or the request could not be handled
};

// The worse of two results.
inline ExitCode Worse(ExitCode a, ExitCode b) {
    return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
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

// A refusal of the plug-in or a request the document does not allow: exit status 1.
inline CFailure Refused(const std::string& message) {
    return CFailure(ExitCode::Problems, message);
}
// A file or request that cannot be handled: exit status 2.
inline CFailure Unusable(const std::string& message) {
    return CFailure(ExitCode::Failed, message);
}

// Writes "navdov: <text>" as one line on standard error.
void Message(std::string_view text);
// Writes each line of a text of the plug-in on standard error, after a prefix ("nav.xml: ").
void PluginMessages(std::string_view prefix, std::string_view text);
// The pieces of a text between separators, empty ones included: "a,,b" => "a", "", "b";
// "" => "".
template <typename Char>
std::vector<std::basic_string<Char>> SplitAt(std::basic_string_view<Char> text, Char separator) {
    std::vector<std::basic_string<Char>> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        if (end == std::basic_string_view<Char>::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Splits a text of the plug-in into its messages: one per line, empty lines dropped, a
// carriage return before the line feed removed.
std::vector<std::string> SplitMessages(std::string_view text);

// Whether standard error is a terminal (progress and the bell go only there).
bool ErrorIsTerminal();

// The text of an errno value, as strerror gives it in the C locale.
std::string ErrorText(int error);

// Writes a 24-bit RGB image (top row first) as a PNG file; empty on success, else the reason.
std::string WritePng(const std::string& path, std::int32_t width, std::int32_t height,
                     const std::vector<std::uint8_t>& rgb);

} // namespace navdov
