#include "platform/safefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <utility>

namespace platform {

namespace {

// As many links as the kernel follows in one path before it reports ELOOP.
constexpr int kMaxLinkHops = 40;
constexpr int kMaxNameAttempts = 100;

int LastError() {
    return errno != 0 ? errno : EIO;
}

// A failed close can be the first report of a lost write (network file systems); an
// interrupted one has closed the descriptor all the same.
int CloseReporting(int fd) {
    return ::close(fd) != 0 && errno != EINTR ? LastError() : 0;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Follows symbolic links to the file that is replaced; a dangling link names the file to create,
// and a path that cannot be examined is left for the later steps to report.
int ResolveTarget(std::string path, std::string& target) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            target = std::move(path);
            return 0;
        }
        std::string link(static_cast<std::size_t>(status.st_size) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
            if (n < 0) {
                return LastError();
            }
            if (static_cast<std::size_t>(n) < link.size()) {
                link.resize(static_cast<std::size_t>(n));
                break;
            }
            // The link grew since lstat: read it again with room to spare.
            link.resize(link.size() * 2);
        }
        path = !link.empty() && link[0] == '/' ? link : FolderOf(path) + "/" + link;
    }
    return ELOOP;
}

// The temporary file beside the target: created exclusively, so that two saves of one file never
// share it, and removed again unless it was renamed over the target.
class CTemporaryFile {
public:
    CTemporaryFile() = default;
    ~CTemporaryFile() {
        Close();
        if (!name.empty()) {
            ::unlink(name.c_str());
        }
    }
    CTemporaryFile(const CTemporaryFile&) = delete;
    CTemporaryFile& operator=(const CTemporaryFile&) = delete;

    // Creates it with the mode a new file gets (0666 less the umask).
    int Create(const std::string& target) {
        static std::atomic<unsigned> counter{0};
        const std::size_t slash = target.rfind('/');
        const std::string folder =
            slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
            std::string candidate = folder + "." + base + ".tmp-" + std::to_string(::getpid()) +
                                    "-" + std::to_string(counter.fetch_add(1));
            fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                name = std::move(candidate);
                return 0;
            }
            if (errno != EEXIST) {
                return LastError();
            }
        }
        return EEXIST;
    }

    int Close() {
        if (fd < 0) {
            return 0;
        }
        return CloseReporting(std::exchange(fd, -1));
    }

    int RenameOver(const std::string& target) {
        if (::rename(name.c_str(), target.c_str()) != 0) {
            return LastError();
        }
        name.clear();
        return 0;
    }

    int Descriptor() const { return fd; }

private:
    std::string name;
    int fd = -1;
};

ssize_t Discard(int, const void*, std::size_t size) {
    return static_cast<ssize_t>(size);
}

int Produce(const FileContentWriter& content, int fd, FileWriteFunction write) {
    try {
        return content(fd, write);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (...) {
        return EIO;
    }
}

int WriteInPlace(const std::string& target, const FileContentWriter& content,
                 FileWriteFunction write) {
    if (const int refused = Produce(content, -1, &Discard); refused != 0) {
        return refused;
    }
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return LastError();
    }
    const int result = Produce(content, fd, write);
    const int closed = CloseReporting(fd);
    return result != 0 ? result : closed;
}

void SyncFolder(const std::string& target) {
    const int fd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // The rename is done; a folder that cannot be synced does not undo it.
        static_cast<void>(::fsync(fd));
        ::close(fd);
    }
}

int Replace(const std::string& target, const FileContentWriter& content,
            const CSafeFileOptions& options) {
    const FileWriteFunction write = options.write != nullptr ? options.write : &::write;
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        return EISDIR;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        return options.devicesInPlace ? WriteInPlace(target, content, write) : EINVAL;
    }

    CTemporaryFile temporary;
    if (const int created = temporary.Create(target); created != 0) {
        return created;
    }
    if (exists) {
        if (::fchmod(temporary.Descriptor(), existing.st_mode & 07777) != 0) {
            return LastError();
        }
        // Only a privileged writer can keep another user's ownership; others keep their own.
        static_cast<void>(::fchown(temporary.Descriptor(), existing.st_uid, existing.st_gid));
    }
    if (const int written = Produce(content, temporary.Descriptor(), write); written != 0) {
        return written;
    }
    if (options.sync && ::fsync(temporary.Descriptor()) != 0) {
        return LastError();
    }
    if (const int closed = temporary.Close(); closed != 0) {
        return closed;
    }
    if (const int renamed = temporary.RenameOver(target); renamed != 0) {
        return renamed;
    }
    if (options.sync) {
        SyncFolder(target);
    }
    return 0;
}

int WriteAll(int fd, FileWriteFunction write, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        if (n == 0) {
            // A file that takes nothing and reports nothing is full.
            return ENOSPC;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

} // namespace

int SafeReplaceFile(const std::string& path, const FileContentWriter& content,
                    const CSafeFileOptions& options) {
    if (path.empty()) {
        return ENOENT;
    }
    try {
        std::string target;
        if (const int resolved = ResolveTarget(path, target); resolved != 0) {
            return resolved;
        }
        return Replace(target, content, options);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

int SafeReplaceFile(const std::string& path, std::string_view bytes,
                    const CSafeFileOptions& options) {
    return SafeReplaceFile(
        path, [bytes](int fd, FileWriteFunction write) { return WriteAll(fd, write, bytes); },
        options);
}

int ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return LastError();
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
    int result = 0;
    try {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                result = LastError();
                break;
            }
            if (n == 0) {
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        result = ENOMEM;
    }
    ::close(fd);
    return result;
}

} // namespace platform
