// The one core under both wide-string maps, their typed faces and the archive.
//
// The bucket count is fixed at construction (or by InitHashTable on an empty map) and the table
// is never rehashed: a container's items are written to the file in this walk order, so a
// station that reads the file relies on the order staying what these rules give.
#include "objmodel/DovMap.h"

#include "TextHash.h"

#include "objmodel/DovObjectHeap.h"

#include "platform/text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace objmodel::detail {

namespace {

// Used when the constructor is given a block size of zero or less.
constexpr std::int32_t kDefaultBlockSize = 10;
constexpr std::uint32_t kDefaultBuckets = 17;

// The remainder picks the bucket, so the bucket count is part of the walk order: hash 40 lands in
// bucket 6 of 17 but in bucket 3 of 37.
std::size_t ToIndex(std::uint32_t hash, std::uint32_t buckets) {
    return static_cast<std::size_t>(hash % buckets);
}

// A position is the address of the entry to be returned next, so it holds good only while that
// entry stays in the map. Null is the end position.
POSITION ToPosition(CMapWideStringCore::Entry* entry) {
    return reinterpret_cast<POSITION>(entry);
}

CMapWideStringCore::Entry* ToEntry(POSITION position) {
    return reinterpret_cast<CMapWideStringCore::Entry*>(position);
}

// Bucket arrays come from the model's blocks, as the entries do.
CMapWideStringCore::Entry** NewBuckets(std::uint32_t count) {
    auto** table = static_cast<CMapWideStringCore::Entry**>(
        AllocateObjectMemory(count * sizeof(CMapWideStringCore::Entry*)));
    // The memory arrives uninitialised, and Scan and GetStartPosition take a null head to mean an
    // empty bucket.
    std::uninitialized_fill_n(table, count, nullptr);
    return table;
}

// The count must be the one the table was made with, because the release is told the size in
// bytes. bucketCount may therefore change only after the old table has gone.
void FreeBuckets(CMapWideStringCore::Entry** table, std::uint32_t count) {
    ReleaseObjectMemory(table, count * sizeof(CMapWideStringCore::Entry*));
}

// The distance between entries depends on the face, so one map must be used with the same face for
// its whole life.
std::size_t StrideOf(const CMapWideStringCore::Face& face) {
    static_assert(alignof(CMapWideStringCore::Entry) == alignof(std::u16string),
                  "a value slot follows its entry header at the header's alignment");
    return sizeof(CMapWideStringCore::Entry) + face.valueSize;
}

// Whether the entry holds exactly this key. Keys are held inline exactly when they are short,
// so a long key never matches an inline entry; interned records are unique per text.
bool Matches(const CMapWideStringCore::Entry& entry, std::uint32_t hash, std::u16string_view text) {
    // An inline key has no stored hash to compare, so its units are compared directly, up to the
    // terminating NUL. The length test turns away long keys first.
    if (entry.InlineKey()) {
        return text.size() <= CMapWideStringCore::kInlineKeyUnits &&
               text == std::u16string_view(entry.key.units);
    }
    const std::u16string& stored = entry.key.record->text;
    // Hash and length are compared first, so the text is read only for a likely match. The
    // comparison is by code unit, hence case matters.
    return entry.key.record->hash == hash && stored.size() == text.size() &&
           std::memcmp(stored.data(), text.data(), text.size() * sizeof(char16_t)) == 0;
}

// A C-string key's text and hash, found in one pass over it.
std::u16string_view HashedKey(const char16_t* key, std::uint32_t& hash) {
    if (key == nullptr) {
        throw std::invalid_argument("map key is null");
    }
    // The sum has to equal what Entry::Hash gives for the same text, since GetNextAssoc finds an
    // entry's bucket again through that. An empty key is valid: its hash is 0 and it goes to
    // bucket 0.
    std::uint32_t sum = 0;
    std::size_t length = 0;
    for (; key[length] != u'\0'; ++length) {
        sum = HashUnit(sum, key[length]);
    }
    hash = sum;
    return {key, length};
}

} // namespace

// Inline entries keep no hash, so it is computed again from the units; a long key's hash is read
// from its shared record.
std::uint32_t CMapWideStringCore::Entry::Hash() const {
    return InlineKey() ? HashText(key.units) : key.record->hash;
}

// A block is one allocation: this header, then its entries at the face's stride.
// Entries on the free list hold no key and no value.
struct CMapWideStringCore::Block {
    Block* next;
    // Kept per block because growing blocks differ in size and the release needs the exact number.
    std::size_t bytes; // of the whole allocation

    Entry* EntryAt(std::size_t index, std::size_t stride) {
        // The first entry starts right behind this header, and entry i lies i strides further on.
        // Plain Entry arithmetic would miss the value slot that follows each entry.
        return reinterpret_cast<Entry*>(reinterpret_cast<unsigned char*>(this + 1) +
                                        index * stride);
    }
};

constexpr std::int32_t kFirstGrowingBlock = 4;

// The sign of nextBlockSize carries the mode: positive is a fixed size, negative a growing one.
// With a block size of 10, growing blocks hold 4, 8, 10 and then 10 entries; with a block size of
// 3 they hold 3 from the start.
CMapWideStringCore::CMapWideStringCore(std::int32_t blockSize_, std::uint32_t buckets_,
                                       bool growingBlocks_)
    : bucketCount(buckets_ != 0 ? buckets_ : kDefaultBuckets),
      blockSize(blockSize_ > 0 ? blockSize_ : kDefaultBlockSize),
      nextBlockSize(growingBlocks_ ? -std::min(kFirstGrowingBlock, blockSize) : blockSize) {}

std::uint32_t CMapWideStringCore::HashKey(const char16_t* key) {
    std::uint32_t hash = 0;
    HashedKey(key, hash);
    return hash;
}

CMapWideStringCore::Entry* CMapWideStringCore::Scan(std::uint32_t hash,
                                                    std::u16string_view text) const {
    // The table is made by the first Add or by InitHashTable, so looking something up in an unused
    // map allocates nothing.
    if (buckets == nullptr) {
        return nullptr;
    }
    for (Entry* entry = buckets[ToIndex(hash, bucketCount)]; entry != nullptr;
         entry = entry->Next()) {
        if (Matches(*entry, hash, text)) {
            return entry;
        }
    }
    return nullptr;
}

CMapWideStringCore::Entry* CMapWideStringCore::Find(const char16_t* key) const {
    std::uint32_t hash = 0;
    const std::u16string_view text = HashedKey(key, hash);
    return Scan(hash, text);
}

CMapWideStringCore::Entry& CMapWideStringCore::FindOrAdd(const char16_t* key, const Face& face) {
    std::uint32_t hash = 0;
    const std::u16string_view text = HashedKey(key, hash);
    if (Entry* entry = Scan(hash, text)) {
        return *entry;
    }
    // No shared string is at hand here, so Add interns the text itself if it is too long to be
    // held inline.
    return Add(hash, nullptr, text, face);
}

// Gives the same entry as the C-string overload but saves work: the hash comes from the key's
// record, and a long key is matched without reading its text.
CMapWideStringCore::Entry& CMapWideStringCore::FindOrAdd(const CDovSharedString& key,
                                                         const Face& face) {
    const std::u16string_view text = key.Text();
    if (text.size() <= kInlineKeyUnits) {
        // A short key is stored inline. Its record's hash is the map's hash of the same units,
        // unless a NUL inside cuts the key short the way a C string lookup sees it.
        if (std::u16string_view::traits_type::find(text.data(), text.size(), u'\0') != nullptr) {
            // The C-string path hashes and stores only the units before the NUL, so the entry can
            // be found again by an ordinary lookup.
            return FindOrAdd(key.c_str(), face);
        }
        const std::uint32_t hash = key.Hash();
        if (Entry* entry = Scan(hash, text)) {
            return *entry;
        }
        return Add(hash, nullptr, text, face);
    }
    const std::uint32_t hash = key.Hash();
    if (buckets != nullptr) {
        for (Entry* entry = buckets[ToIndex(hash, bucketCount)]; entry != nullptr;
             entry = entry->Next()) {
            // Interning keeps one record per text, so equal long keys share a record and comparing
            // addresses is enough.
            if (!entry->InlineKey() && entry->key.record == key.record) {
                return *entry;
            }
        }
    }
    return Add(hash, &key, key.Text(), face);
}

// The caller must already have searched for the key, because no check for a duplicate is made
// here. The new entry's value is null or an empty string, as the face constructs it, until the
// caller assigns one.
CMapWideStringCore::Entry& CMapWideStringCore::Add(std::uint32_t hash,
                                                   const CDovSharedString* shared,
                                                   std::u16string_view text, const Face& face) {
    // Every allocation happens before the map changes, so a failure leaves it as it was.
    Entry** newBuckets = buckets == nullptr ? NewBuckets(bucketCount) : nullptr;
    Entry* entry = nullptr;
    CDovSharedString longKey;
    const bool inlineKey = text.size() <= kInlineKeyUnits;
    try {
        // Spelled out: a conditional expression would copy the shared key into a temporary
        // first, one more reference taken and dropped per entry.
        if (inlineKey) {
        } else if (shared != nullptr) {
            // Takes a reference of the entry's own on the caller's record, so the key outlives the
            // caller's string.
            longKey = *shared;
        } else {
            longKey = CDovSharedString::Intern(text);
        }
        entry = freeList != nullptr ? freeList : NewBlock(face);
    } catch (...) {
        // The new table is not yet the map's, so nothing else would release it.
        if (newBuckets != nullptr) {
            FreeBuckets(newBuckets, bucketCount);
        }
        throw;
    }
    // Takes the entry off the free list. This has to precede the write to its link below, which
    // reuses the same field for the bucket chain.
    freeList = entry->Next();
    if (newBuckets != nullptr) {
        buckets = newBuckets;
    }
    if (inlineKey) {
        std::copy(text.begin(), text.end(), entry->key.units);
        // The terminator lets the key be handed out as a C string and compared up to its NUL.
        entry->key.units[text.size()] = u'\0';
    } else {
        entry->key.record = longKey.record;
        longKey.record = nullptr; // the entry holds the reference now
    }
    face.construct(entry->Value());
    Entry*& head = buckets[ToIndex(hash, bucketCount)];
    // Entries are aligned, so the lowest bit of their addresses is free to mark an inline key.
    // Whoever rewrites a link in a bucket chain must preserve that bit.
    entry->link = reinterpret_cast<std::uintptr_t>(head) | (inlineKey ? 1U : 0U);
    // New entries go to the front of their bucket: if A and then B fall in the same bucket, a walk
    // meets B before A.
    head = entry;
    ++count;
    return *entry;
}

// A null key throws even when the map is empty, because the key is hashed before the table is
// looked at. A key that is not found gives false and changes nothing.
bool CMapWideStringCore::RemoveKey(const char16_t* key, const Face& face) {
    std::uint32_t hash = 0;
    const std::u16string_view text = HashedKey(key, hash);
    if (buckets == nullptr) {
        return false;
    }
    Entry* previous = nullptr;
    for (Entry* entry = buckets[ToIndex(hash, bucketCount)]; entry != nullptr;
         previous = entry, entry = entry->Next()) {
        if (Matches(*entry, hash, text)) {
            // Read now, because FreeEntry overwrites the link with the free list's.
            Entry* next = entry->Next();
            if (previous == nullptr) {
                buckets[ToIndex(hash, bucketCount)] = next;
            } else {
                // Only the address changes. The low bit describes the previous entry's own key and
                // must stay with it.
                previous->link = reinterpret_cast<std::uintptr_t>(next) | (previous->link & 1U);
            }
            FreeEntry(entry, face);
            // Removing the last entry also gives back the table and the blocks. The bucket count
            // stays, so a later Add makes a table of the same size.
            if (--count == 0) {
                RemoveAll(face);
            }
            return true;
        }
    }
    return false;
}

// releaseValue may be given only for a map whose values are pointers, since the slot is read as
// one. It also receives null values. The map is partly taken apart while it runs, so it must not
// call back into this map.
void CMapWideStringCore::RemoveAll(const Face& face, void (*releaseValue)(void* value)) {
    if (buckets != nullptr) {
        // Every block goes below, so the entries are not put back on the free list.
        for (std::uint32_t i = 0; i < bucketCount; ++i) {
            for (Entry* entry = buckets[i]; entry != nullptr;) {
                Entry* next = entry->Next();
                if (releaseValue != nullptr) {
                    releaseValue(*std::launder(static_cast<void**>(entry->Value())));
                }
                DestroyEntry(entry, face);
                entry = next;
            }
        }
        FreeBuckets(buckets, bucketCount);
        buckets = nullptr;
    }
    while (blocks != nullptr) {
        Block* next = blocks->next;
        // Copied out first, because the header that holds the size lies inside the memory being
        // released.
        const std::size_t bytes = blocks->bytes;
        blocks->~Block();
        ReleaseObjectMemory(blocks, bytes);
        blocks = next;
    }
    freeList = nullptr;
    count = 0;
    // A growing map starts again with small blocks once it has been emptied.
    if (nextBlockSize < 0) {
        nextBlockSize = -std::min(kFirstGrowingBlock, blockSize);
    }
}

POSITION CMapWideStringCore::GetStartPosition() const {
    // A table may exist without entries after InitHashTable; the count spares a search through its
    // buckets.
    if (count == 0 || buckets == nullptr) {
        return nullptr;
    }
    for (std::uint32_t i = 0; i < bucketCount; ++i) {
        if (buckets[i] != nullptr) {
            return ToPosition(buckets[i]);
        }
    }
    return nullptr;
}

// The position moves on before the entry is returned, so the caller may remove the returned entry
// and continue the walk. Removing the entry the position now points to would break it.
CMapWideStringCore::Entry& CMapWideStringCore::GetNextAssoc(POSITION& position) const {
    Entry* entry = ToEntry(position);
    if (entry == nullptr) {
        throw std::invalid_argument("map position is the end position");
    }
    Entry* next = entry->Next();
    if (next == nullptr) {
        // At the end of a chain the search resumes after the entry's own bucket: with 17 buckets
        // and hash 40, that is from bucket 7 up to 16. If none of them holds an entry, next stays
        // null and the walk ends.
        for (std::size_t i = ToIndex(entry->Hash(), bucketCount) + 1; i < bucketCount; ++i) {
            if (buckets[i] != nullptr) {
                next = buckets[i];
                break;
            }
        }
    }
    position = ToPosition(next);
    return *entry;
}

void CMapWideStringCore::InitHashTable(std::uint32_t buckets_, bool allocate) {
    // Entries are not moved between tables, so the size can change only while there are none.
    if (count != 0) {
        throw std::invalid_argument("InitHashTable on a map that holds entries");
    }
    const std::uint32_t size = buckets_ != 0 ? buckets_ : kDefaultBuckets;
    // Made before the old table is freed, so running out of memory leaves the map as it was.
    // Without allocate, the table waits for the first Add.
    Entry** table = allocate ? NewBuckets(size) : nullptr;
    if (buckets != nullptr) {
        // bucketCount still holds the old table's size here, as the release requires.
        FreeBuckets(buckets, bucketCount);
    }
    buckets = table;
    bucketCount = size;
}

// Carves one block of entries, puts them all on the free list and returns its head.
CMapWideStringCore::Entry* CMapWideStringCore::NewBlock(const Face& face) {
    const bool growing = nextBlockSize < 0;
    const auto entries = static_cast<std::size_t>(growing ? -nextBlockSize : nextBlockSize);
    const std::size_t stride = StrideOf(face);
    const std::size_t bytes = sizeof(Block) + entries * stride;
    // If this throws, neither the block list nor the free list has changed, which Add relies on.
    void* raw = AllocateObjectMemory(bytes);
    Block* block = new (raw) Block{blocks, bytes};
    blocks = block;
    if (growing) {
        // The doubling is done in 64 bits, so it cannot overflow before being cut to blockSize.
        nextBlockSize = -static_cast<std::int32_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(entries) * 2, blockSize));
    }
    // Going backwards leaves entry 0 at the head of the list, so entries are handed out in address
    // order.
    for (std::size_t i = entries; i-- > 0;) {
        Entry* entry = new (block->EntryAt(i, stride)) Entry{};
        entry->link = reinterpret_cast<std::uintptr_t>(freeList);
        freeList = entry;
    }
    return freeList;
}

// Leaves the key and the link as they were, now stale. The caller must either put the entry back
// on the free list, as FreeEntry does, or release its block, as RemoveAll does.
void CMapWideStringCore::DestroyEntry(Entry* entry, const Face& face) noexcept {
    face.destroy(entry->Value());
    if (!entry->InlineKey()) {
        CDovSharedString::Release(entry->key.record);
    }
}

void CMapWideStringCore::FreeEntry(Entry* entry, const Face& face) {
    DestroyEntry(entry, face);
    entry->key.record = nullptr;
    entry->link = reinterpret_cast<std::uintptr_t>(freeList);
    // The entry freed last is the first to be used again.
    freeList = entry;
}

} // namespace objmodel::detail

using objmodel::detail::CMapWideStringCore;

namespace {

void ConstructPtr(void* slot) {
    new (slot) void*(nullptr);
}
// The pointer map does not own what its values point to, so dropping an entry leaves the object
// alone.
void DestroyPtr(void* /*slot*/) {}

void ConstructString(void* slot) {
    new (slot) std::u16string();
}
void DestroyString(void* slot) {
    // The string was built in raw memory, so its destructor must be called by hand or its buffer
    // would leak.
    std::launder(static_cast<std::u16string*>(slot))->~basic_string();
}

constexpr CMapWideStringCore::Face kPtrFace{sizeof(void*), ConstructPtr, DestroyPtr};
constexpr CMapWideStringCore::Face kStringFace{sizeof(std::u16string), ConstructString,
                                               DestroyString};
// Changing either bucket count changes the walk order of the maps built with it.
constexpr std::uint32_t kPtrBuckets = 17;
constexpr std::uint32_t kStringBuckets = 37;

void*& PtrOf(CMapWideStringCore::Entry& entry) {
    return *std::launder(static_cast<void**>(entry.Value()));
}

std::u16string& StringOf(CMapWideStringCore::Entry& entry) {
    return *std::launder(static_cast<std::u16string*>(entry.Value()));
}

} // namespace

// ---- CMapWideStringToPtr ----

CMapWideStringToPtr::CMapWideStringToPtr(std::int32_t blockSize, MapBlocks blocks)
    : core(blockSize, kPtrBuckets, blocks == MapBlocks::Growing) {}

CMapWideStringToPtr::~CMapWideStringToPtr() {
    core.RemoveAll(kPtrFace);
}

std::uint32_t CMapWideStringToPtr::HashKey(const char16_t* key) const {
    return CMapWideStringCore::HashKey(key);
}

// When the key is missing, value is left untouched.
bool CMapWideStringToPtr::Lookup(const char16_t* key, void*& value) const {
    CMapWideStringCore::Entry* entry = core.Find(key);
    if (entry == nullptr) {
        return false;
    }
    value = PtrOf(*entry);
    return true;
}

// The key handed out is the map's own text, not a copy, and is good only while the entry stays in
// the map.
bool CMapWideStringToPtr::LookupKey(const char16_t* key, const char16_t*& storedKey) const {
    CMapWideStringCore::Entry* entry = core.Find(key);
    if (entry == nullptr) {
        return false;
    }
    storedKey = entry->KeyText();
    return true;
}

// Entries do not move when others are added, so the reference stays good until this entry is
// removed. A new entry's pointer is null.
void*& CMapWideStringToPtr::FindOrAdd(const char16_t* key) {
    return PtrOf(core.FindOrAdd(key, kPtrFace));
}

void*& CMapWideStringToPtr::FindOrAdd(const CDovSharedString& key) {
    return PtrOf(core.FindOrAdd(key, kPtrFace));
}

// An earlier pointer under this key is overwritten without being released; the caller must deal
// with it first.
void CMapWideStringToPtr::SetAt(const char16_t* key, void* value) {
    FindOrAdd(key) = value;
}

bool CMapWideStringToPtr::RemoveKey(const char16_t* key) {
    return core.RemoveKey(key, kPtrFace);
}

void CMapWideStringToPtr::RemoveAll() {
    core.RemoveAll(kPtrFace);
}

// Hands each stored pointer to release before its entry goes, which lets an owner destroy the
// objects in one walk.
void CMapWideStringToPtr::RemoveAll(void (*release)(void* value)) {
    core.RemoveAll(kPtrFace, release);
}

std::int32_t CMapWideStringToPtr::GetCount() const {
    return core.GetCount();
}

POSITION CMapWideStringToPtr::GetStartPosition() const {
    return core.GetStartPosition();
}

void CMapWideStringToPtr::GetNextAssoc(POSITION& position, const char16_t*& key,
                                       void*& value) const {
    CMapWideStringCore::Entry& entry = core.GetNextAssoc(position);
    key = entry.KeyText();
    value = PtrOf(entry);
}

std::uint32_t CMapWideStringToPtr::GetHashTableSize() const {
    return core.GetHashTableSize();
}

void CMapWideStringToPtr::InitHashTable(std::uint32_t buckets, bool allocate) {
    core.InitHashTable(buckets, allocate);
}

bool CMapWideStringToPtr::HasBucketArray() const {
    return core.HasBucketArray();
}

// ---- CMapWideStringToWideString ----

CMapWideStringToWideString::CMapWideStringToWideString(std::int32_t blockSize)
    : core(blockSize, kStringBuckets) {}

CMapWideStringToWideString::~CMapWideStringToWideString() {
    core.RemoveAll(kStringFace);
}

std::uint32_t CMapWideStringToWideString::HashKey(const char16_t* key) const {
    return CMapWideStringCore::HashKey(key);
}

bool CMapWideStringToWideString::Lookup(const char16_t* key, std::u16string& value) const {
    CMapWideStringCore::Entry* entry = core.Find(key);
    if (entry == nullptr) {
        return false;
    }
    value = StringOf(*entry);
    return true;
}

bool CMapWideStringToWideString::LookupKey(const char16_t* key, const char16_t*& storedKey) const {
    CMapWideStringCore::Entry* entry = core.Find(key);
    if (entry == nullptr) {
        return false;
    }
    storedKey = entry->KeyText();
    return true;
}

std::u16string& CMapWideStringToWideString::FindOrAdd(const char16_t* key) {
    return StringOf(core.FindOrAdd(key, kStringFace));
}

void CMapWideStringToWideString::SetAt(const char16_t* key, const char16_t* value) {
    // The copy is made first, so running out of memory adds no entry with an empty value.
    std::u16string copy = value != nullptr ? std::u16string(value) : std::u16string();
    // Because the copy comes first, value may even point into the string being replaced. A null
    // value is stored as an empty string.
    FindOrAdd(key) = std::move(copy);
}

bool CMapWideStringToWideString::RemoveKey(const char16_t* key) {
    return core.RemoveKey(key, kStringFace);
}

void CMapWideStringToWideString::RemoveAll() {
    core.RemoveAll(kStringFace);
}

std::int32_t CMapWideStringToWideString::GetCount() const {
    return core.GetCount();
}

POSITION CMapWideStringToWideString::GetStartPosition() const {
    return core.GetStartPosition();
}

// Key and value are copied out, unlike in the pointer map, so they remain usable after the entry
// is removed.
void CMapWideStringToWideString::GetNextAssoc(POSITION& position, std::u16string& key,
                                              std::u16string& value) const {
    CMapWideStringCore::Entry& entry = core.GetNextAssoc(position);
    key = entry.KeyText();
    value = StringOf(entry);
}

std::uint32_t CMapWideStringToWideString::GetHashTableSize() const {
    return core.GetHashTableSize();
}

void CMapWideStringToWideString::InitHashTable(std::uint32_t buckets, bool allocate) {
    core.InitHashTable(buckets, allocate);
}

bool CMapWideStringToWideString::HasBucketArray() const {
    return core.HasBucketArray();
}

// The archive holds the number of pairs, then key and value of each in walk order. Loading adds to
// what the map already holds: a key present in both takes the archive's value, and other entries
// stay.
void CMapWideStringToWideString::Serialize(CDovArchive& archive) {
    if (archive.IsStoring()) {
        archive.WriteCount(static_cast<std::uint32_t>(core.GetCount()));
        POSITION position = core.GetStartPosition();
        while (position != nullptr) {
            CMapWideStringCore::Entry& entry = core.GetNextAssoc(position);
            archive.WriteString(entry.KeyText());
            archive.WriteString(StringOf(entry));
        }
        return;
    }
    // Every pair is read before the first is stored, so a cut or damaged archive leaves the
    // map as it was.
    const std::uint32_t pairs = archive.ReadCount();
    // No room is reserved from the count, so a damaged, huge count ends in a read error instead of
    // a huge allocation.
    std::vector<std::pair<std::u16string, std::u16string>> read;
    for (std::uint32_t i = 0; i < pairs; ++i) {
        std::u16string key = archive.ReadString();
        std::u16string value = archive.ReadString();
        read.emplace_back(std::move(key), std::move(value));
    }
    for (const auto& [key, value] : read) {
        SetAt(key.c_str(), value.c_str());
    }
}

// ---- CDovArchive ----

namespace {

constexpr std::size_t kCountBytes = 4;

} // namespace

// The constructor fixes the direction: this one makes an empty archive for writing, the other
// reads the bytes it is given. Calls for the wrong direction throw std::logic_error.
CDovArchive::CDovArchive() : storing(true) {}

CDovArchive::CDovArchive(std::string bytes_) : bytes(std::move(bytes_)), storing(false) {}

void CDovArchive::WriteCount(std::uint32_t count) {
    if (!storing) {
        throw std::logic_error("archive is loading");
    }
    for (std::size_t i = 0; i < kCountBytes; ++i) {
        // The low byte goes first whatever the machine's byte order: 258 is written as the bytes
        // 2, 1, 0, 0.
        bytes.push_back(static_cast<char>((count >> (8 * i)) & 0xFFU));
    }
}

void CDovArchive::WriteString(const std::u16string& text) {
    // The length prefix has 32 bits; a longer text would be written with a truncated length and
    // could not be read back.
    if (text.size() > 0xFFFFFFFFU) {
        throw std::length_error("archive string too long");
    }
    // The length counts UTF-16 units, not bytes, so "AB" takes 4 + 2 * 2 = 8 bytes. On a loading
    // archive this call throws before anything is appended.
    WriteCount(static_cast<std::uint32_t>(text.size()));
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFFU));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFFU));
    }
}

std::uint32_t CDovArchive::ReadCount() {
    if (storing) {
        throw std::logic_error("archive is storing");
    }
    // readPos moves only over bytes already checked to be there, so it stays within the size and
    // the subtraction cannot wrap.
    if (bytes.size() - readPos < kCountBytes) {
        throw std::out_of_range("archive ends inside a count");
    }
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < kCountBytes; ++i) {
        // Without the step through unsigned char, a byte of 0x80 or more could be sign-extended
        // and set the higher bits of the count.
        count |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[readPos + i]))
                 << (8 * i);
    }
    readPos += kCountBytes;
    return count;
}

std::u16string CDovArchive::ReadString() {
    // The check below halves the remaining bytes rather than doubling the length, which avoids
    // overflow: with 7 bytes left, a length of 3 passes and 4 throws.
    const std::uint32_t length = ReadCount();
    // The length is checked against what is left before anything is allocated for it.
    if ((bytes.size() - readPos) / 2 < length) {
        throw std::out_of_range("archive ends inside a string");
    }
    std::u16string text(length, u'\0');
    for (std::uint32_t i = 0; i < length; ++i) {
        const auto low = static_cast<unsigned char>(bytes[readPos]);
        const auto high = static_cast<unsigned char>(bytes[readPos + 1]);
        // Units are taken over as they are, so NULs and lone surrogates come back just as
        // WriteString stored them.
        text[i] = static_cast<char16_t>(low | (high << 8));
        readPos += 2;
    }
    return text;
}
