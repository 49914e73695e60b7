/*
 * Checks the lock that a CDovFileHandShakeIO takes when it is constructed and gives up when it is
 * destroyed. The lock file is found through environment variables, so each test sets these before
 * it constructs a lock, mostly to a path in a scratch folder. Exclusion is tried between forked
 * processes, which leave a log to be read afterwards, and between threads, which share a counter.
 * A lock that cannot be had is reported by IsLocked and an errno value from Error, so a user of
 * the class has to ask before touching the shared data.
 */
#include "hulm/DovFileHandShakeIO.h"

#include "platform/fileio.h"

#include "testsupport/Environment.h"
#include "testsupport/LockHolder.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::CScopedEnv;

// The line and its newline go out in one write on a descriptor opened with O_APPEND, so lines of
// two processes land one after the other even when the lock fails to keep them apart. The log can
// therefore be trusted to show an overlap.
void AppendLine(const std::string& path, const std::string& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    const std::string text = line + "\n";
    static_cast<void>(::write(fd, text.data(), text.size()));
    ::close(fd);
}

// One save as a configuration file gets it without the safe save: truncate, then write in
// pieces. A load that overlapped it, or another save, would see a mixed or partial record.
bool SaveAndLoadUnderLock(const std::string& data, const std::string& log, char mark) {
    // Declared first and so destroyed last: both log lines, the write and the read back all lie
    // inside the locked section.
    const CDovFileHandShakeIO lock(fileLockConfiguration);
    if (!lock.IsLocked()) {
        return false;
    }
    AppendLine(log, std::string("enter ") + mark);
    {
        // The block closes the output file before it is read back.
        std::ofstream out(data, std::ios::trunc);
        for (int piece = 0; piece < 4; ++piece) {
            // Without the flush the stream could hold all the text until it is closed. With it the
            // file grows through 64, 128 and 192 to 256 bytes with pauses between, which gives
            // another process time to see a partial record if the lock does not hold.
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
    // NAVDOV_LOCK_FILE names the file itself, XDG_RUNTIME_DIR only its folder, and an empty value
    // counts as unset for both. With neither, the user id becomes part of the name: user 1000 gets
    // /tmp/navdov-1000.lock.
    const std::vector<Row> rows = {
        {"/somewhere/own.lock", "/run/user/7", "/somewhere/own.lock"},
        {nullptr, "/run/user/7", "/run/user/7/navdov.lock"},
        {"", "/run/user/7", "/run/user/7/navdov.lock"},
        {nullptr, nullptr, "/tmp/navdov-" + std::to_string(::getuid()) + ".lock"},
        {nullptr, "", "/tmp/navdov-" + std::to_string(::getuid()) + ".lock"},
        // Relative: against the folder the program started in, wherever it is now.
        {"own.lock", "/run/user/7", platform::GetStartDirectory() + "/own.lock"},
        {nullptr, "run/7", platform::GetStartDirectory() + "/run/7/navdov.lock"},
    };
    char elsewhere[] = "/tmp/lock-cwd-XXXXXX";
    ASSERT_NE(::mkdtemp(elsewhere), nullptr);
    // The current folder must differ from the start folder here, or the two relative rows would
    // pass whichever of them the path was resolved against.
    ASSERT_EQ(::chdir(elsewhere), 0);
    for (const Row& row : rows) {
        const CScopedEnv lockFile("NAVDOV_LOCK_FILE", row.lockFile);
        const CScopedEnv runtimeDir("XDG_RUNTIME_DIR", row.runtimeDir);
        EXPECT_EQ(CFileHandShakeIO::LockFilePath(), row.expected)
            << "NAVDOV_LOCK_FILE=" << (row.lockFile ? row.lockFile : "(unset)")
            << " XDG_RUNTIME_DIR=" << (row.runtimeDir ? row.runtimeDir : "(unset)");
    }
    // The temporary folder is left before it is removed, and later tests in this process do not
    // inherit a deleted current folder.
    ASSERT_EQ(::chdir(platform::GetStartDirectory().c_str()), 0);
    ::rmdir(elsewhere);
}

TEST(FileLock, TwoProcessesNeverOverlap) {
    const testsupport::CScratchFolder scratch("navdov-lock");
    const std::string& folder = scratch.path;
    ASSERT_FALSE(folder.empty());
    const CScopedEnv lockFile("NAVDOV_LOCK_FILE", (folder + "/navdov.lock").c_str());
    const std::string data = folder + "/nav.xml";
    const std::string log = folder + "/log";
    constexpr int kRounds = 40;

    std::vector<pid_t> children;
    for (const char mark : {'a', 'b'}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, so it neither goes on with the remaining tests nor runs
        // the destructors of objects copied from the parent.
        if (pid == 0) {
            bool intact = true;
            for (int round = 0; round < kRounds; ++round) {
                // The call stands before "&& intact", so the rounds after a failed one still run.
                intact = SaveAndLoadUnderLock(data, log, mark) && intact;
            }
            ::_exit(intact ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Both children have ended before the log is read, so it is complete by then.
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
    // Two children of 40 rounds make 80 pairs. A round that did not get the lock returns before it
    // logs anything and would be missing here.
    EXPECT_EQ(pairs, 2 * kRounds);
}

TEST(FileLock, ThreadsOfOneProcessExcludeEachOther) {
    const testsupport::CScratchFolder scratch("navdov-lock");
    const std::string& folder = scratch.path;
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
                // Each thread constructs its own object in each round. A classic fcntl record lock
                // belongs to the whole process and would let all four threads in together, which
                // the counter below would show.
                const CDovFileHandShakeIO lock(fileLockConfiguration);
                unlocked = unlocked || !lock.IsLocked();
                // fetch_add gives the value before the addition, so anything but 0 means that
                // another thread is inside.
                if (inside.fetch_add(1) != 0) {
                    overlapped = true;
                }
                // Offers the processor to the other threads while the counter is raised, which
                // makes an overlap more likely to be seen.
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
    // A missing lock file is created, but its missing folder is not, hence ENOENT.
    const CScopedEnv lockFile("NAVDOV_LOCK_FILE", "/nonexistent-folder/navdov.lock");
    const CDovFileHandShakeIO lock(fileLockConfiguration);
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_EQ(lock.Error(), ENOENT);
}

TEST(FileLock, ALockHeldByAnotherProcessIsWaitedForOnlyUpToTheLimit) {
    const testsupport::CScratchFolder scratch("navdov-lock");
    const std::string& folder = scratch.path;
    ASSERT_FALSE(folder.empty());
    const CScopedEnv lockFile("NAVDOV_LOCK_FILE", (folder + "/navdov.lock").c_str());
    const CScopedEnv wait("NAVDOV_LOCK_WAIT_MS", "300");
    // Confirms that the setting is read before the timing below depends on it.
    ASSERT_EQ(CFileHandShakeIO::WaitLimitMilliseconds(), 300);

    // The holder is given no path, so the lock file setting above has to be in place first. The
    // pointer lets the test end the holder midway with reset.
    auto holder = std::make_unique<testsupport::CLockHolder>();
    ASSERT_TRUE(holder->Holding());

    const auto start = std::chrono::steady_clock::now();
    {
        const CDovFileHandShakeIO lock(fileLockConfiguration);
        EXPECT_FALSE(lock.IsLocked());
        EXPECT_EQ(lock.Error(), ETIMEDOUT);
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // The wait may not end before the limit, while the upper bound leaves room for a slow machine:
    // 310 ms passes, 299 ms and 5 s do not.
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(5));

    holder.reset();
    // Once the other process is gone the lock is had at once.
    EXPECT_TRUE(CDovFileHandShakeIO(fileLockConfiguration).IsLocked());
}

TEST(FileLock, ALockFileThatIsNotPrivateIsRefused) {
    const testsupport::CScratchFolder scratch("navdov-lock");
    const std::string& folder = scratch.path;
    ASSERT_FALSE(folder.empty());
    const bool privileged = ::geteuid() == 0;
    struct Row {
        const char* what;
        std::function<void(const std::string&)> make;
        int expected;
        bool needsRoot;
    };
    // Each row prepares the path in its own way and names the error expected. The mode 0666 is set
    // with chmod because open would apply the umask to it. ELOOP is what open reports for a
    // symbolic link under O_NOFOLLOW.
    const std::vector<Row> rows = {
        {"a lock file others may open",
         [](const std::string& path) {
             ::close(::open(path.c_str(), O_CREAT | O_WRONLY, 0600));
             ::chmod(path.c_str(), 0666);
         },
         EPERM, false},
        {"a lock file of another user",
         [](const std::string& path) {
             ::close(::open(path.c_str(), O_CREAT | O_WRONLY, 0600));
             static_cast<void>(
                 ::chown(path.c_str(), testsupport::kOtherUser, testsupport::kOtherGroup));
         },
         EPERM, true},
        {"a pipe", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }, EPERM, false},
        {"a symbolic link",
         [&folder](const std::string& path) {
             // The target does not exist, so an open that followed the link and created the file
             // would leave "elsewhere" behind; that is looked for after the loop.
             static_cast<void>(::symlink((folder + "/elsewhere").c_str(), path.c_str()));
         },
         ELOOP, false},
    };
    int index = 0;
    for (const Row& row : rows) {
        // Giving a file to another user takes root rights, so this row is left out for ordinary
        // users.
        if (row.needsRoot && !privileged) {
            continue;
        }
        const std::string path = folder + "/lock" + std::to_string(index++);
        row.make(path);
        struct stat before {};
        // lstat looks at a link itself and not at its target. Comparing before and after shows
        // that a refused file keeps its mode and owner.
        ASSERT_EQ(::lstat(path.c_str(), &before), 0) << row.what;
        const CScopedEnv lockFile("NAVDOV_LOCK_FILE", path.c_str());
        const CDovFileHandShakeIO lock(fileLockConfiguration);
        EXPECT_FALSE(lock.IsLocked()) << row.what;
        EXPECT_EQ(lock.Error(), row.expected) << row.what;
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0) << row.what;
        EXPECT_EQ(after.st_mode, before.st_mode) << row.what;
        EXPECT_EQ(after.st_uid, before.st_uid) << row.what;
    }
    EXPECT_EQ(::access((folder + "/elsewhere").c_str(), F_OK), -1) << "the link was followed";

    // A new lock file is private also under a umask that would take the owner's rights away.
    const std::string made = folder + "/made.lock";
    const CScopedEnv lockFile("NAVDOV_LOCK_FILE", made.c_str());
    // Under this umask a file created with 0600 would end up as 0400, so the exact 0600 expected
    // below needs the mode to be set after creation. The umask belongs to the whole process and is
    // put back before anything is checked.
    const mode_t mask = ::umask(0277);
    const bool locked = CDovFileHandShakeIO(fileLockConfiguration).IsLocked();
    ::umask(mask);
    EXPECT_TRUE(locked);
    struct stat status {};
    ASSERT_EQ(::stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    // The second lock meets an existing file and so goes through the same checks that refused the
    // rows above.
    EXPECT_TRUE(CDovFileHandShakeIO(fileLockConfiguration).IsLocked())
        << "the file made is refused";
}

} // namespace
