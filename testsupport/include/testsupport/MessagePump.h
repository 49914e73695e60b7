// Running the calling thread's messages while a test waits for a window to react.
#pragma once

#include "platform/window.h"

#include <chrono>

namespace testsupport {

// Dispatches the calling thread's messages until done() holds (true) or the limit has passed
// (false).
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    platform::MSG message;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        while (platform::PeekMessageW(&message, nullptr, 0, 0, platform::PM_REMOVE)) {
            platform::DispatchMessageW(&message);
        }
        platform::WaitMessageTimeout(5);
    }
    return true;
}

} // namespace testsupport
