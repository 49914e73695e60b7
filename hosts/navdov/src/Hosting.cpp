/*
 * Finds the plug-in's shared library, loads it, resolves its exports by name and serves as the
 * application object that takes its message boxes, beeps and window queries. The constructor of
 * CPlugInHost settles the folders, checks the requested language, registers the application
 * object, loads the module, resolves the exports and initialises the plug-in, in that order; the
 * destructor goes the other way. The query methods then call through the resolved pointers and
 * convert the results to narrow text. What cannot be used is reported by throwing Unusable with a
 * message that names the path or export concerned.
 */
#include "Hosting.h"

#include "Output.h"
#include "platform/resource.h"
#include "platform/text.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace fs = std::filesystem;

namespace navdov {

std::u16string Wide(const std::string& text) {
    return platform::NarrowToWide(text);
}
std::string Narrow(const char16_t* text) {
    return platform::WideToNarrow(text);
}
std::string Narrow(const std::u16string& text) {
    return platform::WideToNarrow(std::u16string_view(text));
}

// Nobody is asked anything: the text is printed and the call returns at once, whatever buttons the
// style requests.
int CHostApplication::DoMessageBox(const char16_t* text, std::uint32_t /*style*/,
                                   std::uint32_t /*helpId*/) {
    ++messageBoxes;
    PluginMessages("navdov: ", Narrow(text));
    return 1; // IDOK: the only button of the plug-in's messages
}

// The beep is counted even when it makes no sound, so redirected error output stays free of
// control characters while Beeps() still tells of it.
void CHostApplication::MessageBeep(std::uint32_t /*type*/) {
    ++beeps;
    if (ErrorIsTerminal()) {
        std::cerr << '\a' << std::flush;
    }
}

void CHostApplication::GetMainWindowRect(std::int32_t& left, std::int32_t& top, std::int32_t& right,
                                         std::int32_t& bottom) {
    // A terminal has no main window; components placed over it get a common screen size.
    left = 0;
    top = 0;
    right = 1280;
    bottom = 800;
}

bool CFileDragData::IsDataAvailable(std::uint16_t format) const {
    return format == CF_HDROP && !files.empty();
}

// On success the list replaces what out held; without files out stays untouched.
bool CFileDragData::GetDroppedFiles(std::vector<std::u16string>& out) const {
    if (files.empty()) {
        return false;
    }
    out = files;
    return true;
}

namespace {

// Tried in this order within one folder; the first regular file wins.
constexpr const char* kPlugInFileNames[] = {"libNavDovConfig.so", "NavDovConfig.so"};
constexpr const char* kLanguageBaseName = "navdovconfig";

// An unset variable and an empty one both give an empty string, so callers fall back to their
// default in either case.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// A program at /opt/navdov/bin/navdov gives /opt/navdov/lib. The ".." is removed on the text of
// the path alone, without following symbolic links.
fs::path DefaultPlugInDir() {
    std::string fromEnvironment = Environment("NAVDOV_PLUGIN_DIR");
    if (!fromEnvironment.empty()) {
        return fromEnvironment;
    }
    fs::path program = platform::GetModuleFileName(nullptr);
    return (program.parent_path() / ".." / "lib").lexically_normal();
}

fs::path LanguageDir(const fs::path& pluginFile) {
    std::string fromEnvironment = Environment("NAVDOV_LANG_DIR");
    if (!fromEnvironment.empty()) {
        return fromEnvironment;
    }
    return pluginFile.parent_path() / "lang";
}

// A language tag goes into a file name: letters, digits, "_" and "-" only.
bool IsLanguageTag(const std::string& tag) {
    // Neither "." nor "/" passes the loop below, so a tag such as "../de" cannot lead out of the
    // language folder.
    if (tag.empty() || tag.size() > 16) {
        return false;
    }
    for (char c : tag) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool HasAnyLanguageLibrary(const fs::path& dir) {
    // With the error code, a folder that is missing or cannot be opened yields an empty range, and
    // the answer is false instead of an exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        std::string name = entry.path().filename().string();
        // Searching backwards from position 0 is a test for the prefix. The dot belongs to it, so
        // navdovconfigold.de.so does not count.
        if (name.rfind(std::string(kLanguageBaseName) + ".", 0) == 0 &&
            entry.path().extension() == ".so") {
            return true;
        }
    }
    return false;
}

// Sets LC_ALL for the time of the load, so that the host's language search picks the language
// asked for, and puts the previous value back afterwards.
class CLanguageOverride {
public:
    explicit CLanguageOverride(const std::string& language) {
        if (language.empty()) {
            return;
        }
        const char* old = std::getenv("LC_ALL");
        hadOld = old != nullptr;
        // The old value is copied because setenv may invalidate the pointer that getenv returned.
        if (hadOld) {
            oldValue = old;
        }
        setenv("LC_ALL", language.c_str(), 1);
        active = true;
    }
    ~CLanguageOverride() {
        if (!active) {
            return;
        }
        // A variable that was set but empty is put back as empty; only one that did not exist is
        // removed.
        if (hadOld) {
            setenv("LC_ALL", oldValue.c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }
    CLanguageOverride(const CLanguageOverride&) = delete;
    CLanguageOverride& operator=(const CLanguageOverride&) = delete;

private:
    bool active = false;
    bool hadOld = false;
    std::string oldValue;
};

// F is deduced from the field that receives the address, so the field's declaration alone fixes
// the signature; nothing checks it against the symbol called name.
template <typename F> void Resolve(platform::HMODULE module, const char* name, F& function) {
    // The loader hands out symbol addresses as data pointers; POSIX guarantees that a function's
    // address survives the round trip.
    function = reinterpret_cast<F>(platform::GetProcAddress(module, name));
}

} // namespace

// When the constructor throws, the destructor does not run, so each throw after AfxSetApp has to
// clear the application pointer first.
CPlugInHost::CPlugInHost(const HostOptions& options) {
    fs::path dir = options.pluginDir.empty() ? DefaultPlugInDir() : fs::path(options.pluginDir);
    fs::path file;
    std::error_code error;
    for (const char* name : kPlugInFileNames) {
        if (fs::is_regular_file(dir / name, error)) {
            file = dir / name;
            break;
        }
    }
    if (file.empty()) {
        throw Unusable("the plug-in NavDovConfig was not found in " + dir.string() +
                       " (give its folder with --plugin-dir or NAVDOV_PLUGIN_DIR)");
    }
    libraryPath = fs::absolute(file, error).lexically_normal().string();

    fs::path languageDir = LanguageDir(file);
    if (!options.language.empty()) {
        // The tag is checked before it becomes part of a path; "de" then stands for
        // navdovconfig.de.so in the language folder. A missing file ends here, before anything is
        // loaded.
        if (!IsLanguageTag(options.language)) {
            throw Unusable("'" + options.language + "' is not a language (for example: de)");
        }
        fs::path languageFile =
            languageDir / (std::string(kLanguageBaseName) + "." + options.language + ".so");
        if (!fs::is_regular_file(languageFile, error)) {
            throw Unusable("the plug-in has no language library for '" + options.language +
                           "': " + languageFile.string() + " does not exist");
        }
    }

    // Set before the load, so that code running while the library loads already finds the
    // application object. The pointer leads to a member of this object and must not outlive it.
    platform::AfxSetApp(&application);
    {
        // The inner block ends the override right after the load, so InitializePlugIn below
        // already sees the previous LC_ALL.
        CLanguageOverride language(options.language);
        module = platform::LoadLibrary(libraryPath);
    }
    if (module == nullptr) {
        platform::AfxSetApp(nullptr);
        std::string why = platform::LastLoadError();
        std::string text = "the plug-in " + libraryPath + " could not be loaded";
        if (!why.empty()) {
            text += ": " + why;
        }
        // The hint appears only when the folder holds no language library at all; otherwise the
        // cause lies elsewhere and the hint would mislead.
        if (!HasAnyLanguageLibrary(languageDir)) {
            text += "; its language library " + std::string(kLanguageBaseName) +
                    ".<language>.so is missing from " + languageDir.string() +
                    " (give its folder with NAVDOV_LANG_DIR)";
        }
        throw Unusable(text);
    }

    // A failed lookup does not stop the construction here; of all these names only
    // InitializePlugIn is required below.
    Resolve(module, "InitializePlugIn", exports.InitializePlugIn);
    Resolve(module, "UninitializePlugIn", exports.UninitializePlugIn);
    Resolve(module, "GetPlugInName", exports.GetPlugInName);
    Resolve(module, "GetDocTemplate", exports.GetDocTemplate);
    Resolve(module, "GetObjectTypes", exports.GetObjectTypes);
    Resolve(module, "GetAttributeTypes", exports.GetAttributeTypes);
    Resolve(module, "GetTypeIcon", exports.GetTypeIcon);
    Resolve(module, "OnNew", exports.OnNew);
    Resolve(module, "OnOpen", exports.OnOpen);
    Resolve(module, "OnSave", exports.OnSave);
    Resolve(module, "OnSaveComplete", exports.OnSaveComplete);
    Resolve(module, "GetErrorString", exports.GetErrorString);
    Resolve(module, "GetResourceDllInstance", exports.GetResourceDllInstance);
    Resolve(module, "GetFriendlyName", exports.GetFriendlyName);
    Resolve(module, "GetToolTip", exports.GetToolTip);
    Resolve(module, "OnCommandUpdate", exports.OnCommandUpdate);
    Resolve(module, "OnPlugInCommand", exports.OnPlugInCommand);
    Resolve(module, "GetPlugInHelpFileName", exports.GetPlugInHelpFileName);
    Resolve(module, "CreatePlugInPane", exports.CreatePlugInPane);
    Resolve(module, "OnDrag", exports.OnDrag);
    Resolve(module, "OnDrop", exports.OnDrop);
    Resolve(module, "OnAddConfigObject", exports.OnAddConfigObject);
    Resolve(module, "GetImageList", exports.GetImageList);

    if (exports.InitializePlugIn == nullptr) {
        // The module is released by hand, and UninitializePlugIn is not called since nothing was
        // initialised.
        Unload();
        throw Unusable("the library " + libraryPath + " is not a NavDovConfig plug-in");
    }
    exports.InitializePlugIn();
}

CPlugInHost::~CPlugInHost() {
    // This function's code lies in the library, so it has to run before Unload.
    if (exports.UninitializePlugIn != nullptr) {
        exports.UninitializePlugIn();
    }
    Unload();
}

// Also works without a module, and a second call frees nothing twice. The application object is
// withdrawn last, so that it is still there while the library unloads.
void CPlugInHost::Unload() {
    if (module != nullptr) {
        platform::FreeLibrary(module);
        module = nullptr;
    }
    platform::AfxSetApp(nullptr);
}

// Defined here so that the Need template in the header can do without a declaration of Unusable.
void CPlugInHost::ThrowMissing(const char* name) {
    throw Unusable(std::string("this plug-in does not provide ") + name);
}

std::string CPlugInHost::FriendlyName(const std::u16string& key) const {
    // Starting from the key makes the key itself the answer when the export is missing.
    std::u16string name = key;
    if (exports.GetFriendlyName != nullptr) {
        exports.GetFriendlyName(key, name);
    }
    return Narrow(name);
}

std::string CPlugInHost::ToolTip(const std::u16string& key) const {
    std::u16string tip;
    if (exports.GetToolTip != nullptr) {
        exports.GetToolTip(key, tip);
    }
    return Narrow(tip);
}

// Unlike the two methods above, this one throws when its export is missing. The text is copied, so
// the result does not depend on the library's memory.
std::optional<std::u16string> CPlugInHost::LanguageString(unsigned id) const {
    platform::HMODULE language = Need(exports.GetResourceDllInstance, "GetResourceDllInstance")();
    const char16_t* text = platform::FindString(platform::GetModuleResources(language), id);
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::u16string(text);
}

bool CPlugInHost::IsEnabled(std::uint32_t id, CDovXMLObj* context, CDovXMLObj* subject) const {
    // The plug-in answers by calling Enable on this object; the last call counts.
    CCommandState state(id);
    Need(exports.OnCommandUpdate, "OnCommandUpdate")(&state, context, subject);
    return state.Decision().value_or(false);
}

} // namespace navdov
