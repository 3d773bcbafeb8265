/*
 * Paints logo tiles for known brand keys. index_of finds the key's place in KEYS, and logo gives
 * that slice of the embedded pixels. Brands::tile makes the texture on first use and stores it, or
 * its absence, in textures_, then paints the rounded white tile, its hairline and the centred
 * logo.
 */
#include "app/kit/brands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brands {

namespace {

constexpr theme::Rgba WHITE{255, 255, 255, 255};
constexpr theme::Rgba HAIRLINE{0, 0, 0, 28};  // black at alpha 28, premultiplied
constexpr double LOGO_SHARE = 0.56;           // of the tile's width
// Linear filtering scales the 64-pixel logo smoothly to the tile, and clamped edges keep it from
// wrapping.
constexpr texture::Options LOGO_SAMPLING{texture::Filter::Linear, texture::Filter::Linear, texture::Edge::Clamp};

}  // namespace

std::optional<size_t> index_of(std::string_view key) {
    const auto* at = std::find(KEYS.begin(), KEYS.end(), key);
    if (at == KEYS.end()) return std::nullopt;
    return static_cast<size_t>(at - KEYS.begin());
}

bool Brands::tile(texture::Factory& factory, paint::Painter& painter, const ImRect& rect, std::string_view key,
                  uint8_t radius) const {
    auto entry = textures_.find(key);
    if (entry == textures_.end()) {
        std::optional<texture::Texture> made;
        if (const std::optional<size_t> index = index_of(key)) {
            made = factory.make("brand-" + std::string(key), logo(*index), SIDE, SIDE, LOGO_SAMPLING);
        }
        // A key with no texture is stored too, so later calls skip the factory.
        entry = textures_.emplace(std::string(key), std::move(made)).first;
    }
    if (!entry->second) return false;

    const float r = radius;
    painter.fill(rect, WHITE, r);
    painter.stroke(rect, HAIRLINE, 1, r);
    // For a tile 40 wide, 40 × 0.56 = 22.4 rounds to 22, half is 11, and the logo fills a 22 × 22
    // square around the centre.
    const float half = static_cast<float>(std::round(static_cast<double>(rect.GetWidth()) * LOGO_SHARE)) / 2;
    const ImVec2 c = rect.GetCenter();
    painter.image(ImRect(c.x - half, c.y - half, c.x + half, c.y + half), entry->second->id(), WHITE);
    return true;
}

}  // namespace brands
