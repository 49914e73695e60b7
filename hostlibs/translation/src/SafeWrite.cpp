/*
 * Replaces a file's contents by way of a temporary file, and reads files whole, with failures
 * given as errno values and 0 for success. A replacement follows symbolic links to the final path,
 * creates a new name in that path's folder, gives it the old file's mode, fills and syncs it, and
 * renames it over the target. The sync must come before the rename, or a crash could leave the
 * target's name on data that never reached the disk. After the temporary file exists, one result
 * code runs through the steps, so that a failure still reaches the close and the unlink.
 */
#include "SafeWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace translation {

namespace {

constexpr int kMaxLinkHops = 40;
constexpr int kMaxNameAttempts = 100;

int LastError() {
    // Callers take 0 for success, so an unset errno becomes EIO rather than hide the failure.
    return errno != 0 ? errno : EIO;
}

std::string FolderOf(const std::string& path) {
    // "dir/f" gives "dir", "/f" gives "/" and "f" gives ".", so the result can be opened as a
    // folder in each case.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Follows symbolic links to the file that is replaced; a dangling link names the file to create.
int ResolveTarget(std::string path, std::string& target) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat status {};
        // A path that lstat cannot look at ends the walk with success too: for a new file that is
        // the normal case.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            target = std::move(path);
            return 0;
        }
        // readlink cuts a long target without an error and adds no terminator. The one spare byte
        // tells a complete read from a cut one: a result that fills the buffer is read again at
        // twice the size.
        std::string link(static_cast<std::size_t>(status.st_size) + 1, '\0');
        while (true) {
            const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
            if (n < 0) {
                return LastError();
            }
            if (static_cast<std::size_t>(n) < link.size()) {
                link.resize(static_cast<std::size_t>(n));
                break;
            }
            link.resize(link.size() * 2);
        }
        // A relative link counts from the folder of the link itself: "/a/b" pointing to "c"
        // becomes "/a/c".
        path = !link.empty() && link[0] == '/' ? link : FolderOf(path) + "/" + link;
    }
    return ELOOP;
}

// A new file beside the target, created with the mode a new file gets (0666 less the umask).
int CreateTemporary(const std::string& target, std::string& name, int& fd) {
    // The process number keeps processes apart, and the atomic counter keeps threads and repeated
    // calls within one process apart.
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        name = folder + "." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1));
        // With O_EXCL an existing file or link of that name makes open fail with EEXIST, so nobody
        // else's file is overwritten; the next round tries a new number.
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return 0;
        }
        if (errno != EEXIST) {
            return LastError();
        }
    }
    return EEXIST;
}

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        // write may take fewer bytes than it was given; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

} // namespace

int ReplaceFile(const std::string& path, std::string_view bytes) {
    if (path.empty()) {
        return ENOENT;
    }
    std::string target;
    if (const int resolved = ResolveTarget(path, target); resolved != 0) {
        return resolved;
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        return S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
    }

    std::string temporary;
    int fd = -1;
    int result = CreateTemporary(target, temporary, fd);
    if (result != 0) {
        return result;
    }
    if (exists) {
        // The umask has already reduced the creation mode, so the old file's permission bits are
        // set explicitly.
        if (::fchmod(fd, existing.st_mode & 07777) != 0) {
            result = LastError();
        }
        // Only a privileged writer can keep another user's ownership; others keep their own.
        static_cast<void>(::fchown(fd, existing.st_uid, existing.st_gid));
    }
    if (result == 0) {
        result = WriteAll(fd, bytes);
    }
    if (result == 0 && ::fsync(fd) != 0) {
        result = LastError();
    }
    // A failed close can be the first report of a lost write (network file systems).
    if (::close(fd) != 0 && errno != EINTR && result == 0) {
        result = LastError();
    }
    if (result == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        result = LastError();
    }
    if (result != 0) {
        ::unlink(temporary.c_str());
        return result;
    }
    // The new directory entry lives in the folder, so the folder is synced as well to make the
    // rename last through a crash.
    const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        // The rename is done; a folder that cannot be synced does not undo it.
        static_cast<void>(::fsync(folder));
        ::close(folder);
    }
    return 0;
}

int ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return LastError();
    }
    struct stat status {};
    // Opening a folder read-only succeeds, so it is recognised here, before read is tried on it.
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = LastError();
            ::close(fd);
            return error;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

} // namespace translation
