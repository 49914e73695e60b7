#include "navdovhost/Document.h"

#include "ContentHash.h"
#include "Failure.h"
#include "MapValues.h"
#include "hulm/DovFileHandShakeIO.h"
#include "objmodel/DovXMLFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace navdovhost {

// A lock of the folder that holds a file (flock on the folder itself), taken by every save
// around its check and replace, and from the read to the save by an edit that could not have
// the configuration-file lock: without either, two saves could both pass the check and one
// replace the other's file unseen. It is the lock of the folder the file really lives in,
// whatever link names it. Waits at most as long as the configuration-file lock does; one that
// cannot be had leaves the object unlocked, and the save goes on as it would without it.
class CFolderLock {
public:
    explicit CFolderLock(const std::string& file) {
        std::error_code error;
        fs::path real = fs::weakly_canonical(file, error);
        fs::path folder = (error ? fs::path(file) : real).parent_path();
        fd = ::open(folder.empty() ? "/" : folder.c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(CFileHandShakeIO::WaitLimitMilliseconds());
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                fd = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~CFolderLock() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

private:
    int fd = -1;
};

std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error) {
        return path;
    }
    return absolute.lexically_normal().string();
}

std::string ErrorText(int error) {
    // strerror_r's GNU form may return a static text instead of filling the buffer.
    char buffer[256] = {};
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : "error " + std::to_string(error);
}

namespace {

// The time of the file's last change, in nanoseconds.
std::int64_t MtimeNsOf(const struct stat& status) {
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// The stamp of a file of the content hashed, with its time.
FileStamp StampOf(const CContentHash& hash, std::int64_t mtimeNs) {
    FileStamp stamp;
    stamp.exists = true;
    stamp.mtimeNs = mtimeNs;
    stamp.size = hash.Size();
    stamp.hash = hash.Finish();
    return stamp;
}

// A file opened to be read, or the errno of the step that failed. Anything but a regular file
// is refused before a byte is read, so that a FIFO or a device never blocks.
class COpenedFile {
public:
    explicit COpenedFile(const std::string& path)
        : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {
        if (fd < 0) {
            error = errno;
            return;
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            error = errno;
        } else if (!S_ISREG(status.st_mode)) {
            notRegular = true;
            folder = S_ISDIR(status.st_mode);
        } else {
            mtimeNs = MtimeNsOf(status);
            size = static_cast<std::uint64_t>(status.st_size);
            return;
        }
        ::close(fd);
        fd = -1;
    }
    ~COpenedFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    COpenedFile(const COpenedFile&) = delete;
    COpenedFile& operator=(const COpenedFile&) = delete;

    int fd = -1;
    int error = 0;
    bool notRegular = false;
    bool folder = false;
    std::int64_t mtimeNs = 0;
    std::uint64_t size = 0; // when it was opened
};

// StampNow's error for a pipe, device or socket, which no errno names.
constexpr int kNotRegularFile = -1;

// The text of StampNow's error.
std::string StampErrorText(int error) {
    return error == kNotRegularFile ? "not a regular file (a pipe, device or socket is not written)"
                                    : ErrorText(error);
}

// The stamp of what the path holds now: absent, or its size, time and hash. The file is read
// in blocks, to its end, and never held whole.
FileStamp StampNow(const std::string& path, int& error) {
    error = 0;
    COpenedFile file(path);
    if (file.error == ENOENT) {
        return {};
    }
    if (file.error != 0 || file.notRegular) {
        error = file.folder ? EISDIR : file.notRegular ? kNotRegularFile : file.error;
        return {};
    }
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::unique_ptr<char[]> block(new char[kBlock]);
    CContentHash hash;
    while (true) {
        const ssize_t got = ::read(file.fd, block.get(), kBlock);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return {};
        }
        if (got == 0) {
            break;
        }
        hash.Add(std::string_view(block.get(), static_cast<std::size_t>(got)));
    }
    return StampOf(hash, file.mtimeNs);
}

// What a save writes, hashed as its bytes go to the file: the stamp of the saved file without
// reading it back, and of exactly what this program wrote. The writer takes a plain function,
// so the hash of the save in progress on this thread is found here.
thread_local CContentHash* savedContent = nullptr;

ssize_t WriteHashed(int fd, const void* data, std::size_t size) {
    const ssize_t written = ::write(fd, data, size);
    if (written > 0 && savedContent != nullptr) {
        savedContent->Add(
            std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(written)));
    }
    return written;
}

// Writes the document to the path as WriteConfigFile does; on success the stamp is that of
// the bytes written, with the file's time as it is now.
int WriteStamped(const std::string& path, const std::u16string& widePath, const CDovXMLConfig* root,
                 FileStamp& written) {
    CContentHash hash;
    struct CHashing {
        explicit CHashing(CContentHash& into) { savedContent = &into; }
        ~CHashing() { savedContent = nullptr; }
        CHashing(const CHashing&) = delete;
        CHashing& operator=(const CHashing&) = delete;
    };
    CDovXMLSaveOptions options;
    options.write = &WriteHashed;
    int result = 0;
    {
        const CHashing hashing(hash);
        result = WriteConfigFile(widePath.c_str(), root, options);
    }
    if (result != 0) {
        return result;
    }
    struct stat status {};
    written = StampOf(hash, ::stat(path.c_str(), &status) == 0 ? MtimeNsOf(status) : 0);
    return 0;
}

// Whether the tree opens more elements (Config, Box, Cab) one inside the other than the reader
// builds: such a file would read back only in part. Walks with its own stack, at any depth;
// what a container holds is known to be a container or an aggregate, so only the members of
// lists are asked what they are. An element that holds no other (an empty list, a node's
// variables) takes no place on the stack: its depth alone counts.
bool DeeperThanTheReaderReads(const CDovXMLConfig* root) {
    struct Level {
        const CDovXMLContainer* container; // or null for the aggregate
        const CDovXMLAggregate* aggregate;
        std::int32_t depth;
    };
    if (root == nullptr) {
        return false;
    }
    std::vector<Level> stack{{root, nullptr, 1}};
    // Each element's depth is judged as it is met; only one that holds others is visited.
    bool deeper = false;
    const auto enter = [&](const Level& level, bool holds) {
        if (level.depth > CDovXMLReader::kMaxDepth) {
            deeper = true;
        } else if (holds) {
            stack.push_back(level);
        }
    };
    const auto enterContainer = [&](const CDovXMLContainer* container, std::int32_t depth) {
        enter({container, nullptr, depth},
              !container->Containers().empty() || !container->Aggregates().IsEmpty());
    };
    const auto enterAggregate = [&](const CDovXMLAggregate* aggregate, std::int32_t depth) {
        enter({nullptr, aggregate, depth}, !aggregate->Members().empty());
    };
    while (!stack.empty() && !deeper) {
        const Level level = stack.back();
        stack.pop_back();
        const std::int32_t below = level.depth + 1;
        if (level.container != nullptr) {
            for (const CDovXMLContainer* child : level.container->Containers()) {
                enterContainer(child, below);
            }
            ForEachValue<const CDovXMLAggregate>(
                level.container->Aggregates(),
                [&](const CDovXMLAggregate* each) { enterAggregate(each, below); });
            continue;
        }
        for (const CDovXMLObj* member : level.aggregate->Members()) {
            if (const auto* container = dynamic_cast<const CDovXMLContainer*>(member)) {
                enterContainer(container, below);
            } else if (const auto* aggregate = dynamic_cast<const CDovXMLAggregate*>(member)) {
                enterAggregate(aggregate, below);
            }
        }
    }
    return deeper;
}

// Whether the file still holds what the stamp recorded (a touch alone changes nothing).
bool SameContent(const FileStamp& a, const FileStamp& b) {
    return a.exists == b.exists && (!a.exists || (a.size == b.size && a.hash == b.hash));
}

std::string ReadFailureText(int result) {
    switch (result) {
    case ENOENT:
        return "file not found";
    case EACCES:
        return "permission denied";
    case static_cast<int>(DovXMLReadResult::ParserNotCreated):
        return "the XML parser could not be started";
    case static_cast<int>(DovXMLReadResult::ReadFailed):
        return "read error: the file could not be read to its end";
    case static_cast<int>(DovXMLReadResult::NotWellFormed):
        return "not well-formed XML (a broken or cut file, or not a configuration file)";
    default:
        return result > 0 ? ErrorText(result) : "unknown read result " + std::to_string(result);
    }
}

} // namespace

CDocument::CDocument(CPlugIn& owner, std::string file, std::string name)
    : plugIn(owner), path(std::move(file)), label(std::move(name)) {}

CDocument::~CDocument() {
    // Before the locks go, as the tree would have been destroyed with the document.
    plugIn.Discard(std::move(root));
}

bool CDocument::HoldsLock() const {
    return lock != nullptr;
}

void CDocument::Release() {
    folderLock.reset();
    lock.reset();
}

Result CDocument::Check() {
    return Guarded([&] {
        Result checked;
        std::u16string widePath = Wide(path);
        auto onSave = Need(plugIn.Exports().OnSave, "OnSave");
        CPlugIn::CCollector collect(plugIn, checked);
        const char16_t* text = onSave(root.get(), widePath.c_str());
        for (Message& message : plugIn.Messages(text != nullptr ? text : u"", MessageRoot())) {
            checked.messages.push_back(std::move(message));
        }
        checked.status = checked.messages.empty() ? Status::Ok : Status::Problems;
        return checked;
    });
}

void CDocument::Announce() {
    std::u16string widePath = Wide(path);
    Need(plugIn.Exports().OnOpen, "OnOpen")(root.get(), widePath.c_str());
}

std::unique_ptr<CDocument> CDocument::Make(CPlugIn& plugIn, const std::string& path,
                                           const OpenOptions& options) {
    // A tree left by a document closed before goes now: at most one is kept.
    plugIn.DestroyKeptTree();
    std::unique_ptr<CDocument> document(
        new CDocument(plugIn, AbsolutePath(path), options.label.empty() ? path : options.label));
    document->messagePaths = options.messagePaths;
    document->viewOnly = options.viewOnly;
    return document;
}

std::unique_ptr<CDovFileHandShakeIO> CDocument::TakeReadLock(Hold hold) {
    auto readLock = std::make_unique<CDovFileHandShakeIO>(fileLockConfiguration);
    if (hold == Hold::Lock && !readLock->IsLocked()) {
        folderLock = std::make_unique<CFolderLock>(path);
    }
    return readLock;
}

std::unique_ptr<CDocument> CDocument::Open(CPlugIn& plugIn, const std::string& path,
                                           const OpenOptions& options, Result& result) {
    std::unique_ptr<CDocument> document = Make(plugIn, path, options);
    try {
        // Held from before the read until the save, when asked for; otherwise only while the
        // file is read (it is parsed as it is read), so that no half-made save of a program
        // without atomic writes is read.
        std::unique_ptr<CDovFileHandShakeIO> readLock = document->TakeReadLock(options.hold);
        CDovXMLReader reader;
        int parsed = 0;
        FileStamp read;
        if (options.content != nullptr) {
            parsed = reader.ReadBytes(*options.content);
        } else {
            // Read in blocks as the parser takes them, each hashed on its way: the stamp is
            // that of exactly the bytes that were parsed.
            COpenedFile file(document->path);
            if (file.folder) {
                throw Unusable(document->label + ": is a folder, not a navigation file");
            }
            if (file.notRegular) {
                throw Unusable(document->label +
                               ": not a regular file (a pipe, device or socket is not read)");
            }
            if (file.error != 0) {
                throw Unusable(document->label + ": " + ReadFailureText(file.error));
            }
            CContentHash hash;
            const auto hashBlock = [](void* context, std::string_view block) {
                static_cast<CContentHash*>(context)->Add(block);
            };
            // A document only to be viewed is never saved, so what it read needs no hash.
            parsed = reader.ReadDescriptor(file.fd, options.viewOnly ? nullptr : +hashBlock, &hash);
            if (parsed == static_cast<int>(DovXMLReadResult::ReadFailed)) {
                throw Unusable(document->label + ": " + ReadFailureText(reader.Detail().error));
            }
            read = StampOf(hash, file.mtimeNs);
            if (options.viewOnly) {
                read.size = file.size;
                read.hash = 0;
            }
        }
        if (options.hold == Hold::Lock) {
            document->lock = std::move(readLock);
        } else {
            readLock.reset();
        }
        if (parsed != 0) {
            // The reader says what it was (out of memory, an encoding it does not know, where
            // the XML breaks); the code alone is the fallback.
            const CDovXMLReadDetail& detail = reader.Detail();
            throw Unusable(document->label + ": " +
                           (detail.what != CDovXMLReadDetail::What::None
                                ? detail.Describe()
                                : ReadFailureText(parsed)));
        }
        document->stamp = read;
        document->incomplete = reader.Failed();
        document->root.reset(reader.TakeRoot());
        if (document->root == nullptr) {
            document->root = std::make_unique<CDovXMLConfig>();
            result.Say(document->label + ": the file holds no Config element; it is read as an "
                                         "empty navigation");
        }
        if (document->incomplete) {
            result.Say(document->label +
                       ": the file holds what this program does not understand: " +
                       reader.Detail().Describe());
            result.status = Worse(result.status, Status::Problems);
        }
        std::u16string widePath = Wide(document->path);
        auto onOpen = Need(plugIn.Exports().OnOpen, "OnOpen");
        Result check;
        {
            CPlugIn::CCollector collect(plugIn, check);
            const char16_t* text = onOpen(document->root.get(), widePath.c_str());
            check.messages = plugIn.Messages(text != nullptr ? text : u"", document->MessageRoot());
        }
        document->checkMessages = check.messages;
        if (!check.messages.empty()) {
            result.status = Worse(result.status, Status::Problems);
        }
        for (Message& message : check.messages) {
            result.messages.push_back(std::move(message));
        }
        return document;
    } catch (const CFailure& failure) {
        result.Merge(failure.ToResult());
        return nullptr;
    }
}

std::unique_ptr<CDocument> CDocument::New(CPlugIn& plugIn, const std::string& path,
                                          const OpenOptions& options, Result& result) {
    std::unique_ptr<CDocument> document = Make(plugIn, path, options);
    try {
        std::unique_ptr<CDovFileHandShakeIO> readLock = document->TakeReadLock(options.hold);
        int error = 0;
        document->stamp = StampNow(document->path, error);
        if (options.hold == Hold::Lock) {
            document->lock = std::move(readLock);
        }
        document->root = std::make_unique<CDovXMLConfig>();
        Need(plugIn.Exports().OnNew, "OnNew")(document->root.get());
        return document;
    } catch (const CFailure& failure) {
        result.Merge(failure.ToResult());
        return nullptr;
    }
}

Result CDocument::Save() {
    Result result = Guarded([&] {
        Result saved;
        if (viewOnly) {
            // Without the hash of what was read, another program's change could not be told.
            throw Unusable(label + ": not saved: it was opened only to be viewed; the file was "
                                   "left as it was");
        }
        if (incomplete) {
            // Writing the partial tree would silently drop what the reader did not build.
            throw Unusable(label + ": not saved, since parts of the file were not read; the "
                                   "file was left as it was");
        }
        if (DeeperThanTheReaderReads(root.get())) {
            throw Refused(label +
                          ": not saved: the navigation is nested deeper than a file can "
                          "hold (" +
                          std::to_string(CDovXMLReader::kMaxDepth) +
                          " levels of elements), so it would read back only in part; move "
                          "nodes up first. The file was left as it was");
        }
        std::u16string widePath = Wide(path);
        auto onSave = Need(plugIn.Exports().OnSave, "OnSave");
        auto onSaveComplete = Need(plugIn.Exports().OnSaveComplete, "OnSaveComplete");
        {
            CPlugIn::CCollector collect(plugIn, saved);
            const char16_t* text = onSave(root.get(), widePath.c_str());
            checkMessages = plugIn.Messages(text != nullptr ? text : u"", MessageRoot());
        }
        std::unique_ptr<CDovFileHandShakeIO> saveLock;
        if (lock == nullptr) {
            saveLock = std::make_unique<CDovFileHandShakeIO>(fileLockConfiguration);
        }
        std::unique_ptr<CFolderLock> saveFolderLock;
        if (folderLock == nullptr) {
            saveFolderLock = std::make_unique<CFolderLock>(path);
        }
        // Under the lock: the file must still be what this document read (or, for a new one,
        // what was there when it was made); another program's change is never overwritten.
        int error = 0;
        FileStamp now = StampNow(path, error);
        if (error != 0) {
            throw Unusable(label + ": cannot be saved: " + StampErrorText(error) +
                           "; the file was left as it was");
        }
        if (!SameContent(now, stamp)) {
            throw Unusable(label + ": not saved: the file was changed by another program since "
                                   "it was read; that change was kept (open the file again and "
                                   "repeat the edit)");
        }
        FileStamp savedStamp;
        int written = WriteStamped(path, widePath, root.get(), savedStamp);
        if (written != 0) {
            std::string why = written == EILSEQ ? "the navigation holds text that an XML file "
                                                  "cannot carry (a control character)"
                                                : ErrorText(written);
            int again = 0;
            FileStamp after = StampNow(path, again);
            std::string left;
            if (again == 0 && SameContent(after, stamp)) {
                left = stamp.exists ? "; the old file was left as it was" : "; nothing was written";
            } else {
                left = "; the file may not hold what was read (check it)";
            }
            throw Unusable(label + ": cannot be saved: " + why + left);
        }
        onSaveComplete(root.get(), widePath.c_str());
        stamp = savedStamp;
        for (const Message& message : checkMessages) {
            saved.messages.push_back(message);
        }
        saved.status = checkMessages.empty() ? Status::Ok : Status::Problems;
        return saved;
    });
    folderLock.reset();
    lock.reset();
    return result;
}

// The stamp of what a path holds now, for DocumentOnDisk.cpp.
FileStamp StampOfFile(const std::string& path, int& error) {
    return StampNow(path, error);
}

bool SameFileContent(const FileStamp& a, const FileStamp& b) {
    return SameContent(a, b);
}

} // namespace navdovhost
