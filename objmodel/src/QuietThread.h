// The library's own threads take no signals: a handler is the host's code, and runs on the
// host's threads only. A new thread inherits the signal mask of the thread that starts it, so
// every signal is blocked while it starts.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace objmodel::detail {

// Runs body on a new thread that blocks every signal; throws as std::thread does.
template <typename Body> std::thread StartQuietThread(Body&& body) {
    struct Mask {
        sigset_t previous{};
        bool set = false;
        Mask() {
            sigset_t all;
            sigfillset(&all);
            set = ::pthread_sigmask(SIG_BLOCK, &all, &previous) == 0;
        }
        Mask(const Mask&) = delete;
        Mask& operator=(const Mask&) = delete;
        ~Mask() {
            if (set) {
                ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            }
        }
    } mask;
    return std::thread(std::forward<Body>(body));
}

} // namespace objmodel::detail
