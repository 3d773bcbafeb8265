#pragma once
// Hints about memory about to be written for the first time, and how the
// allocator hands freed memory back.

#include <cstddef>

namespace memory {

// Asks the system to back the part of [at, at + bytes) that spans whole
// 2 MiB pages with 2 MiB pages: memory about to be written front to back
// then takes one page fault where it would take 512, and on a virtual
// machine each fault is dear. A hint only; nothing changes when the system
// declines, and a range too small to hold one such page is left as it is.
void prefer_large_pages(const void* at, size_t bytes);

// Keeps freed blocks for reuse instead of handing them back to the system
// at once: blocks under 32 MiB come from the heap, which keeps up to
// 64 MiB free at its top. These are the limits glibc's own adaptive rule
// settles at once a 32 MiB block has been freed; set from the start, a
// program that frees and asks again for the same memory on every frame
// (an OpenGL renderer in software, Dear ImGui's buffers) reuses pages
// already mapped rather than taking a fresh page fault for each, every
// frame. Blocks of 32 MiB and over still go back whole when freed.
void keep_freed_blocks();

// Maps the pages of [at, at + bytes) in by writing zeros over them, as
// large pages where the system grants them, a piece at a time with a short
// pause after each: a background thread doing this then leaves most of the
// memory bandwidth to the threads that draw.
void map_in(void* at, size_t bytes);

}  // namespace memory
