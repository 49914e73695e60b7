// The plug-in's module-wide state and the helpers that every part of the plug-in shares.
//
// The state exists once: it comes into being when the library is loaded (before any export can
// run) and is destroyed at unload. Only the exports and the load steps write it, on the host's
// thread, except where a member says otherwise.
#pragma once

#include "navdovconfig/Ids.h"
#include "objmodel/DovMap.h"
#include "objmodel/DovXML.h"
#include "platform/framework.h"
#include "platform/module.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace navdov {

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct ModuleState {
    platform::HMODULE languageModule = nullptr;
    CMapWideStringToWideString friendlyNames{10};
    std::u16string pluginNameText;
    std::u16string docTemplateText;
    std::u16string lastErrorText;
    // The whole path of the configuration file; the design's 260-character buffer would cut
    // longer paths, so it is kept whole (the path converters still refuse over-long results).
    std::u16string configFilePath;
    std::u16string screensFolder;
    // Written by CreatePlugInPane before the pane thread starts.
    std::atomic<platform::HWND> paneWindow{nullptr};
    // Written by the pane thread when its dialog starts, read by UninitializePlugIn.
    std::atomic<platform::HWND> browserDialogWindow{nullptr};
    // Written only by the pane threads' hook.
    Rect paneClientRect;
    // Set once per process: two pane threads may both ask, so the switch is one atomic step.
    std::atomic<bool> thumbnailViewSet{false};
    platform::CBitmap imageStrip;
};

// The one state of the module. [any thread; see the members]
ModuleState& State();

// Replaces text with string id of the language library; leaves it unchanged when the string
// cannot be loaded.
void LoadPluginString(std::u16string& text, unsigned id);
// Shows the text of string id (through the host's application object when there is one) and
// returns the number of the button pressed.
int ShowPluginMessage(unsigned id, std::uint32_t style, std::uint32_t helpId);
// Makes the folder of configFilePath the current directory; nothing happens when it cannot.
void ChangeToConfigFolder();
// The site's screens folder, from the environment variable SITE_ROOT; none when it is not set.
std::optional<std::u16string> SiteScreensFolder();

// The name of a document's root container.
inline constexpr char16_t kRootName[] = u"Navigation Configuration";
// The icon of a Node whose action is "Overlay".
inline constexpr std::int32_t kIconOverlayNode = 8;
// The string of the screen files' filter ("|"-separated pairs), for the ScreenName item and the
// screen browser.
inline constexpr unsigned kScreenFilterId = stringid::ScreenFilter;

// The host hands over objects that may be of its own classes: these read them through their
// virtual operations only. A null object, or one without a name or type, has empty ones.
std::u16string_view NameOf(const CDovXMLObj* object);
// Names and types compare ignoring case.
bool NameIs(const CDovXMLObj* object, std::u16string_view name);
bool TypeIs(const CDovXMLObj* object, std::u16string_view type);
// Sets the hidden flag of an attribute that may be missing.
void SetHidden(CDovXMLObj* attribute, bool hidden);

} // namespace navdov
