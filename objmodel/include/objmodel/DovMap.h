// Hash maps keyed by UTF-16 strings, with fixed bucket counts and a visible iteration order.
//
// The two maps are thin typed faces over one core that owns the bucket array, the entry blocks,
// the free list and the walk. The table is never rehashed: the XML writer emits a container's
// items in this map's walk order, so the order is part of every stored file.
//
// Thread: none of its own; a map is used by one thread at a time.
#pragma once

#include "objmodel/DovSharedString.h"
#include "objmodel/export.h"

#include <cstddef>
#include <cstdint>
#include <string>

// An opaque walk position: null is the end position.
struct CDovMapPosition;
using POSITION = CDovMapPosition*;

namespace objmodel::detail {

// The shared core: buckets, blocks of entries, free list and walk. An entry is a fixed header
// (chain link and key) followed by the value, whose size, construction and destruction the
// typed face describes; the pointer map's entry is three words.
class DOVOBJMODEL_API CMapWideStringCore {
public:
    // Keys of up to this many code units live in the entry itself; longer keys are shared
    // strings, so a key that is also an object's name costs no copy.
    static constexpr std::size_t kInlineKeyUnits = 3;

    struct Entry {
        // The next entry of the chain; the low bit is set when the key is held inline.
        std::uintptr_t link;
        union Key {
            CDovSharedRecord* record;
            char16_t units[kInlineKeyUnits + 1]; // null-terminated
        } key;

        Entry* Next() const { return reinterpret_cast<Entry*>(link & ~std::uintptr_t{1}); }
        bool InlineKey() const { return (link & 1U) != 0; }
        const char16_t* KeyText() const {
            return InlineKey() ? key.units : key.record->text.c_str();
        }
        // The stored hash: a long key's is kept with its shared record; a short key's is
        // computed again from its few units.
        std::uint32_t Hash() const;
        void* Value() { return this + 1; }
    };
    struct Face {
        std::size_t valueSize;
        void (*construct)(void* slot);
        void (*destroy)(void* slot);
    };

    // With growing blocks the first blocks hold 4, then 8 entries, and later ones blockSize.
    CMapWideStringCore(std::int32_t blockSize, std::uint32_t buckets, bool growingBlocks = false);
    // The face releases the entries (RemoveAll) before the core goes.
    ~CMapWideStringCore() = default;
    CMapWideStringCore(const CMapWideStringCore&) = delete;
    CMapWideStringCore& operator=(const CMapWideStringCore&) = delete;

    static std::uint32_t HashKey(const char16_t* key);
    Entry* Find(const char16_t* key) const;
    Entry& FindOrAdd(const char16_t* key, const Face& face);
    Entry& FindOrAdd(const CDovSharedString& key, const Face& face);
    bool RemoveKey(const char16_t* key, const Face& face);
    // With releaseValue, each value, a pointer, is handed to it in walk order first.
    void RemoveAll(const Face& face, void (*releaseValue)(void* value) = nullptr);
    std::int32_t GetCount() const { return count; }
    POSITION GetStartPosition() const;
    Entry& GetNextAssoc(POSITION& position) const;
    std::uint32_t GetHashTableSize() const { return bucketCount; }
    void InitHashTable(std::uint32_t buckets, bool allocate);
    bool HasBucketArray() const { return buckets != nullptr; }

private:
    struct Block;
    // The entry of this key in its bucket, or null (also while there is no bucket array).
    Entry* Scan(std::uint32_t hash, std::u16string_view text) const;
    Entry& Add(std::uint32_t hash, const CDovSharedString* shared, std::u16string_view text,
               const Face& face);
    Entry* NewBlock(const Face& face);
    void FreeEntry(Entry* entry, const Face& face);
    // Destroys the entry's value and drops its key, leaving the entry's memory as it is.
    static void DestroyEntry(Entry* entry, const Face& face) noexcept;

    Entry** buckets = nullptr;
    Entry* freeList = nullptr;
    Block* blocks = nullptr;
    std::int32_t count = 0;
    std::uint32_t bucketCount;
    std::int32_t blockSize;
    // Entries of the next block, negated for growing blocks (its sign is their only mark, which
    // keeps the map within the room it had before it grew blocks).
    std::int32_t nextBlockSize;
};

} // namespace objmodel::detail

// How a map carves its blocks of entries: every block of blockSize entries, or growing ones
// (4, then 8 entries, then blockSize), for maps that mostly hold a few entries, such as the
// dozen items and four aggregates of a navigation node.
enum class MapBlocks : std::uint8_t { Fixed, Growing };

// Maps a UTF-16 key to an untyped object pointer that the map does not own. 17 buckets.
class DOVOBJMODEL_API CMapWideStringToPtr {
public:
    explicit CMapWideStringToPtr(std::int32_t blockSize = 10, MapBlocks blocks = MapBlocks::Fixed);
    virtual ~CMapWideStringToPtr();
    CMapWideStringToPtr(const CMapWideStringToPtr&) = delete;
    CMapWideStringToPtr& operator=(const CMapWideStringToPtr&) = delete;

    // h := h * 33 + c over the code units, unsigned 32-bit. Throws std::invalid_argument for null.
    std::uint32_t HashKey(const char16_t* key) const;
    bool Lookup(const char16_t* key, void*& value) const;
    bool LookupKey(const char16_t* key, const char16_t*& storedKey) const;
    // The value stored under the key; an absent key is added first with a null value.
    void*& FindOrAdd(const char16_t* key);
    // The same for a shared key, which the entry then shares instead of copying.
    void*& FindOrAdd(const CDovSharedString& key);
    void*& operator[](const char16_t* key) { return FindOrAdd(key); }
    void SetAt(const char16_t* key, void* value);
    bool RemoveKey(const char16_t* key);
    void RemoveAll();
    // The same, handing each value to release in walk order before its entry goes: for an
    // owner that destroys the objects it holds in the map's order, in one pass.
    void RemoveAll(void (*release)(void* value));
    std::int32_t GetCount() const;
    bool IsEmpty() const { return GetCount() == 0; }
    POSITION GetStartPosition() const;
    // The entry at the position; the position moves to the next entry or to the end (null).
    // The key stays valid while the entry is in the map.
    void GetNextAssoc(POSITION& position, const char16_t*& key, void*& value) const;
    std::uint32_t GetHashTableSize() const;
    // Sets the bucket count (0 means 17) and, with allocate, creates an empty bucket array.
    // Meant for an empty map; a map with entries throws std::invalid_argument.
    void InitHashTable(std::uint32_t buckets, bool allocate = true);
    // Whether the bucket array exists (it is absent until the first insertion).
    bool HasBucketArray() const;

private:
    objmodel::detail::CMapWideStringCore core;
};

class CDovArchive;

// Maps a UTF-16 key to a UTF-16 string; both belong to the map. 37 buckets.
class DOVOBJMODEL_API CMapWideStringToWideString {
public:
    explicit CMapWideStringToWideString(std::int32_t blockSize = 10);
    virtual ~CMapWideStringToWideString();
    CMapWideStringToWideString(const CMapWideStringToWideString&) = delete;
    CMapWideStringToWideString& operator=(const CMapWideStringToWideString&) = delete;

    std::uint32_t HashKey(const char16_t* key) const;
    bool Lookup(const char16_t* key, std::u16string& value) const;
    bool LookupKey(const char16_t* key, const char16_t*& storedKey) const;
    std::u16string& FindOrAdd(const char16_t* key);
    std::u16string& operator[](const char16_t* key) { return FindOrAdd(key); }
    void SetAt(const char16_t* key, const char16_t* value);
    bool RemoveKey(const char16_t* key);
    void RemoveAll();
    std::int32_t GetCount() const;
    bool IsEmpty() const { return GetCount() == 0; }
    POSITION GetStartPosition() const;
    void GetNextAssoc(POSITION& position, std::u16string& key, std::u16string& value) const;
    std::uint32_t GetHashTableSize() const;
    void InitHashTable(std::uint32_t buckets, bool allocate = true);
    bool HasBucketArray() const;

    // Writes the entry count and each key/value pair in walk order, or reads them back with
    // SetAt, depending on the archive's direction.
    virtual void Serialize(CDovArchive& archive);

private:
    objmodel::detail::CMapWideStringCore core;
};

// A length-prefixed UTF-16 archive over a byte buffer: a count is four bytes little-endian; a
// string is its length in code units (four bytes little-endian) followed by its code units
// (two bytes each, little-endian). Reading past the end throws std::out_of_range.
class DOVOBJMODEL_API CDovArchive {
public:
    CDovArchive();                           // storing into an empty buffer
    explicit CDovArchive(std::string bytes); // loading from the bytes
    bool IsStoring() const { return storing; }
    bool IsLoading() const { return !storing; }
    void WriteCount(std::uint32_t count);
    void WriteString(const std::u16string& text);
    std::uint32_t ReadCount();
    std::u16string ReadString();
    const std::string& Bytes() const { return bytes; }

private:
    std::string bytes;
    std::size_t readPos = 0;
    bool storing;
};
