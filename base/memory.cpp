#include "base/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace memory {

void prefer_large_pages(const void* at, size_t bytes) {
    constexpr uintptr_t LARGE = uintptr_t{2} << 20;
    const uintptr_t start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t from = (start + LARGE - 1) & ~(LARGE - 1);
    const uintptr_t to = (start + bytes) & ~(LARGE - 1);
    if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace memory
