#include "platform/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <utility>

namespace platform {

namespace {

// As many links as the kernel follows in one path before it reports ELOOP.
constexpr int kMaxLinkHops = 40;
constexpr int kMaxNameAttempts = 100;
// Room kept for ".tmp.<host>.<pid>.<start>.<n>" within a file name of 255 bytes.
constexpr std::size_t kMaxBaseInTemporaryName = 160;
constexpr std::size_t kMaxHostInTemporaryName = 32;

std::atomic<detail::FaultHook> faultHook{nullptr};

int LastError() {
    return errno != 0 ? errno : EIO;
}

// True, with errno set, when a test has the step fail.
bool Injected(detail::FaultPoint point) {
    const detail::FaultHook hook = faultHook.load();
    if (hook == nullptr) {
        return false;
    }
    const int error = hook(point);
    if (error == 0) {
        return false;
    }
    errno = error;
    return true;
}

ssize_t DefaultWrite(int fd, const void* data, std::size_t size) {
    if (Injected(detail::FaultPoint::Write)) {
        return -1;
    }
    return ::write(fd, data, size);
}

ssize_t DefaultGather(int fd, const iovec* pieces, int count) {
    if (Injected(detail::FaultPoint::Write)) {
        return -1;
    }
    return ::writev(fd, pieces, count);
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

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel's rule for links in sticky folders that everybody may write (fs.protected_symlinks):
// such a link is followed only by its owner, or when it belongs to the folder's owner. Another
// user could otherwise point it at a file of the caller's and have the save write there.
bool MayFollow(const std::string& link, const struct stat& status) {
    struct stat folder {};
    if (::stat(FolderOf(link).c_str(), &folder) != 0) {
        return true; // the later steps report a folder that cannot be examined
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || status.st_uid == ::geteuid() || status.st_uid == folder.st_uid;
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
        if (!MayFollow(path, status)) {
            return EACCES;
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

// The start time of a process in clock ticks after boot (field 22 of /proc/<pid>/stat), or 0
// when it cannot be read. With the process id it names one process, even once the id is reused.
unsigned long long StartTimeOf(long pid) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%ld/stat", pid);
    std::FILE* file = std::fopen(name, "re");
    if (file == nullptr) {
        return 0;
    }
    char line[1024];
    const std::size_t length = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[length] = '\0';
    // The command name in parentheses may hold spaces and parentheses: the fields follow the last.
    const char* at = nullptr;
    for (const char* c = line; *c != '\0'; ++c) {
        if (*c == ')') {
            at = c;
        }
    }
    if (at == nullptr) {
        return 0;
    }
    // Fields 3 to 21 are skipped, field 22 read; each field is preceded by one space.
    for (int field = 3; field <= 22 && at != nullptr; ++field) {
        at = std::strchr(at + 1, ' ');
    }
    if (at == nullptr) {
        return 0;
    }
    char* end = nullptr;
    const unsigned long long start = std::strtoull(at + 1, &end, 10);
    return end != at + 1 && (*end == ' ' || *end == '\0') ? start : 0;
}

// The host name as it may stand in a file name: letters, digits, '-' and '_'.
std::string HostTag() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
        return "host";
    }
    std::string tag;
    for (const char* c = host; *c != '\0' && tag.size() < kMaxHostInTemporaryName; ++c) {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                           (*c >= '0' && *c <= '9') || *c == '_' || *c == '-';
        tag += plain ? *c : '-';
    }
    return tag;
}

// What the names of this process's temporary files are made of.
struct TemporaryNaming {
    std::string host = HostTag();
    long pid = static_cast<long>(::getpid());
    unsigned long long start = StartTimeOf(static_cast<long>(::getpid()));
};

const TemporaryNaming& Naming() {
    // A child of fork has its own process id and start time.
    static thread_local TemporaryNaming naming;
    if (naming.pid != static_cast<long>(::getpid())) {
        naming = TemporaryNaming();
    }
    return naming;
}

// ".<name>.tmp." for the target's file name: what every temporary file of the target starts with.
std::string TemporaryPrefix(const std::string& target) {
    std::string base = BaseOf(target);
    if (base.size() > kMaxBaseInTemporaryName) {
        base.resize(kMaxBaseInTemporaryName);
    }
    return "." + base + ".tmp.";
}

bool ReadNumber(const std::string& text, std::size_t& at, unsigned long long& value) {
    const std::size_t first = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (at - first >= 19) {
            return false;
        }
        value = value * 10 + static_cast<unsigned long long>(text[at] - '0');
        ++at;
    }
    return at > first;
}

// Whether the name (after the prefix) is "<host>.<pid>.<start>.<n>" of a process of this host
// that no longer runs.
bool IsStaleTemporary(const std::string& rest, const TemporaryNaming& own) {
    if (rest.compare(0, own.host.size(), own.host) != 0 || rest.size() <= own.host.size() ||
        rest[own.host.size()] != '.') {
        return false;
    }
    std::size_t at = own.host.size() + 1;
    unsigned long long pid = 0;
    unsigned long long start = 0;
    unsigned long long counter = 0;
    if (!ReadNumber(rest, at, pid) || at >= rest.size() || rest[at++] != '.' ||
        !ReadNumber(rest, at, start) || at >= rest.size() || rest[at++] != '.' ||
        !ReadNumber(rest, at, counter) || at != rest.size() || pid == 0 || pid > 0x7FFFFFFF) {
        return false;
    }
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        return true;
    }
    // The id runs again, but as another process when its start time differs.
    const unsigned long long running = StartTimeOf(static_cast<long>(pid));
    return start != 0 && running != 0 && running != start;
}

// Removes the caller's temporary files of the target that a process which died left behind.
void RemoveStaleTemporaries(const std::string& target) {
    const std::string folder = FolderOf(target);
    const std::string prefix = TemporaryPrefix(target);
    const TemporaryNaming& own = Naming();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0 ||
            !IsStaleTemporary(name.substr(prefix.size()), own)) {
            continue;
        }
        struct stat status {};
        if (::fstatat(::dirfd(dir), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) {
            static_cast<void>(::unlinkat(::dirfd(dir), name.c_str(), 0));
        }
    }
    ::closedir(dir);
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

    // Creates it with the mode given (the umask applies).
    int Create(const std::string& target, mode_t mode) {
        static std::atomic<unsigned> counter{0};
        const std::size_t slash = target.rfind('/');
        const std::string folder =
            slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        const TemporaryNaming& own = Naming();
        const std::string prefix = folder + TemporaryPrefix(target) + own.host + "." +
                                   std::to_string(own.pid) + "." + std::to_string(own.start) + ".";
        for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
            std::string candidate = prefix + std::to_string(counter.fetch_add(1));
            if (Injected(detail::FaultPoint::Create)) {
                return LastError();
            }
            fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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
        if (Injected(detail::FaultPoint::Rename) || ::rename(name.c_str(), target.c_str()) != 0) {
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

// Holds SIGXFSZ back on this thread while a file is written: a write past the file-size limit
// then fails with EFBIG, which the save reports, instead of the signal ending the process with
// a temporary file left behind. A signal raised meanwhile is taken off again; one that was
// pending before is left to the caller.
class CFileSizeSignalHold {
public:
    CFileSizeSignalHold() {
        sigemptyset(&set);
        sigaddset(&set, SIGXFSZ);
        held = pthread_sigmask(SIG_BLOCK, &set, &previous) == 0;
        sigset_t pending;
        wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
    }
    ~CFileSizeSignalHold() {
        if (!held) {
            return;
        }
        sigset_t pending;
        if (!wasPending && sigismember(&previous, SIGXFSZ) == 0 && sigpending(&pending) == 0 &&
            sigismember(&pending, SIGXFSZ) == 1) {
            const timespec now{0, 0};
            static_cast<void>(sigtimedwait(&set, nullptr, &now));
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    CFileSizeSignalHold(const CFileSizeSignalHold&) = delete;
    CFileSizeSignalHold& operator=(const CFileSizeSignalHold&) = delete;

private:
    sigset_t set{};
    sigset_t previous{};
    bool held = false;
    bool wasPending = false;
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

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // The rename is done; a folder that cannot be synced does not undo it.
        static_cast<void>(::fsync(fd));
        ::close(fd);
    }
}

// The status of the existing regular file at path, as the caller may write it: the kernel opens
// the path as given (through its links, with its own checks), so a file the caller could not
// open for writing is refused (EACCES) rather than replaced behind the file's back.
int CheckWritable(const std::string& path, const std::string& target, struct stat& status) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return LastError();
    }
    struct stat resolved {};
    const bool same = ::fstat(fd, &status) == 0 && ::stat(target.c_str(), &resolved) == 0 &&
                      status.st_dev == resolved.st_dev && status.st_ino == resolved.st_ino &&
                      S_ISREG(status.st_mode);
    ::close(fd);
    // The file changed under the save (a link redirected, a file swapped): nothing is written.
    return same ? 0 : EAGAIN;
}

// Gives the temporary file the owner and group of the file it replaces; a save that cannot (the
// caller is not root and not the owner, or not in the group) is refused, since the file would
// otherwise change hands.
int KeepOwner(int fd, const struct stat& existing) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) {
        return LastError();
    }
    if (made.st_uid == existing.st_uid && made.st_gid == existing.st_gid) {
        return 0;
    }
    return ::fchown(fd, existing.st_uid, existing.st_gid) == 0 ? 0 : LastError();
}

// Whether the extended attribute is an access control list: the file's rights, which a save
// must keep as it keeps the mode.
bool IsAccessList(const char* name) {
    return std::strncmp(name, "system.posix_acl_", 17) == 0;
}

// Gives the temporary file the extended attributes of the file it replaces: its access control
// list (which grants what the mode alone does not), its labels and the user's own attributes. An
// access control list that cannot be given refuses the save; another attribute that the file
// system or the caller's rights do not let the new file carry is left out, as copying it by hand
// would.
int KeepExtendedAttributes(const std::string& target, int fd) {
    try {
        std::string names;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const ssize_t size = ::listxattr(target.c_str(), nullptr, 0);
            if (size <= 0) {
                return 0; // none, or a file system without them
            }
            names.assign(static_cast<std::size_t>(size), '\0');
            const ssize_t listed = ::listxattr(target.c_str(), names.data(), names.size());
            if (listed >= 0) {
                names.resize(static_cast<std::size_t>(listed));
                break;
            }
            if (errno != ERANGE) {
                return LastError();
            }
            names.clear(); // the list grew meanwhile: again
        }
        std::string value;
        for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
            const char* name = names.c_str() + at;
            const ssize_t size = ::getxattr(target.c_str(), name, nullptr, 0);
            if (size < 0) {
                if (IsAccessList(name) && errno != ENODATA) {
                    return LastError();
                }
                continue;
            }
            value.assign(static_cast<std::size_t>(size), '\0');
            const ssize_t got = ::getxattr(target.c_str(), name, value.data(), value.size());
            if (got < 0 ||
                ::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
                if (IsAccessList(name)) {
                    return LastError();
                }
            }
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

int Replace(const std::string& path, const std::string& target, const FileContentWriter& content,
            const CSafeFileOptions& options) {
    const FileWriteFunction write = options.write != nullptr ? options.write : &DefaultWrite;
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        return EISDIR;
    }
    const CFileSizeSignalHold signalHold;
    if (exists && !S_ISREG(existing.st_mode)) {
        return options.devicesInPlace ? WriteInPlace(target, content, write) : EINVAL;
    }
    if (exists) {
        if (const int refused = CheckWritable(path, target, existing); refused != 0) {
            return refused;
        }
    }
    RemoveStaleTemporaries(target);

    CTemporaryFile temporary;
    // Private until complete: an existing file's own mode is given at the end, and a new file gets
    // what any new file of the caller's gets.
    if (const int created = temporary.Create(target, exists ? 0600 : 0666); created != 0) {
        return created;
    }
    if (exists) {
        if (const int kept = KeepOwner(temporary.Descriptor(), existing); kept != 0) {
            return kept;
        }
    }
    if (const int written = Produce(content, temporary.Descriptor(), write); written != 0) {
        return written;
    }
    // Only now that the content is complete: an access control list may let others read it.
    if (exists) {
        if (const int kept = KeepExtendedAttributes(target, temporary.Descriptor()); kept != 0) {
            return kept;
        }
    }
    // After fchown, which clears the set-user-id and set-group-id bits.
    if (exists && ::fchmod(temporary.Descriptor(), existing.st_mode & 07777) != 0) {
        return LastError();
    }
    if (options.sync &&
        (Injected(detail::FaultPoint::Sync) || ::fsync(temporary.Descriptor()) != 0)) {
        return LastError();
    }
    if (const int closed = temporary.Close(); closed != 0) {
        return closed;
    }
    // Taken before the rename: once the file is replaced, nothing may fail the save any more.
    const std::string folder = FolderOf(target);
    if (const int renamed = temporary.RenameOver(target); renamed != 0) {
        return renamed;
    }
    if (options.sync) {
        SyncFolder(folder);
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

FileGatherFunction GatherFor(FileWriteFunction write) {
    return write == &DefaultWrite ? &DefaultGather : nullptr;
}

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
        return Replace(path, target, content, options);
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

namespace detail {

void SetFaultHook(FaultHook hook) {
    faultHook.store(hook);
}

} // namespace detail

} // namespace platform
