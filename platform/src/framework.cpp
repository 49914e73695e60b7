/*
 * Keeps the process-wide application pointer and the list of registered resource modules, and
 * turns bitmap resources into RGB pixels. Lookups share one lock with registration and search the
 * newest module first, so a later module's entry hides an older one with the same key and type.
 * CBitmap::LoadBitmap joins the two halves: it finds the entry, then hands its bytes to DecodeBmp,
 * which checks header, palette and pixel ranges against the size before it reads a pixel.
 */
#include "platform/framework.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace platform {

namespace {

std::atomic<IHostApplication*> hostApplication{nullptr};

// Never destroyed: a module may unregister from a static destructor at exit.
std::mutex& ModulesLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

// Registered modules, oldest first; the search runs from the back.
std::vector<AfxExtensionModule*>& Modules() {
    static auto* modules = new std::vector<AfxExtensionModule*>();
    return *modules;
}

// The lock covers the search alone; callers use the returned entry after it has been released.
template <typename Key> const ResourceEntry* FindInModules(Key key, std::uint16_t type) {
    std::lock_guard<std::mutex> guard(ModulesLock());
    const auto& modules = Modules();
    for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
        if (const ResourceEntry* entry = FindResource((*it)->resources, key, type)) {
            return entry;
        }
    }
    return nullptr;
}

std::uint32_t Read16(const unsigned char* data) {
    return static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8;
}

std::uint32_t Read32(const unsigned char* data) {
    return Read16(data) | Read16(data + 2) << 16;
}

// Larger pictures than this are no resource of ours; the limit keeps every size computation
// below far from overflow.
constexpr std::uint32_t kMaxSide = 16384;

} // namespace

IHostApplication* AfxGetApp() {
    return hostApplication.load();
}

void AfxSetApp(IHostApplication* app) {
    hostApplication.store(app);
}

// The list holds the module's address, so the module must stay in place until
// AfxTermExtensionModule. Registering it again swaps the resource table but keeps its position in
// the search order. A null table changes nothing.
bool AfxInitExtensionModule(AfxExtensionModule& module, const ResourceTable* resources) {
    if (resources == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(ModulesLock());
    module.resources = resources;
    auto& modules = Modules();
    if (std::find(modules.begin(), modules.end(), &module) == modules.end()) {
        modules.push_back(&module);
    }
    module.registered = true;
    return true;
}

// Harmless for a module that is not in the list: the erased range is then empty.
void AfxTermExtensionModule(AfxExtensionModule& module) {
    std::lock_guard<std::mutex> guard(ModulesLock());
    auto& modules = Modules();
    modules.erase(std::remove(modules.begin(), modules.end(), &module), modules.end());
    module.registered = false;
}

const ResourceEntry* AfxFindResource(std::uint32_t id, std::uint16_t type) {
    return FindInModules(id, type);
}

const ResourceEntry* AfxFindResource(const char* name, std::uint16_t type) {
    return name == nullptr ? nullptr : FindInModules(name, type);
}

bool CBitmap::LoadBitmap(std::uint32_t id) {
    const ResourceEntry* entry = AfxFindResource(id, RT_BITMAP);
    return entry != nullptr && DecodeBmp(entry->data, entry->size, image);
}

bool DecodeBmp(const unsigned char* data, std::size_t size, Bitmap& out) {
    constexpr std::size_t kFileHeader = 14;
    // 14 + 12 = 26 bytes cover the file header and the smallest picture header, so the reads up to
    // the header size check stay inside the data.
    if (data == nullptr || size < kFileHeader + 12 || data[0] != 'B' || data[1] != 'M') {
        return false;
    }
    const std::uint32_t pixelsAt = Read32(data + 10);
    const std::uint32_t headerSize = Read32(data + kFileHeader);
    const unsigned char* header = data + kFileHeader;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bits = 0;
    std::uint32_t paletteCount = 0;
    std::size_t paletteEntry = 4;
    if (headerSize == 12) {
        // The oldest header: 16-bit sizes and three-byte palette entries.
        width = Read16(header + 4);
        height = Read16(header + 6);
        bits = Read16(header + 10);
        paletteEntry = 3;
        if (Read16(header + 8) != 1) {
            return false;
        }
    } else if (headerSize >= 40 && headerSize <= size - kFileHeader) {
        // The sizes are signed here, because a negative height marks rows stored from the top
        // down.
        width = static_cast<std::int32_t>(Read32(header + 4));
        height = static_cast<std::int32_t>(Read32(header + 8));
        bits = Read16(header + 14);
        if (Read16(header + 12) != 1 || Read32(header + 16) != 0) {
            return false; // one plane, uncompressed
        }
        paletteCount = Read32(header + 32);
    } else {
        return false;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
        return false;
    }
    const bool topDown = height < 0;
    // The 64-bit height lets even the lowest 32-bit value be negated without overflow.
    height = topDown ? -height : height;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        return false;
    }
    const std::uint32_t colours = bits == 24 ? 0 : 1u << bits;
    // Zero stands for a full palette, such as 16 entries at 4 bits. At 24 bits the count becomes
    // 0, so no palette is required.
    if (paletteCount == 0 || paletteCount > colours) {
        paletteCount = colours;
    }
    const std::size_t paletteAt = kFileHeader + headerSize;
    if (paletteAt + paletteCount * paletteEntry > size) {
        return false;
    }
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16
    // bytes for 15 used.
    const std::size_t stride = (w * bits + 31) / 32 * 4;
    // The test of pixelsAt against size must come before the subtraction, which would wrap around
    // otherwise.
    if (pixelsAt < paletteAt || pixelsAt > size || stride * h > size - pixelsAt) {
        return false;
    }
    Bitmap bitmap;
    bitmap.width = static_cast<std::int32_t>(w);
    bitmap.height = static_cast<std::int32_t>(h);
    bitmap.bitsPerPixel = static_cast<std::int32_t>(bits);
    bitmap.rgb.resize(w * h * 3);
    for (std::size_t y = 0; y < h; ++y) {
        // Output rows run from the top; a bottom-up picture therefore starts with its last stored
        // row, h - 1.
        const unsigned char* row = data + pixelsAt + stride * (topDown ? y : h - 1 - y);
        std::uint8_t* target = bitmap.rgb.data() + y * w * 3;
        for (std::size_t x = 0; x < w; ++x, target += 3) {
            if (bits == 24) {
                target[0] = row[x * 3 + 2];
                target[1] = row[x * 3 + 1];
                target[2] = row[x * 3];
                continue;
            }
            const std::size_t bit = x * bits;
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12: byte 1,
            // shift 8 - 4 - 4 = 0, the low half.
            const std::uint32_t index =
                (static_cast<std::uint32_t>(row[bit / 8]) >> (8 - bits - bit % 8)) & (colours - 1);
            if (index >= paletteCount) {
                return false;
            }
            const unsigned char* colour = data + paletteAt + index * paletteEntry;
            target[0] = colour[2];
            target[1] = colour[1];
            target[2] = colour[0];
        }
    }
    // The caller's bitmap is replaced only here, so a failed decode leaves it as it was.
    out = std::move(bitmap);
    return true;
}

} // namespace platform
