#pragma once
// Reading and writing PNG files in memory, for every picture the application
// handles: application icons and the share picture's artwork are read, the
// share picture and clipboard images are written.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace png_codec {

// A picture may take at most this much memory once decoded (as 8-bit RGBA);
// larger ones are refused from their header, before anything is allocated.
inline constexpr uint64_t MEMORY_LIMIT = uint64_t{64} << 20;

// Straight (not premultiplied) 8-bit RGBA, rows from the top, no padding.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// Any PNG the format allows: palettes and grey of 1 to 8 bits are expanded,
// transparency chunks become alpha, 16-bit channels keep their high byte,
// grey becomes (g, g, g), and a missing alpha is 255. Nothing on any error:
// a damaged or truncated file, or one past MEMORY_LIMIT.
std::optional<Image> decode(std::span<const uint8_t> png);

// PNG bytes, or the encoder's error text.
using Encoded = std::expected<std::vector<uint8_t>, std::string>;

// An 8-bit RGBA picture, rows from the top. `rgba` must hold exactly
// width × height × 4 bytes.
Encoded encode_rgba(std::span<const uint8_t> rgba, uint32_t width, uint32_t height);

// An 8-bit RGB picture without alpha; `rgb` holds width × height × 3 bytes.
Encoded encode_rgb(std::span<const uint8_t> rgb, uint32_t width, uint32_t height);

}  // namespace png_codec
