// The hash of map keys and shared strings. A map entry with a shared key compares the record's
// stored hash with the hash of the key it looks up, so both must come from here.
#pragma once

#include <cstdint>
#include <string_view>

namespace objmodel::detail {

constexpr std::uint32_t HashUnit(std::uint32_t hash, char16_t unit) {
    return hash * 33U + static_cast<std::uint32_t>(unit);
}

inline std::uint32_t HashText(std::u16string_view text) {
    std::uint32_t hash = 0;
    for (const char16_t unit : text) {
        hash = HashUnit(hash, unit);
    }
    return hash;
}

} // namespace objmodel::detail
