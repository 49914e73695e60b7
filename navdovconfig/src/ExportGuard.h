// The one conversion point between the plug-in's internal errors and the host interface: no
// exception ever leaves an export. Every export runs its body through Guarded, which turns any
// exception into the export's failure value.
#pragma once

#include <type_traits>
#include <utility>

namespace navdov {

// Runs body and returns its result, or onFailure when it throws. [host-thread]
template <typename Result, typename Body> Result Guarded(Result onFailure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return onFailure;
    }
}

// The form for exports without a result: an exception ends the export's work where it was.
template <typename Body> void Guarded(Body&& body) noexcept {
    static_assert(std::is_void_v<decltype(body())>, "an export with a result names its failure");
    try {
        std::forward<Body>(body)();
    } catch (...) {
        // The host has no channel for the failure of a void export; the work stops here.
        return;
    }
}

} // namespace navdov
