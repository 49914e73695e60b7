/*
 * Converts text between UTF-16 and UTF-8, and numbers to and from text, with results that do not
 * depend on the process's locale. Malformed text does not make a conversion fail: a bad sequence
 * becomes U+FFFD and decoding goes on behind it. Both directions take an ASCII fast path, with
 * SSE2 where available, and decode single characters only outside it. The number writers format
 * into a stack buffer and widen the result; the number readers take the leading number and ignore
 * what follows.
 */
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point must be at most 0x10FFFF. Above 0xFFFF it is split into two units of ten bits
// each: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give 0xD83D and lower bits 0x200
// give 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Made once, on first use, and kept for the life of the process, since FormatReal2 and ReadReal
// share it across threads.
locale_t CLocale() {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return cLocale;
}

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Reads the leading integer the way atoi does; the value wraps to 32 bits.
template <typename Char> std::int32_t ReadLeadingInteger(std::basic_string_view<Char> text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(static_cast<char16_t>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == Char{'+'} || text[i] == Char{'-'})) {
        negative = text[i] == Char{'-'};
        ++i;
    }
    // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967297" reads as 1.
    // Without digits the value stays 0.
    std::uint32_t value = 0;
    while (i < text.size() && text[i] >= Char{'0'} && text[i] <= Char{'9'}) {
        value = value * 10U + static_cast<std::uint32_t>(text[i] - Char{'0'});
        ++i;
    }
    if (negative) {
        // Negating in unsigned form also covers the lowest value: "-2147483648" gives 0x80000000,
        // which converts to exactly that integer.
        value = 0U - value;
    }
    return static_cast<std::int32_t>(value);
}

std::u16string AsciiToWide(const char* text, int length) {
    std::u16string out;
    // A negative length, which snprintf returns on failure, gives an empty string.
    if (length > 0) {
        out.reserve(static_cast<std::size_t>(length));
        for (int i = 0; i < length; ++i) {
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
        }
    }
    return out;
}

} // namespace

void AppendNarrow(std::string& out, std::u16string_view text) {
    // Converted into a buffer on the stack a piece at a time and appended piece by piece. A
    // unit makes at most three bytes (a surrogate pair four for its two).
    constexpr std::size_t kPiece = 256;
    // The extra byte is for a surrogate pair that starts at the last unit of a piece and ends in
    // the next: 255 units of three bytes and a pair of four make 769.
    char buffer[3 * kPiece + 1];
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = std::min(text.size(), i + kPiece);
        char* to = buffer;
#if defined(__SSE2__)
        // Eight ASCII units at a time: navigation texts are mostly ASCII.
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i zero = _mm_setzero_si128();
#endif
        while (i < end) {
#if defined(__SSE2__)
            if (i + 8 <= end) {
                const __m128i units =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
                // All sixteen mask bits are set only if every one of the eight units is below
                // 0x80; then narrowing to bytes loses nothing.
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), zero)) ==
                    0xFFFF) {
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(to),
                                     _mm_packus_epi16(units, units));
                    to += 8;
                    i += 8;
                    continue;
                }
            }
#endif
            if (text[i] < 0x80) {
                // The ASCII run before the next block of eight or the next other character.
                do {
                    *to++ = static_cast<char>(text[i++]);
                } while (i < end && text[i] < 0x80);
                continue;
            }
            char32_t c = text[i++];
            // The second half is looked up against the end of the text, not of the piece, so a
            // pair across the border stays whole. 0xD83D followed by 0xDE00 gives 0x1F600.
            if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 &&
                text[i] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i]) - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                // A surrogate without its partner has no valid UTF-8 form.
                c = kReplacement;
            }
            if (c < 0x800) {
                *to++ = static_cast<char>(0xC0 | (c >> 6));
            } else if (c < 0x10000) {
                *to++ = static_cast<char>(0xE0 | (c >> 12));
                *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            } else {
                *to++ = static_cast<char>(0xF0 | (c >> 18));
                *to++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            }
            *to++ = static_cast<char>(0x80 | (c & 0x3F));
        }
        out.append(buffer, static_cast<std::size_t>(to - buffer));
    }
}

std::string WideToNarrow(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendNarrow(out, text);
    return out;
}

// Writes only the ASCII prefix and returns its length; out must have room for size units.
// NarrowToWide decodes the rest from there.
std::size_t WidenAsciiPrefix(const char* text, std::size_t size, char16_t* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: navigation texts are mostly ASCII.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const int high = _mm_movemask_epi8(bytes);
        if (high != 0) {
            // The lowest set bit marks the first byte from 0x80 up: a mask of 0x20 means five
            // ASCII bytes go before it.
            const auto ascii = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
            for (std::size_t k = 0; k < ascii; ++k) {
                out[i + k] = static_cast<unsigned char>(text[i + k]);
            }
            return i + ascii;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            break;
        }
        out[i] = byte;
    }
    return i;
}

std::u16string NarrowToWide(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    const std::size_t ascii = WidenAsciiPrefix(text.data(), text.size(), out.data());
    if (ascii == text.size()) {
        return out;
    }
    out.resize(ascii);
    std::size_t i = ascii;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        // 0xC0 and 0xC1 could only start overlong forms and are left to the last branch, as are
        // stray continuation bytes and 0xF5 upward.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1;
            cp = b0 & 0x1FU;
            minimum = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            cp = b0 & 0x0FU;
            minimum = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            cp = b0 & 0x07U;
            minimum = 0x10000;
        } else {
            out.push_back(static_cast<char16_t>(kReplacement));
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool valid = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0U) != 0x80U) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(text[j]) & 0x3FU);
        }
        // A complete sequence may still be forbidden: too long for its value, above the Unicode
        // range or a surrogate. 0xED 0xA0 0x80 decodes to 0xD800 and is refused.
        if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
            valid = false;
        }
        if (!valid) {
            // One replacement per maximal invalid prefix; resume at the first byte that cannot
            // continue the sequence.
            out.push_back(static_cast<char16_t>(kReplacement));
            i = (j > i + 1) ? j : i + 1;
            continue;
        }
        AppendUtf16(out, cp);
        i = j;
    }
    return out;
}

std::string WideToNarrow(const char16_t* text) {
    return text ? WideToNarrow(std::u16string_view(text)) : std::string();
}

std::u16string NarrowToWide(const char* text) {
    return text ? NarrowToWide(std::string_view(text)) : std::u16string();
}

std::size_t WideLength(const char16_t* text) {
    return text ? std::char_traits<char16_t>::length(text) : 0;
}

std::u16string FormatInt(std::int32_t value) {
    char buffer[16];
    const int n = std::snprintf(buffer, sizeof buffer, "%d", value);
    return AsciiToWide(buffer, n);
}

std::u16string FormatUnsigned(std::uint32_t value) {
    char buffer[16];
    const int n = std::snprintf(buffer, sizeof buffer, "%u", value);
    return AsciiToWide(buffer, n);
}

std::u16string FormatReal2(double value) {
    // snprintf follows LC_NUMERIC; a station must never read "2,50", so the formatting runs
    // under the C locale on this thread only.
    const locale_t previous = uselocale(CLocale());
    // Large enough for the largest double, which has 309 digits before the point.
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, "%.2f", value);
    // The thread's own locale must come back, or later formatting by the caller would stay in the
    // C locale.
    uselocale(previous);
    return AsciiToWide(buffer, n);
}

std::int32_t ReadInt(std::u16string_view text) {
    return ReadLeadingInteger(text);
}

std::int32_t ReadInt(std::string_view text) {
    return ReadLeadingInteger(text);
}

std::int32_t ReadLong(std::u16string_view text) {
    return ReadLeadingInteger(text);
}

double ReadReal(std::u16string_view text) {
    // strtod follows LC_NUMERIC; the text is read in the C locale's form by a locale object
    // of its own so that "2.50" is 2.5 everywhere.
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t c : text) {
        if (c == 0) {
            break;
        }
        // A non-ASCII unit turns into a control character that cannot belong to a number, so
        // parsing stops there: "2.5" followed by a degree sign reads as 2.5.
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '\x01');
    }
    return strtod_l(narrow.c_str(), nullptr, CLocale());
}

bool IsWideDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Folds only A to Z and compares code units, so the order is the same in every locale; an accented
// letter does not match its other case. When one text begins the other, the shorter comes first:
// "ab" is before "ABC".
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = a[i];
        char16_t y = b[i];
        if (x >= u'A' && x <= u'Z') {
            x = static_cast<char16_t>(x + (u'a' - u'A'));
        }
        if (y >= u'A' && y <= u'Z') {
            y = static_cast<char16_t>(y + (u'a' - u'A'));
        }
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

} // namespace platform
