// The module's entry point: what the library does when the platform loader attaches it to the
// process and detaches it again.
#include "BrowserPane.h"
#include "ExportGuard.h"
#include "ModuleLifetime.h"
#include "ModuleState.h"
#include "hulm/hulm.h"
#include "navdovconfig/NavDovConfig.h"
#include "platform/framework.h"
#include "platform/module.h"
#include "platform/resource.h"

namespace {

// The registration that lets the framework's resource search find bitmap 5500, the toolbar and
// the version information embedded in this library.
platform::AfxExtensionModule extensionModule;

// The language library the host's user-interface library picks for the plug-in.
constexpr const char* kLanguageBaseName = "navdovconfig";

// Load steps, in their fixed order; false refuses the load.
bool Attach() {
    navdov::CreateModuleState();
    if (!platform::AfxInitExtensionModule(extensionModule, &platform::kModuleResources)) {
        return false;
    }
    navdov::State().languageModule = hulGetLanguageHInst(kLanguageBaseName);
    return navdov::State().languageModule != nullptr;
}

// Unload steps, in their fixed order. The loader also runs them after a refused attach, so each
// step copes with a state that attach never completed.
void Detach() {
    // A pane thread still running would run the plug-in's code after it is gone. The loader
    // holds its lock while this runs; the pane threads never take it, so waiting is safe.
    navdov::ClosePanes();
    if (extensionModule.registered) {
        platform::AfxTermExtensionModule(extensionModule);
    }
    // The state goes first (the image strip with it); the language library it held is released
    // last, exactly once, because the handle leaves the state as it is destroyed.
    platform::HMODULE language = navdov::DestroyModuleState();
    if (language != nullptr) {
        platform::FreeLibrary(language);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) int DllMain(platform::HMODULE /*self*/,
                                                              int reason) {
    switch (reason) {
    case platform::DLL_PROCESS_ATTACH:
        return navdov::Guarded(0, [] { return Attach() ? 1 : 0; });
    case platform::DLL_PROCESS_DETACH:
        navdov::Guarded([] { Detach(); });
        return 1;
    default:
        return 1;
    }
}
