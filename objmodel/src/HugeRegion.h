// Large zeroed regions on huge pages, for the model's blocks and its largest tables.
#pragma once

#include <cstddef>

namespace objmodel::detail {

// A region of `bytes` (a multiple of 2 MiB) aligned to 2 MiB and advised to use huge pages,
// zero-filled; null when the system has no memory for it.
void* MapHugeRegion(std::size_t bytes);
void UnmapHugeRegion(void* region, std::size_t bytes) noexcept;

} // namespace objmodel::detail
