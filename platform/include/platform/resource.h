// Resources embedded in a module at build time, found by id and type as the framework's
// resource search does.
//
// A module that carries resources defines one table of them (generated at build time from the
// files of its res/ folder) and registers it: a language library exports it under
// kResourceTableName; the plug-in registers it as an extension module (framework.h).
#pragma once

#include "platform/export.h"
#include "platform/module.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Resource types, as the framework numbers them.
constexpr std::uint16_t RT_BITMAP = 2;
constexpr std::uint16_t RT_STRING = 6;
constexpr std::uint16_t RT_VERSION = 16;
constexpr std::uint16_t RT_TOOLBAR = 241;

// One resource: a numeric id or a name (for named resources such as "PLUGINTOOLBAR").
struct ResourceEntry {
    std::uint16_t type;
    std::uint32_t id;    // 0 when the resource is named
    const char* name;    // null when the resource has a numeric id
    const unsigned char* data;
    std::size_t size;
};

struct ResourceTable {
    const ResourceEntry* entries;
    std::size_t count;
    // String resources: id and UTF-16 text (null-terminated), sorted by id.
    const std::uint32_t* stringIds;
    const char16_t* const* strings;
    std::size_t stringCount;
};

constexpr const char* kResourceTableName = "DovResourceTable";

// The resource table of a loaded module (through its exported table), or null.
DOVPLATFORM_API const ResourceTable* GetModuleResources(HMODULE module);
DOVPLATFORM_API const ResourceEntry* FindResource(const ResourceTable* table, std::uint32_t id,
                                                  std::uint16_t type);
DOVPLATFORM_API const ResourceEntry* FindResource(const ResourceTable* table, const char* name,
                                                  std::uint16_t type);
// The string resource of the id, or null.
DOVPLATFORM_API const char16_t* FindString(const ResourceTable* table, std::uint32_t id);

} // namespace platform
