#include "objmodel/DovXMLFile.h"

#include "platform/safefile.h"

#include <sys/uio.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace {

// How the writer treats each ASCII code unit. Tab, carriage return and line feed are white
// space that XML reading turns into a space inside an attribute value, so an attribute value
// carries them as character references; text outside attributes keeps them as they are, with
// each line feed as CR LF.
enum class Ascii : std::uint8_t { Plain, Entity, Tab, CarriageReturn, LineFeed, Refused };

constexpr Ascii ClassifyAscii(char16_t c) {
    if (c == u'"' || c == u'&' || c == u'\'' || c == u'<' || c == u'>') {
        return Ascii::Entity;
    }
    switch (c) {
    case u'\t':
        return Ascii::Tab;
    case u'\r':
        return Ascii::CarriageReturn;
    case u'\n':
        return Ascii::LineFeed;
    default:
        return c < 0x20 ? Ascii::Refused : Ascii::Plain;
    }
}

struct AsciiTable {
    Ascii kind[128];
    constexpr AsciiTable() : kind() {
        for (char16_t c = 0; c < 128; ++c) {
            kind[c] = ClassifyAscii(c);
        }
    }
};
constexpr AsciiTable kAscii;

// The longest output of one code unit: an entity such as "&quot;".
constexpr std::size_t kMaxBytesPerUnit = 6;

std::string_view EntityOf(char16_t c) {
    switch (c) {
    case u'"':
        return "&quot;";
    case u'&':
        return "&amp;";
    case u'\'':
        return "&apos;";
    case u'<':
        return "&lt;";
    default:
        return "&gt;";
    }
}

#if defined(__SSE2__)
// Eight units at a time. Navigation texts are mostly runs of printable ASCII that needs no
// entity; such units are narrowed and stored eight at once.
constexpr std::ptrdiff_t kBlockUnits = 8;

// The byte mask (two bits per unit) of the units among the eight that are written as they are.
template <bool Escape> int PlainMask(const char16_t* in, __m128i& units) {
    units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // Signed compares: units from 0x8000 up count as negative and fail the first test.
    __m128i plain = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(0x1F)),
                                  _mm_cmplt_epi16(units, _mm_set1_epi16(0x80)));
    if (Escape) {
        // The five entity characters in three tests: '"' itself, '&' and '\'' (0x26, 0x27) as
        // the units that are 0x27 with bit 0 set, '<' and '>' (0x3C, 0x3E) as those that are
        // 0x3E with bit 1 set.
        const __m128i quote = _mm_cmpeq_epi16(units, _mm_set1_epi16(0x22));
        const __m128i ampApos =
            _mm_cmpeq_epi16(_mm_or_si128(units, _mm_set1_epi16(0x01)), _mm_set1_epi16(0x27));
        const __m128i angle =
            _mm_cmpeq_epi16(_mm_or_si128(units, _mm_set1_epi16(0x02)), _mm_set1_epi16(0x3E));
        plain = _mm_andnot_si128(_mm_or_si128(_mm_or_si128(quote, ampApos), angle), plain);
    }
    return _mm_movemask_epi8(plain);
}

// Stores the eight units narrowed (out needs room for eight bytes) and returns how many of
// them, from the first, are plain: those bytes are final, the rest are overwritten later.
template <bool Escape> std::ptrdiff_t PlainPrefix(const char16_t* in, char* out) {
    __m128i units;
    const int mask = PlainMask<Escape>(in, units);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
    if (mask == 0xFFFF) {
        return kBlockUnits;
    }
    return static_cast<std::ptrdiff_t>(__builtin_ctz(static_cast<unsigned>(~mask)) / 2);
}

// Stores the eight units narrowed only when all of them are plain.
template <bool Escape> bool PlainBlock(const char16_t* in, char* out) {
    __m128i units;
    if (PlainMask<Escape>(in, units) != 0xFFFF) {
        return false;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
    return true;
}
#else
constexpr std::ptrdiff_t kBlockUnits = 8;

template <bool Escape> std::ptrdiff_t PlainPrefix(const char16_t*, char*) {
    return 0;
}
template <bool Escape> bool PlainBlock(const char16_t*, char*) {
    return false;
}
#endif

ssize_t WriteAll(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}

} // namespace

CDovXMLOutFile::CDovXMLOutFile(int descriptor, WriteFunction writeFunction)
    : fd(descriptor), write(writeFunction != nullptr ? writeFunction : &WriteAll),
      gather(platform::GatherFor(write)), buffer(new char[kBufferSize]),
      shared(new SharedSlot[kSharedSlots]) {}

CDovXMLOutFile::CDovXMLOutFile(std::string& bytes)
    : target(&bytes), write(nullptr), gather(nullptr), buffer(new char[kBufferSize]),
      shared(new SharedSlot[kSharedSlots]) {}

CDovXMLOutFile::CDovXMLOutFile(IBufferSink& parts)
    : sink(&parts), write(nullptr), gather(nullptr), buffer(parts.Fresh()),
      shared(new SharedSlot[kSharedSlots]) {}

CDovXMLOutFile::~CDovXMLOutFile() {
    if (sink == nullptr) {
        FlushBuffer();
    }
}

void CDovXMLOutFile::FlushBuffer() {
    if (error != 0 || used == 0) {
        used = 0;
        return;
    }
    if (sink != nullptr) {
        // The fresh buffer comes first: when there is none, nothing has changed.
        std::unique_ptr<char[]> full = std::exchange(buffer, sink->Fresh());
        const std::size_t size = std::exchange(used, 0);
        handedOn += size;
        sink->Keep(std::move(full), size);
        return;
    }
    const std::size_t size = std::exchange(used, 0);
    Deliver(buffer.get(), size);
}

void CDovXMLOutFile::Deliver(const char* data, std::size_t size) {
    iovec piece{const_cast<char*>(data), size};
    Deliver(&piece, 1);
}

void CDovXMLOutFile::Deliver(iovec* pieces, int count) {
    if (target != nullptr) {
        for (int i = 0; i < count; ++i) {
            target->append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
            handedOn += pieces[i].iov_len;
        }
        return;
    }
    while (count > 0) {
        // Without a gathering form each piece is a write of its own.
        const ssize_t n = gather != nullptr ? gather(fd, pieces, count)
                                            : write(fd, pieces->iov_base, pieces->iov_len);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno != 0 ? errno : EIO;
            break;
        }
        if (n == 0 && pieces->iov_len != 0) {
            // A descriptor that takes nothing and reports nothing: treat as a full device.
            error = ENOSPC;
            break;
        }
        // A short write ends within a piece: the rest of it and the later ones go again.
        auto left = static_cast<std::size_t>(n);
        handedOn += left;
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
}

void CDovXMLOutFile::HandOnGathered(iovec* pieces, int count) {
    // Without a gathering form (a string target has none), the pieces go out as they are.
    if (gather == nullptr) {
        FlushBuffer();
        if (error == 0) {
            Deliver(pieces, count);
        }
        return;
    }
    while (count > 0 && error == 0) {
        const int some = std::min(count, kGatheredAtOnce);
        HandOnAligned(pieces, some);
        pieces += some;
        count -= some;
    }
}

void CDovXMLOutFile::HandOnAligned(const iovec* pieces, int count) {
    // The kernel takes writes that begin and end on the boundaries of its large page-cache
    // pages faster (by about a fifth) than writes that begin in the middle of a page, so the
    // bytes go out up to the last multiple of the buffer size in the file, and the rest waits
    // in the buffer for the next pieces.
    iovec all[kGatheredAtOnce + 1];
    int length = 0;
    std::uint64_t total = used;
    if (used != 0) {
        all[length++] = iovec{buffer.get(), used};
    }
    for (int i = 0; i < count; ++i) {
        all[length++] = pieces[i];
        total += pieces[i].iov_len;
    }
    const std::uint64_t past = (handedOn + total) % kBufferSize;
    if (past >= total) {
        // No boundary reached: all of it fits the buffer.
        for (int i = 0; i < count; ++i) {
            std::memcpy(buffer.get() + used, pieces[i].iov_base, pieces[i].iov_len);
            used += pieces[i].iov_len;
        }
        return;
    }
    // What waits comes from the pieces only, never from the buffer that is written.
    auto held = static_cast<std::size_t>(past <= total - used ? past : 0);
    int written = length;
    while (held != 0 && held >= all[written - 1].iov_len) {
        held -= all[written - 1].iov_len;
        --written;
    }
    // The held tail of the last piece written, and the whole pieces after it.
    const char* tail = nullptr;
    if (held != 0) {
        iovec& cut = all[written - 1];
        cut.iov_len -= held;
        tail = static_cast<const char*>(cut.iov_base) + cut.iov_len;
    }
    used = 0;
    Deliver(all, written);
    if (error != 0) {
        return;
    }
    if (held != 0) {
        std::memcpy(buffer.get(), tail, held);
        used = held;
    }
    for (int i = written; i < length; ++i) {
        std::memcpy(buffer.get() + used, all[i].iov_base, all[i].iov_len);
        used += all[i].iov_len;
    }
}

bool CDovXMLOutFile::Flush() {
    FlushBuffer();
    return error == 0;
}

void CDovXMLOutFile::WriteMarkupSlow(std::string_view bytes) {
    while (error == 0 && !bytes.empty()) {
        if (used == kBufferSize) {
            FlushBuffer();
            continue;
        }
        const std::size_t n = std::min(bytes.size(), kBufferSize - used);
        std::memcpy(buffer.get() + used, bytes.data(), n);
        used += n;
        bytes.remove_prefix(n);
    }
}

void CDovXMLOutFile::WriteText(std::u16string_view text) {
    PutText<false>(text);
}

void CDovXMLOutFile::WriteEscaped(std::u16string_view text) {
    PutText<true>(text);
}

void CDovXMLOutFile::WriteEscapedShared(const CDovSharedString& text) {
    if (text.IsEmpty()) {
        return;
    }
    // A slot holds a reference to its text, so the record it compares with stays alive and
    // cannot come back as another text. Two slots per set, so that two texts of one set do not
    // keep replacing each other.
    constexpr std::uint32_t kGolden = 2654435761U;
    static_assert(kSharedSlots == std::size_t{1} << 8U, "the set index takes the top 7 bits");
    const std::uint32_t setIndex = (text.Hash() * kGolden) >> 25U;
    SharedSlot* const set = &shared[std::size_t{setIndex} * 2];
    for (int way = 0; way < 2; ++way) {
        if (set[way].text == text) {
            // The whole slot is copied: one fixed-size copy, of which size bytes count.
            if (sizeof set[way].bytes <= kBufferSize - used && error == 0) {
                std::memcpy(buffer.get() + used, set[way].bytes, sizeof set[way].bytes);
                used += set[way].size;
            } else {
                WriteMarkup(std::string_view(set[way].bytes, set[way].size));
            }
            return;
        }
    }
    const std::size_t start = used;
    const std::uint64_t before = handedOn;
    WriteEscaped(text);
    // Kept only when the bytes are all still in the buffer.
    if (error != 0 || handedOn != before || used - start > sizeof set->bytes) {
        return;
    }
    // A free way takes the text; when both are taken, the first one's text moves to the second.
    SharedSlot& slot = set[0].text.IsEmpty() ? set[0] : set[1].text.IsEmpty() ? set[1] : set[0];
    if (&slot == &set[0] && !set[0].text.IsEmpty()) {
        set[1] = set[0];
    }
    slot.text = text;
    slot.size = static_cast<std::uint32_t>(used - start);
    std::memcpy(slot.bytes, buffer.get() + start, slot.size);
}

void CDovXMLOutFile::WriteSigned(std::int32_t value) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    WriteMarkup(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void CDovXMLOutFile::WriteUnsigned(std::uint32_t value) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    WriteMarkup(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

template <bool Escape> void CDovXMLOutFile::PutText(std::u16string_view text) {
    const char16_t* in = text.data();
    const char16_t* const end = in + text.size();
    while (in < end && error == 0) {
        if (kBufferSize - used < 2 * kMaxBytesPerUnit) {
            FlushBuffer();
            continue;
        }
        // Enough room for every unit up to stop, and for a whole block stored at out while
        // eight units remain, so the inner loop checks no space.
        const auto room = static_cast<std::ptrdiff_t>((kBufferSize - used) / kMaxBytesPerUnit - 1);
        const char16_t* const first = in;
        const char16_t* const stop = in + std::min(room, end - in);
        char* out = buffer.get() + used;
        bool tailTried = false;
        while (in < stop) {
            if (stop - in >= kBlockUnits) {
                const std::ptrdiff_t plain = PlainPrefix<Escape>(in, out);
                in += plain;
                out += plain;
                if (plain == kBlockUnits) {
                    continue;
                }
            } else if (!tailTried && stop - first >= kBlockUnits) {
                // The last few units: the block that ends at stop overlaps units already
                // written. When it is all plain, so were they, one byte each, and storing it
                // over their bytes writes the same bytes again.
                tailTried = true;
                const std::ptrdiff_t left = stop - in;
                if (PlainBlock<Escape>(stop - kBlockUnits, out + left - kBlockUnits)) {
                    in = stop;
                    out += left;
                    continue;
                }
            }
            const char16_t c = *in++;
            if (c < 0x80) {
                switch (kAscii.kind[c]) {
                case Ascii::Plain:
                    *out++ = static_cast<char>(c);
                    continue;
                case Ascii::Entity:
                    if (Escape) {
                        const std::string_view entity = EntityOf(c);
                        std::memcpy(out, entity.data(), entity.size());
                        out += entity.size();
                    } else {
                        *out++ = static_cast<char>(c);
                    }
                    continue;
                case Ascii::Tab:
                case Ascii::CarriageReturn:
                    if (Escape) {
                        const std::string_view reference = c == u'\t' ? "&#9;" : "&#13;";
                        std::memcpy(out, reference.data(), reference.size());
                        out += reference.size();
                    } else {
                        *out++ = static_cast<char>(c);
                    }
                    continue;
                case Ascii::LineFeed:
                    if (Escape) {
                        constexpr std::string_view kReference = "&#10;";
                        std::memcpy(out, kReference.data(), kReference.size());
                        out += kReference.size();
                    } else {
                        *out++ = '\r';
                        *out++ = '\n';
                    }
                    continue;
                case Ascii::Refused:
                    break;
                }
                error = EILSEQ;
                break;
            }
            if (c < 0x800) {
                *out++ = static_cast<char>(0xC0 | (c >> 6));
                *out++ = static_cast<char>(0x80 | (c & 0x3F));
                continue;
            }
            if (c >= 0xD800 && c <= 0xDFFF) {
                // A lone surrogate has no UTF-8 form; writing U+FFFD would change the text
                // silently, so the save is refused instead.
                if (c > 0xDBFF || in == end || *in < 0xDC00 || *in > 0xDFFF) {
                    error = EILSEQ;
                    break;
                }
                const char32_t low = *in++;
                const char32_t cp =
                    0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00);
                *out++ = static_cast<char>(0xF0 | (cp >> 18));
                *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (cp & 0x3F));
                continue;
            }
            if (c >= 0xFFFE) {
                error = EILSEQ;
                break;
            }
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
        used = static_cast<std::size_t>(out - buffer.get());
    }
}

std::u16string EscapeXml(std::u16string_view text) {
    std::u16string result;
    result.reserve(text.size());
    for (const char16_t c : text) {
        if (c < 0x80 && kAscii.kind[c] == Ascii::Entity) {
            const std::string_view entity = EntityOf(c);
            result.append(entity.begin(), entity.end());
        } else {
            result.push_back(c);
        }
    }
    return result;
}

bool WriteUtf8(CDovXMLOutFile& file, std::u16string_view text) {
    if (text.empty()) {
        return false;
    }
    file.WriteText(text);
    return file.Error() == 0;
}
