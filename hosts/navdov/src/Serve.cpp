#include "Serve.h"

#include "ServeModule.h"
#include "platform/module.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

namespace navdov {

int RunServe(const navdovworkbench::ServeOptions& options) {
    // Only the module beside the program's own libraries, as its run path finds them: never one
    // from a folder a setting or the current directory names.
    const fs::path program = platform::GetModuleFileName(nullptr);
    const std::string module =
        (program.parent_path() / ".." / "lib" / kServeModule).lexically_normal().string();
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        std::cerr << "navdov serve: the workbench cannot be loaded: "
                  << (why != nullptr ? why : module.c_str()) << '\n';
        return 2;
    }
    using Entry = int (*)(const navdovworkbench::ServeOptions*);
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, kServeEntry));
    if (entry == nullptr) {
        std::cerr << "navdov serve: " << module << " has no " << kServeEntry << '\n';
        return 2;
    }
    // The module stays loaded until the process ends: the server's threads run in it.
    return entry(&options);
}

} // namespace navdov
