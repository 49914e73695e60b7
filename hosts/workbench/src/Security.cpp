/*
 * Makes and compares the session token, reads cookies and decides which Host and Origin headers
 * are accepted. The host list is built once from the port and the listening address; an origin is
 * checked by removing its scheme and asking the same list. Header text is trimmed and lowered
 * before it is matched with that list, while tokens and cookie names are compared exactly.
 */
#include "Security.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace workbench {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The result is a view into the caller's text and must not outlive it.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::string MakeToken() {
    unsigned char bytes[32];
    std::size_t have = 0;
    // getrandom blocks only until the pool is first seeded; a signal may cut it short.
    for (int attempt = 0; have < sizeof bytes && attempt < 100; ++attempt) {
        // A call may deliver fewer bytes than asked, so each one continues behind those already
        // read.
        ssize_t got = getrandom(bytes + have, sizeof bytes - have, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("cannot read random bytes: ") +
                                     std::strerror(errno));
        }
        have += static_cast<std::size_t>(got);
    }
    if (have < sizeof bytes) {
        throw std::runtime_error("cannot read enough random bytes");
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(2 * sizeof bytes);
    for (unsigned char byte : bytes) {
        // The high half comes first: the byte 0xA7 becomes "a7".
        token += digits[byte >> 4U];
        token += digits[byte & 0xFU];
    }
    return token;
}

bool SameToken(std::string_view given, std::string_view expected) {
    // An empty expected token matches nothing, not even an empty guess.
    if (given.size() != expected.size() || expected.empty()) {
        return false;
    }
    unsigned difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Differences are gathered with OR and judged after the loop; returning at the first one
        // would show how many leading characters were right.
        difference |= static_cast<unsigned>(static_cast<unsigned char>(given[i]) ^
                                            static_cast<unsigned char>(expected[i]));
    }
    return difference == 0;
}

std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        std::size_t end = header.find(';');
        std::string_view pair = Trimmed(header.substr(0, end));
        // Moves on before the pair is examined, so that a part without an equals sign is skipped
        // and the loop still ends. The first cookie with the name wins.
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && Trimmed(pair.substr(0, equals)) == name) {
            std::string_view value = Trimmed(pair.substr(equals + 1));
            // Quotes are removed only as a pair: "2" in quotes yields 2, and a lone quote stays.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return std::string(value);
        }
    }
    return std::nullopt;
}

CAllowedHosts::CAllowedHosts(int port, const std::string& listenAddress) {
    std::string suffix = ":" + std::to_string(port);
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
        hosts.push_back(name + suffix);
    }
    if (!listenAddress.empty() && listenAddress != "127.0.0.1" && listenAddress != "0.0.0.0" &&
        listenAddress != "::") {
        // A colon marks an IPv6 address, which needs brackets before the port: fe80::1 on 8080
        // becomes [fe80::1]:8080.
        bool v6 = listenAddress.find(':') != std::string::npos;
        hosts.push_back(Lower(v6 ? "[" + listenAddress + "]" : listenAddress) + suffix);
    }
}

bool CAllowedHosts::HostAllowed(std::string_view host) const {
    std::string wanted = Lower(Trimmed(host));
    for (const std::string& allowed : hosts) {
        if (wanted == allowed) {
            return true;
        }
    }
    return false;
}

bool CAllowedHosts::OriginAllowed(std::string_view origin) const {
    constexpr std::string_view scheme = "http://";
    std::string value = Lower(Trimmed(origin));
    // An https origin or the literal "null" fails here; what passes is at least as long as the
    // scheme, which the substr below relies on.
    if (value.compare(0, scheme.size(), scheme) != 0) {
        return false;
    }
    return HostAllowed(std::string_view(value).substr(scheme.size()));
}

bool ChangesState(std::string_view method) {
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

} // namespace workbench
