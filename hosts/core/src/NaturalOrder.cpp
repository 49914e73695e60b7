#include "navdovhost/NaturalOrder.h"

#include <cstddef>

namespace navdovhost {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char Folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// -1, 0 or 1 as a sorts before, with or after b, digit runs read as numbers, case ignored.
int CompareLoosely(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Compare the runs without their leading zeros: the longer number is the larger,
            // runs of one length compare digit by digit. No run can overflow this way.
            while (i < a.size() && a[i] == '0') {
                ++i;
            }
            while (j < b.size() && b[j] == '0') {
                ++j;
            }
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && IsDigit(a[endA])) {
                ++endA;
            }
            while (endB < b.size() && IsDigit(b[endB])) {
                ++endB;
            }
            if (endA - i != endB - j) {
                return endA - i < endB - j ? -1 : 1;
            }
            int digits = a.substr(i, endA - i).compare(b.substr(j, endB - j));
            if (digits != 0) {
                return digits < 0 ? -1 : 1;
            }
            i = endA;
            j = endB;
            continue;
        }
        char x = Folded(a[i]);
        char y = Folded(b[j]);
        if (x != y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i == a.size() && j == b.size()) {
        return 0;
    }
    return i == a.size() ? -1 : 1;
}

} // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
    int loose = CompareLoosely(a, b);
    if (loose != 0) {
        return loose < 0;
    }
    // Equal to the eye ("a1" and "a01", "Pump" and "pump"): the shorter first, then bytes.
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return a < b;
}

} // namespace navdovhost
