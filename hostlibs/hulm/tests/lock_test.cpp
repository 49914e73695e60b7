#include "hulm/DovFileHandShakeIO.h"

#include "testsupport/Environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::CScopedEnv;

std::string TempFolder() {
    std::string pattern = ::testing::TempDir() + "navdov-lock-XXXXXX";
    const char* made = ::mkdtemp(pattern.data());
    return made != nullptr ? std::string(made) : std::string();
}

void AppendLine(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    const std::string text = line + "\n";
    static_cast<void>(::write(fd, text.data(), text.size()));
    ::close(fd);
}

// One save as a configuration file gets it without the safe save: truncate, then write in
// pieces. A load that overlapped it, or another save, would see a mixed or partial record.
bool SaveAndLoadUnderLock(const std::string& data, const std::string& log, char mark) {
    const CDovFileHandShakeIO lock(fileLockConfiguration);
    if (!lock.IsLocked()) {
        return false;
    }
    AppendLine(log, std::string("enter ") + mark);
    {
        std::ofstream out(data, std::ios::trunc);
        for (int piece = 0; piece < 4; ++piece) {
            out << std::string(64, mark) << std::flush;
            ::usleep(500);
        }
    }
    std::ifstream in(data);
    const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AppendLine(log, std::string("leave ") + mark);
    return read == std::string(256, mark);
}

TEST(FileLock, LockFileComesFromTheSettings) {
    struct Row {
        const char* lockFile;
        const char* runtimeDir;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"/somewhere/own.lock", "/run/user/7", "/somewhere/own.lock"},
        {nullptr, "/run/user/7", "/run/user/7/navdov.lock"},
        {"", "/run/user/7", "/run/user/7/navdov.lock"},
        {nullptr, nullptr, "/tmp/navdov-" + std::to_string(::getuid()) + ".lock"},
        {nullptr, "", "/tmp/navdov-" + std::to_string(::getuid()) + ".lock"},
    };
    for (const Row& row : rows) {
        const CScopedEnv lockFile("NAVDOV_LOCK_FILE", row.lockFile);
        const CScopedEnv runtimeDir("XDG_RUNTIME_DIR", row.runtimeDir);
        EXPECT_EQ(CFileHandShakeIO::LockFilePath(), row.expected)
            << "NAVDOV_LOCK_FILE=" << (row.lockFile ? row.lockFile : "(unset)")
            << " XDG_RUNTIME_DIR=" << (row.runtimeDir ? row.runtimeDir : "(unset)");
    }
}

TEST(FileLock, TwoProcessesNeverOverlap) {
    const std::string folder = TempFolder();
    ASSERT_FALSE(folder.empty());
    const CScopedEnv lockFile("NAVDOV_LOCK_FILE", (folder + "/navdov.lock").c_str());
    const std::string data = folder + "/nav.xml";
    const std::string log = folder + "/log";
    constexpr int kRounds = 40;

    std::vector<pid_t> children;
    for (const char mark : {'a', 'b'}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool intact = true;
            for (int round = 0; round < kRounds; ++round) {
                intact = SaveAndLoadUnderLock(data, log, mark) && intact;
            }
            ::_exit(intact ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "a load saw a file that another process was writing";
    }

    std::ifstream in(log);
    std::string enter;
    std::string leave;
    int pairs = 0;
    while (std::getline(in, enter)) {
        ASSERT_TRUE(std::getline(in, leave)) << "the log ends inside a locked section";
        ASSERT_EQ(enter.substr(0, 6), "enter ") << "line " << 2 * pairs + 1;
        ASSERT_EQ(leave, "leave " + enter.substr(6))
            << "two locked sections overlap at line " << 2 * pairs + 2;
        ++pairs;
    }
    EXPECT_EQ(pairs, 2 * kRounds);
}

TEST(FileLock, ThreadsOfOneProcessExcludeEachOther) {
    const std::string folder = TempFolder();
    ASSERT_FALSE(folder.empty());
    const CScopedEnv lockFile("NAVDOV_LOCK_FILE", (folder + "/navdov.lock").c_str());
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> unlocked{false};
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                const CDovFileHandShakeIO lock(fileLockConfiguration);
                unlocked = unlocked || !lock.IsLocked();
                if (inside.fetch_add(1) != 0) {
                    overlapped = true;
                }
                std::this_thread::yield();
                inside.fetch_sub(1);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(unlocked);
    EXPECT_FALSE(overlapped);
}

TEST(FileLock, AnUnusableLockFileLeavesTheObjectUnlocked) {
    const CScopedEnv lockFile("NAVDOV_LOCK_FILE", "/nonexistent-folder/navdov.lock");
    const CDovFileHandShakeIO lock(fileLockConfiguration);
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_EQ(lock.Error(), ENOENT);
}

} // namespace
