/*
 * Checks the functions that decide whether a request to the workbench is let in. A request can be
 * judged by its secret token, which may come in a cookie, by the host and origin it names, and by
 * whether its method changes state. Each group feeds plain strings to one function or class, so no
 * server runs here. The tables lean towards near misses, since a check that accepts too much is
 * the failure to catch.
 */
#include "Security.h"

#include <gtest/gtest.h>

#include <set>

namespace workbench {
namespace {

TEST(Token, HasAtLeast128BitsAndDiffersEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string token = MakeToken();
        // One hexadecimal digit carries four bits, so 128 bits need at least 32 digits.
        EXPECT_GE(token.size() * 4, 128U);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        seen.insert(token);
    }
    // A set drops duplicates, so a repeated token would leave fewer than 20.
    EXPECT_EQ(seen.size(), 20U);
}

TEST(Token, ComparisonNeedsTheWholeToken) {
    const std::string token = MakeToken();
    EXPECT_TRUE(SameToken(token, token));
    EXPECT_FALSE(SameToken(token.substr(0, token.size() - 1), token));
    EXPECT_FALSE(SameToken(token + "0", token));
    std::string changed = token;
    // Picks a last digit that is sure to differ: a becomes b, anything else becomes a.
    changed.back() = changed.back() == 'a' ? 'b' : 'a';
    EXPECT_FALSE(SameToken(changed, token));
    // Two empty strings are equal but must not match, so a missing token can never pass for an
    // unset one.
    EXPECT_FALSE(SameToken("", ""));
}

TEST(Cookie, FindsTheNamedValueOnly) {
    // The name must match in full, so neither a longer name ending in it nor another port's cookie
    // counts. Quotes around the value are removed, and a name without an equals sign has no value.
    struct Case {
        const char* header;
        const char* name;
        std::optional<std::string> value;
    } cases[] = {
        {"navdov_token_8080=abc", "navdov_token_8080", "abc"},
        {"a=1; navdov_token_8080=abc; b=2", "navdov_token_8080", "abc"},
        {"a=1;navdov_token_8080=\"abc\"", "navdov_token_8080", "abc"},
        {"xnavdov_token_8080=abc", "navdov_token_8080", std::nullopt},
        {"navdov_token_8081=abc", "navdov_token_8080", std::nullopt},
        {"", "navdov_token_8080", std::nullopt},
        {"navdov_token_8080", "navdov_token_8080", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CookieValue(c.header, c.name), c.value) << c.header;
    }
}

TEST(AllowedHosts, LoopbackNamesWithThePortOnly) {
    CAllowedHosts hosts(8080, "127.0.0.1");
    struct Case {
        const char* host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8080", true},     {"localhost:8080", true},       {"LocalHost:8080", true},
        {"[::1]:8080", true},         {"127.0.0.1:8081", false},      {"127.0.0.1", false},
        {"evil.example:8080", false}, {"localhost.evil:8080", false}, {"", false},
        {"192.168.1.5:8080", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hosts.HostAllowed(c.host), c.allowed) << c.host;
    }
    // The address listened on joins the allowed hosts, but a neighbour of it does not.
    CAllowedHosts listening(8080, "192.168.1.5");
    EXPECT_TRUE(listening.HostAllowed("192.168.1.5:8080"));
    EXPECT_FALSE(listening.HostAllowed("192.168.1.6:8080"));
}

TEST(AllowedHosts, OriginMustBeThePageItself) {
    CAllowedHosts hosts(8080, "127.0.0.1");
    // Scheme, host and port must all fit. Browsers send the word null for a page without a usable
    // origin, and that is refused like an empty one.
    struct Case {
        const char* origin;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:8080", true},
        {"http://localhost:8080", true},
        {"https://127.0.0.1:8080", false},
        {"http://127.0.0.1:9999", false},
        {"http://evil.example", false},
        {"null", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hosts.OriginAllowed(c.origin), c.allowed) << c.origin;
    }
}

TEST(Methods, OnlyReadingMethodsLeaveStateAlone) {
    for (const char* method : {"GET", "HEAD", "OPTIONS"}) {
        EXPECT_FALSE(ChangesState(method)) << method;
    }
    // Method names are case-sensitive, so lower-case get is not GET and falls on the stricter
    // side.
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "get"}) {
        EXPECT_TRUE(ChangesState(method)) << method;
    }
}

} // namespace
} // namespace workbench
