// A test allocator behind the global operator new of the test program: it counts allocations
// and can fail the Nth one from now with std::bad_alloc.
#pragma once

#include <cstdint>
#include <functional>
#include <new>

namespace objtest {

// Makes the nth allocation from now fail (1 is the next one); 0 disarms.
void FailAllocation(std::int64_t nth);
// Allocations made since the program started.
std::int64_t AllocationCount();

// Runs the operation with the 1st, 2nd, 3rd ... allocation failing until it runs through
// without a failure. After each failed run it expects every allocation of the run to be
// released again, and check(n) verifies the state the failure left; it returns the number of
// runs that failed.
int ForEachAllocationFailure(const std::function<void()>& operation,
                             const std::function<void(int)>& check);

} // namespace objtest
