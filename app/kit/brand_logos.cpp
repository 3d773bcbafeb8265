// The brand tiles' logos, drawn at build time by gen/make_brand_logos.cpp and
// pulled into read-only data by the assembler like the fonts.

#include <cstdlib>

#include "app/kit/brands.h"
#include "app/kit/embed.h"

#ifndef KESTRANE_BRAND_LOGOS
#error "KESTRANE_BRAND_LOGOS names the file of the drawn logos to embed"
#endif

KESTRANE_EMBED_FILE("kestrane_brand_logos", KESTRANE_BRAND_LOGOS);

extern "C" {
extern const uint8_t kestrane_brand_logos[], kestrane_brand_logos_end[];
}

namespace brands {

std::span<const uint8_t, LOGO_BYTES> logo(size_t index) {
    const auto stored = static_cast<size_t>(kestrane_brand_logos_end - kestrane_brand_logos);
    if (index >= KEYS.size() || stored != KEYS.size() * LOGO_BYTES) std::abort();
    return std::span<const uint8_t, LOGO_BYTES>(kestrane_brand_logos + index * LOGO_BYTES, LOGO_BYTES);
}

}  // namespace brands
