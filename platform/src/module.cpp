#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

namespace platform {

struct Module {
    void* handle;     // the dynamic linker's handle; one dlopen reference held per module
    std::string path; // absolute
    unsigned loads;   // LoadLibrary calls not yet matched by FreeLibrary
};

namespace {

using EntryPoint = int (*)(HMODULE, int);

// Never destroyed: a library may be freed from another library's static destructor at exit.
std::recursive_mutex& LoaderLock() {
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

std::vector<Module*>& LoadedModules() {
    static auto* modules = new std::vector<Module*>();
    return *modules;
}

thread_local std::string lastLoadError;

bool IsLoaded(HMODULE module) {
    const auto& modules = LoadedModules();
    return module != nullptr && std::find(modules.begin(), modules.end(), module) != modules.end();
}

// dlsym on a handle also searches the libraries the module depends on; a Windows module only
// ever exports its own symbols, so anything defined elsewhere is not the module's.
void* OwnSymbol(void* handle, const char* name) {
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        return nullptr;
    }
    link_map* own = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 || own == nullptr) {
        return nullptr;
    }
    Dl_info info{};
    void* holder = nullptr;
    if (dladdr1(address, &info, &holder, RTLD_DL_LINKMAP) == 0 || holder != own) {
        return nullptr;
    }
    return address;
}

// "/a/./b//c" => "/a/b/c". ".." stays: it may pass through a symbolic link.
std::string WithoutDotComponents(const std::string& path) {
    std::string result;
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string component = path.substr(at, end - at);
        if (!component.empty() && component != ".") {
            result += '/';
            result += component;
        }
        at = end + 1;
    }
    return result.empty() ? std::string("/") : result;
}

std::string AbsolutePath(void* handle, const std::string& requested) {
    std::string path = requested;
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr &&
        map->l_name[0] != '\0') {
        path = map->l_name;
    }
    if (!path.empty() && path[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr) {
            path = std::string(cwd) + "/" + path;
        }
    }
    return WithoutDotComponents(path);
}

// An entry point that throws has failed, like one that returns false.
bool CallEntry(EntryPoint entry, HMODULE module, int reason) {
    try {
        return entry(module, reason) != 0;
    } catch (...) {
        return false;
    }
}

} // namespace

HMODULE LoadLibrary(const std::string& path) {
    // dlopen reads an empty name as the program itself, which is not a library to load.
    if (path.empty()) {
        lastLoadError = "no library path given";
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(LoaderLock());
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        lastLoadError = reason != nullptr ? reason : path + ": cannot be loaded";
        return nullptr;
    }
    for (Module* module : LoadedModules()) {
        if (module->handle == handle) {
            dlclose(handle);
            ++module->loads;
            return module;
        }
    }
    auto* module = new Module{handle, AbsolutePath(handle, path), 1};
    auto entry = reinterpret_cast<EntryPoint>(OwnSymbol(handle, kEntryPointName));
    if (entry != nullptr && !CallEntry(entry, module, DLL_PROCESS_ATTACH)) {
        CallEntry(entry, module, DLL_PROCESS_DETACH);
        dlclose(handle);
        lastLoadError = module->path + ": the entry point refused the process attach";
        delete module;
        return nullptr;
    }
    LoadedModules().push_back(module);
    return module;
}

bool FreeLibrary(HMODULE module) {
    std::lock_guard<std::recursive_mutex> guard(LoaderLock());
    if (!IsLoaded(module)) {
        return false;
    }
    if (--module->loads > 0) {
        return true;
    }
    // Out of the list first: a detach entry that frees its own handle again must find it gone.
    auto& modules = LoadedModules();
    modules.erase(std::find(modules.begin(), modules.end(), module));
    auto entry = reinterpret_cast<EntryPoint>(OwnSymbol(module->handle, kEntryPointName));
    if (entry != nullptr) {
        CallEntry(entry, module, DLL_PROCESS_DETACH);
    }
    dlclose(module->handle);
    delete module;
    return true;
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(LoaderLock());
    if (!IsLoaded(module)) {
        return nullptr;
    }
    return OwnSymbol(module->handle, name);
}

std::string GetModuleFileName(HMODULE module) {
    if (module == nullptr) {
        char path[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
        return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
    }
    std::lock_guard<std::recursive_mutex> guard(LoaderLock());
    return IsLoaded(module) ? module->path : std::string();
}

std::string LastLoadError() {
    return lastLoadError;
}

} // namespace platform
