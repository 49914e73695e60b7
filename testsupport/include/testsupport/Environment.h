// Environment variables set for one test and put back afterwards, shared by the tests of every
// library (header only; each test executable has this folder on its include path).
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Sets a variable, or removes it for a null value, for the life of the object; the earlier
// value, or its absence, comes back at the end.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const char* value) : variable(name) {
        if (const char* old = std::getenv(name)) {
            previous = old;
        }
        Apply(variable, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    ~CScopedEnv() { Apply(variable, previous); }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    static void Apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

    std::string variable;
    std::optional<std::string> previous;
};

// Variables set one after another (std::nullopt removes one); they are put back in the reverse
// order, so that a variable set twice ends with the value it had before the first.
class CEnvironment {
public:
    CEnvironment() = default;
    ~CEnvironment() {
        while (!settings.empty()) {
            settings.pop_back();
        }
    }
    CEnvironment(const CEnvironment&) = delete;
    CEnvironment& operator=(const CEnvironment&) = delete;

    void Set(const char* name, const std::optional<std::string>& value) {
        settings.push_back(std::make_unique<CScopedEnv>(name, value ? value->c_str() : nullptr));
    }

private:
    std::vector<std::unique_ptr<CScopedEnv>> settings;
};

} // namespace testsupport
