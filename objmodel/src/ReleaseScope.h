// Releasing a whole subtree at once.
#pragma once

#include "objmodel/DovObjectHeap.h"

#include <cstddef>
#include <vector>

namespace objmodel::detail {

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
