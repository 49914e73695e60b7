/*
 * Exercises the window layer: frame geometry, the window tree and its lifetime, window words, the
 * message queue, and calls between threads. Windows made through MakeWindow carry a pointer to a
 * Recorder in their user data, and RecordingProc appends each message to it, so a test can compare
 * what arrived and on which thread. COwnerThread supplies a second thread with its own windows and
 * message loop. A Recorder has to outlive the windows that point to it, and what the other thread
 * writes may be read only under the lock or once that thread has been joined or has answered a
 * send.
 */
#include "platform/window.h"
#include "testsupport/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;
using testsupport::PumpUntil;

namespace {

// What a window procedure saw: each message with the thread it ran on.
struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::thread::id thread;
};

// The window procedure appends to seen on the thread that owns the window, which need not be the
// test's thread, hence the mutex. result and forwardTo are read without it, so they are set before
// messages can arrive.
struct Recorder {
    std::mutex mutex;
    std::vector<Seen> seen;
    // Returned for every message except WM_CLOSE, WM_QUERYUISTATE and WM_UPDATEUISTATE, which
    // take the default handling.
    LRESULT result = 0;
    // When set, the procedure sends this message to this window while handling WM_USER.
    HWND forwardTo = nullptr;

    // Returns a copy of the message numbers taken under the lock, so the caller can compare them
    // while the owner thread goes on recording.
    std::vector<UINT> Messages() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<UINT> out;
        for (const Seen& s : seen) {
            out.push_back(s.message);
        }
        return out;
    }
};

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // MakeWindow passes the recorder's address as the last argument of CreateWindowW, and it is
    // read back here as the window's user data.
    auto* recorder = reinterpret_cast<Recorder*>(GetWindowLongW(window, GWLP_USERDATA));
    {
        // The lock ends with this block, before anything is sent or passed to the default
        // procedure. Either can lead back into this procedure, and locking the same mutex again on
        // one thread would hang.
        std::lock_guard<std::mutex> lock(recorder->mutex);
        recorder->seen.push_back(Seen{message, wParam, lParam, std::this_thread::get_id()});
    }
    if (message == WM_USER && recorder->forwardTo != nullptr) {
        // Adding one shows that the answer passed through this procedure: a result of 10 from the
        // other window becomes 11 for the first sender.
        return SendMessageW(recorder->forwardTo, WM_USER + 1, 0, 0) + 1;
    }
    if (message == WM_CLOSE || message == WM_QUERYUISTATE || message == WM_UPDATEUISTATE) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return recorder->result;
}

// rect gives edges, while CreateWindowW takes a position and a size: {10, 20, 110, 70} makes a
// window of 100 by 50 at (10, 20).
HWND MakeWindow(Recorder& recorder, UINT style = WS_OVERLAPPED, HWND parent = nullptr,
                std::uintptr_t id = 0, RECT rect = {0, 0, 100, 80}) {
    return CreateWindowW(RecordingProc, u"w", style, rect.left, rect.top, rect.right - rect.left,
                         rect.bottom - rect.top, parent, id, reinterpret_cast<LONG_PTR>(&recorder));
}

// A thread that owns windows and runs a message loop until it is told to quit.
class COwnerThread {
public:
    // make runs on the owner thread and returns the window it made.
    template <typename Make> explicit COwnerThread(Make make) {
        std::promise<HWND> made;
        auto ready = made.get_future();
        std::promise<HWND> controlMade;
        auto controlReady = controlMade.get_future();
        // The promises are locals of the constructor and are captured by reference, so it has to
        // wait for both futures before it returns. make is copied into the thread.
        thread = std::thread([this, &made, &controlMade, make] {
            made.set_value(make());
            controlMade.set_value(
                CreateWindowW(DefWindowProcW, u"control", 0, 0, 0, 0, 0, nullptr, 0, 0));
            MSG message;
            // GetMessageW gives 0 for the quit message and -1 for an error; the comparison ends
            // the loop on both.
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                if (message.message == WM_USER + 99) {
                    // This does not leave the loop at once: the current message is still
                    // dispatched, and messages already queued come before the quit.
                    PostQuitMessage(0);
                }
                DispatchMessageW(&message);
            }
            // Written after the loop has ended, so it holds a usable value only after Stop has
            // joined the thread.
            threadId = std::this_thread::get_id();
        });
        window = ready.get();
        control = controlReady.get();
    }
    // Destroying a std::thread that is still joinable would terminate the program, so the loop is
    // ended and joined first.
    ~COwnerThread() { Stop(); }
    COwnerThread(const COwnerThread&) = delete;
    COwnerThread& operator=(const COwnerThread&) = delete;

    void Stop() {
        // Makes a second call do nothing, as when a test calls Stop and the destructor follows.
        if (thread.joinable()) {
            PostMessageW(control, WM_USER + 99, 0, 0);
            thread.join();
        }
    }

    HWND window = nullptr;
    std::thread::id threadId;

private:
    // Stop posts to this window and not to the test's own, which may have been destroyed by then;
    // a post to a destroyed window fails and the loop would never end.
    HWND control = nullptr;
    std::thread thread;
};

} // namespace

TEST(WindowGeometry, ClientAreaIsTheWindowLessTheFrameOfItsStyle) {
    struct Row {
        UINT style;
        RECT client;
    };
    // The window is 100 by 80. A border takes 1 on each side, a thick frame 4, and a caption 20
    // more at the top. With both styles the thick frame replaces the border: 100 - 8 = 92 and 80 -
    // 8 - 20 = 52.
    const Row rows[] = {
        {WS_OVERLAPPED, {0, 0, 100, 80}},
        {WS_BORDER, {0, 0, 98, 78}},
        {WS_THICKFRAME, {0, 0, 92, 72}},
        {WS_CAPTION, {0, 0, 98, 58}},
        {WS_CAPTION | WS_THICKFRAME, {0, 0, 92, 52}},
    };
    Recorder recorder;
    for (const Row& row : rows) {
        HWND window = MakeWindow(recorder, row.style);
        RECT client;
        ASSERT_TRUE(GetClientRect(window, &client));
        EXPECT_EQ(client, row.client) << "style " << std::hex << row.style;
        DestroyWindow(window);
    }
}

TEST(WindowGeometry, ChildRectangleIsInScreenCoordinatesThroughItsParentsFrames) {
    Recorder recorder;
    HWND top = MakeWindow(recorder, WS_CAPTION | WS_THICKFRAME, nullptr, 0, {100, 50, 500, 350});
    HWND child = MakeWindow(recorder, WS_CHILD | WS_BORDER, top, 7, {10, 20, 110, 70});
    HWND grandChild = MakeWindow(recorder, WS_CHILD, child, 8, {5, 5, 15, 15});
    RECT rect;
    ASSERT_TRUE(GetWindowRect(child, &rect));
    // The top window's client area starts at (100 + 4, 50 + 4 + 20) = (104, 74). Adding the
    // child's position (10, 20) gives (114, 94), and its size is 100 by 50.
    EXPECT_EQ(rect, (RECT{114, 94, 214, 144}));
    ASSERT_TRUE(GetWindowRect(grandChild, &rect));
    // The child's border of 1 moves its client origin to (115, 95), and the position (5, 5) is
    // added to that.
    EXPECT_EQ(rect, (RECT{120, 100, 130, 110}));
    DestroyWindow(top);
}

TEST(WindowGeometry, StyleChangeTakesEffectOnFrameChangedOrResize) {
    Recorder recorder;
    HWND window = MakeWindow(recorder, WS_CAPTION | WS_THICKFRAME);
    const LONG_PTR previous = SetWindowLongW(window, GWL_STYLE, WS_CHILD);
    EXPECT_EQ(static_cast<UINT>(previous), WS_CAPTION | WS_THICKFRAME);
    EXPECT_EQ(static_cast<UINT>(GetWindowLongW(window, GWL_STYLE)), WS_CHILD);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client, (RECT{0, 0, 92, 52})) << "the old frame stays until the window is resized";
    // The zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE; SWP_FRAMECHANGED alone makes the
    // window work out its frame again.
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    GetClientRect(window, &client);
    EXPECT_EQ(client, (RECT{0, 0, 100, 80}));
    DestroyWindow(window);

    // Moving the window to another place, at the same size, takes the new frame as well, and the
    // window learns its new client size.
    Recorder moved;
    window = MakeWindow(moved, WS_CAPTION | WS_THICKFRAME, nullptr, 0, {100, 100, 660, 500});
    SetWindowLongW(window, GWL_STYLE, WS_CHILD);
    ASSERT_TRUE(MoveWindow(window, 0, 0, 560, 400, true));
    GetClientRect(window, &client);
    EXPECT_EQ(client, (RECT{0, 0, 560, 400}));
    // The outer size stays 560 by 400, but the client area grows from 552 by 372 when the frame
    // goes, and that change is what sends WM_SIZE.
    ASSERT_EQ(moved.Messages(), std::vector<UINT>{WM_SIZE});
    EXPECT_EQ(moved.seen[0].lParam, MAKELPARAM(560, 400));
    DestroyWindow(window);
}

TEST(WindowGeometry, StyleWordKeepsTheHighBitUnsigned) {
    Recorder recorder;
    HWND window = MakeWindow(recorder, WS_POPUP | WS_VISIBLE);
    // If the style were widened through a signed 32-bit value, the high bit would spread and give
    // 0xFFFFFFFF90000000.
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE), LONG_PTR{0x90000000});
    DestroyWindow(window);
}

TEST(WindowPosition, ResizeSendsTheNewClientSizeAndMoveKeepsIt) {
    Recorder recorder;
    HWND window = MakeWindow(recorder, WS_BORDER, nullptr, 0, {10, 10, 110, 90});
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 202, 52, SWP_NOMOVE | SWP_NOZORDER));
    RECT rect;
    GetWindowRect(window, &rect);
    // SWP_NOMOVE keeps the corner at (10, 10), so the new edges are 10 + 202 and 10 + 52. The
    // message carries the client size, which is 2 less each way for the border.
    EXPECT_EQ(rect, (RECT{10, 10, 212, 62}));
    ASSERT_EQ(recorder.seen.size(), 1U);
    EXPECT_EQ(recorder.seen[0].message, WM_SIZE);
    EXPECT_EQ(recorder.seen[0].lParam, MAKELPARAM(200, 50));

    ASSERT_TRUE(MoveWindow(window, 30, 40, 202, 52, true));
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect, (RECT{30, 40, 232, 92}));
    EXPECT_EQ(recorder.seen.size(), 1U) << "a move alone sends no WM_SIZE";
    DestroyWindow(window);
    EXPECT_FALSE(SetWindowPos(window, nullptr, 0, 0, 1, 1, 0));
}

TEST(WindowTree, ChildrenByIdInOrderAndReparentingRefusesCycles) {
    Recorder recorder;
    HWND dialog = MakeWindow(recorder);
    HWND first = MakeWindow(recorder, WS_CHILD | WS_VISIBLE, dialog, 1);
    HWND second = MakeWindow(recorder, WS_CHILD | WS_VISIBLE, dialog, 0x47C);
    HWND other = MakeWindow(recorder);

    EXPECT_EQ(GetDlgItem(dialog, 0x47C), second);
    EXPECT_EQ(GetDlgItem(dialog, 3), nullptr);
    EXPECT_EQ(GetWindow(dialog, GW_CHILD), first);
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
    EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), nullptr);

    EXPECT_EQ(SetParent(dialog, first), nullptr) << "a window cannot go under its own child";
    EXPECT_EQ(SetParent(dialog, dialog), nullptr);
    // SetParent returns the former parent, which is null for a top-level window even on success.
    // This check is what shows that the two calls above changed nothing.
    EXPECT_EQ(GetParent(dialog), nullptr);
    EXPECT_EQ(SetParent(second, other), dialog);
    EXPECT_EQ(GetParent(second), other);
    EXPECT_EQ(GetDlgItem(dialog, 0x47C), nullptr);
    EXPECT_EQ(GetDlgItem(other, 0x47C), second);

    // The return value tells whether the window was visible before the call, not whether the call
    // worked.
    EXPECT_TRUE(ShowWindow(first, SW_HIDE)) << "it was visible";
    EXPECT_FALSE(IsWindowVisible(first));
    // The dialog was made without WS_VISIBLE, so showing the child alone would not make it count
    // as visible.
    ShowWindow(dialog, SW_SHOW);
    ShowWindow(first, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(first));
    ShowWindow(dialog, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(first)) << "a hidden parent hides its children";
    DestroyWindow(dialog);
    // second was moved under this window, so it is destroyed here and not with the dialog.
    DestroyWindow(other);
}

TEST(WindowLifetime, DestroySendsDestroyToParentThenChildrenAndHandlesStayInvalid) {
    // Separate recorders show that each window gets WM_DESTROY exactly once.
    Recorder parentRecorder;
    Recorder childRecorder;
    HWND parent = MakeWindow(parentRecorder);
    HWND child = MakeWindow(childRecorder, WS_CHILD, parent, 5);
    ASSERT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(parentRecorder.Messages(), std::vector<UINT>{WM_DESTROY});
    EXPECT_EQ(childRecorder.Messages(), std::vector<UINT>{WM_DESTROY});

    HWND next = MakeWindow(parentRecorder);
    EXPECT_NE(next, parent) << "handles are never reused";
    EXPECT_NE(next, child);
    // With the window gone, a send answers 0 and a post reports failure, so a stale handle reaches
    // no procedure.
    EXPECT_EQ(SendMessageW(parent, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessageW(parent, WM_USER, 0, 0));
    EXPECT_FALSE(DestroyWindow(parent));
    DestroyWindow(next);
}

TEST(WindowLifetime, CloseByDefaultDestroysAndUiStateReachesChildren) {
    Recorder recorder;
    HWND parent = MakeWindow(recorder);
    HWND child = MakeWindow(recorder, WS_CHILD, parent, 1);
    // The low word is the action and the high word the flags. The parent gets the update and the
    // child is asked, so the 3 (1 for focus, 2 for accelerators) shows that the state was passed
    // down.
    SendMessageW(parent, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    EXPECT_EQ(SendMessageW(child, WM_QUERYUISTATE, 0, 0), LRESULT{3});
    // Clearing takes away the named flag alone: 3 without 2 leaves 1.
    SendMessageW(parent, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL), 0);
    EXPECT_EQ(SendMessageW(child, WM_QUERYUISTATE, 0, 0), LRESULT{UISF_HIDEFOCUS});
    SendMessageW(parent, WM_UPDATEUISTATE, MAKEWPARAM(UIS_INITIALIZE, 0), 0);
    EXPECT_EQ(SendMessageW(parent, WM_QUERYUISTATE, 0, 0), 0);

    // RecordingProc hands WM_CLOSE to the default procedure, which destroys the window and its
    // child with it.
    EXPECT_EQ(SendMessageW(parent, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
}

TEST(WindowWords, DialogResultAndUserDataAreKeptPerWindow) {
    Recorder recorder;
    HWND window = MakeWindow(recorder, WS_CHILD, nullptr, 0x461);
    EXPECT_EQ(GetWindowLongW(window, GWL_ID), LONG_PTR{0x461});
    // SetWindowLongW returns the value it replaces, 0 for a word not set before.
    EXPECT_EQ(SetWindowLongW(window, DWL_MSGRESULT, 1), 0);
    EXPECT_EQ(GetWindowLongW(window, DWL_MSGRESULT), 1);
    // An unknown index and a null window both read as 0, which a caller cannot tell from a stored
    // 0.
    EXPECT_EQ(GetWindowLongW(window, 12345), 0);
    EXPECT_EQ(GetWindowLongW(nullptr, GWL_STYLE), 0);
    EXPECT_TRUE(SetWindowTextW(window, u"Screens"));
    EXPECT_EQ(GetWindowTextW(window), u"Screens");
    DestroyWindow(window);
    EXPECT_EQ(GetWindowTextW(window), u"");
}

TEST(MessageQueue, PostedMessagesComeInOrderAndQuitComesLast) {
    Recorder recorder;
    HWND window = MakeWindow(recorder);
    ASSERT_TRUE(PostMessageW(window, WM_USER + 1, 1, 0));
    // Posted between two messages on purpose: the quit is held back until the queue is empty, so
    // the messages posted after it still come first.
    PostQuitMessage(7);
    ASSERT_TRUE(PostMessageW(window, WM_USER + 2, 2, 0));
    // A null window makes this a message for the thread itself. The loop receives it, but
    // dispatching it calls nothing.
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 3, 3, 0));

    MSG message;
    EXPECT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_USER + 1) << "a look leaves the message queued";
    std::vector<UINT> got;
    int result = 0;
    while ((result = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        got.push_back(message.message);
        DispatchMessageW(&message);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 7U);
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
    EXPECT_EQ(recorder.Messages(), (std::vector<UINT>{WM_USER + 1, WM_USER + 2}))
        << "a thread message reaches no window procedure";
    // The quit message is handed out once; after that the queue is simply empty.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    // An unknown window as the filter gives -1, not 0, so a loop that tests for nonzero would spin
    // on it.
    EXPECT_EQ(GetMessageW(&message, reinterpret_cast<HWND>(std::uintptr_t{0xFFFFFF}), 0, 0), -1);
    DestroyWindow(window);
}

TEST(MessageQueue, FilterByWindowAndRangeLeavesOtherMessagesQueued) {
    Recorder recorder;
    HWND a = MakeWindow(recorder);
    HWND b = MakeWindow(recorder);
    PostMessageW(a, WM_USER + 1, 0, 0);
    PostMessageW(b, WM_USER + 2, 0, 0);
    PostMessageW(b, WM_COMMAND, 0, 0);
    MSG message;
    // Both conditions must hold: the first message belongs to the other window, and WM_COMMAND
    // lies below WM_USER. The two remain queued in the order they were posted.
    ASSERT_EQ(GetMessageW(&message, b, WM_USER, WM_USER + 10), 1);
    EXPECT_EQ(message.message, WM_USER + 2);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_COMMAND);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(CrossThread, SendRunsOnTheOwnerThreadAndWaitsForItsResult) {
    Recorder recorder;
    recorder.result = 42;
    // A window belongs to the thread that creates it, so MakeWindow has to run inside the new
    // thread.
    COwnerThread owner([&] { return MakeWindow(recorder); });
    EXPECT_FALSE(IsWindowOfCurrentThread(owner.window));
    EXPECT_EQ(SendMessageW(owner.window, WM_USER + 5, 9, 0), 42);
    std::thread::id ranOn;
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        ASSERT_EQ(recorder.seen.size(), 1U);
        ranOn = recorder.seen[0].thread;
    }
    // Joins the thread, without which threadId is not yet set.
    owner.Stop();
    EXPECT_EQ(ranOn, owner.threadId);
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(CrossThread, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    Recorder mine;
    // This procedure answers 10 and the other one adds 1, so the first send returns 11 only if the
    // nested send was completed.
    mine.result = 10;
    HWND myWindow = MakeWindow(mine);
    Recorder theirs;
    theirs.forwardTo = myWindow; // their WM_USER handler sends back to this thread
    COwnerThread owner([&] { return MakeWindow(theirs); });

    // Their procedure's send to this thread is handled while this thread waits for them.
    EXPECT_EQ(SendMessageW(owner.window, WM_USER, 0, 0), 11);
    // Read without the lock: this recorder's window belongs to this thread, so its procedure ran
    // here.
    ASSERT_EQ(mine.seen.size(), 1U);
    EXPECT_EQ(mine.seen[0].message, WM_USER + 1);
    EXPECT_EQ(mine.seen[0].thread, std::this_thread::get_id());
    owner.Stop();
    DestroyWindow(myWindow);
}

TEST(CrossThread, EndingThreadDestroysItsWindowsAndReleasesWaitingSenders) {
    Recorder hostRecorder;
    HWND hostParent = MakeWindow(hostRecorder);
    Recorder recorder;
    std::promise<HWND> made;
    auto ready = made.get_future();
    std::promise<void> release;
    auto released = release.get_future();
    std::thread worker([&] {
        MakeWindow(recorder, WS_CHILD, hostParent, 3, {2, 3, 12, 13});
        // The promise is set after both windows exist, so the test finds the complete tree once
        // get returns.
        made.set_value(MakeWindow(recorder));
        released.wait(); // never handles the message sent to it
    });
    HWND top = ready.get();
    // The reverse case: a window of this thread under one of the worker's, which has to survive
    // the worker's end.
    HWND mineUnderTheirs = MakeWindow(hostRecorder, WS_CHILD, top, 9, {1, 1, 5, 5});
    // Sent from a third thread, because the sender blocks until the worker handles the message or
    // ends.
    auto pending = std::async(std::launch::async, [&] { return SendMessageW(top, WM_USER, 0, 0); });
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the sender waits while the owner does not handle";
    // Lets the worker return. Its end destroys its windows and answers the waiting send with 0.
    release.set_value();
    worker.join();
    EXPECT_EQ(pending.get(), 0) << "the thread ended before handling the message";
    EXPECT_FALSE(IsWindow(top));
    EXPECT_EQ(GetWindow(hostParent, GW_CHILD), nullptr) << "its child of our window went too";
    ASSERT_TRUE(IsWindow(mineUnderTheirs));
    EXPECT_EQ(GetParent(mineUnderTheirs), nullptr) << "our window under theirs is top-level now";
    EXPECT_EQ(SendMessageW(top, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessageW(top, WM_USER, 0, 0));
    // Neither the unhandled WM_USER nor a WM_DESTROY reached the procedure, unlike with
    // DestroyWindow, which sends WM_DESTROY.
    EXPECT_TRUE(recorder.Messages().empty()) << "no messages at thread end";
    DestroyWindow(mineUnderTheirs);
    DestroyWindow(hostParent);
}

TEST(CrossThread, DestroyingAParentDestroysAChildOfAnotherThreadOnThatThread) {
    Recorder parentRecorder;
    HWND parent = MakeWindow(parentRecorder);
    Recorder childRecorder;
    // Declared after childRecorder so that it is destroyed first: the thread is joined before the
    // recorder it writes to goes away.
    COwnerThread owner([&] { return MakeWindow(childRecorder, WS_CHILD, parent, 1); });
    EXPECT_EQ(GetDlgItem(parent, 1), owner.window);
    EXPECT_FALSE(DestroyWindow(owner.window)) << "only the owner destroys a window";
    // The direct call above is refused on this thread, but destroying the parent has the child
    // destroyed by its owner, and the call returns after that is done.
    ASSERT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(owner.window));
    std::thread::id destroyedOn;
    {
        std::lock_guard<std::mutex> lock(childRecorder.mutex);
        ASSERT_EQ(childRecorder.seen.size(), 1U);
        EXPECT_EQ(childRecorder.seen[0].message, WM_DESTROY);
        destroyedOn = childRecorder.seen[0].thread;
    }
    EXPECT_NE(destroyedOn, std::this_thread::get_id());
}

TEST(CrossThread, PostFromAnotherThreadWakesTheOwnersLoop) {
    Recorder recorder;
    HWND window = MakeWindow(recorder);
    std::thread poster([window] { PostMessageW(window, WM_USER + 4, 4, 0); });
    // A post does not wait for the window's thread, so the poster can finish before this thread
    // pumps. A send would block here, since join handles no messages.
    poster.join();
    EXPECT_TRUE(PumpUntil([&] { return recorder.Messages() == std::vector<UINT>{WM_USER + 4}; }));
    DestroyWindow(window);
}

namespace {

// Atomic because the count goes up on the test's thread, which makes the object, and down on the
// new thread, which deletes it.
std::atomic<int> liveThreads{0};

class CCountingThread : public CWinThread {
public:
    CCountingThread(bool enterLoop, std::promise<HWND>* windowMade)
        : loop(enterLoop), made(windowMade) {
        ++liveThreads;
    }
    ~CCountingThread() override { --liveThreads; }
    bool InitInstance() override {
        // Tells the test that the window exists before the loop starts. The promise belongs to the
        // test, which must keep it until the thread is joined.
        made->set_value(CreateWindowW(DefWindowProcW, u"", 0, 0, 0, 1, 1, nullptr, 0, 0));
        // The return value decides whether the message loop runs; on false the thread goes
        // straight to its end.
        return loop;
    }
    bool PreTranslateMessage(MSG* message) override {
        if (message->message == WM_USER) {
            PostQuitMessage(5);
            // True marks the message as handled, so it is not dispatched to the window. The loop
            // then ends on the quit message.
            return true;
        }
        return false;
    }

private:
    bool loop;
    std::promise<HWND>* made;
};

} // namespace

TEST(UserInterfaceThread, RunsStartUpThenLoopUntilQuitAndDeletesItself) {
    struct Row {
        bool loop;
        bool postQuit;
    };
    // The first row runs the loop and has to be told to quit; the second ends by itself after the
    // start-up, so nothing is posted to it.
    for (const Row row : {Row{true, true}, Row{false, false}}) {
        std::promise<HWND> made;
        auto ready = made.get_future();
        // The test does not delete the object: the thread does so when it ends, which liveThreads
        // checks.
        std::thread thread = AfxBeginThread(new CCountingThread(row.loop, &made));
        ASSERT_TRUE(thread.joinable());
        HWND window = ready.get();
        if (row.postQuit) {
            EXPECT_TRUE(PostMessageW(window, WM_USER, 0, 0));
        }
        // The count and the window are checked after the join, since both change while the thread
        // is ending.
        thread.join();
        EXPECT_EQ(liveThreads, 0) << "loop " << row.loop;
        EXPECT_FALSE(IsWindow(window)) << "its windows ended with the thread";
    }
    // Without an object no thread is started, and the returned std::thread is empty.
    EXPECT_FALSE(AfxBeginThread(nullptr).joinable());
}
