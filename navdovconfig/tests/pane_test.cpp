// The screen browser pane, headless: the host's frame and pane are windows of the test thread,
// which pumps their messages while the pane thread embeds its dialog.
#include "BrowserPane.h"
#include "PluginFixture.h"
#include "hulm/HulFileDialog.h"
#include "platform/module.h"
#include "platform/window.h"
#include "testsupport/MessagePump.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;
using namespace platform;
using navdov::testing::CFileList;
using navdov::testing::CScopedEnv;
using navdov::testing::PluginFixture;
using testsupport::PumpUntil;

namespace {

// What the host's windows received.
struct HostLog {
    std::vector<LPARAM> frameSizes; // lParam of each WM_SIZE the frame got
    std::vector<LPARAM> paneSizes;
};

HostLog hostLog;

LRESULT FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) {
        hostLog.frameSizes.push_back(lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT PaneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) {
        hostLog.paneSizes.push_back(lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class CTestPane final : public IPaneWindow {
public:
    explicit CTestPane(HWND paneWindow) : window(paneWindow) {}
    HWND GetSafeHwnd() const override { return window; }

private:
    HWND window;
};

std::u16string Wide(const fs::path& path) {
    return NarrowToWide(path.string());
}

class PaneTest : public PluginFixture {
protected:
    void SetUp() override {
        PluginFixture::SetUp();
        hostLog = HostLog();
        site = fs::temp_directory_path() /
               ("navdov-pane-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(site);
        fs::create_directories(site / "Screens" / "Plant");
        for (const char* file : {"Screens/Main.scr", "Screens/Overview.SCR", "Screens/logo.bmp",
                                 "Screens/readme.txt", "Screens/Plant/Boiler.scr"}) {
            std::ofstream(site / file) << "x";
        }
        frame = CreateWindowW(FrameProc, u"frame", WS_CAPTION | WS_THICKFRAME | WS_VISIBLE, 50, 40,
                              900, 700, nullptr, 0, 0);
        paneWindow = CreateWindowW(PaneProc, u"pane", WS_CHILD | WS_BORDER | WS_VISIBLE, 600, 0,
                                   200, 300, frame, 0xE900, 0);
    }

    void TearDown() override {
        UninitializePlugIn();
        DestroyWindow(frame);
        fs::remove_all(site);
        PluginFixture::TearDown();
    }

    // The dialog a pane shows, once it is embedded (or, without a pane, shown).
    HWND WaitForBrowser(HWND pane) {
        HWND dialog = nullptr;
        const bool ready = PumpUntil([&] {
            dialog = navdov::State().browserDialogWindow;
            hulm::HulFileDialogState state;
            return dialog != nullptr && hulm::HulGetFileDialogState(dialog, state) &&
                   state.parent == pane && state.visible && state.viewMode == Thumbnails();
        });
        EXPECT_TRUE(ready) << "the browser did not come up";
        return ready ? dialog : nullptr;
    }

    hulm::HulFileDialogState StateOf(HWND dialog) {
        hulm::HulFileDialogState state;
        EXPECT_TRUE(hulm::HulGetFileDialogState(dialog, state));
        return state;
    }

    // The expected view of the next browser to come up; the first switches to thumbnails.
    hulm::HulViewMode Thumbnails() const { return expectedView; }

    int IndexOf(const hulm::HulFileDialogState& state, std::u16string_view name) {
        for (std::size_t i = 0; i < state.entries.size(); ++i) {
            if (state.entries[i].name == name) {
                return static_cast<int>(i);
            }
        }
        ADD_FAILURE() << "no entry " << WideToNarrow(name);
        return 0;
    }

    HWND StartPane(const char* siteRoot) {
        CScopedEnv env("SITE_ROOT", siteRoot);
        InitializePlugIn();
        CTestPane pane(paneWindow);
        EXPECT_EQ(CreatePlugInPane(&pane), 440);
        return WaitForBrowser(paneWindow);
    }

    fs::path site;
    HWND frame = nullptr;
    HWND paneWindow = nullptr;
    hulm::HulViewMode expectedView = hulm::HulViewMode::Thumbnails;
};

std::vector<std::u16string> Names(const hulm::HulFileDialogState& state) {
    std::vector<std::u16string> names;
    for (const hulm::HulFileEntry& entry : state.entries) {
        names.push_back(entry.folder ? entry.name + u"/" : entry.name);
    }
    return names;
}

} // namespace

TEST_F(PaneTest, BrowserIsABorderlessChildCoveringThePaneWithItsPickingControlsHidden) {
    const std::string root = site.string() + "/";
    HWND dialog = StartPane(root.c_str());
    ASSERT_NE(dialog, nullptr);
    const hulm::HulFileDialogState state = StateOf(dialog);

    // The pane took the dialog's initial size (560 by 400), then the dialog filled its client.
    RECT pane;
    GetWindowRect(paneWindow, &pane);
    EXPECT_EQ(pane.right - pane.left, 560);
    EXPECT_EQ(pane.bottom - pane.top, 400);
    ASSERT_FALSE(hostLog.paneSizes.empty());
    EXPECT_EQ(hostLog.paneSizes.front(), MAKELPARAM(558, 398)) << "handled on the host thread";
    const navdov::Rect client = navdov::State().paneClientRect;
    EXPECT_EQ(client.right, 558);
    EXPECT_EQ(client.bottom, 398);
    EXPECT_EQ(state.windowRect,
              (RECT{pane.left + 1, pane.top + 1, pane.right - 1, pane.bottom - 1}));
    EXPECT_EQ(state.clientRect, (RECT{0, 0, 558, 398})) << "no frame is left";

    EXPECT_EQ(state.parent, paneWindow);
    EXPECT_EQ(state.style & 0x80CC0000U, 0U) << "no popup, caption, system menu or sizing frame";
    EXPECT_EQ(state.style & WS_CHILD, WS_CHILD);
    for (const hulm::HulControlState& control : state.controls) {
        const bool hidden = control.id == IDOK || control.id == IDCANCEL ||
                            control.id == hulm::kFileNameBoxId ||
                            control.id == hulm::kFileNameLabelId;
        EXPECT_EQ(control.visible, !hidden) << std::hex << control.id;
    }

    // The listing: screensFolder, filtered by the first pattern of string 106.
    EXPECT_EQ(state.folder, Wide(site / "Screens"));
    EXPECT_EQ(Names(state), (std::vector<std::u16string>{u"Plant/", u"Main.scr", u"Overview.SCR"}));
    std::u16string filter = Text(106);
    ASSERT_FALSE(state.filters.empty());
    EXPECT_EQ(filter.substr(0, filter.find(u'|')), state.filters[0].first);
    EXPECT_EQ(state.viewMode, hulm::HulViewMode::Thumbnails);

    // Every notification asks the host's frame to lay out again, one pixel wider.
    PumpUntil([] { return !hostLog.frameSizes.empty(); });
    ASSERT_FALSE(hostLog.frameSizes.empty());
    RECT frameClient;
    GetClientRect(frame, &frameClient);
    EXPECT_EQ(hostLog.frameSizes.back(),
              MAKELPARAM(static_cast<std::uint16_t>(frameClient.right + 1),
                         static_cast<std::uint16_t>(frameClient.bottom)));

    EXPECT_EQ(UninitializePlugIn(), 0);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(GetWindow(paneWindow, GW_CHILD), nullptr);
    EXPECT_EQ(navdov::PaneThreadCount(), 0U) << "the pane thread was joined";
}

TEST_F(PaneTest, BrowserFillsABorderlessPaneToo) {
    // A pane without a border keeps the dialog's size: the move into the pane alone must give
    // the embedded dialog its frameless client area.
    SetWindowLongW(paneWindow, GWL_STYLE, static_cast<LONG_PTR>(WS_CHILD | WS_VISIBLE));
    SetWindowPos(paneWindow, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    const std::string root = site.string() + "/";
    HWND dialog = StartPane(root.c_str());
    ASSERT_NE(dialog, nullptr);
    const hulm::HulFileDialogState state = StateOf(dialog);
    RECT pane;
    GetWindowRect(paneWindow, &pane);
    EXPECT_EQ(state.windowRect, pane);
    EXPECT_EQ(state.clientRect, (RECT{0, 0, 560, 400})) << "no frame is left";
}

TEST_F(PaneTest, ActivatingAFileKeepsTheBrowserOpenAndADragBecomesANode) {
    const std::string root = site.string() + "/";
    HWND dialog = StartPane(root.c_str());
    ASSERT_NE(dialog, nullptr);
    hulm::HulFileDialogState state = StateOf(dialog);
    const auto main = static_cast<WPARAM>(IndexOf(state, u"Main.scr"));
    const auto generation = static_cast<LPARAM>(state.generation);

    SendMessageW(dialog, hulm::HFDM_ACTIVATE, main, generation);
    EXPECT_TRUE(IsWindow(dialog)) << "the hook refuses every file";
    EXPECT_EQ(navdov::PaneThreadCount(), 1U);

    ASSERT_TRUE(PostMessageW(dialog, hulm::HFDM_BEGINDRAG, main, generation));
    ASSERT_TRUE(PumpUntil([&] { return StateOf(dialog).drag.serial == 1; }));
    state = StateOf(dialog);
    ASSERT_EQ(state.drag.files, std::vector<std::u16string>{Wide(site / "Screens" / "Main.scr")});

    auto document = NewDocument();
    CFileList dropped(state.drag.files);
    EXPECT_EQ(OnDrop(&dropped, 0, document.get()), 4);
    ASSERT_EQ(document->GetContainerCount(), 1);
    EXPECT_EQ(std::u16string(document->GetContainerAt(0)->GetName()), u"Main");

    // Into a folder and back: the browser navigates.
    SendMessageW(dialog, hulm::HFDM_OPENFOLDER, static_cast<WPARAM>(IndexOf(state, u"Plant")),
                 generation);
    EXPECT_EQ(Names(StateOf(dialog)), std::vector<std::u16string>{u"Boiler.scr"});
    SendMessageW(dialog, hulm::HFDM_UP, 0, 0);
    EXPECT_EQ(StateOf(dialog).folder, Wide(site / "Screens"));
}

TEST_F(PaneTest, WithoutSiteRootTheBrowserStartsInTheFolderOfTheOpenedDocument) {
    fs::create_directories(site / "proj");
    std::ofstream(site / "proj" / "Start.scr") << "x";
    CScopedEnv env("SITE_ROOT", nullptr);
    InitializePlugIn();
    EXPECT_TRUE(navdov::State().screensFolder.empty());
    auto document = NewDocument();
    OnOpen(document.get(), Wide(site / "proj" / "nav.xml").c_str());
    CTestPane pane(paneWindow);
    ASSERT_EQ(CreatePlugInPane(&pane), 440);
    // The folder as it stood at creation, whatever happens to screensFolder afterwards.
    navdov::State().screensFolder = u"/elsewhere";
    HWND dialog = WaitForBrowser(paneWindow);
    ASSERT_NE(dialog, nullptr);
    const hulm::HulFileDialogState state = StateOf(dialog);
    EXPECT_EQ(state.folder, Wide(site / "proj"));
    EXPECT_EQ(Names(state), std::vector<std::u16string>{u"Start.scr"});
}

TEST_F(PaneTest, ListSwitchesToThumbnailsOnlyOncePerProcessEvenForASecondPane) {
    const std::string root = site.string() + "/";
    HWND first = StartPane(root.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(navdov::State().thumbnailViewSet);

    // The user goes back to the list; later notifications leave it so.
    SendMessageW(GetDlgItem(first, hulm::kShellViewId), WM_COMMAND, hulm::kViewList, 0);
    hulm::HulFileDialogState state = StateOf(first);
    SendMessageW(first, hulm::HFDM_SELECT, 0, static_cast<LPARAM>(state.generation));
    EXPECT_EQ(StateOf(first).selected, 0);
    EXPECT_EQ(StateOf(first).viewMode, hulm::HulViewMode::List);

    // A second pane: a second thread and dialog, named by the state now; no switch.
    HWND secondPane =
        CreateWindowW(PaneProc, u"pane 2", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, frame, 0xE901, 0);
    CTestPane pane(secondPane);
    ASSERT_EQ(CreatePlugInPane(&pane), 440);
    expectedView = hulm::HulViewMode::List;
    HWND second = WaitForBrowser(secondPane);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(navdov::State().paneWindow.load(), secondPane);
    EXPECT_EQ(navdov::PaneThreadCount(), 2U);
    SendMessageW(second, hulm::HFDM_UP, 0, 0); // one more notification
    EXPECT_EQ(StateOf(second).viewMode, hulm::HulViewMode::List);

    // Uninitialising closes both: the older thread must not outlive the plug-in either.
    EXPECT_EQ(UninitializePlugIn(), 0);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_FALSE(IsWindow(second));
    EXPECT_EQ(navdov::PaneThreadCount(), 0U);
}

// Panes created back to back, before the host's thread handles any message: each browser fills
// the pane it was created for and takes that pane's keyboard cues.
TEST_F(PaneTest, EachBrowserFillsThePaneItWasCreatedForWithThatPanesCues) {
    const struct {
        const char* what;
        std::uint16_t cues;
    } cases[] = {
        {"focus and accelerators shown", 0},
        {"focus hidden", UISF_HIDEFOCUS},
        {"accelerators hidden", UISF_HIDEACCEL},
        {"both hidden", UISF_HIDEFOCUS | UISF_HIDEACCEL},
    };
    CScopedEnv env("SITE_ROOT", (site.string() + "/").c_str());
    InitializePlugIn();
    std::vector<HWND> panes;
    for (const auto& c : cases) {
        HWND pane = CreateWindowW(PaneProc, u"pane", WS_CHILD | WS_BORDER | WS_VISIBLE, 0, 0, 100,
                                  100, frame, 0xE910 + panes.size(), 0);
        SendMessageW(pane, WM_UPDATEUISTATE, MAKEWPARAM(UIS_INITIALIZE, c.cues), 0);
        panes.push_back(pane);
    }
    std::vector<CTestPane> hostPanes(panes.begin(), panes.end());
    for (CTestPane& pane : hostPanes) {
        ASSERT_EQ(CreatePlugInPane(&pane), 440);
    }
    auto browserOf = [](HWND pane) {
        hulm::HulFileDialogState state;
        const HWND child = GetWindow(pane, GW_CHILD);
        return child != nullptr && hulm::HulGetFileDialogState(child, state) && state.visible
                   ? child
                   : nullptr;
    };
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(panes.begin(), panes.end(),
                           [&](HWND pane) { return browserOf(pane) != nullptr; });
    })) << "a pane was left without its browser";

    for (std::size_t i = 0; i < panes.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const HWND dialog = browserOf(panes[i]);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(GetWindow(dialog, GW_HWNDNEXT), nullptr) << "one browser per pane";
        const hulm::HulFileDialogState state = StateOf(dialog);
        RECT pane;
        GetWindowRect(panes[i], &pane);
        EXPECT_EQ(pane.right - pane.left, 560);
        EXPECT_EQ(state.windowRect,
                  (RECT{pane.left + 1, pane.top + 1, pane.right - 1, pane.bottom - 1}));
        EXPECT_EQ(static_cast<UINT>(SendMessageW(dialog, WM_QUERYUISTATE, 0, 0)), cases[i].cues);
        const HWND list = GetDlgItem(dialog, hulm::kShellViewId);
        EXPECT_EQ(static_cast<UINT>(SendMessageW(list, WM_QUERYUISTATE, 0, 0)), cases[i].cues)
            << "the dialog's controls take the cues too";
    }
    // The state names the newest pane and its browser, whichever browser started last.
    EXPECT_EQ(navdov::State().paneWindow.load(), panes.back());
    EXPECT_EQ(navdov::State().browserDialogWindow.load(), browserOf(panes.back()));
    EXPECT_EQ(UninitializePlugIn(), 0);
    EXPECT_EQ(navdov::PaneThreadCount(), 0U);
}

TEST_F(PaneTest, UninitializeBeforeAnyPaneReturnsZeroAndRightAfterStartStillCloses) {
    EXPECT_EQ(UninitializePlugIn(), 0);
    EXPECT_EQ(navdov::PaneThreadCount(), 0U);

    // No pumping in between: the pane thread's start-up sends to this thread, which
    // UninitializePlugIn handles while it waits for the dialog to exist.
    CScopedEnv env("SITE_ROOT", (site.string() + "/").c_str());
    InitializePlugIn();
    CTestPane pane(paneWindow);
    ASSERT_EQ(CreatePlugInPane(&pane), 440);
    EXPECT_EQ(UninitializePlugIn(), 0);
    EXPECT_EQ(navdov::PaneThreadCount(), 0U);
    EXPECT_FALSE(IsWindow(navdov::State().browserDialogWindow));
}

TEST_F(PaneTest, NullPaneAndMissingFolderDoNotCrash) {
    // No pane: the browser stays a dialog of its own, with its frame.
    CScopedEnv env("SITE_ROOT", "/no/such/site/");
    InitializePlugIn();
    ASSERT_EQ(CreatePlugInPane(nullptr), 440);
    EXPECT_EQ(navdov::State().paneWindow.load(), nullptr);
    HWND dialog = WaitForBrowser(nullptr);
    ASSERT_NE(dialog, nullptr);
    const hulm::HulFileDialogState state = StateOf(dialog);
    EXPECT_EQ(state.folder, Wide(fs::current_path())) << "a missing folder: the current one";
    EXPECT_EQ(state.style & WS_CAPTION, WS_CAPTION);

    // A pane object without a window yet behaves the same.
    CTestPane empty(nullptr);
    ASSERT_EQ(CreatePlugInPane(&empty), 440);
    EXPECT_EQ(UninitializePlugIn(), 0);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(navdov::PaneThreadCount(), 0U);
}

TEST_F(PaneTest, DestroyingThePaneEndsTheBrowserAndItsThread) {
    const std::string root = site.string() + "/";
    HWND dialog = StartPane(root.c_str());
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(DestroyWindow(paneWindow)); // the dialog goes with it, on the pane thread
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(UninitializePlugIn(), 0) << "nothing left to close";
    EXPECT_EQ(navdov::PaneThreadCount(), 0U);
}

// The real library, unloaded right after its pane was created and without UninitializePlugIn:
// the unload closes the pane itself. Each round runs in a child process under an alarm, so that
// a hang fails the test instead of stopping the run.
[[noreturn]] void UnloadWithAStartingPane() {
    constexpr unsigned kSecondsAllowed = 10;
    ::alarm(kSecondsAllowed);
    ::setenv("NAVDOV_LANG_DIR", navdov::testing::BuildLanguageFolder(), 1);
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    HWND paneWindow =
        CreateWindowW(PaneProc, u"pane", WS_CHILD | WS_VISIBLE, 0, 0, 200, 300, nullptr, 0, 0);
    CTestPane pane(paneWindow);
    for (int round = 0; round < 5; ++round) {
        HMODULE plugin = LoadLibrary(NAVDOV_TEST_PLUGIN);
        if (plugin == nullptr) {
            std::_Exit(2);
        }
        auto initialize = reinterpret_cast<decltype(&InitializePlugIn)>(
            GetProcAddress(plugin, "InitializePlugIn"));
        auto createPane = reinterpret_cast<decltype(&CreatePlugInPane)>(
            GetProcAddress(plugin, "CreatePlugInPane"));
        if (initialize == nullptr || createPane == nullptr) {
            std::_Exit(3);
        }
        initialize();
        createPane(&pane);
        if (!FreeLibrary(plugin)) {
            std::_Exit(4);
        }
        // No browser is left behind in the pane.
        if (GetWindow(paneWindow, GW_CHILD) != nullptr) {
            std::_Exit(5);
        }
    }
    std::_Exit(0);
}

TEST(LoadedPluginPane, UnloadRightAfterCreatingAPaneClosesIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(UnloadWithAStartingPane(), ::testing::ExitedWithCode(0), "");
}

TEST(BrowserThread, MessagePumpDropsTheIdleMessageAndEndsOnQuit) {
    static std::vector<UINT> seen;
    seen.clear();
    MSG leftover; // what earlier tests' panes posted to this thread
    while (PeekMessageW(&leftover, nullptr, 0, 0, PM_REMOVE)) {
    }
    HWND window = CreateWindowW(
        [](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
            seen.push_back(message);
            return 0;
        },
        u"", 0, 0, 0, 1, 1, nullptr, 0, 0);
    PostMessageW(window, WM_IDLEUPDATECMDUI, 0, 0);
    PostMessageW(window, WM_USER, 0, 0);
    PostQuitMessage(0);
    navdov::CBrowserThread thread(nullptr);
    EXPECT_TRUE(thread.PumpMessage());
    EXPECT_TRUE(thread.PumpMessage());
    EXPECT_FALSE(thread.PumpMessage());
    EXPECT_EQ(seen, std::vector<UINT>{WM_USER});
    DestroyWindow(window);
}
