// What the whole-process benchmarks share: the sizes and rounds they are asked for, and the
// median of what a round measured.
#pragma once

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// The median: one slow or one lucky round does not move it.
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "--nodes 10000,100000" and "--rounds 5"; the first other word is returned as unknown.
struct Rounds {
    std::vector<int> sizes;
    int rounds = 5;
    std::string unknown;
};

inline Rounds ParseRounds(int argc, char** argv, std::vector<int> sizes) {
    Rounds parsed;
    parsed.sizes = std::move(sizes);
    for (int i = 1; i + 1 < argc && parsed.unknown.empty(); i += 2) {
        if (std::strcmp(argv[i], "--nodes") == 0) {
            parsed.sizes.clear();
            std::istringstream in(argv[i + 1]);
            std::string piece;
            while (std::getline(in, piece, ',')) {
                parsed.sizes.push_back(std::stoi(piece));
            }
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            parsed.rounds = std::max(1, std::stoi(argv[i + 1]));
        } else {
            parsed.unknown = argv[i];
        }
    }
    return parsed;
}

} // namespace bench
