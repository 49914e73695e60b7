// The configuration-file lock: while a lock object lives, no other load or save of
// configuration files runs, in this process or any other of the same user.
//
// Lock kind 0 is an exclusive advisory lock (flock) on one lock file of the user:
//   NAVDOV_LOCK_FILE       the lock file, when set and not empty
//   XDG_RUNTIME_DIR        otherwise "<XDG_RUNTIME_DIR>/navdov.lock", when set and not empty
//   otherwise              "/tmp/navdov-<uid>.lock"
// Each object opens the lock file anew, so two objects exclude each other also between threads
// of one process. A thread that already holds a lock object must not construct a second one:
// it would wait for itself.
#pragma once

#include <string>

#define HULM_API __attribute__((visibility("default"))) // as in hulm.h

enum fileLockTypeEnum : int {
    fileLockConfiguration = 0, // loads and saves of configuration files
};

// Holds a lock of the given kind from construction to destruction. [any thread]
class HULM_API CFileHandShakeIO {
public:
    // Waits until the lock is free. A lock that cannot be had (the lock file cannot be opened or
    // locked) leaves the object unlocked: callers go on without it, as they always have.
    explicit CFileHandShakeIO(fileLockTypeEnum kind);
    virtual ~CFileHandShakeIO();
    CFileHandShakeIO(const CFileHandShakeIO&) = delete;
    CFileHandShakeIO& operator=(const CFileHandShakeIO&) = delete;

    bool IsLocked() const { return fd >= 0; }
    // 0, or the errno of the step that failed to take the lock.
    int Error() const { return error; }

    // The lock file the settings above name.
    static std::string LockFilePath();

private:
    // The locked lock file, or -1 while the object holds no lock.
    int fd = -1;
    int error = 0;
};

// The lock the configuration-file object takes around each load and save. [any thread]
class HULM_API CDovFileHandShakeIO : public CFileHandShakeIO {
public:
    explicit CDovFileHandShakeIO(fileLockTypeEnum kind);
    ~CDovFileHandShakeIO() override;
};
