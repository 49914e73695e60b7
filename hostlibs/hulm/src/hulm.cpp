#include "hulm/hulm.h"

#include "platform/fileio.h"
#include "platform/resource.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

constexpr const char* kDefaultLanguage = "en";

// The value of the variable, or empty when it is unset.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// "de_DE.UTF-8" => "de", "de@euro" => "de", "C" and "POSIX" => "en". The code becomes part of a
// file name, so anything but two or three letters names no language.
std::string LanguageOfLocale(const std::string& locale) {
    std::string code;
    for (char c : locale) {
        if (c == '_' || c == '.' || c == '@') {
            break;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) == 0) {
            return {};
        }
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return code.size() >= 2 && code.size() <= 3 ? code : std::string();
}

// The language the process asks for: the first of LC_ALL, LC_MESSAGES and LANG that is set, as
// the C library's message catalogues decide.
std::string RequestedLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string locale = Environment(name);
        if (!locale.empty()) {
            return LanguageOfLocale(locale);
        }
    }
    return {};
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The folder "lang" next to the shared object that holds the address.
std::string LanguageFolderNextTo(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        return {};
    }
    std::string path = info.dli_fname;
    if (path.find('/') == std::string::npos) {
        // The program itself, as the dynamic linker names it.
        char self[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
        if (length <= 0) {
            return {};
        }
        path.assign(self, static_cast<std::size_t>(length));
    }
    return FolderOf(path) + "/lang";
}

bool IsFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Loads one language library; null unless it carries a resource table.
platform::HMODULE LoadLanguageLibrary(const std::string& path) {
    if (!IsFile(path)) {
        return nullptr;
    }
    platform::HMODULE module = platform::LoadLibrary(path);
    if (module != nullptr && platform::GetModuleResources(module) == nullptr) {
        platform::FreeLibrary(module);
        return nullptr;
    }
    return module;
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

} // namespace

__attribute__((noinline)) platform::HMODULE hulGetLanguageHInst(const char* baseName) {
    const void* caller = __builtin_return_address(0);
    if (baseName == nullptr || !IsPlainName(baseName)) {
        return nullptr;
    }
    // A relative setting is read against the start folder: the current one may be a document's.
    std::string folder = platform::FolderSetting("NAVDOV_LANG_DIR");
    if (!Environment("NAVDOV_LANG_DIR").empty() && folder.empty()) {
        return nullptr;
    }
    if (folder.empty()) {
        folder = LanguageFolderNextTo(caller);
        if (folder.empty()) {
            return nullptr;
        }
    }
    const std::string base = folder + "/" + baseName + ".";
    const std::string language = RequestedLanguage();
    if (!language.empty() && language != kDefaultLanguage) {
        if (platform::HMODULE module = LoadLanguageLibrary(base + language + ".so")) {
            return module;
        }
    }
    return LoadLanguageLibrary(base + kDefaultLanguage + ".so");
}

int HulLoadString(std::u16string& text, unsigned id, platform::HMODULE module) {
    const char16_t* found = platform::FindString(platform::GetModuleResources(module), id);
    if (found == nullptr) {
        return 0;
    }
    text = found;
    return 1;
}
