// Releasing a whole subtree at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace objmodel::detail {

// Asks for the memory of the sibling destroyed next while the one before it goes. Siblings are
// made one after another, each followed by its own parts, so the distance between two of them
// is about the span of the second's own objects; a wider distance (a subtree in between, or
// siblings made apart) asks for the first kWidestSpan bytes. A hint only: nothing is read.
inline constexpr std::ptrdiff_t kWidestSpan = 4096;
inline void PrefetchSibling(const void* previous, const void* next) {
    const auto from = reinterpret_cast<std::uintptr_t>(next);
    const auto distance =
        static_cast<std::ptrdiff_t>(from - reinterpret_cast<std::uintptr_t>(previous));
    const std::ptrdiff_t span = distance > 0 && distance < kWidestSpan ? distance : kWidestSpan;
    for (std::ptrdiff_t at = 0; at < span; at += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(from + static_cast<std::uintptr_t>(at)));
    }
}

// Destroys the objects of a list in its order, each sibling's memory asked for ahead.
template <typename T> void DestroyInOrder(const std::vector<T*>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i + 1 < list.size()) {
            PrefetchSibling(list[i], list[i + 1]);
        }
        delete list[i];
    }
}

// Opened by the destructors of containers and aggregates while they destroy what they own.
// While one is open on a thread and the intern table is that of a large document, a
// shared-string record whose last reference that thread drops stays in the table, condemned,
// until the outermost scope closes; then every condemned record leaves the table in one pass
// under one lock, in the order of its slots. A lookup that finds a condemned record meanwhile
// takes it back, on any thread, and it stays.
//
// Thread: the one that opened it; scopes of different threads are independent.
class CReleaseScope {
public:
    CReleaseScope() noexcept;
    ~CReleaseScope();
    CReleaseScope(const CReleaseScope&) = delete;
    CReleaseScope& operator=(const CReleaseScope&) = delete;
};

} // namespace objmodel::detail
