#include "hulm/DovFileHandShakeIO.h"

#include "platform/fileio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

const char* Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// A lock file another user could open would let that user hold every load and save back, so
// only a private regular file of the user's is locked.
bool IsPrivateLockFile(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & 07777) == 0600;
}

void Warn(const std::string& path, const char* why) {
    std::fprintf(stderr,
                 "file lock: the configuration-file lock %s %s; loads and saves go on without it\n",
                 path.c_str(), why);
}

} // namespace

std::string CFileHandShakeIO::LockFilePath() {
    // A relative setting is read against the folder the program started in: the plug-in's
    // commands move the current folder to the document's, and two lock files would exclude
    // nothing.
    if (std::string file = platform::FolderSetting("NAVDOV_LOCK_FILE"); !file.empty()) {
        return file;
    }
    if (std::string runtime = platform::FolderSetting("XDG_RUNTIME_DIR"); !runtime.empty()) {
        return runtime + "/navdov.lock";
    }
    return "/tmp/navdov-" + std::to_string(::getuid()) + ".lock";
}

long CFileHandShakeIO::WaitLimitMilliseconds() {
    if (const char* text = Setting("NAVDOV_LOCK_WAIT_MS")) {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(text, &end, 10);
        if (errno == 0 && end != text && *end == '\0' && value >= 0) {
            return value;
        }
    }
    return kDefaultWaitMilliseconds;
}

CFileHandShakeIO::CFileHandShakeIO(fileLockTypeEnum kind) {
    static_cast<void>(kind); // kind 0 is the only one
    std::string path;
    try {
        path = LockFilePath();
        // O_NOFOLLOW: in a shared folder such as /tmp another user could plant a link that
        // would make us create or lock a file of their choosing.
        constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            // A file of our own making is private whatever the umask took away.
            static_cast<void>(::fchmod(fd, 0600));
        } else if (errno == EEXIST) {
            fd = ::open(path.c_str(), kFlags);
        }
    } catch (...) {
        error = ENOMEM;
        return;
    }
    if (fd < 0) {
        error = errno;
        return;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !IsPrivateLockFile(status)) {
        error = EPERM;
        Release();
        Warn(path, "is not a private file of the user (it must be the user's own, mode 0600)");
        return;
    }
    // A new open file description per object: flock then excludes threads of this process too.
    // The lock is asked for without blocking, a little more patiently each time, until the
    // limit: a process that keeps it for longer must not hold this one back for ever.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitLimitMilliseconds());
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error = errno;
            Release();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            error = ETIMEDOUT;
            Release();
            Warn(path, ("is held by another program for more than " +
                        std::to_string(WaitLimitMilliseconds()) + " ms")
                           .c_str());
            return;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

void CFileHandShakeIO::Release() {
    if (fd >= 0) {
        // Closing the last descriptor of the description releases the flock.
        ::close(fd);
        fd = -1;
    }
}

CFileHandShakeIO::~CFileHandShakeIO() {
    Release();
}

CDovFileHandShakeIO::CDovFileHandShakeIO(fileLockTypeEnum kind) : CFileHandShakeIO(kind) {}

CDovFileHandShakeIO::~CDovFileHandShakeIO() = default;
