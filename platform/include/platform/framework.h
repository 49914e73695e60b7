// The few services of the user-interface framework that the plug-in and its hosts share:
// extension-module registration for resource lookup, the application object, and the stock
// bitmap object.
//
// Thread: registration and lookup may run on any thread; they take the framework's lock.
#pragma once

#include "platform/export.h"
#include "platform/resource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using HWND = struct Window*; // windows of the windowing layer (window.h)

// The host's application object: its message box and main window. The host registers one; the
// plug-in reaches it through AfxGetApp. Implemented by the host.
class IHostApplication {
public:
    // Shows a message and returns the number of the button pressed (IDOK = 1, ...).
    // [host-thread]
    virtual int DoMessageBox(const char16_t* text, std::uint32_t style, std::uint32_t helpId) = 0;
    // The warning beep of the given message-beep type (48: exclamation).
    virtual void MessageBeep(std::uint32_t type) = 0;
    // The window rectangle of the main window in screen coordinates.
    virtual void GetMainWindowRect(std::int32_t& left, std::int32_t& top, std::int32_t& right,
                                   std::int32_t& bottom) = 0;

protected:
    ~IHostApplication() = default;
};

// The application object the host registered, or null.
DOVPLATFORM_API IHostApplication* AfxGetApp();
// Registers (or, with null, clears) the host's application object. [host-thread]
DOVPLATFORM_API void AfxSetApp(IHostApplication* app);

// An extension module: a module whose resources the framework's resource search finds.
struct AfxExtensionModule {
    const ResourceTable* resources = nullptr;
    bool registered = false;
};

// Registers the module for resource lookup. False when the framework refuses (a null table).
DOVPLATFORM_API bool AfxInitExtensionModule(AfxExtensionModule& module,
                                            const ResourceTable* resources);
DOVPLATFORM_API void AfxTermExtensionModule(AfxExtensionModule& module);
// Searches the registered modules, newest first, for a resource.
DOVPLATFORM_API const ResourceEntry* AfxFindResource(std::uint32_t id, std::uint16_t type);
DOVPLATFORM_API const ResourceEntry* AfxFindResource(const char* name, std::uint16_t type);

// A device-independent bitmap: width, height and 24-bit pixels, top row first, RGB order.
struct Bitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerPixel = 0; // of the resource it was loaded from
    std::vector<std::uint8_t> rgb; // width * height * 3
};

// The framework's bitmap object: empty until an image is loaded into it.
class DOVPLATFORM_API CBitmap {
public:
    // Loads a BMP resource found through the framework's resource search. False when there is
    // none or it cannot be decoded; the object then stays as it was.
    bool LoadBitmap(std::uint32_t id);
    bool HasImage() const { return image.width > 0; }
    void DeleteObject() { image = Bitmap(); }
    const Bitmap& Image() const { return image; }

private:
    Bitmap image;
};

// Decodes a Windows BMP file image (1, 4, 8 or 24 bits, uncompressed) to 24-bit RGB.
DOVPLATFORM_API bool DecodeBmp(const unsigned char* data, std::size_t size, Bitmap& out);

} // namespace platform
