// The signals each thread of the test program blocks, as /proc shows them: the library's own
// threads must take none of the signals a host handles.
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace xmltest {

// Signals a host commonly handles, each by its bit in a mask of /proc.
constexpr std::uint64_t kHostSignals = (1ULL << (SIGHUP - 1)) | (1ULL << (SIGINT - 1)) |
                                       (1ULL << (SIGTERM - 1)) | (1ULL << (SIGUSR1 - 1)) |
                                       (1ULL << (SIGPIPE - 1)) | (1ULL << (SIGCHLD - 1));

// Each thread's id and the mask of signals it blocks.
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

} // namespace xmltest
