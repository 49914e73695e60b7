// Windows and messages of the platform layer: windows owned by the thread that created them,
// each with a parent, a style word, a rectangle, a window procedure and child controls by id,
// and synchronous (sent) and posted messages between threads.
//
// Handles. A handle names one window for the life of the process: handles are serial numbers,
// never addresses and never reused, so a handle kept after its window was destroyed (or after
// its thread ended) is simply invalid and every call on it fails harmlessly.
//
// Threads. Each window belongs to the thread that created it; only that thread runs its window
// procedure and only that thread destroys it. Every function below may be called from any
// thread: a message sent to another thread's window is handed to that thread and the caller
// blocks until the owner has handled it. The owner handles such sent messages inside
// GetMessageW and PeekMessageW, and while it is itself blocked in a SendMessageW to a third
// window, so two threads that send to each other do not deadlock. A send to a window whose
// thread has ended, or ends before handling it, fails with 0 instead of hanging. When a thread
// ends, its windows are destroyed (no messages are sent then: the thread is gone); a child that
// another thread owns becomes a top-level window, keeping its position values.
//
// Geometry. A top-level window's rectangle is in screen coordinates; a child's position is
// relative to its parent's client area. The client area is the window less its frame: a thick
// frame is 4 pixels on each side, a thin border (WS_BORDER or WS_DLGFRAME) 1 pixel, and a
// caption (WS_CAPTION) adds 20 pixels at the top. As on the original platform, the frame is
// recomputed from the style when the window is moved or resized or SWP_FRAMECHANGED is given,
// not when the style word alone changes. The layer keeps no Z order: hWndInsertAfter is not used.
//
// The layer draws nothing and reads no input device: a host reads a window's state to draw it
// and posts or sends the user's actions to it.
#pragma once

#include "platform/export.h"
#include "platform/framework.h" // HWND

#include <cstdint>
#include <string>
#include <thread>

namespace platform {

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LONG_PTR = std::intptr_t;

// A window procedure: runs on the window's thread for every message the window receives.
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator!=(const RECT& a, const RECT& b) {
    return !(a == b);
}

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// The header of every WM_NOTIFY: the sending control, its id and the notification code.
struct NMHDR {
    HWND hwndFrom = nullptr;
    std::uintptr_t idFrom = 0;
    UINT code = 0;
};

constexpr std::uint16_t LOWORD(std::uintptr_t value) {
    return static_cast<std::uint16_t>(value & 0xFFFFU);
}
constexpr std::uint16_t HIWORD(std::uintptr_t value) {
    return static_cast<std::uint16_t>((value >> 16U) & 0xFFFFU);
}
constexpr WPARAM MAKEWPARAM(std::uint16_t low, std::uint16_t high) {
    return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16U);
}
constexpr LPARAM MAKELPARAM(std::uint16_t low, std::uint16_t high) {
    return static_cast<LPARAM>(MAKEWPARAM(low, high));
}

// Style words.
constexpr UINT WS_OVERLAPPED = 0x00000000;
constexpr UINT WS_POPUP = 0x80000000;
constexpr UINT WS_CHILD = 0x40000000;
constexpr UINT WS_VISIBLE = 0x10000000;
constexpr UINT WS_DISABLED = 0x08000000;
constexpr UINT WS_CAPTION = 0x00C00000; // WS_BORDER | WS_DLGFRAME
constexpr UINT WS_BORDER = 0x00800000;
constexpr UINT WS_DLGFRAME = 0x00400000;
constexpr UINT WS_SYSMENU = 0x00080000;
constexpr UINT WS_THICKFRAME = 0x00040000;

// Frame metrics, in pixels.
constexpr std::int32_t kThickFrameWidth = 4;
constexpr std::int32_t kBorderWidth = 1;
constexpr std::int32_t kCaptionHeight = 20;

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005; // wParam SIZE_*, lParam client width | height << 16
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_NOTIFY = 0x004E; // lParam points to an NMHDR (or a structure that begins so)
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111; // wParam command id | notification << 16, lParam control
constexpr UINT WM_UPDATEUISTATE = 0x0128;
constexpr UINT WM_QUERYUISTATE = 0x0129;
constexpr UINT WM_IDLEUPDATECMDUI = 0x036A; // the framework's idle message
constexpr UINT WM_USER = 0x0400;

constexpr WPARAM SIZE_RESTORED = 0;

// Keyboard-cue state (WM_QUERYUISTATE result, high word of WM_UPDATEUISTATE's wParam) and the
// actions of WM_UPDATEUISTATE (low word). UIS_INITIALIZE sets the state to exactly the given
// flags: this platform has no last input event to derive it from.
constexpr UINT UISF_HIDEFOCUS = 0x1;
constexpr UINT UISF_HIDEACCEL = 0x2;
constexpr std::uint16_t UIS_SET = 1;
constexpr std::uint16_t UIS_CLEAR = 2;
constexpr std::uint16_t UIS_INITIALIZE = 3;

// Dialog button ids, also the results of modal dialogs.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// SetWindowPos flags.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

// Window words of GetWindowLongW / SetWindowLongW.
constexpr int GWL_STYLE = -16;
constexpr int GWL_ID = -12;
constexpr int GWLP_USERDATA = -21;
constexpr int DWL_MSGRESULT = 0; // the result word of a dialog's WM_NOTIFY handling

// GetWindow relations.
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_CHILD = 5;

// PeekMessageW options.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Creates a window owned by the calling thread. parent null makes a top-level window; a
// non-null parent that is not a window fails. id is the control id a child is found by
// (GetDlgItem). userData is the initial GWLP_USERDATA word. Null when proc is null.
// No message is sent during creation. [any thread]
DOVPLATFORM_API HWND CreateWindowW(WNDPROC proc, const char16_t* text, UINT style, std::int32_t x,
                                   std::int32_t y, std::int32_t width, std::int32_t height,
                                   HWND parent, std::uintptr_t id, LONG_PTR userData);

// Destroys the window and its children: WM_DESTROY goes to the window, then each child is
// destroyed the same way (a child of another thread by that thread, while this one waits).
// Fails (false) for an invalid handle or when called from another thread than the owner's.
// [any thread]
DOVPLATFORM_API bool DestroyWindow(HWND window);
DOVPLATFORM_API bool IsWindow(HWND window);

// Runs the window procedure with the message and returns its result, on the owner's thread:
// directly when that is the calling thread, otherwise the caller blocks until the owner has
// handled it (handling messages sent to its own windows meanwhile). 0 when the window is
// invalid or its thread ends first. [any thread]
DOVPLATFORM_API LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message for the window's thread and returns at once; a null window posts to the
// calling thread. False when the window is invalid or its thread has ended. [any thread]
DOVPLATFORM_API bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Asks the calling thread's message loop to end: GetMessageW returns 0 with WM_QUIT (wParam =
// exitCode) once no posted message remains. [any thread, for itself]
DOVPLATFORM_API void PostQuitMessage(int exitCode);

// Waits for the next posted message of the calling thread's windows (or for the thread:
// filter null), handling sent messages meanwhile. min and max restrict the message numbers
// (both 0: all). Returns 1 with a message, 0 with WM_QUIT, -1 when filter is not a window.
// [any thread, for itself]
DOVPLATFORM_API int GetMessageW(MSG* message, HWND filter, UINT min, UINT max);
// Handles pending sent messages, then takes (PM_REMOVE) or looks at the next posted message
// like GetMessageW, without waiting. False when none is waiting. [any thread, for itself]
DOVPLATFORM_API bool PeekMessageW(MSG* message, HWND filter, UINT min, UINT max, UINT options);
// Waits until a message is sent or posted to the calling thread or the time runs out; handles
// nothing. True when one is waiting. [any thread, for itself]
DOVPLATFORM_API bool WaitMessageTimeout(std::uint32_t milliseconds);
// Handles the messages sent to the calling thread, waiting up to the time for the first one;
// posted messages stay queued. For a thread that waits for another one which may send to it.
// True when at least one was handled. [any thread, for itself]
DOVPLATFORM_API bool WaitSentMessage(std::uint32_t milliseconds);
// Turns key strokes into character messages. The layer delivers no keyboard input, so there
// is never anything to translate: always false. [any thread]
DOVPLATFORM_API bool TranslateMessage(const MSG* message);
// Runs the window procedure of message->hwnd with the message, when that window belongs to
// the calling thread; 0 otherwise. [any thread, for itself]
DOVPLATFORM_API LRESULT DispatchMessageW(const MSG* message);
// The default handling: WM_CLOSE destroys the window; WM_QUERYUISTATE returns the
// keyboard-cue state; WM_UPDATEUISTATE changes it for the window and its children; every
// other message gives 0. [the window's thread]
DOVPLATFORM_API LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Moves and sizes the window (SWP_* flags). A change of its size or of its client size sends
// WM_SIZE with the new client size to the window, synchronously. [any thread]
DOVPLATFORM_API bool SetWindowPos(HWND window, HWND insertAfter, std::int32_t x, std::int32_t y,
                                  std::int32_t width, std::int32_t height, UINT flags);
DOVPLATFORM_API bool MoveWindow(HWND window, std::int32_t x, std::int32_t y, std::int32_t width,
                                std::int32_t height, bool repaint);
// Makes newParent (null: none) the window's parent, keeping its position values and its
// style. Returns the previous parent; null on failure (invalid handles, or a new parent that
// is the window itself or one of its descendants). [any thread]
DOVPLATFORM_API HWND SetParent(HWND window, HWND newParent);
DOVPLATFORM_API HWND GetParent(HWND window);
// The first child (GW_CHILD) or the next sibling (GW_HWNDNEXT), in the order of creation and
// re-parenting; null when there is none.
DOVPLATFORM_API HWND GetWindow(HWND window, UINT relation);
// The window's rectangle in screen coordinates, and its client rectangle (0, 0, width,
// height). False for an invalid handle, leaving rect unchanged.
DOVPLATFORM_API bool GetWindowRect(HWND window, RECT* rect);
DOVPLATFORM_API bool GetClientRect(HWND window, RECT* rect);
// GWL_STYLE (the style word, as an unsigned 32-bit value), GWL_ID, GWLP_USERDATA and
// DWL_MSGRESULT. Set returns the previous value; both give 0 for an invalid handle or index.
// Setting GWL_STYLE does not recompute the frame (see Geometry). [any thread]
DOVPLATFORM_API LONG_PTR GetWindowLongW(HWND window, int index);
DOVPLATFORM_API LONG_PTR SetWindowLongW(HWND window, int index, LONG_PTR value);
// The direct child with the control id, or null.
DOVPLATFORM_API HWND GetDlgItem(HWND dialog, std::uintptr_t id);
// SW_HIDE clears WS_VISIBLE, SW_SHOW and SW_SHOWNORMAL set it. Returns whether the window was
// visible before. [any thread]
DOVPLATFORM_API bool ShowWindow(HWND window, int command);
// True when the window and all its ancestors carry WS_VISIBLE.
DOVPLATFORM_API bool IsWindowVisible(HWND window);
DOVPLATFORM_API bool SetWindowTextW(HWND window, const char16_t* text);
// The window's text; empty for an invalid handle. Owned by the caller.
DOVPLATFORM_API std::u16string GetWindowTextW(HWND window);
// True when the window belongs to the calling thread.
DOVPLATFORM_API bool IsWindowOfCurrentThread(HWND window);

// The framework's user-interface thread: a thread with a start-up step and a message loop.
// Run calls InitInstance; when that gives true, PumpMessage runs until it gives false; then
// ExitInstance gives the exit code. The order of the virtual operations is ABI: derived
// classes elsewhere rely on it, so new operations only ever go at the end.
class DOVPLATFORM_API CWinThread {
public:
    CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;
    virtual ~CWinThread();

    // The start-up step: true enters the message loop, false ends the thread.
    virtual bool InitInstance();
    // Gets and handles one message; false on WM_QUIT (or a failed GetMessageW).
    virtual bool PumpMessage();
    // Offers a message before it is translated and dispatched; true when consumed.
    virtual bool PreTranslateMessage(MSG* message);
    // The end step; its result is the thread's exit code (by default the WM_QUIT code, else 0).
    virtual int ExitInstance();
    virtual int Run();

    // Deletes the object when its thread ends (the default).
    bool m_bAutoDelete = true; // NOLINT(readability-identifier-naming): the framework's name

protected:
    int exitCode = 0;
};

// Starts a thread that runs thread->Run() at once, with the default stack size. The returned
// thread is joinable and must be joined by the caller; it is not joinable when the start failed
// (the object is then deleted when m_bAutoDelete). Null thread: not joinable. [any thread]
DOVPLATFORM_API std::thread AfxBeginThread(CWinThread* thread);

} // namespace platform
