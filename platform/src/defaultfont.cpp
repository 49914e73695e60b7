#include "platform/defaultfont.h"

#include "platform/text.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace platform {

namespace {

// The fields of the record as fontconfig's default sans-serif face fills them.
struct DefaultFont {
    std::string face = "Sans";
    std::int32_t height = -12;
    std::int32_t weight = 400;
    std::uint8_t italic = 0;
    std::uint8_t charSet = 1; // DEFAULT_CHARSET: the face's own character set
};

constexpr double kDpi = 96.0;

// A configuration of our own, read afresh (FONTCONFIG_FILE and the user's files as they stand)
// and released after the query: the process-wide current configuration is never released, and
// a host that uses it keeps it as it was.
struct OwnConfiguration {
    FcConfig* config = FcInitLoadConfigAndFonts();
    OwnConfiguration() = default;
    OwnConfiguration(const OwnConfiguration&) = delete;
    OwnConfiguration& operator=(const OwnConfiguration&) = delete;
    ~OwnConfiguration() {
        if (config != nullptr) {
            FcConfigDestroy(config);
        }
    }
};

DefaultFont QueryDefaultFont() {
    DefaultFont font;
    OwnConfiguration own;
    if (own.config == nullptr) {
        return font;
    }
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (pattern == nullptr) {
        return font;
    }
    FcPatternAddDouble(pattern, FC_DPI, kDpi);
    FcConfigSubstitute(own.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(own.config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) {
        return font;
    }
    FcChar8* family = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr &&
        family[0] != '\0') {
        font.face = reinterpret_cast<const char*>(family);
    }
    double points = 0;
    if (FcPatternGetDouble(match, FC_SIZE, 0, &points) == FcResultMatch && points > 0 &&
        points < 1000) {
        font.height = -static_cast<std::int32_t>(std::lround(points * kDpi / 72.0));
    }
    int weight = 0;
    if (FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) == FcResultMatch) {
        const int openType = FcWeightToOpenType(weight);
        if (openType > 0) {
            font.weight = std::clamp(openType, 100, 900);
        }
    }
    int slant = 0;
    if (FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch) {
        font.italic = slant > FC_SLANT_ROMAN ? 1 : 0;
    }
    FcPatternDestroy(match);
    return font;
}

// The longest start of the UTF-8 text that fits the bytes without cutting a character.
std::string CutUtf8(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// Fills the record from the query; the face is cut to fit already.
template <typename LogFont, typename Face>
void Fill(LogFont& font, const DefaultFont& found, const Face& face) {
    std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), 0);
    std::copy(face.begin(), face.end(), font.lfFaceName);
    font.lfHeight = found.height;
    font.lfWeight = found.weight;
    font.lfItalic = found.italic;
    font.lfCharSet = found.charSet;
}

} // namespace

void GetDefaultGuiFont(LOGFONTA& font) {
    const DefaultFont found = QueryDefaultFont();
    Fill(font, found, CutUtf8(found.face, LF_FACESIZE - 1));
}

void GetDefaultGuiFont(LOGFONTW& font) {
    const DefaultFont found = QueryDefaultFont();
    std::u16string face = NarrowToWide(found.face);
    if (face.size() > LF_FACESIZE - 1) {
        std::size_t end = LF_FACESIZE - 1;
        if (face[end] >= 0xDC00 && face[end] <= 0xDFFF) {
            --end; // never half of a surrogate pair
        }
        face.resize(end);
    }
    Fill(font, found, face);
}

} // namespace platform
