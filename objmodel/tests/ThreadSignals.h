// The signals each thread of the test program blocks, as /proc shows them: the library's own
// threads must take none of the signals a host handles.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace xmltest {

// Signals a host commonly handles.
constexpr int kHostSignalNumbers[] = {SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGPIPE, SIGCHLD};

// The same, each by its bit in a mask of /proc.
constexpr std::uint64_t HostSignalBits() {
    std::uint64_t bits = 0;
    for (const int signal : kHostSignalNumbers) {
        bits |= 1ULL << (signal - 1);
    }
    return bits;
}
constexpr std::uint64_t kHostSignals = HostSignalBits();

// Whether the calling thread blocks every one of them.
inline bool BlocksHostSignals() {
    sigset_t blocked;
    if (::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0) {
        return false;
    }
    for (const int signal : kHostSignalNumbers) {
        if (sigismember(&blocked, signal) != 1) {
            return false;
        }
    }
    return true;
}

// Each thread's id and the mask of signals it blocks, as /proc shows them at one moment; a
// thread that is just ending may show a mask of its own.
inline std::vector<std::pair<std::string, std::uint64_t>> BlockedSignals() {
    std::vector<std::pair<std::string, std::uint64_t>> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigBlk:", 0) == 0) {
                threads.emplace_back(task.path().filename().string(),
                                     std::stoull(line.substr(7), nullptr, 16));
            }
        }
    }
    return threads;
}

// The threads that are there in two looks a moment apart, with their masks at the second.
inline std::vector<std::pair<std::string, std::uint64_t>> LastingBlockedSignals() {
    const auto first = BlockedSignals();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::pair<std::string, std::uint64_t>> lasting;
    for (const auto& thread : BlockedSignals()) {
        for (const auto& before : first) {
            if (before.first == thread.first) {
                lasting.push_back(thread);
            }
        }
    }
    return lasting;
}

} // namespace xmltest
