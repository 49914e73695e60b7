/*
 * Runs jobs from other threads on one thread that also serves a window's messages. Post and Run
 * put a job in the queue and send a wake-up message; the window procedure answers it by draining
 * the queue in order. One mutex guards the queue, the job states and the stop flags, and one
 * condition tells waiting callers that some job has finished or been dropped. Start must succeed
 * before jobs are accepted.
 */
#include "HostThread.h"

namespace workbench {

namespace {

// Posted to the main window when a job was queued.
constexpr platform::UINT kWakeMessage = platform::WM_USER + 0x51;

} // namespace

// A job goes from Queued to Running to Done, or from Queued to Dropped. Each change is made under
// the thread's mutex, so a caller giving up and the thread starting the job cannot both win. It is
// shared, because the caller may leave while the job still runs.
struct CHostThread::CJob {
    enum class State { Queued, Running, Done, Dropped };
    std::function<void()> work;
    State state = State::Queued;
};

CHostThread::CHostThread() = default;

CHostThread::~CHostThread() {
    Stop();
}

bool CHostThread::Start(WindowHandler handler) {
    windowHandler = std::move(handler);
    std::promise<platform::HWND> started;
    std::future<platform::HWND> window = started.get_future();
    thread = std::thread([this, &started] { Loop(started); });
    // Waits until the window exists or has failed, which also keeps the local promise alive while
    // Loop uses it.
    mainWindow = window.get();
    if (mainWindow == nullptr) {
        // Loop has returned already; joining here leaves nothing for Stop to do later.
        thread.join();
        return false;
    }
    return true;
}

void CHostThread::Loop(std::promise<platform::HWND>& started) {
    platform::HWND window =
        platform::CreateWindowW(&CHostThread::MainProc, u"Workbench", platform::WS_VISIBLE, 0, 0,
                                1280, 800, nullptr, 0, reinterpret_cast<platform::LONG_PTR>(this));
    started.set_value(window);
    if (window == nullptr) {
        return;
    }
    platform::MSG message;
    while (platform::GetMessageW(&message, nullptr, 0, 0) > 0) {
        platform::DispatchMessageW(&message);
    }
    Drain();
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        for (const std::shared_ptr<CJob>& job : queue) {
            job->state = CJob::State::Dropped;
        }
        queue.clear();
    }
    finished.notify_all();
    platform::DestroyWindow(window);
}

platform::LRESULT CHostThread::MainProc(platform::HWND window, platform::UINT message,
                                        platform::WPARAM wParam, platform::LPARAM lParam) {
    auto* self =
        reinterpret_cast<CHostThread*>(platform::GetWindowLongW(window, platform::GWLP_USERDATA));
    if (self == nullptr) {
        return platform::DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == kWakeMessage) {
        self->Drain();
        bool quit = false;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            // Checked after the drain, so jobs accepted before the stop are run before the loop is
            // told to quit.
            quit = self->stopping && self->queue.empty();
        }
        if (quit) {
            platform::PostQuitMessage(0);
        }
        return 0;
    }
    if (message == platform::WM_CLOSE) {
        return 0; // the main window lives as long as the thread
    }
    if (self->windowHandler) {
        self->windowHandler(message, wParam, lParam);
    }
    return platform::DefWindowProcW(window, message, wParam, lParam);
}

void CHostThread::Drain() {
    for (;;) {
        std::shared_ptr<CJob> job;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (queue.empty()) {
                return;
            }
            job = queue.front();
            queue.pop_front();
            // A job whose caller gave up stays in the queue marked Dropped, and is passed over
            // here.
            if (job->state != CJob::State::Queued) {
                continue;
            }
            job->state = CJob::State::Running;
        }
        // Runs without the lock, so other threads can queue jobs meanwhile and the job itself may
        // call Post.
        job->work();
        {
            std::lock_guard<std::mutex> lock(mutex);
            job->state = CJob::State::Done;
            job->work = nullptr; // what it captured goes with it, on this thread
        }
        finished.notify_all();
    }
}

bool CHostThread::Post(std::function<void()> job) {
    auto entry = std::make_shared<CJob>();
    entry->work = std::move(job);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (ended || stopping || mainWindow == nullptr) {
            return false;
        }
        queue.push_back(entry);
    }
    return platform::PostMessageW(mainWindow, kWakeMessage, 0, 0);
}

CHostThread::Outcome CHostThread::Run(std::function<void()> job, std::chrono::milliseconds bound) {
    auto entry = std::make_shared<CJob>();
    entry->work = std::move(job);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (ended || stopping || mainWindow == nullptr) {
            return Outcome::Stopped;
        }
        queue.push_back(entry);
    }
    platform::PostMessageW(mainWindow, kWakeMessage, 0, 0);
    std::unique_lock<std::mutex> lock(mutex);
    // The bound covers the wait in the queue as well as the run. With 100 ms, a job still behind
    // another at 100 ms is NotStarted; one that began at 50 ms and needs 80 ms is StillRunning.
    // The condition is shared by all callers, so each tests its own entry.
    finished.wait_for(lock, bound, [&] {
        return entry->state == CJob::State::Done || entry->state == CJob::State::Dropped;
    });
    switch (entry->state) {
    case CJob::State::Done:
        return Outcome::Done;
    case CJob::State::Dropped:
        return Outcome::Stopped;
    case CJob::State::Queued:
        // The lock is held again after the wait, so the thread cannot start the job between the
        // test and this mark.
        entry->state = CJob::State::Dropped;
        return Outcome::NotStarted;
    case CJob::State::Running:
        return Outcome::StillRunning;
    }
    return Outcome::StillRunning;
}

void CHostThread::Stop() {
    if (!thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    // An idle loop sleeps in GetMessageW and would not see the flag without a message.
    platform::PostMessageW(mainWindow, kWakeMessage, 0, 0);
    thread.join();
}

} // namespace workbench
