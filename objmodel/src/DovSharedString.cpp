// The intern table behind the shared strings.
//
// A reference count reaches 0 only under the table's lock, in the same step that takes the
// record out of the table; the lookup that hands out a new reference holds the same lock. So a
// record is never found again after it was condemned, and a string that is not the last
// reference drops it without locking.
#include "objmodel/DovSharedString.h"

#include "HugeRegion.h"
#include "TextHash.h"

#include "objmodel/DovObjectHeap.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

using objmodel::detail::CDovSharedRecord;

namespace {

constexpr std::uint32_t kFirstCapacityBits = 6;
constexpr std::size_t kFirstCapacity = std::size_t{1} << kFirstCapacityBits;

// Open addressing with linear probing over record pointers and their hashes: no node per
// record. The slot array exists only while the table holds records, so a table that
// empties again returns to holding no memory.
class CInternTable {
public:
    CDovSharedRecord* Intern(std::u16string_view text) {
        const std::uint32_t hash = objmodel::detail::HashText(text);
        const std::lock_guard<std::mutex> guard(lock);
        if (Capacity() != 0) {
            for (std::size_t i = Home(hash);; i = Next(i)) {
                CDovSharedRecord* record = slots[i].record;
                if (record == nullptr) {
                    break;
                }
                if (slots[i].hash == hash && record->text == text) {
                    record->refs.fetch_add(1, std::memory_order_relaxed);
                    return record;
                }
            }
        }
        // Both allocations come before the table changes, so running out of memory leaves it
        // as it was.
        auto record = std::unique_ptr<CDovSharedRecord>(
            new CDovSharedRecord{{1U}, hash, std::u16string(text)});
        if ((count + 1) * 2 > Capacity()) {
            Grow();
        }
        Place(record.get(), hash);
        ++count;
        return record.release();
    }

    void Release(CDovSharedRecord* record) noexcept {
        std::uint32_t refs = record->refs.load(std::memory_order_relaxed);
        while (refs > 1) {
            if (record->refs.compare_exchange_weak(refs, refs - 1, std::memory_order_release,
                                                   std::memory_order_relaxed)) {
                return;
            }
        }
        {
            const std::lock_guard<std::mutex> guard(lock);
            if (record->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) {
                return; // a lookup took a new reference meanwhile
            }
            Remove(record);
        }
        delete record;
    }

    std::size_t Count() {
        const std::lock_guard<std::mutex> guard(lock);
        return count;
    }

private:
    std::size_t Home(std::uint32_t hash) const {
        // The map hash keeps similar names in neighbouring values; a multiplicative mix
        // spreads them over the slots, and its high bits are the well-mixed ones.
        return static_cast<std::size_t>((hash * 2654435769U) >> (32U - capacityBits));
    }
    std::size_t Next(std::size_t i) const { return (i + 1) & (Capacity() - 1); }
    std::size_t Capacity() const { return slots.Size(); }

    void Place(CDovSharedRecord* record, std::uint32_t hash) {
        std::size_t i = Home(hash);
        while (slots[i].record != nullptr) {
            i = Next(i);
        }
        slots[i] = Slot{record, hash};
    }

    void Grow() {
        const std::size_t oldCapacity = Capacity();
        const std::size_t newCapacity = oldCapacity == 0 ? kFirstCapacity : oldCapacity * 2;
        CSlotArray fresh(newCapacity);
        CSlotArray old(std::move(slots));
        slots = std::move(fresh);
        capacityBits = oldCapacity == 0 ? kFirstCapacityBits : capacityBits + 1;
        for (std::size_t i = 0; i < oldCapacity; ++i) {
            if (old[i].record != nullptr) {
                Place(old[i].record, old[i].hash); // the record itself is not read
            }
        }
    }

    // Takes the record out and shifts later members of its probe run back, so that no
    // lookup meets a hole before the record it looks for.
    void Remove(CDovSharedRecord* record) noexcept {
        std::size_t hole = Home(record->hash);
        while (slots[hole].record != record) {
            hole = Next(hole);
        }
        slots[hole] = Slot{};
        for (std::size_t i = Next(hole); slots[i].record != nullptr; i = Next(i)) {
            const std::size_t home = Home(slots[i].hash);
            // The member may move into the hole when its home does not lie in (hole, i].
            const bool homeInRun =
                hole < i ? (home > hole && home <= i) : (home > hole || home <= i);
            if (!homeInRun) {
                slots[hole] = slots[i];
                slots[i] = Slot{};
                hole = i;
            }
        }
        if (--count == 0) {
            slots = CSlotArray();
            capacityBits = 0;
        }
    }

    // The hash beside the pointer lets a probe pass other records without reading them.
    struct Slot {
        CDovSharedRecord* record;
        std::uint32_t hash;
    };

    // The slot array. A table of a large tree is megabytes that every new text probes at
    // random, so from a block's size on it lies on huge pages, with fewer address misses.
    class CSlotArray {
    public:
        CSlotArray() = default;
        explicit CSlotArray(std::size_t count) : size(count) {
            const std::size_t bytes = count * sizeof(Slot);
            if (bytes % objmodel::detail::kObjectBlockBytes == 0 &&
                objmodel::detail::ObjectBlocksInUse()) {
                slots = static_cast<Slot*>(objmodel::detail::MapHugeRegion(bytes));
                if (slots == nullptr) {
                    throw std::bad_alloc();
                }
                mapped = true;
            } else {
                slots = new Slot[count]();
            }
        }
        CSlotArray(CSlotArray&& other) noexcept
            : slots(std::exchange(other.slots, nullptr)), size(std::exchange(other.size, 0)),
              mapped(std::exchange(other.mapped, false)) {}
        CSlotArray& operator=(CSlotArray&& other) noexcept {
            if (this != &other) {
                Free();
                slots = std::exchange(other.slots, nullptr);
                size = std::exchange(other.size, 0);
                mapped = std::exchange(other.mapped, false);
            }
            return *this;
        }
        CSlotArray(const CSlotArray&) = delete;
        CSlotArray& operator=(const CSlotArray&) = delete;
        ~CSlotArray() { Free(); }
        Slot& operator[](std::size_t i) { return slots[i]; }
        std::size_t Size() const { return size; }

    private:
        void Free() noexcept {
            if (mapped) {
                objmodel::detail::UnmapHugeRegion(slots, size * sizeof(Slot));
            } else {
                delete[] slots;
            }
        }
        Slot* slots = nullptr;
        std::size_t size = 0;
        bool mapped = false;
    };

    std::mutex lock;
    CSlotArray slots;
    std::uint32_t capacityBits = 0; // Capacity() == 1 << capacityBits
    std::size_t count = 0;
};

// The table is never destroyed: strings of objects that static storage holds may be released
// after every destructor of this library has run.
CInternTable& Table() {
    alignas(CInternTable) static unsigned char storage[sizeof(CInternTable)];
    static CInternTable* const table = new (storage) CInternTable();
    return *table;
}

} // namespace

// Never destroyed either, for the same reason.
const std::u16string& objmodel::detail::EmptyText() noexcept {
    alignas(std::u16string) static unsigned char storage[sizeof(std::u16string)];
    static const std::u16string* const empty = new (storage) std::u16string();
    return *empty;
}

CDovSharedString& CDovSharedString::operator=(const CDovSharedString& other) noexcept {
    if (this != &other && record != other.record) {
        other.Retain();
        CDovSharedRecord* old = record;
        record = other.record;
        if (old != nullptr) {
            Release(old);
        }
    }
    return *this;
}

CDovSharedString& CDovSharedString::operator=(CDovSharedString&& other) noexcept {
    if (this != &other) {
        CDovSharedRecord* old = record;
        record = other.record;
        other.record = nullptr;
        if (old != nullptr) {
            Release(old);
        }
    }
    return *this;
}

CDovSharedString CDovSharedString::Intern(std::u16string_view text) {
    if (text.empty()) {
        return CDovSharedString();
    }
    return CDovSharedString(Table().Intern(text));
}

CDovSharedString CDovSharedString::InternOrEmpty(const char16_t* text) {
    return text != nullptr ? Intern(std::u16string_view(text)) : CDovSharedString();
}

void CDovSharedString::Release(CDovSharedRecord* held) noexcept {
    Table().Release(held);
}

std::size_t CDovSharedString::InternedCount() {
    return Table().Count();
}
