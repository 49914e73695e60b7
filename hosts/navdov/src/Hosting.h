// The hosting of the plug-in: the loaded library with its exports, the host's application
// object, and the host-side objects the exports take.
//
// Thread: navdov is single-threaded; every export runs on the main thread, the host's thread
// of the plug-in's contract. The plug-in's pane thread is never started by the verbs.
#pragma once

#include "navdovconfig/NavDovConfig.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace navdov {

// Where the plug-in is and which language it speaks.
struct HostOptions {
    std::string pluginDir; // empty: $NAVDOV_PLUGIN_DIR, else ../lib next to the program
    std::string language;  // empty: the locale (LC_ALL, LC_MESSAGES, LANG)
};

// The 23 exports, by the types of the plug-in's header. An export the loaded library lacks is
// null; calling a verb that needs it ends with a clear message.
struct PlugInExports {
    decltype(&::InitializePlugIn) InitializePlugIn = nullptr;
    decltype(&::UninitializePlugIn) UninitializePlugIn = nullptr;
    decltype(&::GetPlugInName) GetPlugInName = nullptr;
    decltype(&::GetDocTemplate) GetDocTemplate = nullptr;
    decltype(&::GetObjectTypes) GetObjectTypes = nullptr;
    decltype(&::GetAttributeTypes) GetAttributeTypes = nullptr;
    decltype(&::GetTypeIcon) GetTypeIcon = nullptr;
    decltype(&::OnNew) OnNew = nullptr;
    decltype(&::OnOpen) OnOpen = nullptr;
    decltype(&::OnSave) OnSave = nullptr;
    decltype(&::OnSaveComplete) OnSaveComplete = nullptr;
    decltype(&::GetErrorString) GetErrorString = nullptr;
    decltype(&::GetResourceDllInstance) GetResourceDllInstance = nullptr;
    decltype(&::GetFriendlyName) GetFriendlyName = nullptr;
    decltype(&::GetToolTip) GetToolTip = nullptr;
    decltype(&::OnCommandUpdate) OnCommandUpdate = nullptr;
    decltype(&::OnPlugInCommand) OnPlugInCommand = nullptr;
    decltype(&::GetPlugInHelpFileName) GetPlugInHelpFileName = nullptr;
    decltype(&::CreatePlugInPane) CreatePlugInPane = nullptr;
    decltype(&::OnDrag) OnDrag = nullptr;
    decltype(&::OnDrop) OnDrop = nullptr;
    decltype(&::OnAddConfigObject) OnAddConfigObject = nullptr;
    decltype(&::GetImageList) GetImageList = nullptr;
};

// The host's application object: its message box writes to standard error, its beep rings the
// terminal bell when standard error is a terminal.
class CHostApplication final : public platform::IHostApplication {
public:
    int DoMessageBox(const char16_t* text, std::uint32_t style, std::uint32_t helpId) override;
    void MessageBeep(std::uint32_t type) override;
    void GetMainWindowRect(std::int32_t& left, std::int32_t& top, std::int32_t& right,
                           std::int32_t& bottom) override;

    // Message boxes and beeps since the start, so that a verb can tell a refusal was shown.
    int MessageBoxes() const { return messageBoxes; }
    int Beeps() const { return beeps; }

private:
    int messageBoxes = 0;
    int beeps = 0;
};

// The loaded, initialised plug-in. Construction loads and initialises it or throws CFailure;
// destruction uninitialises it and unloads it.
class CPlugInHost {
public:
    explicit CPlugInHost(const HostOptions& options);
    ~CPlugInHost();
    CPlugInHost(const CPlugInHost&) = delete;
    CPlugInHost& operator=(const CPlugInHost&) = delete;

    // The exports; Need throws CFailure when the named one is missing.
    const PlugInExports& Exports() const { return exports; }
    template <typename F> F Need(F function, const char* name) const {
        if (function == nullptr) {
            ThrowMissing(name);
        }
        return function;
    }

    CHostApplication& Application() { return application; }
    const std::string& LibraryPath() const { return libraryPath; }
    platform::HMODULE Module() const { return module; }

    // The display name and tool tip of a key, as the plug-in gives them.
    std::string FriendlyName(const std::u16string& key) const;
    std::string ToolTip(const std::u16string& key) const;
    // A string resource of the plug-in's language library; nullopt when it has none.
    std::optional<std::u16string> LanguageString(unsigned id) const;

    // Whether the plug-in enables the command for the selection; a command for which it makes
    // no decision counts as disabled.
    bool IsEnabled(std::uint32_t command, CDovXMLObj* context, CDovXMLObj* subject) const;

private:
    [[noreturn]] static void ThrowMissing(const char* name);
    void Unload();

    CHostApplication application;
    platform::HMODULE module = nullptr;
    std::string libraryPath;
    PlugInExports exports;
};

// A drag of files from the file system: the list of dropped files and nothing else.
class CFileDragData final : public IDragData {
public:
    explicit CFileDragData(std::vector<std::u16string> dropped) : files(std::move(dropped)) {}
    bool IsDataAvailable(std::uint16_t format) const override;
    bool GetDroppedFiles(std::vector<std::u16string>& out) const override;

private:
    std::vector<std::u16string> files;
};

// The command-state object of one command: records the plug-in's decision.
class CCommandState final : public ICommandState {
public:
    explicit CCommandState(std::uint32_t command) : id(command) {}
    std::uint32_t GetId() const override { return id; }
    void Enable(bool enabled) override { decision = enabled; }
    std::optional<bool> Decision() const { return decision; }

private:
    std::uint32_t id;
    std::optional<bool> decision;
};

// The host commands of the workbench that the edit verbs stand for, and the plug-in's own.
namespace command {
constexpr std::uint32_t Validate = 6001;
constexpr std::uint32_t MakeRelative = 6002;
constexpr std::uint32_t MakeAbsolute = 6003;
constexpr std::uint32_t UpdateTranslation = 6004;
constexpr std::uint32_t EditTranslation = 6005;
constexpr std::uint32_t Delete = 32772;
constexpr std::uint32_t Rename = 32773;
constexpr std::uint32_t NewObject = 32777;
constexpr std::uint32_t NewAttribute = 32779;
constexpr std::uint32_t Copy = 57634;
constexpr std::uint32_t Cut = 57635;
constexpr std::uint32_t Paste = 57637;
constexpr std::uint32_t Help = 57667;
constexpr std::uint32_t ValueChanged = 65536;
} // namespace command

// Text conversions at the export boundary.
std::u16string Wide(const std::string& text);
std::string Narrow(const char16_t* text);
std::string Narrow(const std::u16string& text);

} // namespace navdov
