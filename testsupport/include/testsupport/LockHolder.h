// Another process that holds the configuration-file lock, for tests of what waits for it
// (header only; the test program links the user-interface library).
#pragma once

#include "hulm/DovFileHandShakeIO.h"

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// Forks a child that takes the lock (with the settings of the moment), runs the function while
// it holds it, by default until it is ended, and then exits. The constructor returns once the
// child holds the lock; the destructor ends the child by its process id and waits for it.
class CLockHolder {
public:
    explicit CLockHolder(const std::function<void()>& whileHeld = [] { ::pause(); }) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            {
                const CDovFileHandShakeIO lock(fileLockConfiguration);
                static_cast<void>(::write(ready[1], lock.IsLocked() ? "y" : "n", 1));
                ::close(ready[1]);
                whileHeld();
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        holding = pid > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'y';
        ::close(ready[0]);
    }
    ~CLockHolder() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    CLockHolder(const CLockHolder&) = delete;
    CLockHolder& operator=(const CLockHolder&) = delete;

    // Whether the child took the lock.
    bool Holding() const { return holding; }

private:
    pid_t pid = -1;
    bool holding = false;
};

} // namespace testsupport
