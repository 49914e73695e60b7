/*
 * Runs file dialogs over a small folder tree built on disk and checks their listing, navigation,
 * selection, layout and ways of ending. In the fixture the modal run blocks a second thread while
 * the test thread drives it with window messages and reads back snapshots of its state. A
 * recording hook, called during the modal run, writes notifications into one shared log that the
 * tests compare with the expected order. A fixture test first calls Start, which returns once the
 * dialog is visible and listed, and the thread has to be joined before the modal result is read.
 */
#include "hulm/HulFileDialog.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace hulm;
using namespace platform;

namespace {

// What the hook saw, in order: WM_INITDIALOG as 0, notifications by their code.
struct HookLog {
    // Guards the two containers, which the hook fills during the modal run while the test thread
    // may be polling them.
    std::mutex mutex;
    std::vector<UINT> events;
    std::u16string lastFileOk;
    std::atomic<HWND> dialog{nullptr};
    std::atomic<HWND> hookWindow{nullptr};
    // Starts as true, so an activated file leaves the dialog open unless a test clears this first.
    std::atomic<bool> refuse{true};
    bool initDialogGotRecord = false;

    // Has to run before each dialog starts: a hook window or events left from an earlier run could
    // satisfy the second wait in Start too early.
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex);
        events.clear();
        lastFileOk.clear();
        dialog = nullptr;
        hookWindow = nullptr;
        refuse = true;
        initDialogGotRecord = false;
    }
    // Returns a copy, so the caller can inspect the sequence without holding the lock while the
    // hook goes on appending.
    std::vector<UINT> Events() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

// Global because the hook is installed as a plain function pointer and has no fixture object to
// write to.
HookLog hookLog;

LRESULT RecordingHook(HWND hookDialog, UINT message, WPARAM /*wParam*/, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        std::lock_guard<std::mutex> lock(hookLog.mutex);
        hookLog.events.push_back(0);
        hookLog.initDialogGotRecord = lParam != 0;
        hookLog.hookWindow = hookDialog;
        // The hook is handed a child window; the file dialog itself is its parent.
        hookLog.dialog = GetParent(hookDialog);
        return 0;
    }
    if (message == WM_NOTIFY) {
        const auto* notify = reinterpret_cast<const OFNOTIFYW*>(lParam);
        std::lock_guard<std::mutex> lock(hookLog.mutex);
        hookLog.events.push_back(notify->hdr.code);
        if (notify->hdr.code == CDN_FILEOK) {
            hookLog.lastFileOk = notify->pszFile != nullptr ? notify->pszFile : u"";
            if (hookLog.refuse) {
                // Refusing takes both steps: the message result is stored in the hook window, and
                // the nonzero return says that the notification was handled. With refuse cleared,
                // the function falls through to 0 and the file is accepted.
                SetWindowLongW(hookDialog, DWL_MSGRESULT, 1);
                return 1;
            }
        }
    }
    return 0;
}

// Polls about every millisecond for up to five seconds. The condition is tested before the
// deadline, so one that already holds succeeds without sleeping, and a dialog that never gets
// there fails the test instead of hanging it.
template <typename Done> bool WaitFor(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::u16string Wide(const fs::path& path) {
    return NarrowToWide(path.string());
}

// Flattens a listing into strings that compare in order. Folders get a trailing slash, so "Sub/"
// in an expected list also proves that the entry was reported as a folder.
std::vector<std::u16string> Names(const HulFileDialogState& state) {
    std::vector<std::u16string> names;
    for (const HulFileEntry& entry : state.entries) {
        names.push_back(entry.folder ? entry.name + u"/" : entry.name);
    }
    return names;
}

// Pairs of label and pattern list, each ended by a null. The literal's own terminator follows the
// last written one and gives the double null that ends the whole list.
const char16_t kFilter[] = u"Screen files\0*.scr;*.bmp\0All files\0*.*\0";

// A folder of screens, and a dialog that runs on a thread of its own as the pane runs it.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        hookLog.Reset();
        // The process id and the test name keep test processes running side by side out of each
        // other's folders; the removal below clears what an earlier run with the same id may have
        // left.
        root = fs::temp_directory_path() /
               ("hulm-dialog-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        for (const char* folder : {"Sub", "alpha", "Sub/Deep"}) {
            fs::create_directories(root / folder);
        }
        // The names probe the filter: "A.SCR" for letter case, "notes.txt" for a type outside the
        // first filter, ".hidden.scr" for a dot file that matches the pattern yet is not expected
        // in the listings.
        for (const char* file : {"b.scr", "A.SCR", "c.bmp", "notes.txt", ".hidden.scr",
                                 "Sub/inner.scr", "Sub/inner.txt"}) {
            std::ofstream(root / file) << "x";
        }
    }
    void TearDown() override {
        // Still joinable when a test stopped early at a failed assertion. The modal loop is then
        // closed and joined here, because destroying a joinable std::thread terminates the
        // process.
        if (thread.joinable()) {
            if (HWND window = dialogWindow.load()) {
                SendMessageW(window, WM_CLOSE, 0, 0);
            }
            thread.join();
        }
        fs::remove_all(root);
    }

    // Starts the dialog on a thread of its own; configure adjusts the record before DoModalW.
    // The dialog object belongs to the fixture and outlives the thread.
    void Start(const std::function<void(CHulFileDialogWide&)>& configure,
               const char16_t* constructorFilter = nullptr) {
        // Kept in a member because the record stores only a pointer to the text, which must stay
        // valid while the dialog thread uses it.
        folderText = Wide(root);
        dialog = std::make_unique<CHulFileDialogWide>(true, nullptr, nullptr, OFN_HIDEREADONLY,
                                                      constructorFilter, nullptr);
        dialog->m_ofn.lpstrInitialDir = folderText.c_str();
        // Without a constructor filter the test gets the record's filter and the recording hook.
        // With one, neither is set, so the constructor's filter stays in force and the log stays
        // empty.
        if (constructorFilter == nullptr) {
            dialog->m_ofn.lpstrFilter = kFilter;
            dialog->m_ofn.Flags |= OFN_ENABLEHOOK | OFN_EXPLORER | OFN_NOCHANGEDIR;
            dialog->m_ofn.lpfnHook = RecordingHook;
        }
        // Runs after the defaults, so a test can override any of them, and before the thread
        // starts, so the record is not changed under a running dialog.
        configure(*dialog);
        thread = std::thread([this] { result = dialog->DoModalW(); });
        ASSERT_TRUE(WaitFor([this] {
            HWND window = dialog->GetSafeHwnd();
            HulFileDialogState probe;
            if (window == nullptr || !HulGetFileDialogState(window, probe)) {
                return false;
            }
            // Stored as soon as the window answers with a state, even if it is not visible yet, so
            // TearDown can close it should the wait run out.
            dialogWindow = window;
            return probe.visible;
        }));
        // Being visible does not mean the start messages are over. With a hook, this waits until
        // the folder change is the latest event, so later comparisons see the full start sequence;
        // without one, hookWindow is null and the wait ends at once.
        ASSERT_TRUE(WaitFor([] {
            const auto events = hookLog.Events();
            return hookLog.hookWindow.load() == nullptr ||
                   (!events.empty() && events.back() == CDN_FOLDERCHANGE);
        }));
    }

    HulFileDialogState State() {
        HulFileDialogState state;
        EXPECT_TRUE(HulGetFileDialogState(dialogWindow, state));
        return state;
    }

    // Hands an action to the dialog's thread and returns when it has been handled. (A host
    // posts them; the posted path is the same handler, tested on its own.)
    void Act(UINT action, WPARAM wParam, LPARAM lParam) {
        // Sending across threads blocks until the dialog's thread has handled the message, so a
        // State call right after it sees the effect without waiting.
        SendMessageW(dialogWindow, action, wParam, lParam);
    }

    int EntryIndex(const HulFileDialogState& state, std::u16string_view name) {
        for (std::size_t i = 0; i < state.entries.size(); ++i) {
            if (state.entries[i].name == name) {
                return static_cast<int>(i);
            }
        }
        ADD_FAILURE() << "no entry " << WideToNarrow(name);
        return -1;
    }

    // The join comes before the read because the dialog thread stores the result only when
    // DoModalW returns. Afterwards the thread is no longer joinable, so TearDown skips it and
    // Start may be called again.
    int Close() {
        SendMessageW(dialogWindow, WM_CLOSE, 0, 0);
        thread.join();
        return result;
    }

    fs::path root;
    std::u16string folderText;
    std::unique_ptr<CHulFileDialogWide> dialog;
    std::thread thread;
    // Keeps its value after the dialog has closed, which lets tests check that the old handle no
    // longer names a window.
    std::atomic<HWND> dialogWindow{nullptr};
    // Stays at -1 until a modal run has returned.
    std::atomic<int> result{-1};
};

} // namespace

TEST(FilePatterns, WildcardsIgnoreAsciiCaseAndListsSplitAtSemicolons) {
    struct Row {
        const char16_t* name;
        const char16_t* patterns;
        bool matches;
    };
    // Patterns cover the whole name, so "main.scr.bak" fails "*.scr", and "?" takes exactly one
    // character, so "a12.scr" fails "a?.scr". Blanks around a pattern are ignored, "*.*" also
    // takes a name without a dot, an empty list matches nothing, and case is not folded outside
    // ASCII.
    const Row rows[] = {
        {u"Main.scr", u"*.scr", true},
        {u"MAIN.SCR", u"*.scr", true},
        {u"main.scr.bak", u"*.scr", false},
        {u"pic.bmp", u"*.scr;*.bmp", true},
        {u"pic.bmp", u"*.scr; *.bmp ", true},
        {u"pic.png", u"*.scr;*.bmp", false},
        {u"README", u"*.*", true},
        {u"a1.scr", u"a?.scr", true},
        {u"a12.scr", u"a?.scr", false},
        {u"x", u"", false},
        {u"\u00C4.scr", u"\u00E4.scr", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(HulMatchesPatterns(row.name, row.patterns), row.matches)
            << WideToNarrow(row.name) << " / " << WideToNarrow(row.patterns);
    }
}

TEST_F(FileDialogTest, ListsSubfoldersThenMatchingFilesAndSendsTheStartMessagesInOrder) {
    Start([](CHulFileDialogWide&) {});
    const HulFileDialogState state = State();
    EXPECT_EQ(state.folder, Wide(root));
    // Folders come first, and order ignores case: "alpha" precedes "Sub" although a capital S has
    // the lower character code.
    EXPECT_EQ(Names(state),
              (std::vector<std::u16string>{u"alpha/", u"Sub/", u"A.SCR", u"b.scr", u"c.bmp"}));
    EXPECT_EQ(state.entries[2].path, Wide(root / "A.SCR"));
    ASSERT_EQ(state.filters.size(), 2U);
    EXPECT_EQ(state.filters[1], (std::pair<std::u16string, std::u16string>(u"All files", u"*.*")));
    EXPECT_EQ(state.viewMode, HulViewMode::List);
    EXPECT_EQ(state.selected, -1);
    EXPECT_NE(state.style & WS_THICKFRAME, WS_THICKFRAME) << "sizing was not asked for";
    EXPECT_EQ(state.style & WS_CAPTION, WS_CAPTION);
    EXPECT_EQ(state.controls.size(), 7U);
    for (const HulControlState& control : state.controls) {
        EXPECT_TRUE(control.visible) << std::hex << control.id;
    }
    EXPECT_EQ(hookLog.Events(), (std::vector<UINT>{0, CDN_INITDONE, CDN_FOLDERCHANGE}));
    EXPECT_TRUE(hookLog.initDialogGotRecord);
    EXPECT_EQ(Close(), IDCANCEL);
    HulFileDialogState after;
    EXPECT_FALSE(HulGetFileDialogState(dialogWindow, after)) << "a closed dialog has no state";
    EXPECT_FALSE(IsWindow(dialogWindow));
}

TEST_F(FileDialogTest, NavigatesIntoFoldersAndUpAndChangesTheType) {
    Start([](CHulFileDialogWide&) {});
    HulFileDialogState state = State();
    const std::uint64_t first = state.generation;
    // Posting returns before the message is handled, hence the wait for a new generation, the
    // number that changes when the folder is listed anew.
    ASSERT_TRUE(PostMessageW(dialogWindow, HFDM_OPENFOLDER,
                             static_cast<WPARAM>(EntryIndex(state, u"Sub")),
                             static_cast<LPARAM>(first)));
    ASSERT_TRUE(WaitFor([&] { return State().generation != first; }));
    state = State();
    EXPECT_EQ(state.folder, Wide(root / "Sub"));
    EXPECT_EQ(Names(state), (std::vector<std::u16string>{u"Deep/", u"inner.scr"}));
    EXPECT_NE(state.generation, first);

    // An action for the old listing names nothing now.
    Act(HFDM_OPENFOLDER, 0, static_cast<LPARAM>(first));
    EXPECT_EQ(State().folder, Wide(root / "Sub"));

    // Filter indexes count from 1, so 2 is "All files" and brings "inner.txt" into the listing.
    Act(HFDM_SETTYPE, 2, 0);
    state = State();
    EXPECT_EQ(state.filterIndex, 2U);
    EXPECT_EQ(Names(state), (std::vector<std::u16string>{u"Deep/", u"inner.scr", u"inner.txt"}));

    Act(HFDM_UP, 0, 0);
    state = State();
    EXPECT_EQ(state.folder, Wide(root));
    // The chosen type survives the move up, which is why "notes.txt" shows here but not at the
    // start.
    EXPECT_EQ(Names(state), (std::vector<std::u16string>{u"alpha/", u"Sub/", u"A.SCR", u"b.scr",
                                                         u"c.bmp", u"notes.txt"}));
    Act(HFDM_SETTYPE, 3, 0); // no such filter
    EXPECT_EQ(State().filterIndex, 2U);
    // The stale open and the unknown type leave no trace: the two later folder changes come from
    // entering "Sub" and going back up.
    EXPECT_EQ(hookLog.Events(),
              (std::vector<UINT>{0, CDN_INITDONE, CDN_FOLDERCHANGE, CDN_FOLDERCHANGE,
                                 CDN_TYPECHANGE, CDN_FOLDERCHANGE}));
    EXPECT_EQ(Close(), IDCANCEL);
}

TEST_F(FileDialogTest, RefusedFileKeepsTheDialogOpenAndAnAcceptedOneEndsIt) {
    Start([](CHulFileDialogWide&) {});
    HulFileDialogState state = State();
    const auto file = static_cast<WPARAM>(EntryIndex(state, u"b.scr"));
    const auto generation = static_cast<LPARAM>(state.generation);

    // With two folders and "A.SCR" ahead of it, "b.scr" is index 3. Activating selects it first
    // and then asks the hook, so the selection remains after the refusal.
    Act(HFDM_ACTIVATE, file, generation);
    EXPECT_TRUE(IsWindow(dialogWindow)) << "the hook refused the file";
    state = State();
    EXPECT_EQ(state.selected, static_cast<int>(file));
    EXPECT_EQ(hookLog.lastFileOk, Wide(root / "b.scr"));
    const auto events = hookLog.Events();
    ASSERT_GE(events.size(), 2U);
    EXPECT_EQ(events[events.size() - 2], CDN_SELCHANGE);
    EXPECT_EQ(events.back(), CDN_FILEOK);

    hookLog.refuse = false;
    // The refusal did not relist the folder, so the same index and generation are still valid.
    // Acceptance ends the modal run by itself, and a plain join replaces Close.
    Act(HFDM_ACTIVATE, file, generation);
    thread.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog->GetPathName(), Wide(root / "b.scr"));
}

TEST_F(FileDialogTest, HidesControlsSwitchesTheViewAndDragsFullPaths) {
    Start([](CHulFileDialogWide&) {});
    for (std::uintptr_t id : {std::uintptr_t{IDOK}, kFileNameBoxId}) {
        SendMessageW(dialogWindow, CDM_HIDECONTROL, id, 0);
    }
    SendMessageW(GetDlgItem(dialogWindow, kShellViewId), WM_COMMAND, kViewThumbnails, 0);
    HulFileDialogState state = State();
    // Hidden controls stay in the list with their visible flag cleared, so both outcomes can be
    // checked in one pass.
    for (const HulControlState& control : state.controls) {
        const bool hidden = control.id == IDOK || control.id == kFileNameBoxId;
        EXPECT_EQ(control.visible, !hidden) << std::hex << control.id;
    }
    EXPECT_EQ(state.viewMode, HulViewMode::Thumbnails);

    EXPECT_EQ(state.drag.serial, 0U);
    const auto generation = static_cast<LPARAM>(state.generation);
    Act(HFDM_BEGINDRAG, static_cast<WPARAM>(EntryIndex(state, u"Sub")), generation);
    EXPECT_EQ(State().drag.serial, 0U) << "folders are not dragged";
    Act(HFDM_BEGINDRAG, static_cast<WPARAM>(EntryIndex(state, u"c.bmp")), generation);
    state = State();
    // The serial counts drags that really began: the folder attempt left it at 0, and the first
    // file raises it to 1.
    EXPECT_EQ(state.drag.serial, 1U);
    EXPECT_EQ(state.drag.files, std::vector<std::u16string>{Wide(root / "c.bmp")});
    SendMessageW(GetDlgItem(dialogWindow, kShellViewId), WM_COMMAND, kViewList, 0);
    EXPECT_EQ(State().viewMode, HulViewMode::List);
    EXPECT_EQ(Close(), IDCANCEL);
}

TEST_F(FileDialogTest, ResizingLaysTheControlsOutInsideTheClientArea) {
    Start([](CHulFileDialogWide& d) { d.m_ofn.Flags |= OFN_ENABLESIZING; });
    HulFileDialogState state = State();
    EXPECT_EQ(state.style & WS_THICKFRAME, WS_THICKFRAME);
    SetWindowPos(dialogWindow, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    state = State();
    // The size set above is the outer one; the frame and caption take 8 of the 300 across and 28
    // of the 200 down, leaving 292 by 172.
    EXPECT_EQ(state.clientRect, (RECT{0, 0, 292, 172}));
    const RECT& client = state.windowRect;
    for (const HulControlState& control : state.controls) {
        EXPECT_GE(control.rect.left, client.left) << std::hex << control.id;
        EXPECT_LE(control.rect.right, client.right) << std::hex << control.id;
        EXPECT_LE(control.rect.bottom, client.bottom) << std::hex << control.id;
    }
    EXPECT_EQ(Close(), IDCANCEL);
}

TEST_F(FileDialogTest, MissingOrForeignInitialFolderStartsInTheCurrentDirectory) {
    for (const char16_t* initial : {u"/no/such/folder", u"C:\\Proj\\Screens"}) {
        hookLog.Reset();
        Start([initial](CHulFileDialogWide& d) { d.m_ofn.lpstrInitialDir = initial; });
        EXPECT_EQ(State().folder, Wide(fs::current_path())) << WideToNarrow(initial);
        EXPECT_EQ(Close(), IDCANCEL);
    }
}

TEST_F(FileDialogTest, WindowsFormRelativeFolderAndConstructorFilterWithBars) {
    const fs::path previous = fs::current_path();
    // The relative folder is resolved against the current directory, so that must be the test root
    // while the dialog starts. It is put back once Start has returned, when the folder has already
    // been resolved.
    fs::current_path(root);
    Start([](CHulFileDialogWide& d) { d.m_ofn.lpstrInitialDir = u".\\Sub\\.."; },
          u"Bitmaps|*.bmp|All|*.*||");
    fs::current_path(previous);
    const HulFileDialogState state = State();
    EXPECT_EQ(state.folder, Wide(root));
    EXPECT_EQ(Names(state), (std::vector<std::u16string>{u"alpha/", u"Sub/", u"c.bmp"}));
    EXPECT_EQ(state.filters.size(), 2U);
    EXPECT_TRUE(hookLog.Events().empty()) << "no hook without OFN_ENABLEHOOK";
    EXPECT_EQ(Close(), IDCANCEL);
}

TEST(FileDialogModal, QuitDuringTheModalRunClosesItAndReachesTheCallersLoop) {
    int modal = -1;
    int got = -1;
    MSG after;
    std::thread thread([&] {
        CHulFileDialogWide dialog(true, nullptr, nullptr, 0, nullptr, nullptr);
        // Message queues belong to a thread, so the quit has to be posted on the one that runs the
        // dialog, before its loop starts.
        PostQuitMessage(3); // met by the modal run's loop
        modal = dialog.DoModalW();
        // GetMessageW returns 0 only for WM_QUIT, so this shows that the modal run passed the quit
        // on with its exit code 3 instead of swallowing it.
        got = GetMessageW(&after, nullptr, 0, 0);
    });
    thread.join();
    EXPECT_EQ(modal, IDCANCEL);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(after.message, WM_QUIT);
    EXPECT_EQ(after.wParam, 3U);
}

TEST_F(FileDialogTest, DestroyingTheOwnerWindowEndsTheModalRun) {
    HWND owner = CreateWindowW(DefWindowProcW, u"owner", WS_VISIBLE, 0, 0, 800, 600, nullptr, 0, 0);
    Start([owner](CHulFileDialogWide& d) { d.m_ofn.hwndOwner = owner; });
    EXPECT_EQ(State().parent, owner);
    ASSERT_TRUE(DestroyWindow(owner)); // the dialog goes with it, on its own thread
    // No close message is sent: the join returns only if losing the owner ended the modal loop on
    // the other thread.
    thread.join();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(IsWindow(dialogWindow));
    HulFileDialogState after;
    EXPECT_FALSE(HulGetFileDialogState(dialogWindow, after));
}
