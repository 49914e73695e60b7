/*
 * Picks a suggestion by two tests in order: a word that alone begins with the typed text wins at
 * once, and otherwise the word with the smallest edit distance is taken, if it lies under a limit
 * that grows with the typed length.
 */
#include "Suggest.h"

#include <algorithm>
#include <cstddef>

namespace navdov {

namespace {

// The optimal string alignment distance: edits of one character, a swap of two neighbours
// counting as one.
std::size_t Distance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b. Row 0 and
    // column 0 are pure insertions and removals, and the loops below build on them.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Turning "ab" into "ba" reaches d[2][2] as d[0][0] + 1 = 1, where two replacements
            // would cost 2. The tests on i and j keep the indexes minus 2 in range.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

std::string ClosestWord(std::string_view typed, const std::vector<std::string>& known) {
    // An empty text is the start of every word, so with a single known word it would be suggested
    // for nothing.
    if (typed.empty()) {
        return {};
    }
    std::vector<const std::string*> starts;
    for (const std::string& word : known) {
        if (word.compare(0, typed.size(), typed) == 0) {
            starts.push_back(&word);
        }
    }
    if (starts.size() == 1) {
        return *starts.front();
    }
    std::string best;
    // The limit is exclusive: seven typed letters give 7 / 3 + 1 = 3, so a distance of 2 still
    // passes, while two letters give 1 and leave room for an exact match only.
    std::size_t bestDistance = typed.size() / 3 + 1;
    for (const std::string& word : known) {
        std::size_t distance = Distance(typed, word);
        // The strict comparison lets the earlier word in known win a tie.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = word;
        }
    }
    return best;
}

} // namespace navdov
