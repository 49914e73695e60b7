// The screen browser pane: CreatePlugInPane starts a pane thread that runs the host library's
// open-file dialog, which the hook turns into a borderless child of the host's pane;
// UninitializePlugIn closes it.
#include "BrowserPane.h"

#include "ExportGuard.h"
#include "ModuleState.h"
#include "hulm/HulFileDialog.h"
#include "navdovconfig/NavDovConfig.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace navdov {

// One pane thread, from its start until it is joined.
struct PaneThreadRecord {
    std::thread thread; // [host-thread]
    // The host's pane this thread's browser fills; a later pane must not take it over.
    // [written before the start]
    platform::HWND pane = nullptr;
    // The screens folder as it stood when the pane was created. [written before the start]
    std::u16string screensFolder;
    // The screen-file filter (string 106), loaded on the host's thread: the pane thread never
    // reads the language library, since reading it takes the module loader's lock, which an
    // unload holds while it waits for this thread to end. [written before the start]
    std::u16string filter;
    // The pane's client rectangle, taken at WM_INITDIALOG for CDN_INITDONE. [pane-thread]
    Rect paneClient;
    // The order of creation: a higher number is a newer pane. [written before the start]
    std::uint64_t serial = 0;
    // The dialog's window, set by the hook when the dialog is initialised. [pane-thread]
    std::atomic<platform::HWND> dialog{nullptr};
    // The start-up step has returned: the dialog is closed or was never made. [pane-thread]
    std::atomic<bool> finished{false};
};

namespace {

using namespace platform;

constexpr int kPaneResult = 440;
// OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, given to the constructor.
constexpr std::uint32_t kConstructorOptions = hulm::OFN_HIDEREADONLY | hulm::OFN_OVERWRITEPROMPT;
// OFN_NOCHANGEDIR | OFN_ENABLEHOOK | OFN_EXPLORER | OFN_ENABLESIZING, added afterwards.
constexpr std::uint32_t kAddedOptions =
    hulm::OFN_NOCHANGEDIR | hulm::OFN_ENABLEHOOK | hulm::OFN_EXPLORER | hulm::OFN_ENABLESIZING;
static_assert(kAddedOptions == 0x880028U, "the option bits of the browser");
// WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME: the frame the embedded dialog loses.
constexpr UINT kFrameStyles = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
static_assert(kFrameStyles == 0x80CC0000U, "the style bits the browser removes");
// The controls hidden in the pane: accept, cancel, the file-name box and its label.
constexpr std::uintptr_t kHiddenControls[] = {IDOK, IDCANCEL, hulm::kFileNameBoxId,
                                              hulm::kFileNameLabelId};

// The pane threads not yet joined. Unloading joins them all (ClosePanes) before this goes;
// only a process that exits with the plug-in still loaded finds threads left here, and a
// std::thread that was not joined must not be destroyed: those are let go.
struct PaneRegistry {
    PaneRegistry() = default;
    PaneRegistry(const PaneRegistry&) = delete;
    PaneRegistry& operator=(const PaneRegistry&) = delete;
    ~PaneRegistry() {
        for (const auto& pane : threads) {
            if (pane->thread.joinable()) {
                pane->thread.detach();
            }
        }
    }

    std::mutex mutex;
    std::vector<std::shared_ptr<PaneThreadRecord>> threads;
};

PaneRegistry& Panes() {
    static PaneRegistry registry;
    return registry;
}

// The record of the pane thread the hook runs on.
thread_local PaneThreadRecord* currentPane = nullptr;

// paneClientRect and browserDialogWindow are written by every pane thread's hook.
std::mutex paneRectMutex;
// The serial of the pane whose dialog browserDialogWindow names. [under paneRectMutex]
std::uint64_t namedDialogSerial = 0;
// The serial of the newest pane. [host-thread]
std::uint64_t lastPaneSerial = 0;

// The pane of the thread the hook runs on: the one it was started for, not the newest.
HWND PaneOfThisThread() {
    return currentPane != nullptr ? currentPane->pane : State().paneWindow.load();
}

struct FinishedOnReturn {
    PaneThreadRecord& record;
    FinishedOnReturn(const FinishedOnReturn&) = delete;
    FinishedOnReturn& operator=(const FinishedOnReturn&) = delete;
    ~FinishedOnReturn() { record.finished = true; }
};

LRESULT OnInitDialog(HWND dialog) {
    ModuleState& state = State();
    const HWND pane = PaneOfThisThread();
    if (pane != nullptr) {
        RECT dialogRect;
        GetWindowRect(dialog, &dialogRect);
        // Sent to the host's thread: the pane takes the dialog's size before it is embedded.
        SetWindowPos(pane, nullptr, 0, 0, dialogRect.right - dialogRect.left,
                     dialogRect.bottom - dialogRect.top, SWP_NOZORDER | SWP_NOMOVE);
        RECT client;
        GetClientRect(pane, &client);
        const Rect taken{client.left, client.top, client.right, client.bottom};
        if (currentPane != nullptr) {
            currentPane->paneClient = taken;
        }
        std::lock_guard<std::mutex> lock(paneRectMutex);
        state.paneClientRect = taken;
    }
    {
        // The newest pane's dialog is the one named, even when an older one starts after it.
        std::lock_guard<std::mutex> lock(paneRectMutex);
        const std::uint64_t serial = currentPane != nullptr ? currentPane->serial : 0;
        if (serial == 0 || serial >= namedDialogSerial) {
            namedDialogSerial = serial;
            state.browserDialogWindow = dialog;
        }
    }
    if (currentPane != nullptr) {
        currentPane->dialog = dialog;
    }
    for (std::uintptr_t id : kHiddenControls) {
        SendMessageW(dialog, hulm::CDM_HIDECONTROL, id, 0);
    }
    return 0;
}

LRESULT OnInitDone(HWND dialog) {
    const HWND pane = PaneOfThisThread();
    if (pane == nullptr) {
        // Without a pane the browser stays the dialog it is: there is nothing to embed it in.
        return 1;
    }
    const auto style = static_cast<UINT>(GetWindowLongW(dialog, GWL_STYLE));
    SetWindowLongW(dialog, GWL_STYLE, static_cast<LONG_PTR>((style & ~kFrameStyles) | WS_CHILD));
    const auto cues = static_cast<std::uint16_t>(SendMessageW(pane, WM_QUERYUISTATE, 0, 0));
    SetParent(dialog, pane);
    // The queried state is a set of cue flags; the update wants an action with the flags in its
    // high word, and the action here sets the pane's cues on the dialog.
    SendMessageW(dialog, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, cues), 0);
    Rect client;
    if (currentPane != nullptr) {
        client = currentPane->paneClient;
    } else {
        std::lock_guard<std::mutex> lock(paneRectMutex);
        client = State().paneClientRect;
    }
    // A client rectangle starts at 0,0: right and bottom are its width and height.
    MoveWindow(dialog, client.left, client.top, client.right, client.bottom, true);
    return 1;
}

LRESULT OnOtherNotification(HWND dialog) {
    ModuleState& state = State();
    // The host's frame lays its panes out again when it gets a size one pixel wider.
    const HWND frame = GetParent(PaneOfThisThread());
    if (frame != nullptr) {
        RECT client;
        GetClientRect(frame, &client);
        const auto width = static_cast<std::uint16_t>(client.right - client.left + 1);
        const auto height = static_cast<std::uint16_t>(client.bottom - client.top);
        PostMessageW(frame, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    }
    if (!state.thumbnailViewSet.exchange(true)) {
        SendMessageW(GetDlgItem(dialog, hulm::kShellViewId), WM_COMMAND, hulm::kViewThumbnails, 0);
    }
    return 0;
}

} // namespace

LRESULT BrowserHook(HWND hookDialog, UINT message, WPARAM /*wParam*/, LPARAM lParam) {
    const HWND dialog = GetParent(hookDialog);
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog(dialog);
    case WM_NOTIFY: {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_NOTIFY carries its header's address
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header == nullptr) {
            return 0;
        }
        switch (header->code) {
        case hulm::CDN_FILEOK:
            // Every file is refused: the browser is for dragging, not for picking.
            SetWindowLongW(hookDialog, DWL_MSGRESULT, 1);
            return 1;
        case hulm::CDN_INITDONE:
            return OnInitDone(dialog);
        default:
            return OnOtherNotification(dialog);
        }
    }
    default:
        return 0;
    }
}

CBrowserThread::CBrowserThread(std::shared_ptr<PaneThreadRecord> paneRecord)
    : record(std::move(paneRecord)) {}

CBrowserThread::~CBrowserThread() = default;

bool CBrowserThread::InitInstance() {
    FinishedOnReturn finished{*record};
    currentPane = record.get();
    {
        hulm::CHulFileDialogWide dialog(true, nullptr, nullptr, kConstructorOptions, nullptr,
                                        nullptr);
        std::u16string filter = record->filter;
        // "|" separates the pairs in the string table; the record wants null characters, and
        // the text keeps its length so the closing "||" becomes the double null.
        std::replace(filter.begin(), filter.end(), u'|', u'\0');
        if (!filter.empty() && filter.back() != u'\0') {
            // A text without the closing "|" would leave the record without its double null,
            // and the dialog would read past the end of the text.
            filter.push_back(u'\0');
        }
        dialog.m_ofn.Flags |= kAddedOptions;
        dialog.m_ofn.lpstrInitialDir = record->screensFolder.c_str();
        dialog.m_ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
        dialog.m_ofn.lpfnHook = BrowserHook;
        dialog.DoModalW();
    }
    currentPane = nullptr;
    exitCode = 0;
    return false; // the thread ends with the dialog
}

bool CBrowserThread::PumpMessage() {
    MSG message;
    const int got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
        exitCode = got == 0 ? static_cast<int>(message.wParam) : 0;
        return false;
    }
    if (message.message == WM_IDLEUPDATECMDUI) {
        return true;
    }
    if (!PreTranslateMessage(&message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

std::intptr_t ClosePanes() {
    std::vector<std::shared_ptr<PaneThreadRecord>> threads;
    {
        std::lock_guard<std::mutex> lock(Panes().mutex);
        threads.swap(Panes().threads);
    }
    // A pane that is still starting has no dialog to close yet; its start-up sends to this
    // thread (it resizes the host's pane), so wait for it while handling what it sends.
    for (const auto& pane : threads) {
        while (pane->dialog.load() == nullptr && !pane->finished) {
            WaitSentMessage(5);
        }
    }
    const HWND newest = State().browserDialogWindow;
    const std::intptr_t result = newest != nullptr ? SendMessageW(newest, WM_CLOSE, 0, 0) : 0;
    // Older panes too: their threads run the plug-in's code and must end before it goes.
    for (const auto& pane : threads) {
        const HWND dialog = pane->dialog;
        if (dialog != newest && dialog != nullptr) {
            SendMessageW(dialog, WM_CLOSE, 0, 0);
        }
    }
    for (const auto& pane : threads) {
        while (!pane->finished) {
            WaitSentMessage(5);
        }
        pane->thread.join();
    }
    return result;
}

std::size_t PaneThreadCount() {
    std::lock_guard<std::mutex> lock(Panes().mutex);
    return Panes().threads.size();
}

} // namespace navdov

NAVDOV_API std::intptr_t UninitializePlugIn() {
    return navdov::Guarded(std::intptr_t{0}, [] { return navdov::ClosePanes(); });
}

NAVDOV_API int CreatePlugInPane(IPaneWindow* pane) {
    return navdov::Guarded(navdov::kPaneResult, [pane] {
        navdov::ModuleState& state = navdov::State();
        state.paneWindow = pane != nullptr ? pane->GetSafeHwnd() : nullptr;
        auto record = std::make_shared<navdov::PaneThreadRecord>();
        record->pane = state.paneWindow;
        record->serial = ++navdov::lastPaneSerial;
        record->screensFolder = state.screensFolder;
        navdov::LoadPluginString(record->filter, navdov::kScreenFilterId);
        // The thread is started and not looked at again here: a failed start leaves no pane.
        std::thread thread = platform::AfxBeginThread(new navdov::CBrowserThread(record));
        if (thread.joinable()) {
            std::lock_guard<std::mutex> lock(navdov::Panes().mutex);
            record->thread = std::move(thread);
            navdov::Panes().threads.push_back(std::move(record));
        }
        return navdov::kPaneResult;
    });
}
