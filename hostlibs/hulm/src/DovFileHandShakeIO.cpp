#include "hulm/DovFileHandShakeIO.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

const char* Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

std::string CFileHandShakeIO::LockFilePath() {
    if (const char* file = Setting("NAVDOV_LOCK_FILE")) {
        return file;
    }
    if (const char* runtime = Setting("XDG_RUNTIME_DIR")) {
        return std::string(runtime) + "/navdov.lock";
    }
    return "/tmp/navdov-" + std::to_string(::getuid()) + ".lock";
}

CFileHandShakeIO::CFileHandShakeIO(fileLockTypeEnum kind) {
    static_cast<void>(kind); // kind 0 is the only one
    try {
        const std::string path = LockFilePath();
        // O_NOFOLLOW: in a shared folder such as /tmp another user could plant a link that
        // would make us create or lock a file of their choosing.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } catch (...) {
        error = ENOMEM;
        return;
    }
    if (fd < 0) {
        error = errno;
        return;
    }
    // A new open file description per object: flock then excludes threads of this process too.
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        error = errno;
        ::close(fd);
        fd = -1;
    }
}

CFileHandShakeIO::~CFileHandShakeIO() {
    if (fd >= 0) {
        // Closing the last descriptor of the description releases the flock.
        ::close(fd);
    }
}

CDovFileHandShakeIO::CDovFileHandShakeIO(fileLockTypeEnum kind) : CFileHandShakeIO(kind) {}

CDovFileHandShakeIO::~CDovFileHandShakeIO() = default;
