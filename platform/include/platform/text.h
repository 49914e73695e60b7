// Text services of the platform layer: the one pair of UTF-16 / narrow conversions, C-locale
// number formatting and reading, and the one case-insensitive comparison.
//
// Wide text is UTF-16 (char16_t); narrow text is UTF-8 on this platform.
// All functions are pure and thread-safe.
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Converts UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
DOVPLATFORM_API std::string WideToNarrow(std::u16string_view text);
// The same, appended to out.
DOVPLATFORM_API void AppendNarrow(std::string& out, std::u16string_view text);
// Converts UTF-8 to UTF-16; each invalid or truncated sequence becomes U+FFFD.
DOVPLATFORM_API std::u16string NarrowToWide(std::string_view text);

// Null-tolerant forms: a null pointer converts to empty text.
DOVPLATFORM_API std::string WideToNarrow(const char16_t* text);
DOVPLATFORM_API std::u16string NarrowToWide(const char* text);

// Widens the leading run of ASCII bytes of `size` bytes into `out`, which has room for `size`
// units, and returns its length: the index of the first byte from 0x80 up, or `size`.
DOVPLATFORM_API std::size_t WidenAsciiPrefix(const char* text, std::size_t size, char16_t* out);

// Length of a null-terminated wide text; 0 for null.
DOVPLATFORM_API std::size_t WideLength(const char16_t* text);

// "%d", "%u" and "%.2lf" as the C locale formats them, whatever the process's locale.
DOVPLATFORM_API std::u16string FormatInt(std::int32_t value);
DOVPLATFORM_API std::u16string FormatUnsigned(std::uint32_t value);
DOVPLATFORM_API std::u16string FormatReal2(double value);

// atoi, atol and atof as the C locale reads them: leading white space, one sign, then digits
// (and for atof a fraction, an exponent, "inf" or "nan") up to the first other character;
// no digits gives 0. Overflow wraps to the low 32 bits for the integer forms.
DOVPLATFORM_API std::int32_t ReadInt(std::u16string_view text);
DOVPLATFORM_API std::int32_t ReadLong(std::u16string_view text);
DOVPLATFORM_API double ReadReal(std::u16string_view text);
// atoi of UTF-8 text, as ReadInt.
DOVPLATFORM_API std::int32_t ReadInt(std::string_view text);

// The platform's wide digit test (iswdigit in the C locale): "0" to "9".
DOVPLATFORM_API bool IsWideDigit(char16_t c);

// Compares ignoring case as the C run-time does in the C locale: ASCII A-Z equal a-z, every
// other code unit compares by value. Returns <0, 0 or >0.
DOVPLATFORM_API int CompareNoCase(std::u16string_view a, std::u16string_view b);
inline bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    return CompareNoCase(a, b) == 0;
}

} // namespace platform
