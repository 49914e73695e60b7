// The guards of a local tool that edits files: the start's secret token, the names a browser
// may use to reach the server (against DNS rebinding), and the origins allowed to change state
// (against cross-site requests). Pure functions, apart from reading the system's randomness.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace workbench {

// A new token of 256 random bits from the kernel's generator, as 64 hexadecimal digits.
// Throws std::runtime_error when the generator cannot be read.
std::string MakeToken();

// Compares in a time that depends only on the lengths, so that a guess learns nothing from the
// time of the answer.
bool SameToken(std::string_view given, std::string_view expected);

// The value of the cookie name in a Cookie header ("a=1; b=2"), or nullopt.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);

// The names under which the server may be addressed: the loopback names with the port and,
// when it listens elsewhere, that address too.
class CAllowedHosts {
public:
    CAllowedHosts(int port, const std::string& listenAddress);
    // Whether a Host header names the server ("127.0.0.1:8080", "localhost:8080", "[::1]:8080";
    // names ignore ASCII case).
    bool HostAllowed(std::string_view host) const;
    // Whether an Origin header belongs to the page of the server: "http://" and an allowed host.
    bool OriginAllowed(std::string_view origin) const;

private:
    std::vector<std::string> hosts; // lower case, with ":port"
};

// Whether a request of the method may change state (anything but GET, HEAD and OPTIONS).
bool ChangesState(std::string_view method);

} // namespace workbench
