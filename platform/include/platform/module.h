// Loading modules: the plug-in and each language library are shared objects.
//
// LoadLibrary opens a library (dlopen with RTLD_NOW | RTLD_LOCAL) and calls its entry point for
// process attach, the role of a Windows DLL's entry point. A false result (or an exception)
// makes the load fail: the entry point is then called for detach, so that a module can undo
// what its attach had done before it refused, and the library is closed again.
// FreeLibrary calls the entry point for detach first, then closes the library.
//
// Loading a library that is already loaded returns the same handle and counts the load; the
// entry point runs for attach on the first load and for detach when the last load is freed.
//
// Thread: [any thread]. The loader keeps one lock, held while an entry point runs, so an entry
// point may load or free other modules but must not wait for another thread that does.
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
// A module without one loads as if its entry point had returned true. Only the module's own
// export counts: an entry point of a library it depends on is never called for it.
constexpr const char* kEntryPointName = "DllMain";

// Opens the shared object at the path (a path without a slash is searched as dlopen searches)
// and runs its attach entry. Null on any failure (an empty path included); LastLoadError then
// says why. The handle is owned by the caller and released with FreeLibrary.
DOVPLATFORM_API HMODULE LoadLibrary(const std::string& path);
// Frees one load of the module: on the last one it runs the detach entry and closes the module.
// False for a null handle or one that is not loaded.
DOVPLATFORM_API bool FreeLibrary(HMODULE module);
// The address of a symbol the module itself exports, or null (null module, null name, or a
// symbol that only a library it depends on defines).
DOVPLATFORM_API void* GetProcAddress(HMODULE module, const char* name);
// The absolute path the module was loaded from; for a null handle, the path of the program.
// Empty for a handle that is not loaded.
DOVPLATFORM_API std::string GetModuleFileName(HMODULE module);
// The reason of the last failed LoadLibrary on this thread; a success leaves it as it was.
DOVPLATFORM_API std::string LastLoadError();

} // namespace platform
