// Logical-font records: the five fields of a font that the system carries.
#pragma once

#include <cstdint>

namespace platform {

constexpr int LF_FACESIZE = 32; // characters of lfFaceName, terminator included

struct LOGFONTW {
    std::int32_t lfHeight = 0; // negative: character height in pixels
    std::int32_t lfWeight = 0; // 100 to 900; 400 normal, 700 bold
    std::uint8_t lfItalic = 0;
    std::uint8_t lfCharSet = 0;
    char16_t lfFaceName[LF_FACESIZE] = {};
};

struct LOGFONTA {
    std::int32_t lfHeight = 0;
    std::int32_t lfWeight = 0;
    std::uint8_t lfItalic = 0;
    std::uint8_t lfCharSet = 0;
    char lfFaceName[LF_FACESIZE] = {}; // UTF-8
};

} // namespace platform
