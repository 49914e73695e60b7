/*
 * Looks up entries in a resource table that a module exports, and decodes some of them. A caller
 * gets the table from the module handle and passes it to the lookups, which return null or an
 * empty string when the table is null or nothing matches. Results of the entry lookups point into
 * the table itself, so they are usable only as long as it is.
 */
#include "platform/resource.h"

#include "platform/text.h"

#include <algorithm>

namespace platform {

namespace {

// Low byte first, whatever the host's byte order: 0x34 0x12 gives 0x1234. The caller must ensure
// that two bytes are readable.
std::uint16_t ReadWord(const unsigned char* data) {
    return static_cast<std::uint16_t>(data[0] | (data[1] << 8));
}

} // namespace

const ResourceTable* GetModuleResources(HMODULE module) {
    return static_cast<const ResourceTable*>(GetProcAddress(module, kResourceTableName));
}

const ResourceEntry* FindResource(const ResourceTable* table, std::uint32_t id,
                                  std::uint16_t type) {
    if (table == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; i < table->count; ++i) {
        const ResourceEntry& entry = table->entries[i];
        // An entry with a name is never matched by number, even if its id happens to be equal.
        if (entry.type == type && entry.name == nullptr && entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

const ResourceEntry* FindResource(const ResourceTable* table, const char* name,
                                  std::uint16_t type) {
    if (table == nullptr || name == nullptr) {
        return nullptr;
    }
    const std::u16string wanted = NarrowToWide(name);
    for (std::size_t i = 0; i < table->count; ++i) {
        const ResourceEntry& entry = table->entries[i];
        if (entry.type == type && entry.name != nullptr &&
            EqualsNoCase(NarrowToWide(entry.name), wanted)) {
            return &entry;
        }
    }
    return nullptr;
}

const char16_t* FindString(const ResourceTable* table, std::uint32_t id) {
    if (table == nullptr || table->stringCount == 0) {
        return nullptr;
    }
    const std::uint32_t* begin = table->stringIds;
    const std::uint32_t* end = begin + table->stringCount;
    // The binary search needs stringIds in ascending order, with strings parallel to it. For ids
    // 3, 7, 9, asking for 7 gives index 1; asking for 8 stops at 9 and is rejected.
    const std::uint32_t* found = std::lower_bound(begin, end, id);
    if (found == end || *found != id) {
        return nullptr;
    }
    return table->strings[found - begin];
}

std::string GetVersionString(const ResourceTable* table, std::string_view key) {
    const ResourceEntry* entry = FindResource(table, kVersionResourceId, RT_VERSION);
    if (entry == nullptr) {
        return {};
    }
    std::string_view rest(reinterpret_cast<const char*>(entry->data), entry->size);
    // Each text ends in a null; a pair cut short by the end of the data is not read.
    for (;;) {
        const std::size_t keyEnd = rest.find('\0');
        const std::size_t valueEnd =
            keyEnd == std::string_view::npos ? keyEnd : rest.find('\0', keyEnd + 1);
        if (valueEnd == std::string_view::npos) {
            return {};
        }
        if (rest.substr(0, keyEnd) == key) {
            return std::string(rest.substr(keyEnd + 1, valueEnd - keyEnd - 1));
        }
        // Drops the whole pair: for "K\0V\0" valueEnd is 3, so four characters go and the next key
        // comes first.
        rest.remove_prefix(valueEnd + 1);
    }
}

bool DecodeToolbar(const ResourceEntry* entry, Toolbar& out) {
    if (entry == nullptr || entry->data == nullptr || entry->size < 8) {
        return false;
    }
    const unsigned char* data = entry->data;
    const std::size_t count = ReadWord(data + 6);
    // The size must match exactly: three items need 8 + 2 * 3 = 14 bytes. This also keeps the
    // reads below within the data.
    if (ReadWord(data) != 1 || entry->size != 8 + 2 * count) {
        return false;
    }
    Toolbar toolbar;
    toolbar.buttonWidth = ReadWord(data + 2);
    toolbar.buttonHeight = ReadWord(data + 4);
    toolbar.items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        toolbar.items.push_back(ReadWord(data + 8 + 2 * i));
    }
    // Assigned only after all checks, so a failed decode leaves out unchanged.
    out = std::move(toolbar);
    return true;
}

} // namespace platform
