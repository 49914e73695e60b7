// Whole-file save. A station that loses power or fills its disk in the middle of a save must
// still find its last good navigation, so the file is never truncated in place: the new bytes
// go to a temporary file beside it, which replaces the old one only once it is complete and on
// the disk.
#include "objmodel/DovXMLFile.h"

#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <string>

namespace {

constexpr int kMaxLinkHops = 40;
constexpr int kMaxNameAttempts = 100;

int LastError() {
    return errno != 0 ? errno : EIO;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Follows symbolic links to the file the save replaces. A dangling link names the file to
// create; a path that cannot be examined is left for open() to report.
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
            link.resize(link.size() * 2);
        }
        path = !link.empty() && link[0] == '/' ? link : FolderOf(path) + "/" + link;
    }
    return ELOOP;
}

// Creates a new temporary file beside the target, with the mode a new file would get.
int CreateTemporary(const std::string& target, std::string& name, int& fd) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        name = folder + "." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
               std::to_string(counter.fetch_add(1));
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

int WriteObject(int fd, const CDovXMLObj& object, const CDovXMLSaveOptions& options) {
    try {
        CDovXMLOutFile file(fd, options.write);
        object.WriteXML(file);
        file.Flush();
        return file.Error();
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (...) {
        return EIO;
    }
}

int CloseReporting(int fd) {
    // A failed close can be the first report of a lost write (network file systems).
    return ::close(fd) != 0 && errno != EINTR ? LastError() : 0;
}

ssize_t Discard(int, const void*, std::size_t size) {
    return static_cast<ssize_t>(size);
}

// Devices and pipes cannot be renamed over; they are written in place, as a user who saves to
// one expects. What was written there cannot be taken back, so text the file cannot carry is
// found by a dry run before the device is opened.
int WriteInPlace(const std::string& target, const CDovXMLObj& object,
                 const CDovXMLSaveOptions& options) {
    CDovXMLSaveOptions dryRun = options;
    dryRun.write = &Discard;
    if (const int refused = WriteObject(-1, object, dryRun); refused != 0) {
        return refused;
    }
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return LastError();
    }
    const int result = WriteObject(fd, object, options);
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

int Replace(const std::string& target, const CDovXMLObj& object,
            const CDovXMLSaveOptions& options) {
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        return WriteInPlace(target, object, options);
    }

    std::string temporary;
    int fd = -1;
    int result = CreateTemporary(target, temporary, fd);
    if (result != 0) {
        return result;
    }
    if (exists) {
        if (::fchmod(fd, existing.st_mode & 07777) != 0) {
            result = LastError();
        }
        // Only a privileged save can keep another user's ownership; others keep their own.
        static_cast<void>(::fchown(fd, existing.st_uid, existing.st_gid));
    }
    if (result == 0) {
        result = WriteObject(fd, object, options);
    }
    if (result == 0 && options.sync && ::fsync(fd) != 0) {
        result = LastError();
    }
    const int closed = CloseReporting(fd);
    if (result == 0) {
        result = closed;
    }
    if (result == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        result = LastError();
    }
    if (result != 0) {
        ::unlink(temporary.c_str());
        return result;
    }
    if (options.sync) {
        SyncFolder(target);
    }
    return 0;
}

} // namespace

int WriteConfigFile(const char16_t* path, const CDovXMLObj* object) {
    return WriteConfigFile(path, object, CDovXMLSaveOptions{});
}

int WriteConfigFile(const char16_t* path, const CDovXMLObj* object,
                    const CDovXMLSaveOptions& options) {
    if (path == nullptr || *path == u'\0' || object == nullptr) {
        return EINVAL;
    }
    try {
        std::string target;
        const int resolved = ResolveTarget(platform::WideToNarrow(path), target);
        if (resolved != 0) {
            return resolved;
        }
        return Replace(target, *object, options);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}
