// The hash of a file's content that tells a document whether its file was changed.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace navdovhost {

namespace contenthash {

// CRC-32C (Castagnoli, reflected), one byte at a time, without the customary inversions.
inline constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1U) != 0 ? 0x82F63B78U : 0U);
        }
        table[byte] = crc;
    }
    return table;
}();

inline std::uint32_t CrcBytes(std::uint32_t crc, const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        crc = (crc >> 8) ^ kCrcTable[(crc ^ static_cast<unsigned char>(bytes[i])) & 0xFFU];
    }
    return crc;
}

// Four lanes over a group of 32 bytes, each lane taking eight bytes in the order they come:
// the processor's CRC instruction where it has one, the table elsewhere, with equal results.
#if defined(__x86_64__)
__attribute__((target("sse4.2"))) inline void
MixWithInstruction(std::uint32_t* lanes, const char* at, std::size_t groups) {
    std::uint64_t a = lanes[0];
    std::uint64_t b = lanes[1];
    std::uint64_t c = lanes[2];
    std::uint64_t d = lanes[3];
    for (std::size_t g = 0; g < groups; ++g, at += 32) {
        std::uint64_t words[4];
        std::memcpy(words, at, sizeof words);
        a = _mm_crc32_u64(a, words[0]);
        b = _mm_crc32_u64(b, words[1]);
        c = _mm_crc32_u64(c, words[2]);
        d = _mm_crc32_u64(d, words[3]);
    }
    lanes[0] = static_cast<std::uint32_t>(a);
    lanes[1] = static_cast<std::uint32_t>(b);
    lanes[2] = static_cast<std::uint32_t>(c);
    lanes[3] = static_cast<std::uint32_t>(d);
}

#endif

inline void MixWithTable(std::uint32_t* lanes, const char* at, std::size_t groups) {
    for (std::size_t g = 0; g < groups; ++g) {
        for (int lane = 0; lane < 4; ++lane, at += 8) {
            lanes[lane] = CrcBytes(lanes[lane], at, 8);
        }
    }
}

inline void Mix(std::uint32_t* lanes, const char* at, std::size_t groups, bool instruction) {
#if defined(__x86_64__)
    if (instruction) {
        MixWithInstruction(lanes, at, groups);
        return;
    }
#else
    (void)instruction;
#endif
    MixWithTable(lanes, at, groups);
}

// Whether the processor has the CRC instruction, asked once.
inline bool UseInstruction() {
#if defined(__x86_64__)
    static const bool has = [] {
        __builtin_cpu_init(); // in case the first hash is made before the constructors ran
        return __builtin_cpu_supports("sse4.2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

} // namespace contenthash

// A hash of a file's content, fed block by block as the file is read: the same value however
// the content is split. Four CRC-32C lanes over the 32-byte groups, which the processor runs
// side by side at about a byte a cycle each, then a multiplying mix of the lanes, the size and
// the tail. It tells one content from another; no adversary chooses the bytes of both.
class CContentHash {
public:
    // instruction: whether the processor's CRC instruction computes the lanes (the default
    // where it has one); both ways give the same hash.
    explicit CContentHash(bool instruction = contenthash::UseInstruction())
        : withInstruction(instruction) {}

    void Add(std::string_view bytes) {
        size += bytes.size();
        if (pending > 0) {
            const std::size_t taken = std::min(bytes.size(), kGroup - pending);
            std::memcpy(carry + pending, bytes.data(), taken);
            pending += taken;
            bytes.remove_prefix(taken);
            if (pending < kGroup) {
                return;
            }
            contenthash::Mix(lanes, carry, 1, withInstruction);
            pending = 0;
        }
        const std::size_t groups = bytes.size() / kGroup;
        contenthash::Mix(lanes, bytes.data(), groups, withInstruction);
        bytes.remove_prefix(groups * kGroup);
        std::memcpy(carry, bytes.data(), bytes.size());
        pending = bytes.size();
    }
    std::uint64_t Size() const { return size; }
    std::uint64_t Finish() const {
        std::uint64_t hash = size ^ kBasis;
        const std::uint32_t tail = contenthash::CrcBytes(~std::uint32_t{0}, carry, pending);
        for (std::uint64_t lane :
             {std::uint64_t{lanes[0]}, std::uint64_t{lanes[1]}, std::uint64_t{lanes[2]},
              std::uint64_t{lanes[3]}, std::uint64_t{tail} | std::uint64_t{pending} << 32}) {
            hash = (hash ^ lane) * kPrime;
            hash ^= hash >> 29;
        }
        return hash ^ (hash >> 32);
    }

private:
    static constexpr std::uint64_t kPrime = 1099511628211ULL;
    static constexpr std::uint64_t kBasis = 14695981039346656037ULL;
    static constexpr std::size_t kGroup = 32; // eight bytes for each lane
    std::uint32_t lanes[4] = {0xFFFFFFFFU, 0xFFFFFFFEU, 0xFFFFFFFDU, 0xFFFFFFFCU};
    char carry[kGroup] = {};
    std::size_t pending = 0;
    std::uint64_t size = 0;
    bool withInstruction;
};

} // namespace navdovhost
