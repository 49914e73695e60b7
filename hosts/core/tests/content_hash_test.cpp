#include "ContentHash.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using navdovhost::CContentHash;

namespace {

std::uint64_t HashInPieces(std::string_view bytes, std::size_t piece) {
    CContentHash hash;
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
