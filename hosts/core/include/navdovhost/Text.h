// Small text helpers the core and its hosts share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace navdovhost {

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

} // namespace navdovhost
