// The intern table behind the shared strings.
//
// A reference count reaches 0 only under the table's lock, in the same step that takes the
// record out of the table; the lookup that hands out a new reference holds the same lock. So a
// record is never found again after it was condemned, and a string that is not the last
// reference drops it without locking.
//
// Inside a release scope (ReleaseScope.h) the last reference is traded for the condemned mark
// instead: the count's top bit, set while no reference is held. The record stays in the table,
// so a lookup may still find it and take a reference, which resurrects it; and while the mark is
// set every holder's release is a plain decrement, since the scope owns the decision. When the
// scope closes, under the lock, a record whose count is the bare mark leaves the table and a
// resurrected one loses the mark and stays.
#include "objmodel/DovSharedString.h"

#include "HugeRegion.h"
#include "ReleaseScope.h"
#include "TextHash.h"

#include "objmodel/DovObjectHeap.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

using objmodel::detail::CDovSharedRecord;

namespace {

constexpr std::uint32_t kFirstCapacityBits = 6;
constexpr std::size_t kFirstCapacity = std::size_t{1} << kFirstCapacityBits;

// The condemned mark of a reference count; counts never come near it.
constexpr std::uint32_t kCondemned = std::uint32_t{1} << 31U;

// The slot hash's multiplicative mix, whose high bits are a record's home at any capacity.
constexpr std::uint32_t Mix(std::uint32_t hash) {
    return hash * 2654435769U;
}

// A record condemned in a release scope, with its hash, so that it leaves the table without
// being read again.
struct Condemned {
    CDovSharedRecord* record;
    std::uint32_t hash;
};

// The records a thread's open release scopes condemned. Trivially destructible, so that a tree
// that static storage holds may still be released after the thread's destructors ran.
struct Gathering {
    unsigned depth;
    Condemned* list;
    std::size_t size;
    std::size_t capacity;
};
thread_local Gathering gathering;

constexpr std::size_t kFirstGathering = 256;
// From this table size on (8 MiB of slots) condemned records leave it in a sweep.
constexpr std::uint32_t kSweptSizeBits = 19;
// Fewer condemned records than this leave the table in the order they came.
constexpr std::size_t kSortedSweep = 64;
constexpr unsigned kMostSortBits = 16;
// How far ahead a sweep asks for the records it reads, and the heap's header before a text's
// buffer, which freeing the buffer reads.
constexpr std::size_t kAhead = 16;
constexpr std::uintptr_t kChunkHeaderBytes = 16;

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
        // A condemned record's count is above 1 for every holder, so this also drops
        // references to records that a scope decides on.
        while (refs > 1) {
            if (record->refs.compare_exchange_weak(refs, refs - 1, std::memory_order_release,
                                                   std::memory_order_relaxed)) {
                return;
            }
        }
        if (Condemn(record)) {
            return;
        }
        {
            const std::lock_guard<std::mutex> guard(lock);
            if (record->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) {
                return; // a lookup took a new reference meanwhile
            }
            Remove(record, record->hash);
        }
        delete record;
    }

    // Takes the condemned records out of the table and destroys them, and clears the mark of
    // those that lookups took back. The list is in the order the records were condemned, which
    // for a tree is about the order they were made in, so their counts are read in memory
    // order; the table's slots are then visited in their own order.
    void Sweep(Condemned* list, std::size_t size) noexcept {
        std::size_t dead = 0;
        Condemned* order = nullptr;
        {
            const std::lock_guard<std::mutex> guard(lock);
            for (std::size_t i = 0; i < size; ++i) {
                if (i + kAhead < size) {
                    __builtin_prefetch(list[i + kAhead].record);
                }
                if (Decide(list[i].record)) {
                    list[dead++] = list[i];
                }
            }
            order = SortedByHome(list, dead);
            const Condemned* removal = order != nullptr ? order : list;
            for (std::size_t i = 0; i < dead; ++i) {
                Remove(removal[i].record, removal[i].hash);
            }
        }
        std::free(order);
        // The records lie at random, and so do their texts' buffers: each is asked for ahead.
        for (std::size_t i = 0; i < dead; ++i) {
            if (i + kAhead < dead) {
                __builtin_prefetch(list[i + kAhead].record);
            }
            if (i + kAhead / 2 < dead) {
                const auto buffer =
                    reinterpret_cast<std::uintptr_t>(list[i + kAhead / 2].record->text.data());
                __builtin_prefetch(reinterpret_cast<const void*>(buffer - kChunkHeaderBytes));
            }
            delete list[i].record;
        }
    }

    std::size_t Count() {
        const std::lock_guard<std::mutex> guard(lock);
        return count;
    }

private:
    std::size_t Home(std::uint32_t hash) const {
        // The map hash keeps similar names in neighbouring values; a multiplicative mix
        // spreads them over the slots, and its high bits are the well-mixed ones.
        return static_cast<std::size_t>(Mix(hash) >> (32U - capacityBits));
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
        sizeBits.store(capacityBits, std::memory_order_relaxed);
        for (std::size_t i = 0; i < oldCapacity; ++i) {
            if (old[i].record != nullptr) {
                Place(old[i].record, old[i].hash); // the record itself is not read
            }
        }
    }

    // Trades the last reference of a record, this thread's, for the condemned mark, when a
    // release scope is open and has room to note it, and the table is one that no cache holds:
    // a smaller one is visited at random as cheaply as in order, and a sweep would only read
    // the records twice.
    bool Condemn(CDovSharedRecord* record) noexcept {
        Gathering& open = gathering;
        if (open.depth == 0 || sizeBits.load(std::memory_order_relaxed) < kSweptSizeBits ||
            (open.size == open.capacity && !Widen(open))) {
            return false;
        }
        std::uint32_t last = 1;
        if (!record->refs.compare_exchange_strong(last, kCondemned, std::memory_order_acq_rel,
                                                  std::memory_order_relaxed)) {
            return false; // a lookup took a new reference meanwhile
        }
        open.list[open.size++] = Condemned{record, record->hash};
        return true;
    }

    static bool Widen(Gathering& open) noexcept {
        const std::size_t capacity = open.capacity == 0 ? kFirstGathering : open.capacity * 2;
        void* wider = std::realloc(open.list, capacity * sizeof(Condemned));
        if (wider == nullptr) {
            return false; // the record is released on its own
        }
        open.list = static_cast<Condemned*>(wider);
        open.capacity = capacity;
        return true;
    }

    // Under the lock: whether a condemned record is still unheld, else takes its mark away.
    static bool Decide(CDovSharedRecord* record) noexcept {
        std::uint32_t refs = record->refs.load(std::memory_order_acquire);
        while (refs != kCondemned) {
            if (record->refs.compare_exchange_weak(refs, refs & ~kCondemned,
                                                   std::memory_order_acq_rel,
                                                   std::memory_order_acquire)) {
                return false;
            }
        }
        return true;
    }

    // A copy of the list ordered by the high bits of the mixed hash, one counting pass: each
    // group covers a few neighbouring slots. Null for a short list or without memory.
    static Condemned* SortedByHome(const Condemned* list, std::size_t size) noexcept {
        if (size < kSortedSweep) {
            return nullptr;
        }
        unsigned bits = 1;
        while (bits < kMostSortBits && (std::size_t{1} << bits) < size) {
            ++bits;
        }
        const std::size_t groups = std::size_t{1} << bits;
        auto* starts = static_cast<std::size_t*>(std::calloc(groups + 1, sizeof(std::size_t)));
        auto* order = static_cast<Condemned*>(std::malloc(size * sizeof(Condemned)));
        if (starts == nullptr || order == nullptr) {
            std::free(starts);
            std::free(order);
            return nullptr;
        }
        const unsigned shift = 32U - bits;
        for (std::size_t i = 0; i < size; ++i) {
            ++starts[(Mix(list[i].hash) >> shift) + 1];
        }
        for (std::size_t g = 0; g < groups; ++g) {
            starts[g + 1] += starts[g];
        }
        for (std::size_t i = 0; i < size; ++i) {
            order[starts[Mix(list[i].hash) >> shift]++] = list[i];
        }
        std::free(starts);
        return order;
    }

    // Takes the record out and shifts later members of its probe run back, so that no
    // lookup meets a hole before the record it looks for. The record itself is not read.
    void Remove(const CDovSharedRecord* record, std::uint32_t hash) noexcept {
        std::size_t hole = Home(hash);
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
            sizeBits.store(0, std::memory_order_relaxed);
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
    // The same, for releases that ask without the lock whether a sweep is worth it; a stale
    // answer only picks the other, equally correct, way.
    std::atomic<std::uint32_t> sizeBits{0};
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

objmodel::detail::CReleaseScope::CReleaseScope() noexcept {
    ++gathering.depth;
}

objmodel::detail::CReleaseScope::~CReleaseScope() {
    Gathering& open = gathering;
    if (--open.depth != 0 || open.list == nullptr) {
        return;
    }
    Condemned* list = std::exchange(open.list, nullptr);
    const std::size_t size = std::exchange(open.size, 0);
    open.capacity = 0;
    Table().Sweep(list, size);
    std::free(list);
}
