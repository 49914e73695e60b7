// The platform's component system: class and interface ids, the base interface of every
// component, text strings that cross component boundaries, and creation of components by class
// id.
//
// Where components come from:
// - In-process factories registered with CoRegisterClassObject, newest first (hosts and tests).
// - The registry: a folder of files named "<clsid>.component" (the class id in its braced form,
//   hexadecimal digits all upper- or all lower-case), each holding one text line: the path of the
//   component's shared library, relative to the file's folder unless it starts with "/". The
//   library exports
//     extern "C" platform::HRESULT DovGetClassObject(platform::REFCLSID clsid,
//                                                    platform::REFIID iid, void** object);
//   which hands out a class object (normally its IClassFactory) for a class it implements.
//   The registry folder is the setting NAVDOV_COMPONENT_DIR (a relative one is read against the
//   folder the program was started in, see FolderSetting); without it, the folder
//   ../share/navdov/components next to the platform library is searched, then the components
//   folder of the build tree.
//
// A component library, once loaded, stays loaded until the process ends: the code of the objects
// it handed out must outlive every reference a caller still holds.
//
// Reference counts: every interface pointer handed out (CoCreateInstance, QueryInterface,
// CoGetClassObject) carries one reference owned by the receiver, who gives it back with Release.
//
// Thread: [any thread]. The tables of registered factories and loaded libraries take one lock,
// never held while a factory or a library's code runs, so a component may create components.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A 128-bit class or interface identifier, laid out as the component ABI lays it out.
struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};
};
using CLSID = GUID;
using IID = GUID;
using REFCLSID = const GUID&;
using REFIID = const GUID&;

constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (std::size_t i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}
constexpr bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}

// The braced text form with upper-case digits: "{0123ABCD-0123-4567-89AB-0123456789AB}".
DOVPLATFORM_API std::string StringFromGUID(const GUID& id);
// Reads the braced text form; digits in either case. Nothing for any other text (no braces,
// wrong group lengths, a non-hexadecimal character, text before or after).
DOVPLATFORM_API std::optional<GUID> GUIDFromString(std::string_view text);

// ---- Result values ----

// A status: negative values are failures. The facility sits in bits 16-26, the code below it.
using HRESULT = std::int32_t;

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

constexpr HRESULT MakeFailure(std::uint32_t facility, std::uint32_t code) {
    return static_cast<HRESULT>(0x80000000U | ((facility & 0x7FFU) << 16) | (code & 0xFFFFU));
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeFailure(0, 0x4001);
constexpr HRESULT E_NOINTERFACE = MakeFailure(0, 0x4002);
constexpr HRESULT E_POINTER = MakeFailure(0, 0x4003);
constexpr HRESULT E_FAIL = MakeFailure(0, 0x4005);
constexpr HRESULT E_UNEXPECTED = MakeFailure(0, 0xFFFF);
constexpr HRESULT E_OUTOFMEMORY = MakeFailure(7, 0x000E);
constexpr HRESULT E_INVALIDARG = MakeFailure(7, 0x0057);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeFailure(4, 0x0110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeFailure(4, 0x0111);
constexpr HRESULT REGDB_E_INVALIDVALUE = MakeFailure(4, 0x0153);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeFailure(4, 0x0154);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeFailure(4, 0x01F8);
constexpr HRESULT CO_E_ERRORINDLL = MakeFailure(4, 0x01F9);
// The failures of a component's own interface use this facility with codes from 0x0200 up.
constexpr std::uint32_t FACILITY_ITF = 4;
// The platform's facility for C run-time error numbers (errno), so that a failed file
// operation of a component reports the number the system gave.
constexpr std::uint32_t FACILITY_ERRNO = 0x0E0;
constexpr HRESULT HResultFromErrno(int error) {
    return MakeFailure(FACILITY_ERRNO, static_cast<std::uint32_t>(error));
}
// The error number a result carries, or 0 when it is not of FACILITY_ERRNO.
constexpr int ErrnoFromHResult(HRESULT hr) {
    const auto bits = static_cast<std::uint32_t>(hr);
    if (FAILED(hr) && ((bits >> 16) & 0x7FFU) == FACILITY_ERRNO) {
        return static_cast<int>(bits & 0xFFFFU);
    }
    return 0;
}

// Server contexts of CoCreateInstance.
constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr std::uint32_t CLSCTX_INPROC_HANDLER = 0x2;
constexpr std::uint32_t CLSCTX_LOCAL_SERVER = 0x4;
constexpr std::uint32_t CLSCTX_REMOTE_SERVER = 0x10;
// In-process, local or remote: what a caller that does not mind where the server runs asks for.
constexpr std::uint32_t CLSCTX_SERVER =
    CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Registration kinds of CoRegisterClassObject. Every registration here serves any number of
// creations until it is revoked; the kind is kept for callers that pass it.
constexpr std::uint32_t REGCLS_SINGLEUSE = 0;
constexpr std::uint32_t REGCLS_MULTIPLEUSE = 1;

// ---- Interfaces ----
//
// The order of the virtual operations of every interface is ABI: components built apart call
// them by position. Operations are never reordered; new ones only ever go at the end.

// The base of every component interface.
class IUnknown {
public:
    // Hands out the interface iid of the same object with one reference, or E_NOINTERFACE
    // (and null in *object).
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    // Adds a reference; the new count (for diagnostics only).
    virtual std::uint32_t AddRef() = 0;
    // Gives one reference back; the object destroys itself at zero. The new count.
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// The class object that makes the instances of one class.
class IClassFactory : public IUnknown {
public:
    // Makes an instance and hands out its interface iid. An outer object asks for aggregation,
    // which a class may refuse with CLASS_E_NOAGGREGATION.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    // Keeps the class's library in memory (true) or lets it go (false).
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// ---- Component strings ----

// A length-prefixed wide string as components pass it: the characters are preceded by their
// length in bytes (32 bits) and followed by a terminator, and may contain nulls. Null is the
// empty string. In-arguments stay owned by the caller; out-arguments pass to the receiver, who
// frees them with SysFreeString.
using BSTR = char16_t*;

// A new string holding the null-terminated text (null gives an empty string); null when memory
// runs out.
DOVPLATFORM_API BSTR SysAllocString(const char16_t* text);
// A new string of length characters copied from text (or left zero when text is null).
DOVPLATFORM_API BSTR SysAllocStringLen(const char16_t* text, std::uint32_t length);
// Frees a string; null is ignored.
DOVPLATFORM_API void SysFreeString(BSTR text);
// The length in characters; 0 for null.
DOVPLATFORM_API std::uint32_t SysStringLen(BSTR text);
// The whole text of a string, nulls included; empty for null.
inline std::u16string_view BstrView(BSTR text) {
    return {text, SysStringLen(text)};
}

// ---- Creation ----

// The entry point a component library exports (see the head of this file).
using DovGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
constexpr const char* kGetClassObjectName = "DovGetClassObject";

// Makes an instance of the class and hands out its interface iid: S_OK, or a failure with null
// in *object: E_POINTER (object null), E_INVALIDARG (no context bit), REGDB_E_CLASSNOTREG (no
// registered factory and, when the context allows in-process servers, no registry entry),
// CO_E_DLLNOTFOUND (the library cannot be loaded), CO_E_ERRORINDLL (it lacks the entry point),
// or whatever the factory or its QueryInterface returns (E_NOINTERFACE, CLASS_E_NOAGGREGATION,
// ...). Only in-process servers exist: a class found only through the registry is created when
// the context includes CLSCTX_INPROC_SERVER.
DOVPLATFORM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, std::uint32_t context,
                                         REFIID iid, void** object);
// Hands out the class object of the class (normally asked for as IClassFactory), with the same
// search and failures as CoCreateInstance.
DOVPLATFORM_API HRESULT CoGetClassObject(REFCLSID clsid, std::uint32_t context, REFIID iid,
                                         void** object);
// Registers an in-process class object for the class; the registry keeps one reference until
// the registration is revoked. *cookie names the registration. E_POINTER for a null factory or
// cookie, E_INVALIDARG for an empty context.
DOVPLATFORM_API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory,
                                              std::uint32_t context, std::uint32_t flags,
                                              std::uint32_t* cookie);
// Ends a registration and releases its class object; E_INVALIDARG for an unknown cookie.
DOVPLATFORM_API HRESULT CoRevokeClassObject(std::uint32_t cookie);

// The registry folders searched, in order (see the head of this file).
DOVPLATFORM_API std::vector<std::string> ComponentFolders();
// Why the last failed creation on this thread failed, in words (the file or library concerned);
// a success leaves it as it was.
DOVPLATFORM_API std::string LastComponentError();

// Holds one reference to an interface and gives it back when it goes.
template <typename T> class CComPtr {
public:
    CComPtr() = default;
    CComPtr(const CComPtr&) = delete;
    CComPtr& operator=(const CComPtr&) = delete;
    ~CComPtr() { Reset(); }

    T* Get() const { return pointer; }
    T* operator->() const { return pointer; }
    explicit operator bool() const { return pointer != nullptr; }
    // The slot for an out-argument; releases what was held first.
    void** Out() {
        Reset();
        return reinterpret_cast<void**>(&pointer);
    }
    void Reset() {
        if (pointer != nullptr) {
            T* held = pointer;
            pointer = nullptr;
            held->Release();
        }
    }

private:
    T* pointer = nullptr;
};

} // namespace platform
