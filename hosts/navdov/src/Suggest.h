// Suggestions for a mistyped word: the known word it was most likely meant to be.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace navdov {

// The known word closest to the typed one, when it is close enough to be a slip (at most a
// third of its letters changed, added, removed or swapped, or the start of exactly one word);
// empty otherwise. "valdate" => "validate", "sh" => "show", "xyz" => "".
std::string ClosestWord(std::string_view typed, const std::vector<std::string>& known);

} // namespace navdov
