// Immutable UTF-16 texts shared by reference count, one record per distinct text.
//
// Every node of a navigation carries the same attribute names, value-type keywords, enum lists
// and file filters; holding each distinct text once and sharing it keeps a large tree small.
// The records are interned: two shared strings with the same text hold the same record, so
// comparing two of them is comparing two pointers.
//
// Thread: any. The intern table is locked; a record's reference count is atomic, so strings of
// trees that different threads use may share records.
#pragma once

#include "objmodel/DovObjectHeap.h"
#include "objmodel/export.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace objmodel::detail {

// One shared text. Only the intern table creates and destroys records, in the model's blocks:
// a large tree has many texts of its own (titles, node names).
struct CDovSharedRecord {
    static void* operator new(std::size_t size) { return AllocateObjectMemory(size); }
    static void operator delete(void* record, std::size_t size) noexcept {
        ReleaseObjectMemory(record, size);
    }
    std::atomic<std::uint32_t> refs;
    std::uint32_t hash;
    std::u16string text;
};

class CMapWideStringCore;

// The text of the empty string, which has no record.
DOVOBJMODEL_API const std::u16string& EmptyText() noexcept;

} // namespace objmodel::detail

// A handle to a shared, immutable text; the empty text holds no record and costs nothing.
class DOVOBJMODEL_API CDovSharedString {
public:
    CDovSharedString() noexcept = default;
    CDovSharedString(const CDovSharedString& other) noexcept : record(other.record) { Retain(); }
    CDovSharedString(CDovSharedString&& other) noexcept : record(other.record) {
        other.record = nullptr;
    }
    CDovSharedString& operator=(const CDovSharedString& other) noexcept;
    CDovSharedString& operator=(CDovSharedString&& other) noexcept;
    ~CDovSharedString() {
        if (record != nullptr) {
            Release(record);
        }
    }

    // The shared string of the text: an existing record when one holds the text, else a new
    // one. Throws std::bad_alloc and changes nothing when memory runs out.
    static CDovSharedString Intern(std::u16string_view text);
    // The same for a null-terminated text; null gives the empty string.
    static CDovSharedString InternOrEmpty(const char16_t* text);

    const std::u16string& Text() const noexcept {
        return record != nullptr ? record->text : objmodel::detail::EmptyText();
    }
    // Named as the standard string names it, so that a shared field reads as a string field.
    // NOLINTNEXTLINE(readability-identifier-naming)
    const char16_t* c_str() const noexcept { return Text().c_str(); }
    std::size_t Length() const noexcept { return Text().size(); }
    bool IsEmpty() const noexcept { return record == nullptr; }
    // The map hash of the text (h := h * 33 + c over the code units), kept with the record.
    std::uint32_t Hash() const noexcept { return record != nullptr ? record->hash : 0U; }

    operator const std::u16string&() const noexcept { return Text(); }
    operator std::u16string_view() const noexcept { return Text(); }

    // Interned records are unique per text, so equal texts are equal records.
    friend bool operator==(const CDovSharedString& a, const CDovSharedString& b) noexcept {
        return a.record == b.record;
    }
    friend bool operator!=(const CDovSharedString& a, const CDovSharedString& b) noexcept {
        return a.record != b.record;
    }
    friend bool operator==(const CDovSharedString& a, std::u16string_view b) noexcept {
        return std::u16string_view(a.Text()) == b;
    }
    friend bool operator!=(const CDovSharedString& a, std::u16string_view b) noexcept {
        return std::u16string_view(a.Text()) != b;
    }

    // Number of records in the intern table, for tests and diagnostics.
    static std::size_t InternedCount();

private:
    // The map core keeps long keys as bare records, one reference per entry.
    friend class objmodel::detail::CMapWideStringCore;
    explicit CDovSharedString(objmodel::detail::CDovSharedRecord* held) noexcept : record(held) {}
    void Retain() const noexcept {
        if (record != nullptr) {
            // A copy is made from a string that already holds a reference, so the record
            // cannot go meanwhile and the count needs no ordering.
            record->refs.fetch_add(1, std::memory_order_relaxed);
        }
    }
    static void Release(objmodel::detail::CDovSharedRecord* record) noexcept;
    objmodel::detail::CDovSharedRecord* record = nullptr;
};
