// The host's thread: the one thread on which the plug-in's exports and every call on the
// document's objects run, as the plug-in requires. It owns the workbench's main window and its
// pane on the windowing layer, and handles their messages between jobs, so the pane thread's
// sends to the pane are answered while the host waits for work.
//
// Other threads (the HTTP workers) hand it jobs and wait for each with a bound; a job that was
// not started within the bound is dropped, one that runs on finishes in its own time.
#pragma once

#include "platform/window.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace workbench {

class CHostThread {
public:
    // What the main window's procedure passes on: a message for the main window that is not
    // the thread's own wake-up call. [host-thread]
    using WindowHandler = std::function<void(platform::UINT message, platform::WPARAM wParam,
                                             platform::LPARAM lParam)>;

    CHostThread();
    ~CHostThread(); // stops the thread (see Stop)
    CHostThread(const CHostThread&) = delete;
    CHostThread& operator=(const CHostThread&) = delete;

    // Starts the thread, which makes the main window; false when that failed.
    bool Start(WindowHandler handler);
    // Runs the jobs already queued, then ends the thread. [any thread but the host's]
    void Stop();

    enum class Outcome { Done, NotStarted, StillRunning, Stopped };
    // Runs the job on the host thread and waits up to the bound for it. NotStarted: it was
    // dropped unrun; StillRunning: it runs on and its effects stand; Stopped: the thread has
    // ended. The job must own what it uses (it may outlive the call). [any thread]
    Outcome Run(std::function<void()> job, std::chrono::milliseconds bound);
    // Queues the job without waiting. [any thread]
    bool Post(std::function<void()> job);

    // The main window (the pane's parent), null before Start. [any thread]
    platform::HWND MainWindow() const { return mainWindow; }
    bool OnHostThread() const { return std::this_thread::get_id() == thread.get_id(); }

private:
    struct CJob;
    void Loop(std::promise<platform::HWND>& started);
    void Drain();
    static platform::LRESULT MainProc(platform::HWND window, platform::UINT message,
                                      platform::WPARAM wParam, platform::LPARAM lParam);

    std::thread thread;
    platform::HWND mainWindow = nullptr;
    WindowHandler windowHandler;
    std::mutex mutex;
    std::condition_variable finished;
    std::deque<std::shared_ptr<CJob>> queue;
    bool stopping = false;
    bool ended = false;
};

} // namespace workbench
