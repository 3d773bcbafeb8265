// The brand tiles' logos, drawn at build time by gen/make_brand_logos.cpp and
// pulled into read-only data by the assembler like the fonts.

#include <cstdlib>

#include "app/kit/brands.h"

#ifndef KESTRANE_BRAND_LOGOS
#error "KESTRANE_BRAND_LOGOS names the file of the drawn logos to embed"
#endif

asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".global kestrane_brand_logos\n"
    "kestrane_brand_logos:\n"
    ".incbin \"" KESTRANE_BRAND_LOGOS "\"\n"
    ".global kestrane_brand_logos_end\n"
    "kestrane_brand_logos_end:\n"
    ".popsection\n");

extern "C" {
extern const uint8_t kestrane_brand_logos[], kestrane_brand_logos_end[];
}

namespace brands {

std::span<const uint8_t, LOGO_BYTES> logo(size_t index) {
    if (index >= KEYS.size() || static_cast<size_t>(kestrane_brand_logos_end - kestrane_brand_logos) != KEYS.size() * LOGO_BYTES) {
        std::abort();
    }
    return std::span<const uint8_t, LOGO_BYTES>(kestrane_brand_logos + index * LOGO_BYTES, LOGO_BYTES);
}

}  // namespace brands
