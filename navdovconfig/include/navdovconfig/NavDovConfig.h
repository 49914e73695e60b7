// The plug-in's interface to its host: the 23 exported functions and the host-side objects they
// take.
//
// Vocabulary used below:
//   [host-thread]  runs on the thread on which the host calls it (the host's user-interface
//                  thread); the exports are not reentrant and take no locks.
//   [pane-thread]  runs on the plug-in's own pane thread (the screen browser).
//   "owned by the plug-in": the returned text or object stays valid until the next call that
//                  changes it, or until unload; the host never frees it.
//
// Wide texts are null-terminated UTF-16. No exception ever leaves an export.
// The order of this list is the order of the export table; new exports only go at its end.
#pragma once

#include "objmodel/DovXML.h"
#include "platform/framework.h"
#include "platform/module.h"

#include <cstdint>
#include <string>
#include <vector>

#define NAVDOV_API extern "C" __attribute__((visibility("default")))

// The host's command-state object for one command of a menu or toolbar. Implemented by the host.
class ICommandState {
public:
    // The command whose state is asked for.
    virtual std::uint32_t GetId() const = 0;
    // Enables (true) or disables (false) the command.
    virtual void Enable(bool enabled) = 0;

protected:
    ~ICommandState() = default;
};

// The shell's clipboard format of a list of dropped files.
constexpr std::uint16_t CF_HDROP = 15;

// The host's drag data object. Implemented by the host (or by the pane's file browser).
class IDragData {
public:
    // True when the data offers the clipboard format (the plug-in asks only for CF_HDROP).
    virtual bool IsDataAvailable(std::uint16_t format) const = 0;
    // The offered list of dropped files, full paths; false when no such list is offered.
    virtual bool GetDroppedFiles(std::vector<std::u16string>& files) const = 0;

protected:
    ~IDragData() = default;
};

// The host's pane window object. Implemented by the host.
class IPaneWindow {
public:
    // The pane's window of the windowing layer, or null when it has none yet.
    virtual platform::HWND GetSafeHwnd() const = 0;

protected:
    ~IPaneWindow() = default;
};

// Fills the friendly-name table and sets the screens folder from SITE_ROOT. [host-thread]
NAVDOV_API void InitializePlugIn();
// Closes the pane's file dialog and waits until its thread has handled the request; the request's
// result, 0 when there is no pane. [host-thread]
NAVDOV_API std::intptr_t UninitializePlugIn();
// The plug-in's name, reloaded on every call; owned by the plug-in. [host-thread]
NAVDOV_API const char16_t* GetPlugInName();
// The document-template text, reloaded on every call; owned by the plug-in. [host-thread]
NAVDOV_API const char16_t* GetDocTemplate();
// The type of the objects that may be created under the object, or null; owned by the plug-in.
// [host-thread]
NAVDOV_API const char16_t* GetObjectTypes(CDovXMLObj* object);
// The type of the items that may be added to the object, or null; owned by the plug-in.
// [host-thread]
NAVDOV_API const char16_t* GetAttributeTypes(CDovXMLObj* object);
// The icon number of a type name. [host-thread]
NAVDOV_API int GetTypeIcon(const char16_t* typeName);
// Gives a new, empty document its root name and items; always " ", owned by the plug-in.
// [host-thread]
NAVDOV_API const char16_t* OnNew(CDovXMLConfig* root);
// Records the path, sets the screens folder and validates the loaded tree; empty when valid,
// else the messages; owned by the plug-in. [host-thread]
NAVDOV_API const char16_t* OnOpen(CDovXMLConfig* root, const char16_t* path);
// Validates the tree before it is written; empty when valid, else the messages; owned by the
// plug-in. [host-thread]
NAVDOV_API const char16_t* OnSave(CDovXMLConfig* root, const char16_t* path);
// Records the path the document was written to; always empty, owned by the plug-in.
// [host-thread]
NAVDOV_API const char16_t* OnSaveComplete(CDovXMLConfig* ignored, const char16_t* path);
// The messages of the last walk or command; owned by the plug-in. [host-thread]
NAVDOV_API const char16_t* GetErrorString();
// The language resource library; owned by the plug-in. [host-thread]
NAVDOV_API platform::HMODULE GetResourceDllInstance();
// The display name of a key. [host-thread]
NAVDOV_API void GetFriendlyName(const std::u16string& key, std::u16string& name);
// The tool tip of a key. [host-thread]
NAVDOV_API void GetToolTip(const std::u16string& key, std::u16string& tip);
// Enables or disables the command of state for the selected objects (either may be null).
// [host-thread]
NAVDOV_API void OnCommandUpdate(ICommandState* state, CDovXMLObj* context, CDovXMLObj* subject);
// Carries out a command or reacts to a changed value (command 65536): 1 after a rewrite of
// values, -1 on a refusal or failure, 0 otherwise. [host-thread]
NAVDOV_API int OnPlugInCommand(int command, CDovXMLObj* root, CDovXMLObj* selected,
                               CDovXMLObj* item);
// The name of the plug-in's help file, "dovnav.chm"; constant. [host-thread]
NAVDOV_API const char16_t* GetPlugInHelpFileName();
// Remembers the pane's window and starts the pane thread with the screen browser; always 440.
// [host-thread]
NAVDOV_API int CreatePlugInPane(IPaneWindow* pane);
// The drop effect a drop on target would have: 0 none, 4 link. [host-thread]
NAVDOV_API int OnDrag(IDragData* data, std::uint32_t keyState, CDovXMLObj* target);
// Creates nodes or sets a screen from the dropped files; the drop effect: 0 none, 4 link.
// [host-thread]
NAVDOV_API int OnDrop(IDragData* data, std::uint32_t keyState, CDovXMLObj* target);
// Fills a container the host has just created (a Node or a Computer) with its defaults.
// [host-thread]
NAVDOV_API void OnAddConfigObject(CDovXMLContainer* container);
// The image strip of the object types, loaded on first use; the same object on every call,
// owned by the plug-in. [host-thread]
NAVDOV_API platform::CBitmap* GetImageList();

// The module's entry point, called by the platform loader for attach and detach.
extern "C" __attribute__((visibility("default"))) int DllMain(platform::HMODULE self, int reason);
