// The user-interface library's wide open-file dialog: a real browser of one folder at a time,
// built on the windowing layer, with the record, controls and hook messages of an
// explorer-style file dialog.
//
// The dialog draws nothing. A host draws it from a snapshot of its state
// (HulGetFileDialogState, from any thread) and posts the user's actions to its window (the HFDM_*
// messages below). Its windows:
//
//   the dialog window   top-level (or a child of m_ofn.hwndOwner), WS_POPUP | WS_CAPTION |
//                       WS_SYSMENU, with WS_THICKFRAME when OFN_ENABLESIZING is given
//   IDOK (1), IDCANCEL (2)                 the accept and cancel buttons
//   kFileNameBoxId (0x047C), kFileNameLabelId (0x0442)   the file-name box and its label
//   kFileTypeBoxId (0x0470), kFileTypeLabelId (0x0441)   the file-type box and its label
//   kShellViewId (0x0461)                  the shell list view: entries in a list or as
//                                          thumbnails (WM_COMMAND kViewList / kViewThumbnails)
//   the hook's child dialog (id 0)         only with OFN_ENABLEHOOK | OFN_EXPLORER; the hook
//                                          procedure is its window procedure
//
// Hook messages, sent to the hook's child dialog in this order: WM_INITDIALOG (lParam: the
// record), then WM_NOTIFY with an OFNOTIFYW: CDN_INITDONE, CDN_FOLDERCHANGE; afterwards
// CDN_SELCHANGE, CDN_FOLDERCHANGE and CDN_TYPECHANGE as the user works, and CDN_FILEOK when a
// file is accepted. A hook refuses a file by setting DWL_MSGRESULT of its child dialog to a
// non-zero value and returning non-zero; the dialog then stays open.
//
// The listing: the folder's subfolders, then its files that match the selected pattern list
// ("*.scr;*.bmp": "*" and "?" wildcards, ASCII case ignored, "*.*" every file), each group in
// name order ignoring case; names that begin with "." are hidden. A folder that cannot be read
// lists nothing. An initial folder that does not exist leaves the current directory.
#pragma once

#include "hulm/hulm.h"
#include "platform/window.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hulm {

// Option bits of the record.
constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
constexpr std::uint32_t OFN_HIDEREADONLY = 0x00000004;
constexpr std::uint32_t OFN_NOCHANGEDIR = 0x00000008;
constexpr std::uint32_t OFN_ENABLEHOOK = 0x00000020;
constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x00001000;
constexpr std::uint32_t OFN_EXPLORER = 0x00080000;
constexpr std::uint32_t OFN_ENABLESIZING = 0x00800000;

// Controls of the dialog window.
constexpr std::uintptr_t kFileNameLabelId = 0x0442;
constexpr std::uintptr_t kFileTypeLabelId = 0x0441;
constexpr std::uintptr_t kFileNameBoxId = 0x047C;
constexpr std::uintptr_t kFileTypeBoxId = 0x0470;
constexpr std::uintptr_t kShellViewId = 0x0461;

// Commands of the shell list view.
constexpr std::uint16_t kViewList = 0x702B;
constexpr std::uint16_t kViewThumbnails = 0x702D;

// Notification codes of WM_NOTIFY to the hook.
constexpr platform::UINT CDN_INITDONE = static_cast<platform::UINT>(-601);
constexpr platform::UINT CDN_SELCHANGE = static_cast<platform::UINT>(-602);
constexpr platform::UINT CDN_FOLDERCHANGE = static_cast<platform::UINT>(-603);
constexpr platform::UINT CDN_FILEOK = static_cast<platform::UINT>(-606);
constexpr platform::UINT CDN_TYPECHANGE = static_cast<platform::UINT>(-607);

// Messages to the dialog window from the hook: hide the control whose id is wParam.
constexpr platform::UINT CDM_HIDECONTROL = platform::WM_USER + 100 + 5;

// The user's actions, posted (or sent) by the host to the dialog window. An entry is named by
// its index in the listing and the listing's generation (HulFileDialogState::generation), so an
// action meant for a listing that has since changed is ignored.
//   HFDM_SELECT      wParam index, lParam generation: selects the entry (CDN_SELCHANGE)
//   HFDM_ACTIVATE    wParam index, lParam generation: opens a folder, or accepts a file as a
//                    double click does (CDN_FILEOK; the dialog closes unless the hook refuses)
//   HFDM_OPENFOLDER  wParam index, lParam generation: opens a folder entry; files are ignored
//   HFDM_UP          opens the parent folder
//   HFDM_SETTYPE     wParam the 1-based filter index: selects a pattern (CDN_TYPECHANGE)
//   HFDM_BEGINDRAG   wParam index, lParam generation: starts dragging the entry (a file, or the
//                    selection when the entry is selected); the list of dropped files appears
//                    in HulFileDialogState::drag
constexpr platform::UINT HFDM_SELECT = platform::WM_USER + 0x300;
constexpr platform::UINT HFDM_ACTIVATE = platform::WM_USER + 0x301;
constexpr platform::UINT HFDM_OPENFOLDER = platform::WM_USER + 0x302;
constexpr platform::UINT HFDM_UP = platform::WM_USER + 0x303;
constexpr platform::UINT HFDM_SETTYPE = platform::WM_USER + 0x304;
constexpr platform::UINT HFDM_BEGINDRAG = platform::WM_USER + 0x305;

// The hook procedure of an explorer-style dialog.
using LPOFNHOOKPROC = platform::WNDPROC;

// The open-file record. Texts are borrowed: they must stay valid while DoModalW runs.
struct OPENFILENAMEW {
    platform::HWND hwndOwner = nullptr;
    // Pairs of a description and a pattern list, each null-terminated, ended by an empty
    // description (a second null).
    const char16_t* lpstrFilter = nullptr;
    // The selected pair, from 1; 0 means the first.
    std::uint32_t nFilterIndex = 0;
    const char16_t* lpstrInitialDir = nullptr;
    const char16_t* lpstrDefExt = nullptr;
    const char16_t* lpstrTitle = nullptr;
    std::uint32_t Flags = 0; // NOLINT(readability-identifier-naming): the record's own name
    LPOFNHOOKPROC lpfnHook = nullptr;
    platform::LPARAM lCustData = 0;
};

// The WM_NOTIFY data of the hook's notifications.
struct OFNOTIFYW {
    platform::NMHDR hdr;
    OPENFILENAMEW* lpOFN = nullptr;
    // CDN_FILEOK: the full path of the file being accepted; otherwise null.
    const char16_t* pszFile = nullptr;
};

struct HulFileEntry {
    std::u16string name;
    std::u16string path; // the full path
    bool folder = false;
};

enum class HulViewMode { List, Thumbnails };

struct HulControlState {
    std::uintptr_t id = 0;
    platform::HWND window = nullptr;
    bool visible = false;
    platform::RECT rect; // in screen coordinates
};

// A list of dropped files with full paths, as a drag from the dialog yields it.
struct HulDragList {
    std::uint64_t serial = 0; // counts the drags of the dialog; 0: none yet
    std::vector<std::u16string> files;
};

// What a host needs to draw the dialog.
struct HulFileDialogState {
    platform::HWND window = nullptr;
    platform::HWND parent = nullptr;
    std::uint32_t style = 0;
    bool visible = false;
    platform::RECT windowRect; // screen coordinates
    platform::RECT clientRect;
    std::u16string title;
    std::u16string folder; // absolute
    std::vector<HulFileEntry> entries;
    std::uint64_t generation = 0; // changes with every new listing
    int selected = -1;            // index into entries, or -1
    std::vector<std::pair<std::u16string, std::u16string>> filters;
    std::uint32_t filterIndex = 1;
    HulViewMode viewMode = HulViewMode::List;
    std::vector<HulControlState> controls; // the buttons, boxes, labels and the list view
    HulDragList drag;
};

// The shared part of a running dialog: written by its thread, read by the host's.
struct HulFileDialogShared;

class HULM_API CHulFileDialogWide {
public:
    // filter, when given, is a "|"-separated list of description and pattern pairs.
    CHulFileDialogWide(bool openFileDialog, const char16_t* defaultExtension,
                       const char16_t* fileName, std::uint32_t flags, const char16_t* filter,
                       platform::HWND parent);
    CHulFileDialogWide(const CHulFileDialogWide&) = delete;
    CHulFileDialogWide& operator=(const CHulFileDialogWide&) = delete;
    virtual ~CHulFileDialogWide();

    // Runs the dialog on the calling thread until its window is closed: IDOK when a file was
    // accepted, IDCANCEL otherwise, 0 when the window cannot be made. A WM_QUIT that arrives
    // meanwhile closes the dialog and is posted again for the caller's loop.
    virtual int DoModalW();

    // The accepted file's full path (empty until one is accepted).
    std::u16string GetPathName() const { return pathName; }
    // The dialog window while DoModalW runs, else null. [any thread]
    platform::HWND GetSafeHwnd() const { return window.load(); }

    OPENFILENAMEW m_ofn; // NOLINT(readability-identifier-naming): the framework's name

private:
    friend struct HulFileDialogAccess;
    bool openDialog;
    std::u16string ownFilter;
    std::u16string initialFile;
    std::u16string pathName;
    std::atomic<platform::HWND> window{nullptr};
    std::shared_ptr<HulFileDialogShared> shared;
};

// Copies the state of the dialog whose window is given. False when no dialog runs in it.
// [any thread]
HULM_API bool HulGetFileDialogState(platform::HWND dialog, HulFileDialogState& state);

// True when name matches one of the ";"-separated patterns.
HULM_API bool HulMatchesPatterns(std::u16string_view name, std::u16string_view patterns);

} // namespace hulm
