#pragma once
// Hints about memory about to be written for the first time.

#include <cstddef>

namespace memory {

// Asks the system to back the part of [at, at + bytes) that spans whole
// 2 MiB pages with 2 MiB pages: memory about to be written front to back
// then takes one page fault where it would take 512, and on a virtual
// machine each fault is dear. A hint only; nothing changes when the system
// declines, and a range too small to hold one such page is left as it is.
void prefer_large_pages(const void* at, size_t bytes);

}  // namespace memory
