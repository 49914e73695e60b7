/*
 * Keeps the record in a function-local static, built on first use; the pointer from ProbeCalls
 * holds only until the next record or reset.
 */
#include "probe.h"

#include <string>

namespace {
std::string& Calls() {
    static std::string calls;
    return calls;
}
} // namespace

void ProbeRecord(const char* module, int reason) {
    std::string& calls = Calls();
    if (!calls.empty()) {
        calls += ' ';
    }
    calls += module;
    calls += ':';
    calls += std::to_string(reason);
}

const char* ProbeCalls() {
    return Calls().c_str();
}

void ProbeReset() {
    Calls().clear();
}
