// The configuration-file lock: while a lock object lives, no other load or save of
// configuration files runs, in this process or any other of the same user.
//
// Lock kind 0 is an exclusive advisory lock (flock) on one lock file of the user:
//   NAVDOV_LOCK_FILE       the lock file, when set and not empty
//   XDG_RUNTIME_DIR        otherwise "<XDG_RUNTIME_DIR>/navdov.lock", when set and not empty
//   otherwise              "/tmp/navdov-<uid>.lock"
// Each object opens the lock file anew, so two objects exclude each other also between threads
// of one process. A thread that already holds a lock object must not construct a second one:
// it would wait for itself until the limit.
//
// Only a private lock file is used: a regular file of the user's with mode 0600 (it is created
// so, never through a symbolic link). One that another user made, or that others may open, is
// refused. The wait for a lock that another program holds is bounded:
//   NAVDOV_LOCK_WAIT_MS    the longest wait in milliseconds (default 10000)
// A lock that cannot be had (a refused or unusable lock file, or the wait ran out) leaves the
// object unlocked with a line on standard error: loads and saves then go on without it.
#pragma once

#include <string>

#define HULM_API __attribute__((visibility("default"))) // as in hulm.h

enum fileLockTypeEnum : int {
    fileLockConfiguration = 0, // loads and saves of configuration files
};

// Holds a lock of the given kind from construction to destruction. [any thread]
class HULM_API CFileHandShakeIO {
public:
    // The longest wait for the lock without the setting.
    static constexpr long kDefaultWaitMilliseconds = 10000;

    // Waits until the lock is free, at most the limit. A lock that cannot be had leaves the
    // object unlocked: callers go on without it, as they always have.
    explicit CFileHandShakeIO(fileLockTypeEnum kind);
    virtual ~CFileHandShakeIO();
    CFileHandShakeIO(const CFileHandShakeIO&) = delete;
    CFileHandShakeIO& operator=(const CFileHandShakeIO&) = delete;

    bool IsLocked() const { return fd >= 0; }
    // 0, or why the object holds no lock: the errno of the step that failed, EPERM for a lock
    // file that is not private, ETIMEDOUT when the wait ran out.
    int Error() const { return error; }

    // The lock file the settings above name.
    static std::string LockFilePath();
    // The longest wait the settings above name, in milliseconds.
    static long WaitLimitMilliseconds();

private:
    void Release();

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
