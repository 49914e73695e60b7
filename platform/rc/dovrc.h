// The resource compiler's reading and writing: language text files and resource scripts in,
// the C++ source of a resource table out. The formats are those documented in resource.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dovrc {

// Errors are collected as "file:line: message", in the order of the input.
using Errors = std::vector<std::string>;

struct StringEntry {
    std::uint32_t id = 0;
    std::u16string text;
};

// Reads a language text file. Entries come back sorted by id; every error is added to errors.
std::vector<StringEntry> ParseLanguageText(std::string_view content, const std::string& fileName,
                                           Errors& errors);

struct Resource {
    std::uint16_t type = 0;
    std::uint32_t id = 0; // 0 for a named resource
    std::string name;     // empty for a resource with a numeric id
    std::vector<unsigned char> data;
};

struct ResourceSet {
    std::vector<Resource> resources;
    std::vector<StringEntry> strings;
    std::vector<std::string>
        inputs; // every file read, the script included, for the build's depfile
};

// Reads a resource script and the files it names (relative to the script's folder).
ResourceSet ParseResourceScript(std::string_view content, const std::string& fileName,
                                Errors& errors);

// Reads a whole file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string& content);

enum class TableKind {
    Module,   // the hidden table platform::kModuleResources of the module that embeds it
    Exported, // the exported table DovResourceTable of a language library
};

// The C++ source that defines the table.
std::string GenerateTable(const ResourceSet& set, TableKind kind, const std::string& source);

} // namespace dovrc
