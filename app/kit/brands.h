#pragma once
// Logo tiles of known developer tools. A finding whose rule names a brand
// key shows that tool's logo on a small white tile; a key the program has no
// logo for paints nothing, and the caller draws its own fallback. The logos
// become textures the first time each is needed and stay for as long as the
// Brands object. UI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/kit/brand_keys.h"
#include "app/kit/paint.h"
#include "app/kit/texture.h"

namespace brands {

// The position of a key in KEYS, matched byte for byte ("Docker" is not
// "docker"), or nothing.
std::optional<size_t> index_of(std::string_view key);

// The stored logo of KEYS[index]. An index past the table is a bug.
std::span<const uint8_t, LOGO_BYTES> logo(size_t index);

class Brands {
public:
    // Paints the tile of a known brand key over `rect` and answers true: the
    // rectangle filled white and outlined by a faint black hairline inside
    // its edge, both with corners rounded by `radius`, and the logo untinted
    // in a centred square of round(width × 0.56). The key's texture, named
    // "brand-" and the key, is made by `factory` on its first use. An unknown
    // key, and a known one whose texture could not be made, paints nothing
    // and answers false, then and on every later call. Painting code holds
    // the Brands as a const reference; the textures fill in behind it. The
    // factory has to outlive this object.
    bool tile(texture::Factory& factory, paint::Painter& painter, const ImRect& rect, std::string_view key,
              uint8_t radius) const;

private:
    // Every key asked for so far; no texture for a key that has none.
    mutable std::map<std::string, std::optional<texture::Texture>, std::less<>> textures_;
};

}  // namespace brands
