/*
 * Drives the screen browser, a dialog that lives as a child of the pane's window, and describes it
 * as JSON. The dialog is looked up anew for each call and its state read as a snapshot, so nothing
 * here holds on to either. Actions are sent to it as messages; afterwards Notice compares the new
 * state with the last one seen and publishes what changed, and the reply carries the full state.
 * Requests that need the dialog before it exists fail with 409.
 */
#include "Pane.h"

#include "Png.h"
#include "Reply.h"
#include "Thumbnail.h"
#include "platform/text.h"

#include <fstream>
#include <iterator>

using nlohmann::json;

namespace workbench {

namespace {

platform::LRESULT PaneProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                           platform::LPARAM lParam) {
    return platform::DefWindowProcW(window, message, wParam, lParam);
}

std::string Narrow(const std::u16string& text) {
    return platform::WideToNarrow(std::u16string_view(text));
}

// Pane actions name an entry by index and listing generation, both checked by the dialog.
platform::LPARAM GenerationParam(std::uint64_t generation) {
    return static_cast<platform::LPARAM>(generation);
}

} // namespace

// The hub is kept by reference and must outlive the pane.
CPane::CPane(platform::HWND mainWindow, CEvents& hub) : events(hub) {
    // The browser takes its size from the dialog when it embeds itself.
    window =
        platform::CreateWindowW(&PaneProc, u"Screens", platform::WS_CHILD | platform::WS_VISIBLE, 0,
                                0, 320, 480, mainWindow, 0x100, 0);
}

CPane::~CPane() {
    platform::DestroyWindow(window);
}

// Finds the dialog by asking each child window for a file dialog state; the first that answers is
// the one. Null means that no child did, which callers treat as not started.
platform::HWND CPane::Dialog() const {
    for (platform::HWND child = platform::GetWindow(window, platform::GW_CHILD); child != nullptr;
         child = platform::GetWindow(child, platform::GW_HWNDNEXT)) {
        hulm::HulFileDialogState probe;
        if (hulm::HulGetFileDialogState(child, probe)) {
            return child;
        }
    }
    return nullptr;
}

std::optional<hulm::HulFileDialogState> CPane::State() const {
    platform::HWND dialog = Dialog();
    hulm::HulFileDialogState state;
    if (dialog == nullptr || !hulm::HulGetFileDialogState(dialog, state)) {
        return std::nullopt;
    }
    return state;
}

json CPane::Json() const {
    std::optional<hulm::HulFileDialogState> state = State();
    if (!state) {
        throw CApiError(409, "the screen browser has not started");
    }
    json entries = json::array();
    // The index is the entry's place in this listing and has meaning only together with the
    // generation sent beside it; Select, OpenEntry and BeginDrag take the same pair back.
    for (std::size_t i = 0; i < state->entries.size(); ++i) {
        const hulm::HulFileEntry& entry = state->entries[i];
        json item = {{"index", i}, {"name", Narrow(entry.name)}, {"folder", entry.folder}};
        // Folders get no address, since Thumbnail refuses them.
        if (!entry.folder) {
            item["thumbnail"] = "/api/pane/thumbnails/" + std::to_string(i) +
                                "?generation=" + std::to_string(state->generation);
        }
        entries.push_back(item);
    }
    json filters = json::array();
    for (const auto& [description, patterns] : state->filters) {
        filters.push_back({{"description", Narrow(description)}, {"patterns", Narrow(patterns)}});
    }
    json dragged = json::array();
    for (const std::u16string& file : state->drag.files) {
        dragged.push_back(Narrow(file));
    }
    return {{"folder", Narrow(state->folder)},
            {"generation", state->generation},
            {"entries", entries},
            {"selected", state->selected},
            {"filters", filters},
            {"filterIndex", state->filterIndex},
            {"view", state->viewMode == hulm::HulViewMode::Thumbnails ? "thumbnails" : "list"},
            {"drag", {{"serial", state->drag.serial}, {"files", dragged}}}};
}

json CPane::Act(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
    platform::HWND dialog = Dialog();
    if (dialog == nullptr) {
        throw CApiError(409, "the screen browser has not started");
    }
    // SendMessageW returns after the dialog has handled the message, so Notice and Json below see
    // its effect. The message's result is not looked at: the returned state shows what the dialog
    // made of it.
    platform::SendMessageW(dialog, message, wParam, lParam);
    Notice();
    return Json();
}

json CPane::Select(int index, std::uint64_t generation) {
    return Act(hulm::HFDM_SELECT, static_cast<platform::WPARAM>(index),
               GenerationParam(generation));
}

json CPane::OpenEntry(int index, std::uint64_t generation) {
    return Act(hulm::HFDM_OPENFOLDER, static_cast<platform::WPARAM>(index),
               GenerationParam(generation));
}

json CPane::BeginDrag(int index, std::uint64_t generation) {
    return Act(hulm::HFDM_BEGINDRAG, static_cast<platform::WPARAM>(index),
               GenerationParam(generation));
}

json CPane::Up() {
    return Act(hulm::HFDM_UP, 0, 0);
}

json CPane::SetType(std::uint32_t filterIndex) {
    return Act(hulm::HFDM_SETTYPE, filterIndex, 0);
}

// Unlike the other actions, this goes to the list control inside the dialog, as a command, so it
// cannot use Act. The control is looked up too, and its absence counts as not started.
json CPane::SetView(bool thumbnails) {
    platform::HWND dialog = Dialog();
    platform::HWND list =
        dialog != nullptr ? platform::GetDlgItem(dialog, hulm::kShellViewId) : nullptr;
    if (list == nullptr) {
        throw CApiError(409, "the screen browser has not started");
    }
    platform::SendMessageW(list, platform::WM_COMMAND,
                           thumbnails ? hulm::kViewThumbnails : hulm::kViewList, 0);
    Notice();
    return Json();
}

// With no dialog there is nothing dragged, so this gives an empty list where Json would throw.
std::vector<std::u16string> CPane::DraggedFiles() const {
    std::optional<hulm::HulFileDialogState> state = State();
    return state ? state->drag.files : std::vector<std::u16string>();
}

std::string CPane::Thumbnail(int index, std::uint64_t generation, int size) const {
    std::optional<hulm::HulFileDialogState> state = State();
    if (!state) {
        throw CApiError(409, "the screen browser has not started");
    }
    // An index alone could point at another file once the listing has changed. If the page asks
    // for entry 3 of generation 7 and the dialog is at 8, it gets 404, even when an entry 3
    // exists. The negative test comes before the cast to an unsigned type.
    if (state->generation != generation || index < 0 ||
        static_cast<std::size_t>(index) >= state->entries.size()) {
        throw CApiError(404, "no such entry in the current listing (it has changed)");
    }
    const hulm::HulFileEntry& entry = state->entries[static_cast<std::size_t>(index)];
    if (entry.folder) {
        throw CApiError(404, "a folder has no thumbnail");
    }
    return ThumbnailPng(Narrow(entry.path), Narrow(entry.name), size);
}

// Publishes one event for each kind of change since the last call, so a single action may send
// several, such as a listing and a selection. An event names the kind of change and carries no
// values. Without a dialog the remembered values stay as they are, and the next call compares
// against them.
void CPane::Notice() {
    std::optional<hulm::HulFileDialogState> state = State();
    if (!state) {
        return;
    }
    // A new filter counts as a new listing even if the generation is the same.
    if (state->generation != seenGeneration || state->filterIndex != seenFilter) {
        seenGeneration = state->generation;
        seenFilter = state->filterIndex;
        events.Publish("pane", R"({"what":"listing"})");
    }
    if (state->selected != seenSelected) {
        seenSelected = state->selected;
        events.Publish("pane", R"({"what":"selection"})");
    }
    // Compared by serial and not by files, so dragging the same file again under a new serial is
    // still announced.
    if (state->drag.serial != seenDrag) {
        seenDrag = state->drag.serial;
        events.Publish("pane", R"({"what":"drag"})");
    }
    int view = state->viewMode == hulm::HulViewMode::Thumbnails ? 1 : 0;
    if (view != seenView) {
        seenView = view;
        events.Publish("pane", R"({"what":"view"})");
    }
}

} // namespace workbench
