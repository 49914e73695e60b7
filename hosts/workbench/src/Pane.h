// The plug-in's pane: a child window of the workbench's main window on the windowing layer,
// handed to CreatePlugInPane, into which the plug-in's screen browser (a file dialog on the
// pane thread) embeds itself. The page draws it from the dialog's state and posts the user's
// actions to the dialog's window, as a desktop workbench's pane would pass on clicks.
#pragma once

#include "Events.h"
#include "hulm/HulFileDialog.h"
#include "navdovconfig/NavDovConfig.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace workbench {

class CPane final : public IPaneWindow {
public:
    CPane(platform::HWND mainWindow, CEvents& events);
    ~CPane(); // destroys the pane window [host-thread]
    CPane(const CPane&) = delete;
    CPane& operator=(const CPane&) = delete;

    platform::HWND GetSafeHwnd() const override { return window; }

    // The browser's state, or nullopt while it has not embedded itself. [host-thread]
    std::optional<hulm::HulFileDialogState> State() const;
    nlohmann::json Json() const; // CApiError 409 while there is no browser

    // The user's actions; each is handled by the pane thread before it returns.
    nlohmann::json Select(int index, std::uint64_t generation);
    nlohmann::json OpenEntry(int index, std::uint64_t generation);
    nlohmann::json BeginDrag(int index, std::uint64_t generation);
    nlohmann::json Up();
    nlohmann::json SetType(std::uint32_t filterIndex);
    nlohmann::json SetView(bool thumbnails);
    // The PNG thumbnail of an entry of the listing of a generation.
    std::string Thumbnail(int index, std::uint64_t generation, int size) const;

    // The files of the newest drag out of the browser; empty when none.
    std::vector<std::u16string> DraggedFiles() const;

    // Compares the browser's state with the last one seen and tells the pages what changed.
    // [host-thread]
    void Notice();

private:
    platform::HWND Dialog() const;
    nlohmann::json Act(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);

    platform::HWND window = nullptr;
    CEvents& events;
    std::uint64_t seenGeneration = 0;
    int seenSelected = -1;
    std::uint64_t seenDrag = 0;
    int seenView = -1;
    std::uint32_t seenFilter = 0;
};

} // namespace workbench
