// Loading modules: the plug-in and each language library are shared objects.
//
// LoadLibrary opens a library and calls its entry point for process attach, the role of a
// Windows DLL's entry point; a false result closes the library again and the load has failed.
// FreeLibrary calls the entry point for detach first, then closes the library.
//
// Thread: any; the loader keeps its own lock.
#pragma once

#include "platform/export.h"

#include <string>

namespace platform {

// An opaque handle of a loaded module; null means none.
struct Module;
using HMODULE = Module*;

// The entry point's reasons.
constexpr int DLL_PROCESS_DETACH = 0;
constexpr int DLL_PROCESS_ATTACH = 1;

// The name under which a module exports its entry point:
//   extern "C" int DllMain(platform::HMODULE self, int reason);
// A module without one loads as if its entry point had returned true.
constexpr const char* kEntryPointName = "DllMain";

// Opens the shared object at the path (a path without a slash is searched as dlopen searches)
// and runs its attach entry. Null on any failure; LastLoadError then says why.
DOVPLATFORM_API HMODULE LoadLibrary(const std::string& path);
// Runs the detach entry and closes the module. False for a null handle.
DOVPLATFORM_API bool FreeLibrary(HMODULE module);
// The address of an exported symbol, or null.
DOVPLATFORM_API void* GetProcAddress(HMODULE module, const char* name);
// The path the module was loaded from.
DOVPLATFORM_API std::string GetModuleFileName(HMODULE module);
// The reason of the last failed LoadLibrary on this thread.
DOVPLATFORM_API std::string LastLoadError();

} // namespace platform
