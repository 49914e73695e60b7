// Budgets of the tests of running out of memory: a count of allocations (or blocks) still to be
// had, -1 for no limit.
#pragma once

#include <atomic>

namespace objmodel::detail {

// Takes one from the budget; false when it is spent.
inline bool TakeFromBudget(std::atomic<long>& budget) {
    long left = budget.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) {
            return false;
        }
        if (budget.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
            return true;
        }
    }
    return true;
}

} // namespace objmodel::detail
