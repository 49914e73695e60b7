// Out of memory in the object model's tests, through the shared fault-injection harness.
#pragma once

#include "testsupport/FaultInjection.h"

#include <cstdint>
#include <functional>

namespace objtest {

// Allocations made since the program started.
inline std::int64_t AllocationCount() {
    return testsupport::AllocationCount();
}

// Runs the operation with the 1st, 2nd, 3rd ... allocation failing until it runs through
// without reaching the failing one. After each failed run it expects every allocation of the
// run to be released again, and check(n) verifies the state the failure left; it returns the
// number of runs that failed.
inline int ForEachAllocationFailure(const std::function<void()>& operation,
                                    const std::function<void(int)>& check) {
    return testsupport::ForEachFault(
        {testsupport::FaultKind::Allocation}, operation,
        [&check](const testsupport::FaultPoint& point) { check(point.nth); });
}

} // namespace objtest
