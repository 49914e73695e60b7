/*
 * Runs MatchesPattern over a table of patterns and texts: "Pump?" misses "Pump10" because its one
 * wildcard character leaves the final 0 uncovered, while the plain "In/Out" is found inside "Valve
 * In/Out".
 */
#include "navdovhost/Find.h"

#include <gtest/gtest.h>

namespace {

TEST(Find, WildcardsMatchTheWholeTextAndPlainWordsAnyPartIgnoringCase) {
    const struct {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"pump", "Pump10", true},         {"Pump?", "Pump10", false},
        {"Pump*", "pump10", true},        {"*.scr", "./Screens/Main.scr", true},
        {"[PB]ump1", "Bump1", true},      {"Main", "Overview", false},
        {"In/Out", "Valve In/Out", true}, {"*", "anything", true},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(navdovhost::MatchesPattern(row.pattern, row.text), row.matches)
            << row.pattern << " ~ " << row.text;
    }
}

} // namespace
