// The hash of a file's content that tells a document whether its file was changed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace navdovhost {

// A hash of a file's content, fed block by block as the file is read: the same value however
// the content is split. FNV-1a over 64-bit words in four independent lanes, so that the
// multiplications overlap (a byte at a time, a file of 100 MB costs a tenth of its parse); the
// tail goes byte by byte. It tells one content from another; no adversary chooses the bytes of
// both.
class CContentHash {
public:
    void Add(std::string_view bytes) {
        size += bytes.size();
        if (pending > 0) {
            const std::size_t taken = std::min(bytes.size(), kChunk - pending);
            std::memcpy(carry + pending, bytes.data(), taken);
            pending += taken;
            bytes.remove_prefix(taken);
            if (pending < kChunk) {
                return;
            }
            Mix(carry);
            pending = 0;
        }
        while (bytes.size() >= kChunk) {
            Mix(bytes.data());
            bytes.remove_prefix(kChunk);
        }
        std::memcpy(carry, bytes.data(), bytes.size());
        pending = bytes.size();
    }
    std::uint64_t Size() const { return size; }
    std::uint64_t Finish() const {
        std::uint64_t hash = size;
        for (std::uint64_t lane : lanes) {
            hash = (hash ^ lane ^ (lane >> 29)) * kPrime;
        }
        for (std::size_t i = 0; i < pending; ++i) {
            hash ^= static_cast<unsigned char>(carry[i]);
            hash *= kPrime;
        }
        return hash ^ (hash >> 32);
    }

private:
    static constexpr std::uint64_t kPrime = 1099511628211ULL;
    static constexpr std::uint64_t kBasis = 14695981039346656037ULL;
    static constexpr std::size_t kChunk = 32; // one word for each lane
    void Mix(const char* at) {
        for (std::uint64_t& lane : lanes) {
            std::uint64_t word = 0;
            std::memcpy(&word, at, sizeof word);
            lane = (lane ^ word) * kPrime;
            lane ^= lane >> 31; // the high bits reach the low ones, which the next step spreads
            at += sizeof word;
        }
    }
    std::uint64_t lanes[4] = {kBasis, kBasis ^ 1, kBasis ^ 2, kBasis ^ 3};
    char carry[kChunk] = {};
    std::size_t pending = 0;
    std::uint64_t size = 0;
};

} // namespace navdovhost
