// Hash maps keyed by UTF-16 strings, with fixed bucket counts and a visible iteration order.
//
// The two maps are thin typed faces over one core that owns the bucket array, the entry blocks,
// the free list and the walk. The table is never rehashed: the XML writer emits a container's
// items in this map's walk order, so the order is part of every stored file.
//
// Thread: none of its own; a map is used by one thread at a time.
#pragma once

#include "objmodel/export.h"

#include <cstdint>
#include <string>

// An opaque walk position: null is the end position.
struct CDovMapPosition;
using POSITION = CDovMapPosition*;

namespace objmodel::detail {

// The shared core: buckets, blocks of entries, free list and walk. The value is held in a slot
// whose construction and destruction the typed face supplies.
class DOVOBJMODEL_API CMapWideStringCore {
public:
    struct Entry {
        Entry* next;
        std::uint32_t hash;
        std::u16string key;
        alignas(std::u16string) unsigned char value[sizeof(std::u16string)];
    };
    struct ValueOps {
        void (*construct)(void* slot);
        void (*destroy)(void* slot);
    };

    CMapWideStringCore(std::int32_t blockSize, std::uint32_t buckets, const ValueOps& ops);
    ~CMapWideStringCore();
    CMapWideStringCore(const CMapWideStringCore&) = delete;
    CMapWideStringCore& operator=(const CMapWideStringCore&) = delete;

    static std::uint32_t HashKey(const char16_t* key);
    Entry* Find(const char16_t* key) const;
    Entry& FindOrAdd(const char16_t* key);
    bool RemoveKey(const char16_t* key);
    void RemoveAll();
    std::int32_t GetCount() const { return count; }
    POSITION GetStartPosition() const;
    Entry& GetNextAssoc(POSITION& position) const;
    std::uint32_t GetHashTableSize() const { return bucketCount; }
    void InitHashTable(std::uint32_t buckets, bool allocate);
    bool HasBucketArray() const { return buckets != nullptr; }

private:
    struct Block;
    Entry* NewEntry();
    void FreeEntry(Entry* entry);

    Entry** buckets = nullptr;
    std::uint32_t bucketCount;
    std::int32_t count = 0;
    Entry* freeList = nullptr;
    Block* blocks = nullptr;
    std::int32_t blockSize;
    ValueOps ops;
};

} // namespace objmodel::detail

// Maps a UTF-16 key to an untyped object pointer that the map does not own. 17 buckets.
class DOVOBJMODEL_API CMapWideStringToPtr {
public:
    explicit CMapWideStringToPtr(std::int32_t blockSize = 10);
    virtual ~CMapWideStringToPtr();
    CMapWideStringToPtr(const CMapWideStringToPtr&) = delete;
    CMapWideStringToPtr& operator=(const CMapWideStringToPtr&) = delete;

    // h := h * 33 + c over the code units, unsigned 32-bit. Throws std::invalid_argument for null.
    std::uint32_t HashKey(const char16_t* key) const;
    bool Lookup(const char16_t* key, void*& value) const;
    bool LookupKey(const char16_t* key, const char16_t*& storedKey) const;
    // The value stored under the key; an absent key is added first with a null value.
    void*& FindOrAdd(const char16_t* key);
    void*& operator[](const char16_t* key) { return FindOrAdd(key); }
    void SetAt(const char16_t* key, void* value);
    bool RemoveKey(const char16_t* key);
    void RemoveAll();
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
