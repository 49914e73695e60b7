// The open-file dialog: its windows and controls on the windowing layer, the folder listing, the
// hook protocol, and the state snapshot a host draws from.
#include "hulm/HulFileDialog.h"

#include "platform/text.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace fs = std::filesystem;
using namespace platform;

namespace hulm {

// Written by the dialog's thread, read by any thread through HulGetFileDialogState.
struct HulFileDialogShared {
    // Guards every field below. The dialog's thread holds it while it copies a change in,
    // HulGetFileDialogState while it copies the state out, so a reader sees an entry list together
    // with its own generation and selection.
    std::mutex mutex;
    std::u16string title;
    std::u16string folder;
    std::vector<HulFileEntry> entries;
    std::uint64_t generation = 0;
    int selected = -1;
    std::vector<std::pair<std::u16string, std::u16string>> filters;
    std::uint32_t filterIndex = 1;
    HulViewMode viewMode = HulViewMode::List;
    HulDragList drag;
};

namespace {

constexpr std::int32_t kInitialWidth = 560;
constexpr std::int32_t kInitialHeight = 400;
constexpr std::int32_t kMargin = 8;
constexpr std::int32_t kRowHeight = 24;
constexpr std::int32_t kLabelWidth = 80;
constexpr std::int32_t kButtonWidth = 80;

// A snapshot lists the controls in this order. The hook's child dialog is not among them.
constexpr std::uintptr_t kControlIds[] = {IDOK,           IDCANCEL,         kFileNameLabelId,
                                          kFileNameBoxId, kFileTypeLabelId, kFileTypeBoxId,
                                          kShellViewId};

// The dialogs that run, by window; the registry outlives every dialog thread.
struct DialogRegistry {
    std::mutex mutex;
    // The shared pointer lets a reader that has found a dialog finish its copy even when the
    // dialog ends and its entry is erased meanwhile.
    std::unordered_map<HWND, std::shared_ptr<HulFileDialogShared>> dialogs;
};

DialogRegistry& Dialogs() {
    // Allocated once and not deleted, so no destructor runs at program exit while a dialog thread
    // may still use the mutex or the map.
    static auto* registry = new DialogRegistry;
    return *registry;
}

std::u16string PathToWide(const fs::path& path) {
    return NarrowToWide(path.string());
}

// A folder as the record names it. A relative Windows-form path is read with "\" as "/"; a
// drive or UNC path names nothing here.
bool ResolveFolder(const char16_t* text, fs::path& folder) {
    // On false the caller must choose a folder itself, as Run does with the current directory:
    // folder may already have been written when a late step fails.
    if (text == nullptr || *text == u'\0') {
        return false;
    }
    std::u16string value(text);
    // Looks only at the second character, so "C:\pics" and "C:pics" are both turned down before
    // the separators are replaced.
    const bool drive = value.size() >= 2 && value[1] == u':';
    const bool unc = value.size() >= 2 && value[0] == u'\\' && value[1] == u'\\';
    if (drive || unc) {
        return false;
    }
    std::replace(value.begin(), value.end(), u'\\', u'/');
    std::error_code error;
    fs::path candidate(WideToNarrow(value));
    if (!fs::is_directory(candidate, error)) {
        return false;
    }
    // Made absolute here so that a later change of the current directory cannot move the listing.
    // "." and ".." are resolved in the text alone, without following links.
    folder = fs::absolute(candidate, error).lexically_normal();
    if (error) {
        return false;
    }
    // A path that ends in a separator has an empty file name. The root has one too, and the second
    // test keeps "/" as it is.
    if (folder.has_filename() == false && folder != folder.root_path()) {
        folder = folder.parent_path(); // "a/b/" -> "a/b"
    }
    return true;
}

std::vector<std::pair<std::u16string, std::u16string>> ParseFilter(const char16_t* filter) {
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    if (filter == nullptr) {
        return pairs;
    }
    // Each round takes one pair and steps over both terminators. For "Bitmaps\0*.bmp\0\0" the
    // description has 7 characters, so at moves by 8 to "*.bmp", then by 6 to the closing null,
    // which ends the loop. A record without that second null would be read past its end.
    for (const char16_t* at = filter; *at != u'\0';) {
        std::u16string description(at);
        at += description.size() + 1;
        std::u16string pattern(at);
        if (pattern.empty()) {
            // A description without a pattern: at points to the closing null, read no further.
            pairs.emplace_back(std::move(description), std::u16string());
            break;
        }
        at += pattern.size() + 1;
        pairs.emplace_back(std::move(description), std::move(pattern));
    }
    return pairs;
}

char16_t FoldCase(char16_t c) {
    // Folds ASCII letters only: "A" (65) becomes "a" (97), while an accented letter matches just
    // itself.
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// Walks both texts once and goes back only to the latest "*", so no recursion is needed. For
// "a.scr.bmp" against "*.bmp" the star first stands for nothing, grows to "a", fails at "s" after
// the first dot, and grows on to "a.scr", where ".bmp" fits the rest.
bool WildcardMatch(std::u16string_view name, std::u16string_view pattern) {
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starAt = std::u16string_view::npos;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == u'?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            // Remembers where the star stands and where in the name its run began. The run starts
            // empty and grows only when a later character fails.
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::u16string_view::npos) {
            // Lets the latest star take one more character and tries the pattern behind it again.
            // Because resumeAt rises each time, the loop must end.
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    // The name is used up, so what remains of the pattern may only be stars, which can stand for
    // nothing: "a*" matches "a".
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && text.front() == u' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == u' ') {
        text.remove_suffix(1);
    }
    return text;
}

bool EntryBefore(const HulFileEntry& a, const HulFileEntry& b) {
    if (a.folder != b.folder) {
        return a.folder;
    }
    // Names that differ only in case compare as equal here, and std::sort does not keep the order
    // of equal entries. The exact comparison settles it, so "A.bmp" comes before "a.bmp" in every
    // listing of the folder.
    const int order = CompareNoCase(a.name, b.name);
    return order != 0 ? order < 0 : a.name < b.name;
}

std::vector<HulFileEntry> ListFolder(const fs::path& folder, std::u16string_view patterns) {
    std::vector<HulFileEntry> entries;
    std::error_code error;
    // With the error code, a folder that cannot be opened skips the loop instead of throwing, and
    // a failure while stepping ends it with the entries found so far.
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') {
            continue;
        }
        // Kept apart from error, which controls the loop: an entry whose type cannot be read is
        // left out, and the listing goes on.
        std::error_code statError;
        HulFileEntry entry;
        entry.name = NarrowToWide(name);
        entry.path = PathToWide(it->path());
        if (it->is_directory(statError)) {
            // Patterns apply to files only, so the user can still move through the folders
            // whatever type is selected.
            entry.folder = true;
        } else if (!it->is_regular_file(statError) || !HulMatchesPatterns(entry.name, patterns)) {
            continue;
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), EntryBefore);
    return entries;
}

LRESULT ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace

// The running dialog, on its own thread: the windows, the listing and the hook protocol.
struct HulFileDialogAccess {
    HulFileDialogAccess(CHulFileDialogWide& owner, HulFileDialogShared& state)
        : dialog(owner), shared(state) {}

    CHulFileDialogWide& dialog;
    HulFileDialogShared& shared;
    HWND window = nullptr;
    HWND hook = nullptr;
    fs::path folder;
    std::vector<HulFileEntry> entries; // the thread's copy of the listing
    std::uint64_t generation = 0;
    int selected = -1;
    std::vector<std::pair<std::u16string, std::u16string>> filters;
    std::uint32_t filterIndex = 1;
    int result = IDCANCEL;
    bool ended = false;
    bool dispatching = false; // inside the modal loop's DispatchMessageW

    static HulFileDialogAccess* Of(HWND window) {
        // The dialog window and its controls carry the pointer. The hook's child is created with 0
        // there, so asking for it yields null.
        const LONG_PTR data = GetWindowLongW(window, GWLP_USERDATA);
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the dialog keeps itself in the user word
        return reinterpret_cast<HulFileDialogAccess*>(data);
    }

    std::u16string Patterns() const {
        // The index counts from 1, so index 2 reads filters[1]. A record without filters has index
        // 1 and size 0 and falls back to every file.
        return filterIndex >= 1 && filterIndex <= filters.size() ? filters[filterIndex - 1].second
                                                                 : u"*.*";
    }

    void Publish() {
        // Copies the whole listing state under one lock. Title and filters are written once in
        // Create, while the view mode and the drag list go straight to the shared state, so none
        // of them is repeated here.
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.folder = PathToWide(folder);
        shared.entries = entries;
        shared.generation = generation;
        shared.selected = selected;
        shared.filterIndex = filterIndex;
    }

    void List() {
        entries = ListFolder(folder, Patterns());
        // Raised before Publish so that the new entries never appear under the old number. The
        // selection is dropped because its index meant an entry of the old listing.
        ++generation;
        selected = -1;
        SetWindowTextW(GetDlgItem(window, kFileNameBoxId), u"");
        Publish();
    }

    LRESULT Notify(UINT code, const char16_t* file = nullptr) {
        if (hook == nullptr) {
            return 0;
        }
        OFNOTIFYW notify;
        notify.hdr = NMHDR{hook, 0, code};
        notify.lpOFN = &dialog.m_ofn;
        notify.pszFile = file;
        // Clears the answer to the previous notification. Without this, a file refused once would
        // leave its non-zero value behind, and Accept would take it for a refusal of the next
        // file.
        SetWindowLongW(hook, DWL_MSGRESULT, 0);
        return SendMessageW(hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
    }

    // The entry an action names, or null when the listing has changed since.
    const HulFileEntry* EntryOf(WPARAM index, LPARAM actionGeneration) const {
        // An action posted for generation 3 that arrives when the listing is at 4 yields null,
        // even if its index would fit. The index is unsigned, so the upper bound is the only check
        // it needs.
        if (static_cast<std::uint64_t>(actionGeneration) != generation || index >= entries.size()) {
            return nullptr;
        }
        return &entries[index];
    }

    void OpenFolder(const fs::path& target) {
        folder = target;
        List();
        Notify(CDN_FOLDERCHANGE);
    }

    void Select(WPARAM index) {
        selected = static_cast<int>(index);
        const HulFileEntry& entry = entries[index];
        SetWindowTextW(GetDlgItem(window, kFileNameBoxId), entry.folder ? u"" : entry.name.c_str());
        Publish();
        Notify(CDN_SELCHANGE);
    }

    // Offers the file to the hook; the dialog ends with it unless the hook refuses.
    void Accept(const std::u16string& path) {
        if (hook != nullptr) {
            Notify(CDN_FILEOK, path.c_str());
            // The hook may end the dialog while it handles the notification. ended is tested
            // first, so the answer is not read from a child window that is already gone.
            if (ended || GetWindowLongW(hook, DWL_MSGRESULT) != 0) {
                return;
            }
        }
        // Stored only after the hook has let the file pass, so a refused file never shows up in
        // GetPathName.
        dialog.pathName = path;
        if ((dialog.m_ofn.Flags & OFN_NOCHANGEDIR) == 0) {
            std::error_code error;
            fs::current_path(folder, error);
        }
        End(IDOK);
    }

    void AcceptTyped() {
        // A selected file wins over the text in the box. With a folder selected or nothing
        // selected, the typed name decides.
        if (selected >= 0 && !entries[static_cast<std::size_t>(selected)].folder) {
            Accept(entries[static_cast<std::size_t>(selected)].path);
            return;
        }
        const std::u16string typed = GetWindowTextW(GetDlgItem(window, kFileNameBoxId));
        if (typed.empty()) {
            return;
        }
        std::error_code error;
        // The path operator joins a relative name to the listed folder, while an absolute one
        // replaces the folder. "x.bmp" in "/pics" gives "/pics/x.bmp", but "/tmp/x.bmp" stays as
        // typed.
        const fs::path path = folder / WideToNarrow(typed);
        // Opening needs an existing regular file, and otherwise the dialog just stays open. Saving
        // takes a name that does not exist yet.
        if (!dialog.openDialog || fs::is_regular_file(path, error)) {
            Accept(PathToWide(path));
        }
    }

    void BeginDrag(const HulFileEntry& entry) {
        if (entry.folder) {
            return;
        }
        std::lock_guard<std::mutex> lock(shared.mutex);
        // The serial rises with each drag, so a host can tell a second drag of the same file from
        // the first. The file list is replaced, not extended.
        ++shared.drag.serial;
        shared.drag.files = {entry.path};
    }

    void End(int code) {
        if (ended) {
            return;
        }
        // Must come before DestroyWindow. With ended set, DialogProc passes the WM_DESTROY that
        // follows to the default procedure. In the other order that message would reach
        // Ended(IDCANCEL) and settle the result before an accepted file could report IDOK.
        Ended(code);
        DestroyWindow(window);
    }

    // The dialog is over, by its own choice or because its window went with a parent.
    void Ended(int code) {
        ended = true;
        result = code;
        {
            std::lock_guard<std::mutex> lock(Dialogs().mutex);
            // From here on HulGetFileDialogState returns false for this window.
            Dialogs().dialogs.erase(window);
        }
        if (!dispatching) {
            // A sent WM_CLOSE is handled inside the loop's GetMessageW, which then keeps waiting:
            // wake it. (A dispatched message returns to the loop by itself.)
            PostMessageW(nullptr, WM_NULL, 0, 0);
        }
    }

    void Layout() {
        RECT client;
        GetClientRect(window, &client);
        const std::int32_t width = client.right;
        const std::int32_t height = client.bottom;
        // The rows are stacked from the bottom up and the list view gets what is left. A client
        // area of 560 by 400 gives typeRow 368, nameRow 336, boxX 96, buttonX 472 and boxWidth
        // 368, with the view at 544 by 320. The clamps keep sizes and rows from going negative in
        // a small window.
        const std::int32_t typeRow = std::max(0, height - kMargin - kRowHeight);
        const std::int32_t nameRow = std::max(0, typeRow - kMargin - kRowHeight);
        const std::int32_t boxX = kMargin + kLabelWidth + kMargin;
        const std::int32_t buttonX = std::max(boxX, width - kMargin - kButtonWidth);
        const std::int32_t boxWidth = std::max(0, buttonX - kMargin - boxX);
        auto place = [this](std::uintptr_t id, std::int32_t x, std::int32_t y, std::int32_t w,
                            std::int32_t h) {
            SetWindowPos(GetDlgItem(window, id), nullptr, x, y, std::max(0, w), std::max(0, h),
                         SWP_NOZORDER | SWP_NOACTIVATE);
        };
        place(kShellViewId, kMargin, kMargin, width - 2 * kMargin, nameRow - 2 * kMargin);
        place(kFileNameLabelId, kMargin, nameRow, kLabelWidth, kRowHeight);
        place(kFileNameBoxId, boxX, nameRow, boxWidth, kRowHeight);
        place(IDOK, buttonX, nameRow, kButtonWidth, kRowHeight);
        place(kFileTypeLabelId, kMargin, typeRow, kLabelWidth, kRowHeight);
        place(kFileTypeBoxId, boxX, typeRow, boxWidth, kRowHeight);
        place(IDCANCEL, buttonX, typeRow, kButtonWidth, kRowHeight);
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_CLOSE:
            End(IDCANCEL);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                AcceptTyped();
            } else if (LOWORD(wParam) == IDCANCEL) {
                End(IDCANCEL);
            }
            return 0;
        case WM_SIZE:
            Layout();
            return 0;
        case WM_DESTROY:
            Ended(IDCANCEL); // destroyed with its parent: the modal run is over too
            return 0;
        case CDM_HIDECONTROL:
            ShowWindow(GetDlgItem(window, static_cast<std::uintptr_t>(wParam)), SW_HIDE);
            return 0;
        case HFDM_SELECT:
            if (EntryOf(wParam, lParam) != nullptr) {
                Select(wParam);
            }
            return 0;
        case HFDM_ACTIVATE:
        case HFDM_OPENFOLDER:
            if (const HulFileEntry* entry = EntryOf(wParam, lParam)) {
                if (entry->folder) {
                    // The path is copied out of the entry first, because List replaces the entries
                    // that entry points into.
                    OpenFolder(fs::path(WideToNarrow(entry->path)));
                } else if (message == HFDM_ACTIVATE) {
                    // Copied because Select notifies the hook, which may change the listing or end
                    // the dialog before Accept runs.
                    const std::u16string path = entry->path;
                    Select(wParam);
                    if (!ended) {
                        Accept(path);
                    }
                }
            }
            return 0;
        case HFDM_UP:
            // False for the root, which has no parent to open. From "/home" the step leads to "/".
            if (folder.has_relative_path()) {
                OpenFolder(folder.parent_path());
            }
            return 0;
        case HFDM_SETTYPE:
            if (wParam >= 1 && wParam <= filters.size()) {
                filterIndex = static_cast<std::uint32_t>(wParam);
                SetWindowTextW(GetDlgItem(window, kFileTypeBoxId),
                               filters[filterIndex - 1].first.c_str());
                List();
                Notify(CDN_TYPECHANGE);
            }
            return 0;
        case HFDM_BEGINDRAG:
            if (const HulFileEntry* entry = EntryOf(wParam, lParam)) {
                BeginDrag(*entry);
            }
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
        }
    }

    void SetViewMode(HulViewMode mode) {
        std::lock_guard<std::mutex> lock(shared.mutex);
        // The dialog keeps no copy of its own: the mode only tells the host how to draw the
        // entries.
        shared.viewMode = mode;
    }

    bool Create() {
        const OPENFILENAMEW& ofn = dialog.m_ofn;
        UINT style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        if ((ofn.Flags & OFN_ENABLESIZING) != 0) {
            style |= WS_THICKFRAME;
        }
        const std::u16string title = ofn.lpstrTitle != nullptr ? std::u16string(ofn.lpstrTitle)
                                     : dialog.openDialog       ? u"Open"
                                                               : u"Save As";
        const auto self = reinterpret_cast<LONG_PTR>(this);
        window = CreateWindowW(DialogProc, title.c_str(), style, 100, 100, kInitialWidth,
                               kInitialHeight, ofn.hwndOwner, 0, self);
        if (window == nullptr) {
            return false;
        }
        struct Control {
            std::uintptr_t id;
            const char16_t* text;
        };
        const Control controls[] = {
            {kShellViewId, u""},
            {kFileNameLabelId, u"File name:"},
            {kFileNameBoxId, u""},
            {IDOK, dialog.openDialog ? u"Open" : u"Save"},
            {kFileTypeLabelId, u"Files of type:"},
            {kFileTypeBoxId, u""},
            {IDCANCEL, u"Cancel"},
        };
        // The controls start without a size and get their places from Layout at the end of Create.
        for (const Control& control : controls) {
            CreateWindowW(ControlProc, control.text, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window,
                          control.id, self);
        }
        if (filterIndex >= 1 && filterIndex <= filters.size()) {
            SetWindowTextW(GetDlgItem(window, kFileTypeBoxId),
                           filters[filterIndex - 1].first.c_str());
        }
        {
            // Filled in before the window is registered, so a snapshot that finds the dialog also
            // finds its title and filters.
            std::lock_guard<std::mutex> lock(shared.mutex);
            shared.title = title;
            shared.filters = filters;
        }
        {
            std::lock_guard<std::mutex> lock(Dialogs().mutex);
            Dialogs().dialogs[window] = dialog.shared;
        }
        const UINT hookWanted = OFN_ENABLEHOOK | OFN_EXPLORER;
        // Both bits must be set: OFN_ENABLEHOOK without OFN_EXPLORER creates no child, and Notify
        // then does nothing.
        if ((ofn.Flags & hookWanted) == hookWanted && ofn.lpfnHook != nullptr) {
            hook =
                CreateWindowW(ofn.lpfnHook, u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window, 0, 0);
        }
        Layout();
        return true;
    }

    int Run() {
        const OPENFILENAMEW& ofn = dialog.m_ofn;
        filters = ParseFilter(ofn.lpstrFilter);
        filterIndex = ofn.nFilterIndex == 0 ? 1 : ofn.nFilterIndex;
        // An index beyond the list falls back to the first pair: with three pairs, 0 and 4 both
        // become 1. Without pairs the index stays 1, which Patterns handles.
        if (filterIndex > filters.size()) {
            filterIndex = 1;
        }
        if (!ResolveFolder(ofn.lpstrInitialDir, folder)) {
            std::error_code error;
            folder = fs::current_path(error);
        }
        if (!Create()) {
            return 0;
        }
        // Set before the first hook message, so the hook can already use GetSafeHwnd.
        dialog.window = window;
        if (hook != nullptr) {
            SendMessageW(hook, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&dialog.m_ofn));
        }
        // The hook may end the dialog in any of its messages, so ended is tested again before the
        // windows are used further.
        if (!ended) {
            List();
            // Has to follow List, which empties the file-name box.
            SetWindowTextW(GetDlgItem(window, kFileNameBoxId), dialog.initialFile.c_str());
            Notify(CDN_INITDONE);
        }
        if (!ended) {
            // The window is created hidden and shown only now, so what the hook changes during
            // WM_INITDIALOG and CDN_INITDONE, such as hiding controls, is done before the user
            // sees it.
            ShowWindow(window, SW_SHOW);
            Notify(CDN_FOLDERCHANGE);
        }
        bool quit = false;
        WPARAM quitCode = 0;
        while (!ended) {
            MSG message;
            const int got = GetMessageW(&message, nullptr, 0, 0);
            if (got <= 0) {
                // GetMessageW returns 0 for WM_QUIT and a negative value for an error. Both cancel
                // the dialog, but only a real quit is passed on.
                quit = got == 0;
                quitCode = message.wParam;
                dispatching = true; // the loop ends here: nothing to wake
                End(IDCANCEL);
                break;
            }
            TranslateMessage(&message);
            dispatching = true;
            DispatchMessageW(&message);
            dispatching = false;
        }
        // Lets DoModalW run again on the same object, since it refuses while this is set.
        dialog.window = nullptr;
        if (quit) {
            // This loop has consumed the WM_QUIT, so without posting it again with its code the
            // caller's own loop would keep running.
            PostQuitMessage(static_cast<int>(quitCode));
        }
        return result;
    }
};

namespace {

LRESULT DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HulFileDialogAccess* running = HulFileDialogAccess::Of(window);
    // A window without a running dialog, or with one that has ended, gets default handling only.
    // End relies on this while it destroys the window.
    if (running == nullptr || running->ended) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return running->Handle(message, wParam, lParam);
}

LRESULT ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only the list view handles commands here. A command other than the two view modes is
    // swallowed without effect, and the other controls fall through to the default procedure.
    if (message == WM_COMMAND && GetWindowLongW(window, GWL_ID) == LONG_PTR{kShellViewId}) {
        if (HulFileDialogAccess* running = HulFileDialogAccess::Of(window)) {
            if (LOWORD(wParam) == kViewThumbnails) {
                running->SetViewMode(HulViewMode::Thumbnails);
            } else if (LOWORD(wParam) == kViewList) {
                running->SetViewMode(HulViewMode::List);
            }
        }
        return 0;
    }
    if (message == WM_CLOSE) {
        return 0; // a control closes with its dialog only
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

CHulFileDialogWide::CHulFileDialogWide(bool openFileDialog, const char16_t* defaultExtension,
                                       const char16_t* fileName, std::uint32_t flags,
                                       const char16_t* filter, HWND parent)
    : openDialog(openFileDialog), shared(std::make_shared<HulFileDialogShared>()) {
    m_ofn.hwndOwner = parent;
    m_ofn.Flags = flags;
    m_ofn.lpstrDefExt = defaultExtension;
    if (fileName != nullptr) {
        initialFile = fileName;
    }
    if (filter != nullptr) {
        ownFilter = filter;
        std::replace(ownFilter.begin(), ownFilter.end(), u'|', u'\0');
        // Together with the terminator of c_str this makes the double null that ParseFilter stops
        // at: "Bitmaps|*.bmp" becomes "Bitmaps", null, "*.bmp", null, null.
        ownFilter.push_back(u'\0');
        // Points into the member string, so ownFilter must not change while the record is in use.
        // The deleted copy operations keep the pointer from ending up in another object.
        m_ofn.lpstrFilter = ownFilter.c_str();
    }
}

CHulFileDialogWide::~CHulFileDialogWide() = default;

int CHulFileDialogWide::DoModalW() {
    if (window.load() != nullptr) {
        return 0; // already running
    }
    // Keeps a cancelled run from reporting the file of an earlier one.
    pathName.clear();
    // Lives on this stack frame while the windows hold a raw pointer to it. Run therefore returns
    // only after the window is destroyed or was never made.
    HulFileDialogAccess running{*this, *shared};
    return running.Run();
}

bool HulGetFileDialogState(HWND dialog, HulFileDialogState& state) {
    std::shared_ptr<HulFileDialogShared> shared;
    {
        // The registry lock is released before the dialog's own lock is taken, so the two are
        // never held together here and a long copy does not hold up other dialogs.
        std::lock_guard<std::mutex> lock(Dialogs().mutex);
        auto it = Dialogs().dialogs.find(dialog);
        if (it == Dialogs().dialogs.end()) {
            return false;
        }
        shared = it->second;
    }
    // Collected in a local and moved out at the end, so a call that returns false leaves the
    // caller's state untouched.
    HulFileDialogState out;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        out.title = shared->title;
        out.folder = shared->folder;
        out.entries = shared->entries;
        out.generation = shared->generation;
        out.selected = shared->selected;
        out.filters = shared->filters;
        out.filterIndex = shared->filterIndex;
        out.viewMode = shared->viewMode;
        out.drag = shared->drag;
    }
    out.window = dialog;
    out.parent = GetParent(dialog);
    out.style = static_cast<std::uint32_t>(GetWindowLongW(dialog, GWL_STYLE));
    out.visible = IsWindowVisible(dialog);
    if (!GetWindowRect(dialog, &out.windowRect) || !GetClientRect(dialog, &out.clientRect)) {
        return false; // closed meanwhile
    }
    for (std::uintptr_t id : kControlIds) {
        HulControlState control;
        control.id = id;
        control.window = GetDlgItem(dialog, id);
        if (control.window == nullptr) {
            continue;
        }
        // Reads the control's own style bit, so a control counts as visible even while the dialog
        // is still hidden, and as hidden after CDM_HIDECONTROL.
        control.visible = (GetWindowLongW(control.window, GWL_STYLE) & WS_VISIBLE) != 0;
        GetWindowRect(control.window, &control.rect);
        out.controls.push_back(control);
    }
    state = std::move(out);
    return true;
}

bool HulMatchesPatterns(std::u16string_view name, std::u16string_view patterns) {
    while (true) {
        // For "*.scr; *.bmp" the first round finds 5, tests "*.scr" and drops 6 characters. The
        // second finds no separator, takes the rest and trims its leading blank. An empty pattern
        // matches nothing, so an empty list lets no file through.
        const std::size_t end = patterns.find(u';');
        const std::u16string_view pattern = Trim(patterns.substr(0, end));
        // "*.*" is tested as a whole because WildcardMatch would insist on the dot and leave out a
        // file such as "README".
        if (pattern == u"*.*" || (!pattern.empty() && WildcardMatch(name, pattern))) {
            return true;
        }
        if (end == std::u16string_view::npos) {
            return false;
        }
        patterns.remove_prefix(end + 1);
    }
}

} // namespace hulm
