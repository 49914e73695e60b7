// Windows and messages: one registry of windows under one lock, and one message queue per thread.
//
// Every window, queue and sent message is guarded by the registry's lock. A thread waits on its
// own queue's condition variable, which is woken for everything it may have to do: a message
// sent to it, a message posted to it, or the completion of a message it sent itself. A window
// procedure always runs with the lock released, so it may call the layer again.
#include "platform/window.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
namespace {

struct ThreadQueue;

// A message handed to another thread, with the sender waiting for its result.
struct SentMessage {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // A request to destroy the window on its thread, instead of a message for its procedure.
    bool destroyRequest = false;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

// Windows and waiting messages share ownership of the queue, so it can outlive its thread; ended
// then tells others that nobody will serve it again.
struct ThreadQueue {
    std::condition_variable wake;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quit = false;
    int quitCode = 0;
    bool ended = false;
};

// Entries live in the registry's map. A pointer to one is good only while the lock is held,
// because the owning thread can erase the entry as soon as the lock is free.
struct WindowData {
    std::shared_ptr<ThreadQueue> owner;
    WNDPROC proc = nullptr;
    std::u16string text;
    UINT style = 0;
    // Screen coordinates for a top-level window, the parent's client coordinates for a child.
    RECT rect;
    // Frame widths on each side, taken from the style (see Geometry in the header).
    RECT frame;
    // Null for a top-level window. This field and the parent's children list describe the same
    // link and must be changed under one hold of the lock.
    HWND parent = nullptr;
    std::vector<HWND> children;
    std::uintptr_t id = 0;
    LONG_PTR userData = 0;
    LONG_PTR msgResult = 0;
    UINT uiState = 0;
    // Set before WM_DESTROY goes out and not cleared again; it stops a nested DestroyWindow from
    // starting over.
    bool destroying = false;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, WindowData> windows;
    // Starts at 1 because 0 would be the null handle. Numbers are not reused, so an old handle
    // finds nothing instead of a newer window.
    std::uintptr_t nextSerial = 1;
};

// Never destroyed: threads may still end (and clean up their windows) while the process exits.
Registry& Reg() {
    static auto* registry = new Registry;
    return *registry;
}

std::uintptr_t SerialOf(HWND window) {
    return reinterpret_cast<std::uintptr_t>(window);
}
HWND HandleOf(std::uintptr_t serial) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle is a serial number, never dereferenced
    return reinterpret_cast<HWND>(serial);
}

void EndThread(const std::shared_ptr<ThreadQueue>& queue);

// The calling thread's queue, made on first use and ended with the thread.
struct ThreadSlot {
    std::shared_ptr<ThreadQueue> queue;
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;
    ThreadSlot() = default;
    ~ThreadSlot() {
        if (queue) {
            EndThread(queue);
        }
    }
};

thread_local ThreadSlot tSlot;

std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (!tSlot.queue) {
        tSlot.queue = std::make_shared<ThreadQueue>();
    }
    return tSlot.queue;
}

// The registry entry of a handle, or null. Lock held.
WindowData* Find(HWND window) {
    if (window == nullptr) {
        return nullptr;
    }
    auto& windows = Reg().windows;
    auto it = windows.find(SerialOf(window));
    return it == windows.end() ? nullptr : &it->second;
}

// A thick frame wins over a plain border. The caption test compares the whole mask, so a style
// with only some of the WS_CAPTION bits gets no caption height.
RECT FrameOf(UINT style) {
    RECT frame;
    std::int32_t side = 0;
    if ((style & WS_THICKFRAME) != 0) {
        side = kThickFrameWidth;
    } else if ((style & (WS_BORDER | WS_DLGFRAME)) != 0) {
        side = kBorderWidth;
    }
    frame.left = frame.right = frame.bottom = side;
    frame.top = side + ((style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0);
    return frame;
}

// A window smaller than its frame has an empty client area: a width of 10 with 8 on each side
// gives 0, not -6.
std::int32_t ClientWidth(const WindowData& data) {
    return std::max(0, data.rect.right - data.rect.left - data.frame.left - data.frame.right);
}
std::int32_t ClientHeight(const WindowData& data) {
    return std::max(0, data.rect.bottom - data.rect.top - data.frame.top - data.frame.bottom);
}

// The screen position of a window's client area origin. Lock held.
void ClientOrigin(const WindowData& data, std::int32_t& x, std::int32_t& y) {
    // Each child's rect counts from its parent's client origin, so the offsets add up along the
    // chain. A child at 10 without a frame, in a top-level window at 100 with a frame of 4, has
    // its origin at 114.
    x = data.rect.left + data.frame.left;
    y = data.rect.top + data.frame.top;
    for (const WindowData* parent = Find(data.parent); parent != nullptr;
         parent = Find(parent->parent)) {
        x += parent->rect.left + parent->frame.left;
        y += parent->rect.top + parent->frame.top;
    }
}

// Edits only the parent's list; the child's own parent field is left to the caller. An unknown or
// null parent is ignored. Lock held.
void RemoveChild(HWND parent, HWND child) {
    if (WindowData* data = Find(parent)) {
        auto& list = data->children;
        list.erase(std::remove(list.begin(), list.end(), child), list.end());
    }
}

// Lock held, so the sender cannot miss the change between testing done and going to sleep.
void Complete(SentMessage& sent, LRESULT result) {
    sent.result = result;
    sent.done = true;
    if (sent.sender) {
        sent.sender->wake.notify_all();
    }
}

// Runs a sent message on the window's own thread: the destroy request, or the window procedure
// (0 when the window is gone). Lock released.
LRESULT Deliver(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                bool destroyRequest) {
    if (destroyRequest) {
        return DestroyWindow(window) ? 1 : 0;
    }
    return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

// Runs one sent message of the calling thread's queue. Lock held on entry and on return.
void HandleOneSent(std::unique_lock<std::mutex>& lock, ThreadQueue& self) {
    // Taken off the queue before the lock is released: the procedure may send or peek itself and
    // so handle this queue again, and must not find the same message there.
    std::shared_ptr<SentMessage> sent = std::move(self.sent.front());
    self.sent.pop_front();
    // The procedure is looked up at delivery, not when the message was sent, because the window
    // may have been destroyed while the message waited.
    const WindowData* data = Find(sent->window);
    WNDPROC proc = data != nullptr ? data->proc : nullptr;
    lock.unlock();
    const LRESULT result = Deliver(proc, sent->window, sent->message, sent->wParam, sent->lParam,
                                   sent->destroyRequest);
    lock.lock();
    Complete(*sent, result);
}

void HandleAllSent(std::unique_lock<std::mutex>& lock, ThreadQueue& self) {
    while (!self.sent.empty()) {
        HandleOneSent(lock, self);
    }
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool destroyRequest) {
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    std::unique_lock<std::mutex> lock(Reg().mutex);
    WindowData* data = Find(window);
    if (data == nullptr) {
        return 0;
    }
    // A window of the calling thread is called directly, ahead of messages still queued for it.
    // The lock is released first because the mutex is not recursive.
    if (data->owner == self) {
        WNDPROC proc = data->proc;
        lock.unlock();
        return Deliver(proc, window, message, wParam, lParam, destroyRequest);
    }
    // EndThread sets the flag and completes the waiting messages under the same lock, so a message
    // is either refused here or answered there, and the sender does not wait forever.
    if (data->owner->ended) {
        return 0;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->destroyRequest = destroyRequest;
    sent->sender = self;
    data->owner->sent.push_back(sent);
    data->owner->wake.notify_all();
    // While waiting, handle what others send to this thread: that is what keeps two threads
    // sending to each other from deadlocking.
    while (!sent->done) {
        // One message at a time, with done tested in between: the answer may have come while the
        // handler ran with the lock released.
        if (!self->sent.empty()) {
            HandleOneSent(lock, *self);
            continue;
        }
        self->wake.wait(lock);
    }
    return sent->result;
}

bool Matches(const MSG& message, HWND filter, UINT min, UINT max) {
    // The filter names one window exactly; its children do not match. The limits are inclusive,
    // and 0 with 0 lets every message through.
    if (filter != nullptr && message.hwnd != filter) {
        return false;
    }
    return (min == 0 && max == 0) || (message.message >= min && message.message <= max);
}

// Takes or copies the first matching posted message, or the quit request when no posted
// message matches. Lock held.
bool TakePosted(ThreadQueue& self, MSG* out, HWND filter, UINT min, UINT max, bool remove) {
    for (auto it = self.posted.begin(); it != self.posted.end(); ++it) {
        if (Matches(*it, filter, min, max)) {
            *out = *it;
            if (remove) {
                self.posted.erase(it);
            }
            return true;
        }
    }
    // The filter and range do not hold back the quit request. After PostQuitMessage(3), matching
    // posted messages come out first, then WM_QUIT with 3 in wParam.
    if (self.quit) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(self.quitCode), 0};
        if (remove) {
            // Cleared once taken, so a later message loop on the same thread does not end at once.
            self.quit = false;
        }
        return true;
    }
    return false;
}

// The thread is gone: its windows go without messages, and whoever waits for it is released.
void EndThread(const std::shared_ptr<ThreadQueue>& queue) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    queue->ended = true;
    auto& windows = Reg().windows;
    std::vector<std::uintptr_t> owned;
    for (const auto& [serial, data] : windows) {
        if (data.owner == queue) {
            owned.push_back(serial);
        }
    }
    // Unlinks every window while all entries still exist; erasing waits for the second loop.
    for (std::uintptr_t serial : owned) {
        WindowData& data = windows.at(serial);
        RemoveChild(data.parent, HandleOf(serial));
        for (HWND child : data.children) {
            if (WindowData* childData = Find(child)) {
                childData->parent = nullptr;
            }
        }
    }
    for (std::uintptr_t serial : owned) {
        windows.erase(serial);
    }
    // Each sender is blocked until done is set, so what still waits gets the result 0.
    for (auto& sent : queue->sent) {
        Complete(*sent, 0);
    }
    queue->sent.clear();
    queue->posted.clear();
}

// True when window is candidate or one of candidate's ancestors. Lock held.
bool IsAncestorOrSelf(HWND window, HWND candidate) {
    // SetParent uses this to refuse a loop of parents, in which the walks up to a null parent, as
    // in ClientOrigin and IsWindowVisible, would not end.
    for (HWND at = candidate; at != nullptr;) {
        if (at == window) {
            return true;
        }
        const WindowData* data = Find(at);
        if (data == nullptr) {
            break;
        }
        at = data->parent;
    }
    return false;
}

// Changes the window and its whole subtree directly in the registry, without sending messages, so
// children of other threads change too. Lock held.
void UpdateUiState(HWND window, std::uint16_t action, UINT flags) {
    WindowData* data = Find(window);
    if (data == nullptr) {
        return;
    }
    switch (action) {
    case UIS_SET:
        data->uiState |= flags;
        break;
    case UIS_CLEAR:
        data->uiState &= ~flags;
        break;
    case UIS_INITIALIZE:
        data->uiState = flags;
        break;
    default:
        return;
    }
    const std::vector<HWND> children = data->children;
    for (HWND child : children) {
        UpdateUiState(child, action, flags);
    }
}

} // namespace

// The window belongs to the calling thread, which has to run its messages. The procedure gets no
// message on creation. userData is stored before the caller has the handle, so the procedure finds
// it set from its first message on.
HWND CreateWindowW(WNDPROC proc, const char16_t* text, UINT style, std::int32_t x, std::int32_t y,
                   std::int32_t width, std::int32_t height, HWND parent, std::uintptr_t id,
                   LONG_PTR userData) {
    if (proc == nullptr) {
        return nullptr;
    }
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    std::lock_guard<std::mutex> lock(Reg().mutex);
    WindowData* parentData = nullptr;
    if (parent != nullptr) {
        parentData = Find(parent);
        if (parentData == nullptr) {
            return nullptr;
        }
    }
    WindowData data;
    data.owner = self;
    data.proc = proc;
    data.text = text != nullptr ? std::u16string(text) : std::u16string();
    data.style = style;
    data.rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    data.frame = FrameOf(style);
    data.parent = parent;
    data.id = id;
    data.userData = userData;
    if (parentData != nullptr) {
        data.uiState = parentData->uiState;
    }
    const std::uintptr_t serial = Reg().nextSerial++;
    HWND window = HandleOf(serial);
    if (parentData != nullptr) {
        parentData->children.push_back(window);
    }
    Reg().windows.emplace(serial, std::move(data));
    return window;
}

// Order matters: the procedure gets WM_DESTROY while the window and its children still exist, then
// the children go, then the entry is erased. Only the owning thread may do this; other threads ask
// through Send.
bool DestroyWindow(HWND window) {
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    std::unique_lock<std::mutex> lock(Reg().mutex);
    WindowData* data = Find(window);
    if (data == nullptr || data->owner != self) {
        return false;
    }
    if (data->destroying) {
        return true; // a WM_DESTROY handler that destroys its own window again
    }
    data->destroying = true;
    WNDPROC proc = data->proc;
    lock.unlock();
    proc(window, WM_DESTROY, 0, 0);
    // Each child is destroyed by its own thread; a child that cannot go (its thread ended
    // meanwhile) is already gone from the list when the next round looks.
    for (;;) {
        lock.lock();
        // Looked up anew each round; the entry or its list may have changed while the lock was
        // free.
        data = Find(window);
        HWND child = nullptr;
        bool ownChild = false;
        if (data != nullptr && !data->children.empty()) {
            child = data->children.front();
            const WindowData* childData = Find(child);
            if (childData == nullptr) {
                // A handle without an entry is dropped, or the front of the list would stay the
                // same and the loop would not move on.
                data->children.erase(data->children.begin());
                lock.unlock();
                continue;
            }
            ownChild = childData->owner == self;
        }
        lock.unlock();
        if (child == nullptr) {
            break;
        }
        // A child of another thread is destroyed over there by a request that Send waits for,
        // serving this thread's own sent messages meanwhile. An answer of 0 means it was not
        // destroyed.
        const bool gone = ownChild ? DestroyWindow(child) : Send(child, 0, 0, 0, true) != 0;
        if (!gone) {
            // The child's thread ended or refused: let it stay as a top-level window.
            std::lock_guard<std::mutex> relock(Reg().mutex);
            RemoveChild(window, child);
            if (WindowData* childData = Find(child)) {
                childData->parent = nullptr;
            }
        }
    }
    lock.lock();
    data = Find(window);
    if (data != nullptr) {
        // The parent is read now, not at the start, because SetParent may have moved the window
        // during WM_DESTROY.
        RemoveChild(data->parent, window);
        Reg().windows.erase(SerialOf(window));
    }
    return true;
}

bool IsWindow(HWND window) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    return Find(window) != nullptr;
}

// Returns when the procedure has run, in whichever thread. A result of 0 also stands for an
// unknown window or an ended thread.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Send(window, message, wParam, lParam, false);
}

bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    std::lock_guard<std::mutex> lock(Reg().mutex);
    // A null window addresses the calling thread's own queue. DispatchMessageW finds no window for
    // such a message, so the message loop has to act on it itself.
    std::shared_ptr<ThreadQueue> target = self;
    if (window != nullptr) {
        const WindowData* data = Find(window);
        if (data == nullptr) {
            return false;
        }
        target = data->owner;
    }
    if (target->ended) {
        return false;
    }
    // Not withdrawn when the window is destroyed; DispatchMessageW drops it then.
    target->posted.push_back(MSG{window, message, wParam, lParam});
    target->wake.notify_all();
    return true;
}

void PostQuitMessage(int exitCode) {
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    std::lock_guard<std::mutex> lock(Reg().mutex);
    self->quit = true;
    self->quitCode = exitCode;
    self->wake.notify_all();
}

// Returns 1 for a message, 0 for WM_QUIT and -1 for a null pointer or an unknown filter window, so
// a loop must test for more than zero rather than for true.
int GetMessageW(MSG* message, HWND filter, UINT min, UINT max) {
    if (message == nullptr) {
        return -1;
    }
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    std::unique_lock<std::mutex> lock(Reg().mutex);
    if (filter != nullptr && Find(filter) == nullptr) {
        return -1;
    }
    for (;;) {
        // Sent messages go before posted ones because their senders are blocked. Handling one may
        // change either queue, hence the fresh start.
        if (!self->sent.empty()) {
            HandleOneSent(lock, *self);
            continue;
        }
        if (TakePosted(*self, message, filter, min, max, true)) {
            return message->message == WM_QUIT ? 0 : 1;
        }
        self->wake.wait(lock);
    }
}

bool PeekMessageW(MSG* message, HWND filter, UINT min, UINT max, UINT options) {
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    std::unique_lock<std::mutex> lock(Reg().mutex);
    // Serves waiting senders even when message is null, and does not wait for new messages. Unlike
    // in GetMessageW, an unknown filter is not an error.
    HandleAllSent(lock, *self);
    if (message == nullptr) {
        return false;
    }
    return TakePosted(*self, message, filter, min, max, (options & PM_REMOVE) != 0);
}

bool WaitMessageTimeout(std::uint32_t milliseconds) {
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    std::unique_lock<std::mutex> lock(Reg().mutex);
    // The condition keeps unrelated wake-ups from ending the wait early. Nothing is handled or
    // removed here; true only says that something is waiting in the queue.
    return self->wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        return !self->sent.empty() || !self->posted.empty() || self->quit;
    });
}

bool WaitSentMessage(std::uint32_t milliseconds) {
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    std::unique_lock<std::mutex> lock(Reg().mutex);
    // Posted messages and a quit request do not end this wait; they stay queued.
    if (!self->wake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [&] { return !self->sent.empty(); })) {
        return false;
    }
    HandleAllSent(lock, *self);
    return true;
}

bool TranslateMessage(const MSG* /*message*/) {
    return false;
}

LRESULT DispatchMessageW(const MSG* message) {
    if (message == nullptr) {
        return 0;
    }
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    std::unique_lock<std::mutex> lock(Reg().mutex);
    const WindowData* data = Find(message->hwnd);
    // Only the owning thread may run the procedure. A message whose window has gone since it was
    // posted is dropped with 0.
    if (data == nullptr || data->owner != self) {
        return 0;
    }
    WNDPROC proc = data->proc;
    lock.unlock();
    return proc(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
    // No lock may be held here, as DestroyWindow takes it itself and calls the procedure.
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_QUERYUISTATE: {
        std::lock_guard<std::mutex> lock(Reg().mutex);
        const WindowData* data = Find(window);
        return data != nullptr ? static_cast<LRESULT>(data->uiState) : 0;
    }
    case WM_UPDATEUISTATE: {
        std::lock_guard<std::mutex> lock(Reg().mutex);
        // The low word is the action and the high word the flags. One hold of the lock covers the
        // whole subtree.
        UpdateUiState(window, LOWORD(wParam), HIWORD(wParam));
        return 0;
    }
    default:
        return 0;
    }
}

bool SetWindowPos(HWND window, HWND /*insertAfter*/, std::int32_t x, std::int32_t y,
                  std::int32_t width, std::int32_t height, UINT flags) {
    // Carried out of the locked block for WM_SIZE, which has to be sent after the lock is released
    // because Send takes the same lock.
    std::int32_t clientWidth = 0;
    std::int32_t clientHeight = 0;
    bool sizeChanged = false;
    {
        std::lock_guard<std::mutex> lock(Reg().mutex);
        WindowData* data = Find(window);
        if (data == nullptr) {
            return false;
        }
        const std::int32_t oldClientWidth = ClientWidth(*data);
        const std::int32_t oldClientHeight = ClientHeight(*data);
        RECT rect = data->rect;
        if ((flags & SWP_NOMOVE) == 0) {
            // The far edges shift before left and top are overwritten, since the distance is taken
            // from the old ones. Moving 10..60 to x 30 adds 20 to the right edge, giving 30..80.
            rect.right += x - rect.left;
            rect.bottom += y - rect.top;
            rect.left = x;
            rect.top = y;
        }
        if ((flags & SWP_NOSIZE) == 0) {
            rect.right = rect.left + std::max(0, width);
            rect.bottom = rect.top + std::max(0, height);
        }
        sizeChanged = rect.right - rect.left != data->rect.right - data->rect.left ||
                      rect.bottom - rect.top != data->rect.bottom - data->rect.top;
        // A window that is moved takes the frame of its style as well: a dialog that lost its
        // caption and is then moved into a pane of the same size must not keep the old frame.
        const bool placed = sizeChanged || rect != data->rect;
        data->rect = rect;
        // This is where a style changed through SetWindowLongW reaches the frame; until then the
        // old widths stay in force.
        if (placed || (flags & SWP_FRAMECHANGED) != 0) {
            data->frame = FrameOf(data->style);
        }
        if ((flags & SWP_SHOWWINDOW) != 0) {
            data->style |= WS_VISIBLE;
        } else if ((flags & SWP_HIDEWINDOW) != 0) {
            data->style &= ~WS_VISIBLE;
        }
        clientWidth = ClientWidth(*data);
        clientHeight = ClientHeight(*data);
        // The client area can change while the outer size does not: losing the caption gives its
        // height to the client area, and the window must hear of it.
        sizeChanged =
            sizeChanged || clientWidth != oldClientWidth || clientHeight != oldClientHeight;
    }
    if (sizeChanged) {
        // Carries the client size, not the outer size. For a window of another thread this call
        // returns only after that thread has handled the message.
        SendMessageW(window, WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(static_cast<std::uint16_t>(clientWidth),
                                static_cast<std::uint16_t>(clientHeight)));
    }
    return true;
}

bool MoveWindow(HWND window, std::int32_t x, std::int32_t y, std::int32_t width,
                std::int32_t height, bool repaint) {
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0U : SWP_NOREDRAW);
    return SetWindowPos(window, nullptr, x, y, width, height, flags);
}

// Returns the former parent, so null can mean failure as well as a window that was top-level. The
// rect keeps its numbers, which from now on count from the new parent's client origin, or the
// screen's if there is none.
HWND SetParent(HWND window, HWND newParent) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    WindowData* data = Find(window);
    if (data == nullptr) {
        return nullptr;
    }
    WindowData* parentData = nullptr;
    if (newParent != nullptr) {
        parentData = Find(newParent);
        if (parentData == nullptr || IsAncestorOrSelf(window, newParent)) {
            return nullptr;
        }
    }
    const HWND previous = data->parent;
    // Removing first also covers the same parent given again: the window then just moves to the
    // end of the list.
    RemoveChild(previous, window);
    data->parent = newParent;
    if (parentData != nullptr) {
        parentData->children.push_back(window);
    }
    return previous;
}

HWND GetParent(HWND window) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    const WindowData* data = Find(window);
    return data != nullptr ? data->parent : nullptr;
}

HWND GetWindow(HWND window, UINT relation) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    const WindowData* data = Find(window);
    if (data == nullptr) {
        return nullptr;
    }
    if (relation == GW_CHILD) {
        return data->children.empty() ? nullptr : data->children.front();
    }
    if (relation == GW_HWNDNEXT) {
        const WindowData* parent = Find(data->parent);
        if (parent == nullptr) {
            return nullptr;
        }
        auto it = std::find(parent->children.begin(), parent->children.end(), window);
        // The step forward comes after the test for a missing entry, because the end must not be
        // advanced.
        if (it == parent->children.end() || ++it == parent->children.end()) {
            return nullptr;
        }
        return *it;
    }
    return nullptr;
}

bool GetWindowRect(HWND window, RECT* rect) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    const WindowData* data = Find(window);
    if (data == nullptr || rect == nullptr) {
        return false;
    }
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (const WindowData* parent = Find(data->parent)) {
        ClientOrigin(*parent, x, y);
    }
    *rect =
        RECT{data->rect.left + x, data->rect.top + y, data->rect.right + x, data->rect.bottom + y};
    return true;
}

bool GetClientRect(HWND window, RECT* rect) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    const WindowData* data = Find(window);
    if (data == nullptr || rect == nullptr) {
        return false;
    }
    *rect = RECT{0, 0, ClientWidth(*data), ClientHeight(*data)};
    return true;
}

LONG_PTR GetWindowLongW(HWND window, int index) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    const WindowData* data = Find(window);
    if (data == nullptr) {
        return 0;
    }
    switch (index) {
    case GWL_STYLE:
        return static_cast<LONG_PTR>(data->style);
    case GWL_ID:
        return static_cast<LONG_PTR>(data->id);
    case GWLP_USERDATA:
        return data->userData;
    case DWL_MSGRESULT:
        return data->msgResult;
    default:
        return 0;
    }
}

LONG_PTR SetWindowLongW(HWND window, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    WindowData* data = Find(window);
    if (data == nullptr) {
        return 0;
    }
    LONG_PTR previous = 0;
    switch (index) {
    case GWL_STYLE:
        previous = static_cast<LONG_PTR>(data->style);
        // Keeps the lower 32 bits, so the sign extension of a widened value does not matter. The
        // frame is not recomputed here, but a changed WS_VISIBLE counts at once.
        data->style = static_cast<UINT>(static_cast<std::uintptr_t>(value) & 0xFFFFFFFFU);
        break;
    case GWL_ID:
        previous = static_cast<LONG_PTR>(data->id);
        data->id = static_cast<std::uintptr_t>(value);
        break;
    case GWLP_USERDATA:
        previous = data->userData;
        data->userData = value;
        break;
    case DWL_MSGRESULT:
        previous = data->msgResult;
        data->msgResult = value;
        break;
    default:
        break;
    }
    return previous;
}

HWND GetDlgItem(HWND dialog, std::uintptr_t id) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    const WindowData* data = Find(dialog);
    if (data == nullptr) {
        return nullptr;
    }
    // Looks at direct children only; with equal ids the earliest in the list wins.
    for (HWND child : data->children) {
        const WindowData* childData = Find(child);
        if (childData != nullptr && childData->id == id) {
            return child;
        }
    }
    return nullptr;
}

bool ShowWindow(HWND window, int command) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    WindowData* data = Find(window);
    if (data == nullptr) {
        return false;
    }
    // The window's own bit, regardless of its ancestors, which is not the same as IsWindowVisible.
    const bool wasVisible = (data->style & WS_VISIBLE) != 0;
    if (command == SW_HIDE) {
        data->style &= ~WS_VISIBLE;
    } else if (command == SW_SHOW || command == SW_SHOWNORMAL) {
        data->style |= WS_VISIBLE;
    }
    return wasVisible;
}

bool IsWindowVisible(HWND window) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    const WindowData* data = Find(window);
    if (data == nullptr) {
        return false;
    }
    // A hidden ancestor hides the whole subtree, so each level up to the top must have the bit.
    for (; data != nullptr; data = Find(data->parent)) {
        if ((data->style & WS_VISIBLE) == 0) {
            return false;
        }
    }
    return true;
}

bool SetWindowTextW(HWND window, const char16_t* text) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    WindowData* data = Find(window);
    if (data == nullptr) {
        return false;
    }
    data->text = text != nullptr ? std::u16string(text) : std::u16string();
    return true;
}

std::u16string GetWindowTextW(HWND window) {
    std::lock_guard<std::mutex> lock(Reg().mutex);
    const WindowData* data = Find(window);
    return data != nullptr ? data->text : std::u16string();
}

bool IsWindowOfCurrentThread(HWND window) {
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    std::lock_guard<std::mutex> lock(Reg().mutex);
    const WindowData* data = Find(window);
    return data != nullptr && data->owner == self;
}

CWinThread::CWinThread() = default;
CWinThread::~CWinThread() = default;

bool CWinThread::InitInstance() {
    // Makes Run skip the pump and go straight to ExitInstance.
    return false;
}

bool CWinThread::PumpMessage() {
    MSG message;
    // Without a filter and with a real message pointer, only WM_QUIT ends the loop; its wParam
    // holds the code given to PostQuitMessage.
    const int got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
        if (got == 0) {
            exitCode = static_cast<int>(message.wParam);
        }
        return false;
    }
    // True means the message has been dealt with and must not reach the window procedure.
    if (!PreTranslateMessage(&message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

bool CWinThread::PreTranslateMessage(MSG* /*message*/) {
    return false;
}

int CWinThread::ExitInstance() {
    return exitCode;
}

int CWinThread::Run() {
    if (InitInstance()) {
        while (PumpMessage()) {
        }
    }
    return ExitInstance();
}

// The caller has to join or detach the returned thread, as a joinable std::thread ends the process
// when destroyed. Without m_bAutoDelete the object must also live until Run is over.
std::thread AfxBeginThread(CWinThread* thread) {
    if (thread == nullptr) {
        return std::thread();
    }
    try {
        return std::thread([thread] {
            // An exception must not end the process from a thread of the framework.
            try {
                thread->Run();
            } catch (...) {
            }
            // Reached after an exception too. With the flag set, the caller must not touch the
            // object once the thread has started.
            if (thread->m_bAutoDelete) {
                delete thread;
            }
        });
    } catch (const std::system_error&) {
        // The thread did not start, so its own deletion will not happen and the object is released
        // here instead.
        if (thread->m_bAutoDelete) {
            delete thread;
        }
        return std::thread();
    }
}

} // namespace platform
