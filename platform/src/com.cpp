// The component system: registered in-process factories, the registry folder of component
// libraries, and the length-prefixed component strings.
#include "platform/com.h"

#include "platform/fileio.h"
#include "platform/module.h"
#include "platform/text.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace platform {

namespace {

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit. Both cases are accepted.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads count hexadecimal digits at text[at]; false on any other character.
bool ReadHex(std::string_view text, std::size_t at, std::size_t count, std::uint32_t& value) {
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The index is not checked here, so the caller must know that at + count lies within the
        // text; GUIDFromString tests the length first.
        const int digit = HexValue(text[at + i]);
        if (digit < 0) {
            return false;
        }
        // Each digit moves the earlier ones up by four bits: 1F gives 1, then 0x1F. Eight digits
        // fill the 32 bits, so count must not be larger.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
}

// Holds one reference to the factory, taken by CoRegisterClassObject and given back by
// CoRevokeClassObject.
struct Registration {
    std::uint32_t cookie;
    CLSID clsid;
    IUnknown* factory;
    std::uint32_t context;
};

// The lock guards all the other members. Code of a component, such as a destructor or a library's
// entry point, may call back into this file, so it must not run while the lock is held; AddRef in
// FindRegistered is the exception.
struct Registry {
    std::mutex lock;
    std::vector<Registration> registrations; // oldest first
    std::uint32_t nextCookie = 1;
    // Component libraries by path; never freed (see the header).
    std::map<std::string, HMODULE> libraries;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry(); // outlives every static destructor that may
                                                // still release a class object
    return *registry;
}

// Kept per thread, so one thread's failure does not replace the reason another is about to read. A
// success does not clear it: it is meaningful only right after a failed call.
thread_local std::string lastError;

HRESULT Fail(HRESULT hr, std::string why) {
    lastError = std::move(why);
    return hr;
}

// Asks the loader which file holds the address of ComponentFolders, and so finds the library this
// code was linked into wherever it is installed. A name without a slash gives the current folder.
std::string PlatformLibraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ComponentFolders), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The first line of a registry file with its trailing white space (and CR) removed; nothing when
// the file cannot be opened.
std::optional<std::string> ReadLibraryLine(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // An empty file leaves the line empty, which the caller treats as an error, whereas a file
    // that cannot be opened lets it look further.
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.pop_back();
    }
    return line;
}

// Changes ASCII letters alone, so the result does not depend on the locale.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Finds the class object through a registered factory; null when none serves the context.
IUnknown* FindRegistered(REFCLSID clsid, std::uint32_t context) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // Goes from the newest to the oldest, so a later registration of the same class hides an
    // earlier one until it is revoked.
    for (auto it = registry.registrations.rbegin(); it != registry.registrations.rend(); ++it) {
        if (it->clsid == clsid && (it->context & context) != 0) {
            // Taken under the lock: a revoke on another thread could otherwise drop the last
            // reference before the caller has its own. The caller must release it.
            it->factory->AddRef();
            return it->factory;
        }
    }
    return nullptr;
}

// Gives one handle per path. A failed load is not remembered, so a later call tries again.
HMODULE LoadComponentLibrary(const std::string& path) {
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        const auto found = registry.libraries.find(path);
        if (found != registry.libraries.end()) {
            return found->second;
        }
    }
    // Loaded outside the lock: the library's entry point may itself create components.
    HMODULE module = LoadLibrary(path);
    if (module == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(registry.lock);
    // emplace leaves an existing entry in place, so every caller gets the handle that was stored
    // first.
    const auto inserted = registry.libraries.emplace(path, module);
    if (!inserted.second) {
        FreeLibrary(module); // another thread loaded it meanwhile; that load counts
    }
    return inserted.first->second;
}

// Finds the class object through the registry folders.
HRESULT GetRegisteredLibraryObject(REFCLSID clsid, REFIID iid, void** object) {
    // StringFromGUID prints capital digits. The lower-case name is tried second because the two
    // are different files on a file system that tells case apart.
    const std::string upper = StringFromGUID(clsid) + ".component";
    const std::string lower = Lower(upper);
    // A folder without a file for the class is passed over. The first file found decides: if its
    // library cannot be used, the search ends with that error and later folders are not tried.
    for (const std::string& folder : ComponentFolders()) {
        std::string file = folder + "/" + upper;
        std::optional<std::string> line = ReadLibraryLine(file);
        if (!line) {
            file = folder + "/" + lower;
            line = ReadLibraryLine(file);
            if (!line) {
                continue;
            }
        }
        if (line->empty()) {
            return Fail(REGDB_E_INVALIDVALUE, file + ": no library path in the file");
        }
        // A relative path counts from the folder of the registry file, not from the current one:
        // x.so in /a becomes /a/x.so.
        const std::string library = line->front() == '/' ? *line : folder + "/" + *line;
        HMODULE module = LoadComponentLibrary(library);
        if (module == nullptr) {
            return Fail(CO_E_DLLNOTFOUND, library + ": " + LastLoadError());
        }
        auto entry =
            reinterpret_cast<DovGetClassObjectFn>(GetProcAddress(module, kGetClassObjectName));
        if (entry == nullptr) {
            return Fail(CO_E_ERRORINDLL,
                        library + ": the library does not export " + kGetClassObjectName);
        }
        const HRESULT hr = entry(clsid, iid, object);
        // The output is cleared on failure, whatever the library left in it, so the caller never
        // sees a stale pointer.
        if (FAILED(hr)) {
            *object = nullptr;
            return Fail(hr, library + ": the library refused the class " + StringFromGUID(clsid));
        }
        return hr;
    }
    return Fail(REGDB_E_CLASSNOTREG,
                "class " + StringFromGUID(clsid) + " is not registered in any component folder");
}

} // namespace

std::string StringFromGUID(const GUID& id) {
    // 38 characters and the ending zero: 32 digits, four dashes and two braces.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(id.Data1), static_cast<unsigned>(id.Data2),
                  static_cast<unsigned>(id.Data3), static_cast<unsigned>(id.Data4[0]),
                  static_cast<unsigned>(id.Data4[1]), static_cast<unsigned>(id.Data4[2]),
                  static_cast<unsigned>(id.Data4[3]), static_cast<unsigned>(id.Data4[4]),
                  static_cast<unsigned>(id.Data4[5]), static_cast<unsigned>(id.Data4[6]),
                  static_cast<unsigned>(id.Data4[7]));
    return text;
}

// The length is tested first, since the tests after it and the digit reads use fixed positions up
// to 37. The braces are required, and the digits may be in either case.
std::optional<GUID> GUIDFromString(std::string_view text) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-') {
        return std::nullopt;
    }
    GUID id;
    std::uint32_t value = 0;
    if (!ReadHex(text, 1, 8, value)) {
        return std::nullopt;
    }
    id.Data1 = value;
    if (!ReadHex(text, 10, 4, value)) {
        return std::nullopt;
    }
    id.Data2 = static_cast<std::uint16_t>(value);
    if (!ReadHex(text, 15, 4, value)) {
        return std::nullopt;
    }
    id.Data3 = static_cast<std::uint16_t>(value);
    // Two bytes stand before the dash at position 24 and six after it, hence the step from 22 to
    // 25.
    static constexpr std::size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (std::size_t i = 0; i < 8; ++i) {
        if (!ReadHex(text, kByteAt[i], 2, value)) {
            return std::nullopt;
        }
        id.Data4[i] = static_cast<std::uint8_t>(value);
    }
    return id;
}

// The block holds a 4-byte length in bytes, the characters and an ending zero; the result points
// at the characters. For two characters the prefix is 4 and the block takes 4 + 4 + 2 = 10 bytes.
// Null text gives a string of zeros to be filled in. The length is taken as given, so the text may
// contain zeros.
BSTR SysAllocStringLen(const char16_t* text, std::uint32_t length) {
    // The byte length must fit the 32-bit prefix.
    if (length > (0xFFFFFFFFU - sizeof(std::uint32_t) - sizeof(char16_t)) / sizeof(char16_t)) {
        return nullptr;
    }
    const std::size_t bytes = std::size_t{length} * sizeof(char16_t);
    void* block = std::malloc(sizeof(std::uint32_t) + bytes + sizeof(char16_t));
    if (block == nullptr) {
        return nullptr;
    }
    const auto prefix = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    auto* chars = reinterpret_cast<char16_t*>(static_cast<unsigned char*>(block) + sizeof prefix);
    if (text != nullptr) {
        std::memcpy(chars, text, bytes);
    } else {
        std::memset(chars, 0, bytes);
    }
    chars[length] = u'\0';
    return chars;
}

BSTR SysAllocString(const char16_t* text) {
    const std::size_t length = WideLength(text);
    // Checked before the cast, which would cut a longer length down to a small one and so shorten
    // the string silently.
    if (length > 0xFFFFFFFFU) {
        return nullptr;
    }
    return SysAllocStringLen(text, static_cast<std::uint32_t>(length));
}

void SysFreeString(BSTR text) {
    if (text != nullptr) {
        // malloc returned the address of the prefix, four bytes before the characters, and free
        // needs that one. The pointer must therefore come from the functions above.
        std::free(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
    }
}

std::uint32_t SysStringLen(BSTR text) {
    if (text == nullptr) {
        return 0;
    }
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof bytes, sizeof bytes);
    // Taken from the prefix and not by searching for a zero, so characters behind an embedded zero
    // are counted.
    return bytes / static_cast<std::uint32_t>(sizeof(char16_t));
}

std::vector<std::string> ComponentFolders() {
    // Set but unusable (relative with no known start folder) still means that folder only.
    if (const char* setting = std::getenv("NAVDOV_COMPONENT_DIR");
        setting != nullptr && *setting != '\0') {
        std::string folder = FolderSetting("NAVDOV_COMPONENT_DIR");
        // An empty list, not the default folder: the lookup then ends with REGDB_E_CLASSNOTREG.
        if (folder.empty()) {
            return {};
        }
        return {std::move(folder)};
    }
    std::vector<std::string> folders;
    const std::string libraryFolder = PlatformLibraryFolder();
    if (!libraryFolder.empty()) {
        // A library in /usr/lib leads to /usr/lib/../share/navdov/components.
        folders.push_back(libraryFolder + "/../share/navdov/components");
    }
    return folders;
}

std::string LastComponentError() {
    return lastError;
}

// Registered factories come before component libraries, so a program can put its own class object
// in place of an installed one. On success the caller owns a reference to the object.
HRESULT CoGetClassObject(REFCLSID clsid, std::uint32_t context, REFIID iid, void** object) {
    if (object == nullptr) {
        return Fail(E_POINTER, "no place for the class object");
    }
    *object = nullptr;
    if (context == 0) {
        return Fail(E_INVALIDARG, "no server context");
    }
    if (IUnknown* factory = FindRegistered(clsid, context)) {
        const HRESULT hr = factory->QueryInterface(iid, object);
        // Gives back the reference from FindRegistered; a successful QueryInterface has added one
        // for the caller.
        factory->Release();
        if (FAILED(hr)) {
            *object = nullptr;
            return Fail(hr, "the registered class object of " + StringFromGUID(clsid) +
                                " lacks the interface " + StringFromGUID(iid));
        }
        return hr;
    }
    // Libraries are loaded into this process, so they can serve only a request that allows an
    // in-process server.
    if ((context & CLSCTX_INPROC_SERVER) == 0) {
        return Fail(REGDB_E_CLASSNOTREG,
                    "class " + StringFromGUID(clsid) + " has no registered server for the context");
    }
    return GetRegisteredLibraryObject(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, std::uint32_t context, REFIID iid,
                         void** object) {
    if (object == nullptr) {
        return Fail(E_POINTER, "no place for the instance");
    }
    *object = nullptr;
    void* raw = nullptr;
    const HRESULT found = CoGetClassObject(clsid, context, IID_IClassFactory, &raw);
    if (FAILED(found)) {
        // CoGetClassObject has already recorded the reason, and another Fail would overwrite it
        // with a less exact one.
        return found;
    }
    auto* factory = static_cast<IClassFactory*>(raw);
    const HRESULT hr = factory->CreateInstance(outer, iid, object);
    // Released before the result is looked at, so the factory is not leaked when CreateInstance
    // fails.
    factory->Release();
    if (FAILED(hr)) {
        *object = nullptr;
        return Fail(hr, "the class " + StringFromGUID(clsid) + " refused to make an instance");
    }
    return hr;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, std::uint32_t context,
                              std::uint32_t /*flags*/, std::uint32_t* cookie) {
    if (factory == nullptr || cookie == nullptr) {
        return E_POINTER;
    }
    if (context == 0) {
        return E_INVALIDARG;
    }
    // The registration's own reference, taken before the lock so that the factory's code does not
    // run under it.
    factory->AddRef();
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    *cookie = registry.nextCookie++;
    registry.registrations.push_back({*cookie, clsid, factory, context});
    return S_OK;
}

HRESULT CoRevokeClassObject(std::uint32_t cookie) {
    IUnknown* factory = nullptr;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> guard(registry.lock);
        for (auto it = registry.registrations.begin(); it != registry.registrations.end(); ++it) {
            if (it->cookie == cookie) {
                factory = it->factory;
                // The entry leaves the list first, so no later lookup can find the factory once
                // its reference is released. Erasing makes the iterator invalid, hence the break.
                registry.registrations.erase(it);
                break;
            }
        }
    }
    // No entry has this cookie: it was never given out or is already revoked.
    if (factory == nullptr) {
        return E_INVALIDARG;
    }
    factory->Release(); // outside the lock: the object's destructor may revoke others
    return S_OK;
}

} // namespace platform
