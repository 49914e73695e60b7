// Fault injection, one fault at a time: a test runs an operation once for each point where the
// system could fail it (the Nth allocation, the Nth write of a file, the sync, the rename, the
// creation of a temporary file), the next point each time, until a run no longer reaches the
// point, and checks after every run that nothing was lost or half-made.
//
// Allocations are counted by the test program's own operator new (this file's library replaces
// it, so a program links it only once); the file steps through the platform's fault hook of the
// safe save (platform/safefile.h). An allocation fault throws std::bad_alloc where the
// allocation was asked for; a file fault makes that step fail with the error number of the
// options.
//
// Thread: the runs are made on the calling thread; another thread's allocations while a run is
// armed count as the run's.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace testsupport {

enum class FaultKind {
    Allocation, // operator new
    Create,     // a temporary file of the safe save is created
    Write,      // one write(2) of the safe save
    Sync,       // the temporary file is synced
    Rename,     // it is renamed over the target
};

// The fault a run injected: the Nth point of its kind, counted from 1.
struct FaultPoint {
    FaultKind kind;
    int nth;
    // "allocation 3", "write 1", ...
    std::string Describe() const;
};

// The file faults and disk errors of every kind, in the order a save meets them.
constexpr std::initializer_list<FaultKind> kFileFaults = {FaultKind::Create, FaultKind::Write,
                                                          FaultKind::Sync, FaultKind::Rename};
constexpr std::initializer_list<FaultKind> kAllFaults = {
    FaultKind::Allocation, FaultKind::Create, FaultKind::Write, FaultKind::Sync, FaultKind::Rename};

struct FaultOptions {
    int writeError = ENOSPC;
    int createError = EACCES;
    int syncError = EIO;
    int renameError = EIO;
    // Whether a run must give back every allocation it made; off for operations that keep
    // memory on purpose (a cache filled once).
    bool expectNoLeak = true;
    // Runs per kind at most; reaching it fails the test (an operation that never stops
    // reaching new points).
    int limit = 100000;
    // Run before each run, with no fault armed: puts back the state every run starts from.
    std::function<void()> prepare;
};

// Runs the operation once per fault point of each kind in turn, the 1st, 2nd, ... point of
// the kind failing, until a run finishes without reaching the point. A std::bad_alloc that
// leaves the operation ends its run. After each run in which the fault fired, the leak check
// (see the options) is made and check(point) verifies the state the failure left. Returns
// the number of runs in which a fault fired. Every run starts from the state the previous one
// left, unless the options' prepare puts it back.
int ForEachFault(std::initializer_list<FaultKind> kinds, const std::function<void()>& operation,
                 const std::function<void(const FaultPoint&)>& check,
                 const FaultOptions& options = {});

// Allocations made since the program started.
std::int64_t AllocationCount();
// Allocated blocks not yet given back.
std::int64_t OutstandingAllocations();

} // namespace testsupport
