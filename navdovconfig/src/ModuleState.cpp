#include "ModuleState.h"

#include "ModuleLifetime.h"
#include "hulm/hulm.h"
#include "navdovconfig/Ids.h"
#include "platform/fileio.h"
#include "platform/path.h"
#include "platform/text.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace navdov {

namespace {

// Owned by the module: created at load, destroyed at unload (ModuleLifetime.h).
std::unique_ptr<ModuleState> moduleState;

constexpr unsigned kPluginNameId = stringid::PluginName;
constexpr int kIdOk = 1;

} // namespace

void CreateModuleState() {
    moduleState = std::make_unique<ModuleState>();
}

platform::HMODULE DestroyModuleState() {
    if (!moduleState) {
        return nullptr;
    }
    platform::HMODULE language = moduleState->languageModule;
    moduleState.reset();
    return language;
}

ModuleState& State() {
    // The loaded library always has its state from attach on; a program that links the plug-in's
    // objects without loading the library (the unit tests) gets it on first use.
    if (!moduleState) {
        CreateModuleState();
    }
    return *moduleState;
}

void LoadPluginString(std::u16string& text, unsigned id) {
    std::u16string buffer;
    if (HulLoadString(buffer, id, State().languageModule) != 0) {
        text = std::move(buffer);
    }
}

int ShowPluginMessage(unsigned id, std::uint32_t style, std::uint32_t helpId) {
    std::u16string text;
    LoadPluginString(text, id);
    if (platform::IHostApplication* app = platform::AfxGetApp()) {
        return app->DoMessageBox(text.c_str(), style, helpId);
    }
    // Without the host's application object there is no window to own a message box: the
    // message goes to standard error under the plug-in's name, and it counts as acknowledged.
    std::u16string caption;
    LoadPluginString(caption, kPluginNameId);
    std::string line = platform::WideToNarrow(caption) + ": " + platform::WideToNarrow(text);
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    std::cerr << line << std::flush;
    return kIdOk;
}

void ChangeToConfigFolder() {
    // A drive or UNC folder names nothing on this platform, and an empty one names nothing at
    // all; a folder that cannot be entered is not reported either: the current directory then
    // stays as it was.
    platform::SetCurrentDirectoryW(platform::ParentFolderOf(State().configFilePath));
}

std::optional<std::u16string> SiteScreensFolder() {
    const char* siteRoot = std::getenv("SITE_ROOT");
    if (siteRoot == nullptr) {
        return std::nullopt;
    }
    // The value runs straight into "Screens": stations set SITE_ROOT with its final separator.
    return platform::NarrowToWide(siteRoot) + u"Screens";
}

std::u16string_view NameOf(const CDovXMLObj* object) {
    const char16_t* name = object != nullptr ? object->GetName() : nullptr;
    return name != nullptr ? name : u"";
}

bool NameIs(const CDovXMLObj* object, std::u16string_view name) {
    return object != nullptr && platform::EqualsNoCase(NameOf(object), name);
}

bool TypeIs(const CDovXMLObj* object, std::u16string_view type) {
    const char16_t* text = object != nullptr ? object->GetType() : nullptr;
    return text != nullptr && platform::EqualsNoCase(text, type);
}

void SetHidden(CDovXMLObj* attribute, bool hidden) {
    if (attribute != nullptr) {
        attribute->hidden = hidden;
    }
}

} // namespace navdov
