// The order in which people sort names that carry numbers: "Pump2" before "Pump10".
#pragma once

#include <string_view>

namespace navdovhost {

// Whether a sorts before b: runs of digits compare by their number, other characters by their
// ASCII letters ignoring case, then byte by byte; names that differ only in leading zeros or
// letter case still get one fixed order. "Pump2" < "Pump10" < "pump11", "a01" vs "a1": "a1"
// first.
bool NaturalLess(std::string_view a, std::string_view b);

} // namespace navdovhost
