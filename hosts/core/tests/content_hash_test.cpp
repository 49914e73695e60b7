#include "ContentHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>

using navdovhost::CContentHash;

namespace {

std::uint64_t HashInPieces(std::string_view bytes, std::size_t piece, bool instruction = true) {
    CContentHash hash(instruction && navdovhost::contenthash::UseInstruction());
    while (!bytes.empty()) {
        const std::size_t n = std::min(piece, bytes.size());
        hash.Add(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
    return hash.Finish();
}

} // namespace

TEST(ContentHash, TheSameBytesHashAlikeHoweverTheyAreSplit) {
    std::mt19937 random(7);
    std::string bytes(1000, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    const std::uint64_t whole = HashInPieces(bytes, bytes.size());
    // Pieces smaller than, equal to and larger than the hash's word groups, and uneven ones.
    for (std::size_t piece : {1U, 3U, 7U, 8U, 31U, 32U, 33U, 64U, 100U, 999U}) {
        EXPECT_EQ(HashInPieces(bytes, piece), whole) << "pieces of " << piece;
        EXPECT_EQ(HashInPieces(std::string_view(bytes).substr(0, 999), piece),
                  HashInPieces(std::string_view(bytes).substr(0, 999), 999))
            << "pieces of " << piece;
    }
    CContentHash uneven;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min<std::size_t>(random() % 50, bytes.size() - at);
        uneven.Add(std::string_view(bytes).substr(at, n));
        at += n;
    }
    EXPECT_EQ(uneven.Finish(), whole);
    EXPECT_EQ(uneven.Size(), bytes.size());
    // One byte changed, in a whole word group or in the tail, changes the hash.
    for (std::size_t at : {0U, 40U, 995U}) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 1);
        EXPECT_NE(HashInPieces(changed, 7), whole) << "changed at " << at;
    }
}

TEST(ContentHash, TheTableAndTheProcessorsInstructionHashAlike) {
    // The lanes are CRC-32C: its check value, with the customary inversions.
    EXPECT_EQ(~navdovhost::contenthash::CrcBytes(~0U, "123456789", 9), 0xE3069283U);
    std::mt19937 random(11);
    std::string bytes(4099, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    for (std::size_t piece : {1U, 32U, 100U, 4099U}) {
        EXPECT_EQ(HashInPieces(bytes, piece, false), HashInPieces(bytes, piece, true))
            << "pieces of " << piece;
    }
}

TEST(ContentHash, WordsThatChangePlacesChangeTheHash) {
    std::mt19937 random(5);
    std::string bytes(256, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    const std::uint64_t whole = HashInPieces(bytes, bytes.size());
    // Two words of one lane, of two lanes, and two groups of 32 bytes swapped.
    for (auto [from, to, length] :
         {std::array<std::size_t, 3>{0, 32, 8}, {0, 8, 8}, {32, 96, 32}}) {
        std::string swapped = bytes;
        std::swap_ranges(swapped.begin() + static_cast<std::ptrdiff_t>(from),
                         swapped.begin() + static_cast<std::ptrdiff_t>(from + length),
                         swapped.begin() + static_cast<std::ptrdiff_t>(to));
        EXPECT_NE(HashInPieces(swapped, 7), whole) << from << " and " << to;
    }
    // The same bytes as a shorter content and a tail of zeros.
    EXPECT_NE(HashInPieces(bytes + std::string(5, '\0'), 7), whole);
}
