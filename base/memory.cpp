/*
 * Gives the kernel and glibc's malloc hints about memory; the results of madvise and mallopt are
 * ignored.
 */
#include "base/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace memory {

void prefer_large_pages(const void* at, size_t bytes) {
    constexpr uintptr_t LARGE = uintptr_t{2} << 20;
    const uintptr_t start = reinterpret_cast<uintptr_t>(at);
    // Rounds the start up and the end down to 2 MiB: start 0x1F0000 with 3 MiB gives from 0x200000
    // and to 0x400000, one large page.
    const uintptr_t from = (start + LARGE - 1) & ~(LARGE - 1);
    const uintptr_t to = (start + bytes) & ~(LARGE - 1);
    if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void map_in(void* at, size_t bytes) {
    constexpr size_t PIECE = size_t{256} << 10;
    prefer_large_pages(at, bytes);
    auto* p = static_cast<unsigned char*>(at);
    for (size_t done = 0; done < bytes;) {
        const size_t n = std::min(PIECE, bytes - done);
        std::memset(p + done, 0, n);
        done += n;
        // No pause follows the last piece.
        if (done < bytes) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void keep_freed_blocks() {
    constexpr int MMAP_FROM = 32 << 20;
    (void)::mallopt(M_MMAP_THRESHOLD, MMAP_FROM);
    (void)::mallopt(M_TRIM_THRESHOLD, 2 * MMAP_FROM);
}

}  // namespace memory
