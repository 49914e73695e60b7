#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace translation {

namespace {

class CDescriptor {
public:
    explicit CDescriptor(int fd_) : fd(fd_) {}
    ~CDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;

    int Get() const { return fd; }

private:
    int fd;
};

// EISDIR or EINVAL for a status that is no regular file's, 0 for a regular file.
int KindError(const struct stat& status, std::string& why) {
    if (S_ISREG(status.st_mode)) {
        return 0;
    }
    if (S_ISDIR(status.st_mode)) {
        why = "is a folder, not a file";
        return EISDIR;
    }
    why = "is not a regular file (a FIFO, a device or a socket); it is not read";
    return EINVAL;
}

int Failed(std::string& why) {
    const int error = errno != 0 ? errno : EIO;
    why = std::strerror(error);
    return error;
}

} // namespace

int ReadRegularFile(const std::string& path, std::string& bytes, std::string& why) {
    bytes.clear();
    why.clear();
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return Failed(why);
    }
    if (const int error = KindError(status, why); error != 0) {
        return error;
    }
    // Without waiting, and checked again on what was opened: the file may have been replaced by
    // a FIFO since it was looked at.
    const CDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) {
        return Failed(why);
    }
    if (::fstat(file.Get(), &status) != 0) {
        return Failed(why);
    }
    if (const int error = KindError(status, why); error != 0) {
        return error;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            bytes.clear();
            return Failed(why);
        }
        if (n == 0) {
            return 0;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace translation
