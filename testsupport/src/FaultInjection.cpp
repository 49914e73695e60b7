/*
 * Replaces the program's operator new and delete with counting versions that can refuse one chosen
 * request, and drives repeated runs in which a chosen allocation or safe-save step fails.
 * ForEachFault arms a kind and a countdown, runs the operation, disarms, and then looks at whether
 * the fault fired. Allocations reach the countdown through Allocate, file steps through FileFault,
 * and both ask Fires, which holds the decision. The armed state and the counters are shared by the
 * whole process, so calls to ForEachFault must not overlap or nest.
 */
#include "testsupport/FaultInjection.h"

#include "platform/safefile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

using testsupport::FaultKind;

// Must equal the number of FaultKind values, whose numeric values index faultErrors and the names
// in Describe.
constexpr int kKinds = 5;

// Both start from constants, so they are ready even when another file's static initialisation
// allocates first.
std::atomic<std::int64_t> allocations{0};
std::atomic<std::int64_t> outstanding{0};

// The armed fault: the kind, and how many more points of it pass before one fails (0: the next
// one fails). Only one fault fires per run.
std::atomic<int> armedKind{-1};
std::atomic<std::int64_t> remaining{0};
std::atomic<bool> fired{false};
int faultErrors[kKinds] = {};

// Counts one point of the given kind and says whether it must fail. A point of another kind leaves
// the countdown alone.
bool Fires(FaultKind kind) {
    if (armedKind.load() != static_cast<int>(kind)) {
        return false;
    }
    // fetch_sub gives the value before the subtraction. For the 3rd point remaining starts at 2:
    // the calls see 2, 1 and 0, and the third fails.
    if (remaining.fetch_sub(1) != 0) {
        return false;
    }
    // Disarmed at once, so clean-up and error handling after the fault can allocate or write
    // normally.
    armedKind = -1;
    fired = true;
    return true;
}

void* Allocate(std::size_t size) {
    // Counted before the fault is decided, so a refused request is included; outstanding rises
    // only once a block exists.
    ++allocations;
    if (Fires(FaultKind::Allocation)) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like a failure here, so one byte is requested
    // instead.
    if (void* block = std::malloc(size != 0 ? size : 1)) {
        ++outstanding;
        return block;
    }
    throw std::bad_alloc();
}

void Release(void* block) {
    // Deleting null is legal and must not lower the count.
    if (block != nullptr) {
        --outstanding;
        std::free(block);
    }
}

// Translates the platform's step into a FaultKind and returns the error number to fail with, or 0
// to let the step go ahead.
int FileFault(platform::detail::FaultPoint point) {
    FaultKind kind = FaultKind::Write;
    switch (point) {
    case platform::detail::FaultPoint::Create:
        kind = FaultKind::Create;
        break;
    case platform::detail::FaultPoint::Write:
        kind = FaultKind::Write;
        break;
    case platform::detail::FaultPoint::Sync:
        kind = FaultKind::Sync;
        break;
    case platform::detail::FaultPoint::Rename:
        kind = FaultKind::Rename;
        break;
    }
    return Fires(kind) ? faultErrors[static_cast<int>(kind)] : 0;
}

// Installs the file hook for the runs of one ForEachFault and removes it again.
class CFileHook {
public:
    CFileHook() { platform::detail::SetFaultHook(&FileFault); }
    ~CFileHook() { platform::detail::SetFaultHook(nullptr); }
    CFileHook(const CFileHook&) = delete;
    CFileHook& operator=(const CFileHook&) = delete;
};

} // namespace

// The program's own operator new, so that the libraries' allocations come here too.
__attribute__((visibility("default"))) void* operator new(std::size_t size) {
    return Allocate(size);
}
__attribute__((visibility("default"))) void* operator new[](std::size_t size) {
    return Allocate(size);
}
// The forms that give null instead of throwing, so that every block the program's delete gives
// back came from here (a library may allocate with them).
__attribute__((visibility("default"))) void* operator new(std::size_t size,
                                                          const std::nothrow_t&) noexcept {
    // An injected fault becomes a null result here; fired stays set, so the run still counts and
    // is checked.
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
__attribute__((visibility("default"))) void* operator new[](std::size_t size,
                                                            const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
__attribute__((visibility("default"))) void operator delete(void* block,
                                                            const std::nothrow_t&) noexcept {
    Release(block);
}
__attribute__((visibility("default"))) void operator delete[](void* block,
                                                              const std::nothrow_t&) noexcept {
    Release(block);
}
__attribute__((visibility("default"))) void operator delete(void* block) noexcept {
    Release(block);
}
__attribute__((visibility("default"))) void operator delete[](void* block) noexcept {
    Release(block);
}
// The size is not needed, since free knows the block's extent.
__attribute__((visibility("default"))) void operator delete(void* block, std::size_t) noexcept {
    Release(block);
}
__attribute__((visibility("default"))) void operator delete[](void* block, std::size_t) noexcept {
    Release(block);
}

namespace testsupport {

std::string FaultPoint::Describe() const {
    static const char* const names[kKinds] = {"allocation", "creation", "write", "sync", "rename"};
    return std::string(names[static_cast<int>(kind)]) + " " + std::to_string(nth);
}

// For an operation with three allocations, runs 1 to 3 each fail one, run 4 reaches no fourth and
// ends the kind, and the result is 3.
int ForEachFault(std::initializer_list<FaultKind> kinds, const std::function<void()>& operation,
                 const std::function<void(const FaultPoint&)>& check, const FaultOptions& options) {
    faultErrors[static_cast<int>(FaultKind::Allocation)] = ENOMEM;
    faultErrors[static_cast<int>(FaultKind::Create)] = options.createError;
    faultErrors[static_cast<int>(FaultKind::Write)] = options.writeError;
    faultErrors[static_cast<int>(FaultKind::Sync)] = options.syncError;
    faultErrors[static_cast<int>(FaultKind::Rename)] = options.renameError;
    const CFileHook hook;
    int runs = 0;
    for (const FaultKind kind : kinds) {
        int nth = 1;
        for (; nth <= options.limit; ++nth) {
            const FaultPoint point{kind, nth};
            if (options.prepare) {
                options.prepare();
            }
            // Taken after prepare, so blocks that prepare keeps or frees do not disturb the leak
            // comparison.
            const std::int64_t before = outstanding.load();
            fired = false;
            remaining = nth - 1;
            // Armed last, once the countdown and the flag are set, because counting starts from
            // this store.
            armedKind = static_cast<int>(kind);
            try {
                operation();
            } catch (const std::bad_alloc&) {
                EXPECT_EQ(kind, FaultKind::Allocation)
                    << point.Describe() << ": out of memory without an allocation fault";
            }
            // A run that never reached its point is still armed; without this, later allocations
            // would use up the countdown.
            armedKind = -1;
            if (!fired.load()) {
                break;
            }
            ++runs;
            if (options.expectNoLeak) {
                EXPECT_EQ(outstanding.load(), before)
                    << point.Describe() << " failed and left memory behind";
            }
            check(point);
        }
        // Leaving by break keeps nth within the limit; using up every run leaves it at limit + 1,
        // which fails here.
        EXPECT_LE(nth, options.limit) << "the operation never stops reaching new fault points";
    }
    return runs;
}

std::int64_t AllocationCount() {
    return allocations.load();
}

std::int64_t OutstandingAllocations() {
    return outstanding.load();
}

} // namespace testsupport
