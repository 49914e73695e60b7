// Where the object model's own memory comes from: the objects, their rare fields, and the maps'
// buckets and entry blocks.
//
// A tree of a large navigation is millions of small pieces that are made together by a read and
// mostly die together. They are carved one after another from 2 MiB blocks that the model maps
// itself (huge pages where the system gives them), each block counting its live pieces; a block
// goes back to the system when its last piece goes, so a single object deleted, or moved to
// another tree, behaves as on the heap. Pieces larger than a block's share, and every piece while
// blocks are off, come from the global operator new.
//
// Blocks are off in a program that replaces the global operator new (a counting or failing
// allocator of tests, the sanitizers' allocators), so that such a program still sees every
// allocation of the model; UseObjectBlocks turns them on or off for later allocations.
// Releasing tells a block piece from a heap piece by its address, so pieces of either kind may be
// released whatever the setting is by then.
//
// A thread that fills block after block (a large read) takes blocks that a helper thread of the
// library mapped and faulted in ahead of it, two at most.
//
// Thread: any. Each thread carves from a block of its own; a piece may be released on any thread.
#pragma once

#include "objmodel/export.h"

#include <cstddef>
#include <cstdint>

namespace objmodel::detail {

// Bytes of one block, and the largest piece carved from one.
inline constexpr std::size_t kObjectBlockBytes = std::size_t{2} << 20;
inline constexpr std::size_t kLargestBlockPiece = kObjectBlockBytes / 8;

// Memory for a piece of the model; throws std::bad_alloc when none can be had.
DOVOBJMODEL_API void* AllocateObjectMemory(std::size_t size);
// Gives a piece back; size is the size it was asked for. Null does nothing.
DOVOBJMODEL_API void ReleaseObjectMemory(void* piece, std::size_t size) noexcept;

// Whether later allocations are carved from blocks, and turning that on or off.
DOVOBJMODEL_API bool ObjectBlocksInUse() noexcept;
DOVOBJMODEL_API void UseObjectBlocks(bool on) noexcept;

// Unmaps the blocks made ready ahead, until a thread needs one again: called when a read ends,
// so that a document holds only the memory it uses.
DOVOBJMODEL_API void ReleaseReadyBlocks() noexcept;

// For tests and figures: whether the memory lies in a block, the blocks that threads carve from
// or that hold live pieces (not the few made ready ahead), and a budget of blocks that threads
// may still take before taking one fails (-1, the default: no limit).
DOVOBJMODEL_API bool IsInObjectBlock(const void* memory) noexcept;
DOVOBJMODEL_API std::size_t LiveObjectBlocks() noexcept;
DOVOBJMODEL_API void SetObjectBlockBudget(long blocks) noexcept;

// Asks for the memory of the sibling visited next while the one before it is visited. Siblings
// are made one after another, each followed by its own parts, so the distance between two of
// them is about the span of the second's own objects; a wider distance (a subtree in between, or
// siblings made apart) asks for the first kWidestSiblingSpan bytes. A hint only: nothing is read.
inline constexpr std::ptrdiff_t kWidestSiblingSpan = 4096;
inline void PrefetchSibling(const void* previous, const void* next) noexcept {
    const auto from = reinterpret_cast<std::uintptr_t>(next);
    const auto distance =
        static_cast<std::ptrdiff_t>(from - reinterpret_cast<std::uintptr_t>(previous));
    const std::ptrdiff_t span =
        distance > 0 && distance < kWidestSiblingSpan ? distance : kWidestSiblingSpan;
    for (std::ptrdiff_t at = 0; at < span; at += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(from + static_cast<std::uintptr_t>(at)));
    }
}

} // namespace objmodel::detail
