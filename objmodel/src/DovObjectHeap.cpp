// The blocks behind the object model's memory.
//
// A block starts with its header, the count of its live pieces; the pieces follow, carved one
// after another by the one thread that holds the block. While a thread holds a block its count
// carries a large bias instead of a count of the pieces carved, so carving touches no shared
// memory at all; giving the block up trades the bias for the pieces carved. Whoever takes the
// count to 0 (a release on any thread, or the holder giving it up) unmaps the block.
//
// Zeroing the pages of a fresh block is most of what a first load costs beyond parsing, so a
// thread that carves block after block takes blocks that a helper thread mapped and faulted in
// ahead of it; the helper keeps at most two ready, and a thread that finds none maps its own.
//
// A piece is told from heap memory by a bitmap of the address space with one bit per block,
// set while the block is mapped; a pointer that is being released is live, so its bit cannot
// change under the look-up.
#include "objmodel/DovObjectHeap.h"

#include "Budget.h"
#include "HugeRegion.h"
#include "QuietThread.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define DOV_POISON_PIECES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOV_POISON_PIECES 1
#endif
#endif
#if defined(DOV_POISON_PIECES)
#include <sanitizer/asan_interface.h>
#endif

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

using objmodel::detail::kObjectBlockBytes;

constexpr unsigned kBlockShift = 21;
static_assert(std::size_t{1} << kBlockShift == kObjectBlockBytes, "the shift gives the block size");
// User space of x86-64 and AArch64 with four-level tables; mmap gives nothing above it unless
// asked to, and memory above it is simply never a block.
constexpr unsigned kAddressBits = 47;
constexpr std::size_t kRegistryWords = (std::size_t{1} << (kAddressBits - kBlockShift)) / 64;

// One bit per possible block: 8 MiB of zeros in static storage, of which only the pages around
// the blocks in use are ever touched.
std::atomic<std::uint64_t> registry[kRegistryWords];

std::atomic<std::size_t> liveBlocks{0};
std::atomic<long> blockBudget{-1};

struct alignas(64) BlockHeader {
    std::atomic<std::int64_t> live;
};
// More than a block can ever hold pieces, so a held block's count never reaches 0.
constexpr std::int64_t kHeldBias = std::int64_t{1} << 40;

unsigned char* FirstPiece(BlockHeader* block) {
    return reinterpret_cast<unsigned char*>(block) + sizeof(BlockHeader);
}

BlockHeader* BlockOf(const void* piece) {
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<std::uintptr_t>(piece) &
                                          ~(kObjectBlockBytes - 1));
}

void Poison([[maybe_unused]] const void* memory, [[maybe_unused]] std::size_t size) {
#if defined(DOV_POISON_PIECES)
    ASAN_POISON_MEMORY_REGION(memory, size);
#endif
}

void Unpoison([[maybe_unused]] const void* memory, [[maybe_unused]] std::size_t size) {
#if defined(DOV_POISON_PIECES)
    ASAN_UNPOISON_MEMORY_REGION(memory, size);
#endif
}

void SetRegistered(const void* block, bool on) {
    const std::uintptr_t index = reinterpret_cast<std::uintptr_t>(block) >> kBlockShift;
    const std::uint64_t bit = std::uint64_t{1} << (index & 63U);
    std::atomic<std::uint64_t>& word = registry[index >> 6U];
    if (on) {
        word.fetch_or(bit, std::memory_order_release);
    } else {
        word.fetch_and(~bit, std::memory_order_release);
    }
}

// Faults every page of the block in at once: in one call where the system has it, else by
// touching each page.
void Populate(void* block) {
    if (::madvise(block, kObjectBlockBytes, MADV_POPULATE_WRITE) == 0) {
        return;
    }
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t step = page > 0 ? static_cast<std::size_t>(page) : 4096;
    auto* bytes = static_cast<volatile unsigned char*>(block);
    for (std::size_t at = 0; at < kObjectBlockBytes; at += step) {
        bytes[at] = 0;
    }
}

// A fresh block, aligned to its size so that a piece finds its header by masking; null when the
// system has no memory for it. A thread's first block is faulted in as it is carved, so that a
// program with a few small trees pays only the pages it uses; later ones are faulted in at
// once.
BlockHeader* MapBlock(bool populate) {
    void* block = objmodel::detail::MapHugeRegion(kObjectBlockBytes);
    if (block == nullptr) {
        return nullptr;
    }
    if (populate) {
        Populate(block);
    }
    // The pieces are poisoned until they are carved.
    Poison(FirstPiece(static_cast<BlockHeader*>(block)), kObjectBlockBytes - sizeof(BlockHeader));
    SetRegistered(block, true);
    return new (block) BlockHeader{{kHeldBias}};
}

void UnmapBlock(BlockHeader* block) {
    SetRegistered(block, false);
    // Memory mapped here later must not find this block's poison.
    Unpoison(block, kObjectBlockBytes);
    block->~BlockHeader();
    ::munmap(block, kObjectBlockBytes);
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

// ---- blocks made ready ahead ----

constexpr int kReadyBlocks = 2;
std::atomic<BlockHeader*> readyBlocks[kReadyBlocks];
// Whether the helper keeps the ready blocks filled: from a thread's taking one until the ready
// blocks are released.
std::atomic<bool> keepReady{false};

enum HelperState : int { kNoHelper, kStarting, kRunning, kNoThread };
std::atomic<int> helperState{kNoHelper};
// Never destroyed: the helper may still wait on it while the program exits.
alignas(sem_t) unsigned char wakeStorage[sizeof(sem_t)];
sem_t* Wake() {
    return reinterpret_cast<sem_t*>(wakeStorage);
}

// Unmaps a block that was made ready and never taken.
void UnmapReadyBlock(BlockHeader* block) {
    liveBlocks.fetch_add(1, std::memory_order_relaxed); // UnmapBlock counts it off
    UnmapBlock(block);
}

[[noreturn]] void FillReadyBlocks() {
    for (;;) {
        for (std::atomic<BlockHeader*>& slot : readyBlocks) {
            if (!keepReady.load() || slot.load(std::memory_order_acquire) != nullptr) {
                continue;
            }
            BlockHeader* block = MapBlock(true);
            if (block == nullptr) {
                break;
            }
            BlockHeader* empty = nullptr;
            if (!slot.compare_exchange_strong(empty, block)) {
                UnmapReadyBlock(block);
            } else if (!keepReady.load()) {
                // Released meanwhile: whoever empties the slot first unmaps the block.
                if (BlockHeader* stray = slot.exchange(nullptr)) {
                    UnmapReadyBlock(stray);
                }
            }
        }
        // Only a post wakes the helper, and posting never blocks: a child process after fork,
        // which has no helper, merely counts the posts.
        while (::sem_wait(Wake()) != 0 && errno == EINTR) {
        }
    }
}

void WakeHelper() {
    int state = helperState.load(std::memory_order_acquire);
    if (state == kRunning) {
        ::sem_post(Wake());
        return;
    }
    if (state != kNoHelper ||
        !helperState.compare_exchange_strong(state, kStarting, std::memory_order_acq_rel)) {
        return;
    }
    // The helper runs this library's code for as long as the process lives, so the library
    // stays loaded even when a host unloads the plug-in that brought it.
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&FillReadyBlocks), &self) != 0 &&
        self.dli_fname != nullptr) {
        static_cast<void>(::dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE));
    }
    if (::sem_init(Wake(), 0, 0) != 0) {
        helperState.store(kNoThread, std::memory_order_release);
        return;
    }
    try {
        objmodel::detail::StartQuietThread(&FillReadyBlocks).detach();
        helperState.store(kRunning, std::memory_order_release);
    } catch (const std::system_error&) {
        helperState.store(kNoThread, std::memory_order_release);
    }
}

// A block the helper made ready, or null; asks it for the next one either way.
BlockHeader* TakeReadyBlock() {
    keepReady.store(true);
    BlockHeader* block = nullptr;
    for (std::atomic<BlockHeader*>& slot : readyBlocks) {
        if (slot.load(std::memory_order_relaxed) != nullptr) {
            block = slot.exchange(nullptr, std::memory_order_acq_rel);
            if (block != nullptr) {
                break;
            }
        }
    }
    WakeHelper();
    return block;
}

// The block a thread carves from. Trivially destructible, so that it can still be read after
// the thread's destructors ran (an object released by a static destructor at exit).
struct Carver {
    std::uintptr_t next;
    std::uintptr_t end;
    BlockHeader* block;
    std::int64_t carved;
    std::uint32_t blocksTaken;
    bool finished; // the thread is ending: its pieces come from the heap
};
thread_local Carver carver;

// Trades the held block's bias for the pieces carved from it. True when none of them is live
// any more: the block is then the caller's alone, to carve again or to unmap.
bool GiveUpBlock() {
    const std::int64_t trade = kHeldBias - carver.carved;
    return carver.block->live.fetch_sub(trade, std::memory_order_acq_rel) == trade;
}

// Gives the thread's block up when the thread ends.
struct CarverEnd {
    CarverEnd() = default;
    CarverEnd(const CarverEnd&) = delete;
    CarverEnd& operator=(const CarverEnd&) = delete;
    ~CarverEnd() {
        carver.finished = true;
        if (carver.block != nullptr && GiveUpBlock()) {
            UnmapBlock(carver.block);
        }
        carver.block = nullptr;
        carver.next = 0;
        carver.end = 0;
    }
};
thread_local CarverEnd carverEnd;

std::uintptr_t Carve(std::uintptr_t at, std::size_t size) {
    carver.next = at + size;
    ++carver.carved;
    Unpoison(reinterpret_cast<void*>(at), size);
    return at;
}

std::uintptr_t AlignFor(std::uintptr_t at, std::size_t size) {
    // A size that is a multiple of 16 may belong to a type aligned to 16; any other needs 8.
    return (size & 15U) == 0 ? (at + 15U) & ~std::uintptr_t{15} : at;
}

void* CarveFromNewBlock(std::size_t size) {
    if (carver.finished) {
        return ::operator new(size);
    }
    if (carver.block != nullptr) {
        if (GiveUpBlock()) {
            // Every piece of the block went already: carve it again from its start.
            carver.block->live.store(kHeldBias, std::memory_order_relaxed);
        } else {
            // Its tail is no longer this thread's to carve, even if the next block fails.
            carver.block = nullptr;
            carver.next = 0;
            carver.end = 0;
        }
    }
    if (carver.block == nullptr) {
        if (!objmodel::detail::TakeFromBudget(blockBudget)) {
            throw std::bad_alloc();
        }
        // A thread's first block may be all it ever needs; from its second on it is filling
        // blocks, and the helper works ahead of it.
        BlockHeader* block = carver.blocksTaken != 0 ? TakeReadyBlock() : nullptr;
        if (block == nullptr) {
            block = MapBlock(carver.blocksTaken != 0);
        }
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        liveBlocks.fetch_add(1, std::memory_order_relaxed);
        static_cast<void>(&carverEnd); // the thread gives its block up when it ends
        carver.block = block;
        ++carver.blocksTaken;
    }
    carver.carved = 0;
    carver.next = reinterpret_cast<std::uintptr_t>(FirstPiece(carver.block));
    carver.end = reinterpret_cast<std::uintptr_t>(carver.block) + kObjectBlockBytes;
    return reinterpret_cast<void*>(Carve(AlignFor(carver.next, size), size));
}

// ---- whether blocks are used ----

enum BlockMode : int { kUndecided, kBlocks, kHeap };
std::atomic<int> blockMode{kUndecided};

// Whether the program's operator new is another than the standard library's: a test allocator
// that counts or fails allocations, or a sanitizer's.
bool ProgramBringsItsOwnNew() {
    using NewFunction = void* (*)(std::size_t);
    const NewFunction inUse = &::operator new;
    Dl_info info{};
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dladdr takes any address
    if (::dladdr(reinterpret_cast<void*>(inUse), &info) == 0 || info.dli_fname == nullptr) {
        return true;
    }
    return std::strstr(info.dli_fname, "libstdc++") == nullptr;
}

bool BlocksOn() {
    int mode = blockMode.load(std::memory_order_relaxed);
    if (mode == kUndecided) {
        int expected = kUndecided;
        blockMode.compare_exchange_strong(expected, ProgramBringsItsOwnNew() ? kHeap : kBlocks,
                                          std::memory_order_relaxed);
        mode = blockMode.load(std::memory_order_relaxed);
    }
    return mode == kBlocks;
}

// Decided while the library loads, before any thread can ask.
[[maybe_unused]] const bool decidedAtLoad = BlocksOn();

} // namespace

namespace objmodel::detail {

void* MapHugeRegion(std::size_t bytes) {
    const std::size_t span = bytes + kObjectBlockBytes;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const auto rawStart = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (rawStart + kObjectBlockBytes - 1) & ~(kObjectBlockBytes - 1);
    const std::size_t head = start - rawStart;
    if (head != 0) {
        ::munmap(raw, head);
    }
    if (span - head - bytes != 0) {
        ::munmap(reinterpret_cast<void*>(start + bytes), span - head - bytes);
    }
    void* region = reinterpret_cast<void*>(start);
    // A hint: without huge pages the region still works, with more faults and misses.
    static_cast<void>(::madvise(region, bytes, MADV_HUGEPAGE));
    return region;
}

void UnmapHugeRegion(void* region, std::size_t bytes) noexcept {
    ::munmap(region, bytes);
}

void* AllocateObjectMemory(std::size_t size) {
    if (size > kLargestBlockPiece || !BlocksOn()) {
        return ::operator new(size);
    }
    size = size == 0 ? 8 : (size + 7) & ~std::size_t{7};
    const std::uintptr_t at = AlignFor(carver.next, size);
    if (at + size > carver.end) { // also while the thread holds no block: both are 0
        return CarveFromNewBlock(size);
    }
    return reinterpret_cast<void*>(Carve(at, size));
}

void ReleaseObjectMemory(void* piece, std::size_t size) noexcept {
    if (piece == nullptr) {
        return;
    }
    if (!IsInObjectBlock(piece)) {
        ::operator delete(piece);
        return;
    }
    Poison(piece, size);
    BlockHeader* block = BlockOf(piece);
    if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        UnmapBlock(block);
    }
}

bool ObjectBlocksInUse() noexcept {
    return BlocksOn();
}

void UseObjectBlocks(bool on) noexcept {
    blockMode.store(on ? kBlocks : kHeap, std::memory_order_relaxed);
}

bool IsInObjectBlock(const void* memory) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    if ((address >> kAddressBits) != 0) {
        return false;
    }
    const std::uintptr_t index = address >> kBlockShift;
    return ((registry[index >> 6U].load(std::memory_order_acquire) >> (index & 63U)) & 1U) != 0;
}

void ReleaseReadyBlocks() noexcept {
    if (!keepReady.exchange(false)) {
        return;
    }
    for (std::atomic<BlockHeader*>& slot : readyBlocks) {
        if (BlockHeader* block = slot.exchange(nullptr)) {
            UnmapReadyBlock(block);
        }
    }
}

std::size_t LiveObjectBlocks() noexcept {
    return liveBlocks.load(std::memory_order_relaxed);
}

void SetObjectBlockBudget(long blocks) noexcept {
    blockBudget.store(blocks < 0 ? -1 : blocks, std::memory_order_relaxed);
}

} // namespace objmodel::detail
