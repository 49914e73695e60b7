// Resources embedded in a module at build time, found by id and type as the framework's
// resource search does.
//
// A module that carries resources defines one table of them, generated at build time by the
// resource compiler dovrc (cmake/Resources.cmake):
//   - navdov_add_resources(<target> <script.rc>) embeds the resources of a script into an
//     existing target as the hidden table kModuleResources, which the module registers as an
//     extension module (framework.h);
//   - navdov_add_language_library(<target> BASE <base> LANG <xx> STRINGS <file.txt>) builds the
//     language library <base>.<xx>.so, whose only export is the table DovResourceTable.
//
// Resource script (UTF-8; "//" and lines starting with "#" are comments; file names are relative
// to the script's folder):
//   5500 BITMAP "navtypes.bmp"                  bitmap by id (a BMP file, checked at build time)
//   PLUGINTOOLBAR BITMAP "toolbar.bmp"          bitmap by name
//   PLUGINTOOLBAR TOOLBAR 16 15 { 57600 0 57667 }   toolbar: button width, height, ids (0 = gap)
//   VERSIONINFO { "FileDescription" "..." "FileVersion" "1.0.0" }   version strings
//   STRINGTABLE "texts.en.txt"                  string resources from a language text file
//
// Language text file (the string resources of a language library):
//   - UTF-8 (a leading byte-order mark is allowed); CR LF or LF line ends;
//   - a line whose first non-blank character is "#" is a comment; blank lines are ignored;
//   - an entry is "<id> <text>": the id in decimal, one or more spaces or tabs, then the text to
//     the end of the line; trailing spaces and tabs of a line are dropped;
//   - escapes in the text: \n line feed, \t tab, \\ backslash, \s a space (for a leading or
//     trailing space); any other escape is an error;
//   - a line ending in a single "\" continues on the next line, which is joined as it stands
//     (its leading blanks are kept, and it is never a comment);
//   - an id given twice is an error; dovrc reports every error as "file:line: message" and the
//     build fails.
//   Example (the second entry continues on the next line):
/*
     # Display name, line feed, tool tip
     5017 Node\nA menu entry that opens a screen or runs a script
     5051 The file cannot be saved.\n\
     Check the folder and try again.
*/
//
// Thread: any; tables are constant data of their module and live as long as it is loaded.
#pragma once

#include "platform/export.h"
#include "platform/module.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Resource types, as the framework numbers them.
constexpr std::uint16_t RT_BITMAP = 2;
constexpr std::uint16_t RT_STRING = 6;
constexpr std::uint16_t RT_VERSION = 16;
constexpr std::uint16_t RT_TOOLBAR = 241;

// One resource: a numeric id or a name (for named resources such as "PLUGINTOOLBAR").
// Data layouts: RT_BITMAP holds a whole BMP file; RT_TOOLBAR holds little-endian 16-bit words
// (version 1, button width, button height, count, then count ids, 0 for a separator);
// RT_VERSION (id 1) holds UTF-8 pairs "key\0value\0" in the order of the script.
struct ResourceEntry {
    std::uint16_t type;
    std::uint32_t id; // 0 when the resource is named
    const char* name; // null when the resource has a numeric id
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
constexpr std::uint32_t kVersionResourceId = 1;

// The table navdov_add_resources embeds into a module; each module has its own (hidden) copy.
extern const ResourceTable kModuleResources __attribute__((visibility("hidden")));

// The resource table of a loaded module (through its exported table), or null.
DOVPLATFORM_API const ResourceTable* GetModuleResources(HMODULE module);
// The resource of the type with a numeric id, or null; a null table finds nothing.
DOVPLATFORM_API const ResourceEntry* FindResource(const ResourceTable* table, std::uint32_t id,
                                                  std::uint16_t type);
// The named resource of the type, or null; names compare ignoring case, as resource names do.
DOVPLATFORM_API const ResourceEntry* FindResource(const ResourceTable* table, const char* name,
                                                  std::uint16_t type);
// The string resource of the id, or null.
DOVPLATFORM_API const char16_t* FindString(const ResourceTable* table, std::uint32_t id);

// A value of the version information ("FileDescription", "FileVersion", ...), UTF-8; empty when
// the table has no version information or no such key. Keys compare exactly.
DOVPLATFORM_API std::string GetVersionString(const ResourceTable* table, std::string_view key);

// A toolbar resource: button size and the command ids of its entries, 0 for a separator.
struct Toolbar {
    std::uint16_t buttonWidth = 0;
    std::uint16_t buttonHeight = 0;
    std::vector<std::uint16_t> items;
};

// Reads a toolbar resource. False, with out unchanged, for a null entry or malformed data.
DOVPLATFORM_API bool DecodeToolbar(const ResourceEntry* entry, Toolbar& out);

} // namespace platform
