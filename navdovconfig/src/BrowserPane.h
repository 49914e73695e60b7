// The screen browser in the host's pane: the pane thread with its file dialog, the dialog's
// hook, and the closing of every pane before the plug-in goes.
#pragma once

#include "platform/window.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace navdov {

struct PaneThreadRecord;

// The pane's user-interface thread: its start-up step runs the file dialog modally and then
// ends the thread; its message pump drops the framework's idle message. Deletes itself when
// its thread ends. [pane-thread]
class CBrowserThread final : public platform::CWinThread {
public:
    explicit CBrowserThread(std::shared_ptr<PaneThreadRecord> record);
    ~CBrowserThread() override;
    CBrowserThread(const CBrowserThread&) = delete;
    CBrowserThread& operator=(const CBrowserThread&) = delete;

    bool InitInstance() override;
    bool PumpMessage() override;

private:
    std::shared_ptr<PaneThreadRecord> record;
};

// The hook procedure of the browser's file dialog: embeds the dialog in the pane, hides its
// accept and cancel buttons and its file-name field, refuses every file and switches the list
// to thumbnails once per process. [pane-thread]
platform::LRESULT BrowserHook(platform::HWND hookDialog, platform::UINT message,
                              platform::WPARAM wParam, platform::LPARAM lParam);

// Closes the dialog of every pane thread and joins the threads; the result of the close
// request to browserDialogWindow, 0 when there is none. Messages sent to the calling thread
// meanwhile are handled, so a pane that is still starting (and resizing the host's pane) is
// waited for. [host-thread]
std::intptr_t ClosePanes();

// The pane threads started and not yet joined. [host-thread]
std::size_t PaneThreadCount();

} // namespace navdov
