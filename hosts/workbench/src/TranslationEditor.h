// The translation editor of the workbench: the component the plug-in creates for "Edit
// translation file", registered in-process under its class id. Its window is the page's: the
// component keeps the open table here, the page shows it over the main window's rectangle and
// edits it through the API. [host-thread], as every component the plug-in uses.
#pragma once

#include "Events.h"
#include "TranslationTable.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace workbench {

class CTranslationEditorHost {
public:
    explicit CTranslationEditorHost(CEvents& events);
    ~CTranslationEditorHost(); // revokes the registration
    CTranslationEditorHost(const CTranslationEditorHost&) = delete;
    CTranslationEditorHost& operator=(const CTranslationEditorHost&) = delete;

    // Registers the component; false when the component system refuses.
    bool Register();

    nlohmann::json Json() const;
    // CApiError 409 while no editor is open, 404 for an unknown row or language, 400 for a
    // text the file cannot carry.
    nlohmann::json SetText(std::int64_t row, const std::string& language, const std::string& text);
    nlohmann::json AddLanguage(const std::string& language);
    // Saves the table; without a file of its own, to the path (already confined by the caller).
    nlohmann::json Save(const std::optional<std::string>& path);
    nlohmann::json Close(bool discard);

    // ---- what the component does when the plug-in calls it ----
    bool OpenFile(const std::string& path, std::int32_t left, std::int32_t top, std::int32_t width,
                  std::int32_t height);
    void OpenEmpty(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
    bool SaveToFile();
    void CloseWindow();
    bool Modified() const { return open && modified; }
    const std::string& LastError() const { return lastError; }

private:
    void Opened(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
    void RequireOpen() const;

    CEvents& events;
    std::uint32_t cookie = 0;
    bool registered = false;
    bool open = false;
    bool modified = false;
    std::string path;
    std::string lastError;
    translation::CTranslationTable table;
    std::int32_t rect[4] = {0, 0, 0, 0};
};

} // namespace workbench
