// The workbench's state on the host thread: the loaded plug-in, the one open document, the
// handles the page names objects by, the history of edits, the clipboard, the pane and the
// translation editor. Every member function runs on the host thread ([host-thread]); the
// server hands it the calls of the page, already checked for their form.
#pragma once

#include "Events.h"
#include "Handles.h"
#include "HostThread.h"
#include "Reply.h"
#include "navdovhost/Document.h"
#include "navdovhost/Edit.h"
#include "navdovhost/PlugIn.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace workbench {

class CPane;
class CTranslationEditorHost;

struct WorkbenchSettings {
    std::string folder; // the project folder, absolute and without symbolic links
    navdovhost::PlugInOptions plugIn;
};

struct WindowRect {
    std::int32_t left = 0, top = 0, right = 1280, bottom = 800;
};

class CWorkbench final : public navdovhost::IHostUi {
public:
    CWorkbench(WorkbenchSettings settings, CEvents& events, CHostThread& host);
    ~CWorkbench() override;
    CWorkbench(const CWorkbench&) = delete;
    CWorkbench& operator=(const CWorkbench&) = delete;

    // Loads the plug-in, makes the pane and starts the screen browser; throws
    // std::runtime_error with the reason when the plug-in cannot be loaded.
    void Load();
    // Closes the document (its unsaved changes are dropped: the caller has reported them),
    // the translation editor and the pane, and unloads the plug-in.
    void Unload();

    // For the end of the server: the document's name when it has unsaved changes.
    std::optional<std::string> UnsavedDocument() const;

    // ---- the calls of the API; each answers or throws CApiError ----
    nlohmann::json Session() const;
    // The language of the plug-in's texts, from the language library it was given ("de").
    std::string Language() const;
    nlohmann::json SetWindow(const WindowRect& rect);
    nlohmann::json PlugIn() const;
    Reply TypeImages() const;
    Reply ToolbarImage() const;

    nlohmann::json Document() const;
    nlohmann::json Open(const std::string& path, bool discard);
    nlohmann::json New(const std::string& path, bool discard, bool overwrite);
    nlohmann::json Save(const std::optional<std::string>& path, bool overwrite);
    nlohmann::json Reload(bool discard);
    nlohmann::json Close(bool discard);

    Reply Children(std::int64_t handle);
    nlohmann::json Object(std::int64_t handle);
    nlohmann::json Commands(std::optional<std::int64_t> context,
                            std::optional<std::int64_t> subject);

    // A font item's other fields, set with its face.
    struct FontFields {
        std::string height, weight, italic, charset;
    };
    nlohmann::json SetValue(std::int64_t handle, const std::optional<std::string>& name,
                            const std::string& value,
                            const std::optional<FontFields>& font = std::nullopt);
    // Objects whose name, display name, title or screen contain the text, ignoring case, in
    // the order of the tree, each with the handles from the root down to it.
    nlohmann::json Search(const std::string& text, std::size_t limit);
    nlohmann::json AddChild(std::int64_t handle, const std::string& name);
    nlohmann::json AddAttribute(std::int64_t handle, const std::string& name,
                                const std::optional<std::string>& value);
    nlohmann::json Rename(std::int64_t handle, const std::string& name);
    nlohmann::json Remove(std::int64_t handle);
    // With check, only whether the move (or copy) would be carried out; nothing changes.
    nlohmann::json Move(std::int64_t handle, std::int64_t target, bool copy, bool check = false);
    nlohmann::json ClipboardCopy(std::int64_t handle, bool cut);
    nlohmann::json Paste(std::int64_t target);
    nlohmann::json Undo();
    nlohmann::json Redo();

    nlohmann::json Command(std::uint32_t command, std::optional<std::int64_t> selected);
    // The plug-in's check (command 6001 on the selection), then the host's strict checks, and
    // the translation file's coverage of the node texts (in the languages named, else all of
    // its columns).
    nlohmann::json Check(std::optional<std::int64_t> selected,
                         const std::vector<std::string>& languages);
    nlohmann::json Drag(std::int64_t target, const std::vector<std::string>& files, bool fromPane,
                        std::uint32_t keyState, bool drop);

    CPane& Pane() { return *pane; }
    CTranslationEditorHost& Translation() { return *translation; }

    // The main window's messages: the pane's hook posts a size message after each change.
    void OnMainWindowMessage(platform::UINT message, platform::WPARAM wParam,
                             platform::LPARAM lParam);

    // ---- the host's user interface for the plug-in ----
    int MessageBox(const navdovhost::Message& message, std::uint32_t style,
                   std::uint32_t helpId) override;
    void Beep(std::uint32_t type) override;
    void MainWindowRect(std::int32_t& left, std::int32_t& top, std::int32_t& right,
                        std::int32_t& bottom) override;

    // A path of the page (relative to the project folder, or absolute inside it) as an
    // absolute path; CApiError 403 when it resolves outside the folder. [any thread]
    std::string InsideFolder(const std::string& path) const;
    // The path relative to the project folder, for answers.
    std::string Relative(const std::string& absolute) const;
    const std::string& Folder() const { return settings.folder; }

private:
    struct CStep;
    navdovhost::CDocument& Doc() const;
    CDovXMLObj* Resolve(std::int64_t handle) const;
    std::int64_t HandleOf(CDovXMLObj* object);
    using HolderMap = std::unordered_map<const CDovXMLObj*, CDovXMLObj*>;
    std::int64_t HandleVia(CDovXMLObj* object, const HolderMap& holders);
    nlohmann::json Entry(CDovXMLObj* object, std::int64_t handle);
    void AppendEntry(std::string& out, CDovXMLObj* object, std::int64_t handle);
    // The plug-in's display names and tool tips never change while it is loaded: asked once.
    const std::string& Friendly(const std::u16string& key);
    const std::string& Tip(const std::u16string& key);
    nlohmann::json MessagesJson(const std::vector<navdovhost::Message>& messages);
    nlohmann::json Coverage(const std::vector<std::string>& languages, const HolderMap& holders);
    void RequireUnsavedConfirmed(bool discard) const;
    void Adopt(std::unique_ptr<navdovhost::CDocument> document, bool isNew);
    void Drop(bool notify);
    // Records an edit that was done; answers with the revision and the objects changed.
    nlohmann::json Commit(const std::string& label, navdovhost::Edit edit,
                          std::function<navdovhost::Edit()> again,
                          std::vector<std::int64_t> changed);
    nlohmann::json Changed(std::vector<std::int64_t> changed, nlohmann::json answer);
    void ThrowUnlessDone(const navdovhost::Result& result, int status);
    // A refused value: 422 with who refused it (the item's check or the plug-in).
    void ThrowUnlessDoneAs(const navdovhost::Result& result, bool byPlugIn);
    void RequireEnabled(std::uint32_t command, CDovXMLObj* context, CDovXMLObj* subject,
                        const char* what) const;
    std::string PathOf(CDovXMLObj* object) const;

    WorkbenchSettings settings;
    CEvents& events;
    CHostThread& host;
    std::unique_ptr<navdovhost::CPlugIn> plugIn;
    std::unordered_map<std::u16string, std::string> friendlyNames;
    std::unordered_map<std::u16string, std::string> toolTips;
    std::unique_ptr<navdovhost::CDocument> document;
    CHandles handles;
    std::vector<std::unique_ptr<CStep>> undoSteps;
    std::vector<std::unique_ptr<CStep>> redoSteps;
    // Steps that can no longer be redone. Their records still own objects that were taken out
    // of the document; they are kept until the document closes, so that no address a handle
    // names is ever given to a new object while the handle lives.
    std::vector<std::unique_ptr<CStep>> retired;
    void RetireRedoSteps();
    std::uint64_t revision = 0;
    std::uint64_t savedRevision = 0;
    bool neverSaved = false;
    std::vector<navdovhost::Message> lastMessages;
    std::unique_ptr<CDovXMLObj> clipboard;
    WindowRect window;
    std::unique_ptr<CPane> pane;
    std::unique_ptr<CTranslationEditorHost> translation;
    // The message boxes of the call in progress, so that its refusal can quote them.
    std::vector<std::string> boxes;
};

} // namespace workbench
