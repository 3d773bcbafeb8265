/*
 * Builds PNG files byte by byte with its own chunk, checksum and stored-deflate writers, so the
 * decoder is checked against files it had no part in making. A Png describes the header, a Samples
 * function gives each pixel's sample values, image_data lays them out in rows (pass by pass when
 * interlaced), and make_png wraps the rows in zlib and chunks. The decode tests compare probed
 * pixels of the RGBA result, also through share::decode. The encode tests round-trip pixels
 * through the decoder and check that buffers whose size does not match the sides are refused.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/kit/png_codec.h"
#include "app/kit/share.h"

namespace {

// ---- PNG files written by hand, without the codec under test ----------------

uint32_t crc32(const std::string& bytes) {
    // The table is built once, on the first call. Entry n is the CRC of the single byte n, so the
    // loop below handles a whole byte per step instead of eight bit steps.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // The register starts with all bits set and is inverted at the end, as CRC-32 requires.
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Writes v most significant byte first, the order of every length, size and checksum written in
// this file.
void be32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

std::string chunk(const std::string& kind, const std::string& data) {
    std::string out;
    be32(out, static_cast<uint32_t>(data.size()));
    // The checksum covers the four-letter type and the data, not the length in front of them.
    const std::string body = kind + data;
    out += body;
    be32(out, crc32(body));
    return out;
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string zlib_stored(const std::string& raw) {
    // Two fixed zlib header bytes, then stored blocks, then the checksum. Nothing is compressed,
    // so the test does not depend on a compressor.
    std::string out = "\x78\x01";
    size_t at = 0;
    // A do-while, so empty input still yields one final, empty block. A stored block holds at most
    // 65535 bytes because its length field is 16 bits: 70000 bytes become blocks of 65535 and
    // 4465, and only the second is marked last.
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        // Block header: 1 marks the final block, then the length little-endian and its one's
        // complement, which a reader checks against each other.
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xFF);
        out += static_cast<char>((~n >> 8) & 0xFF);
        out.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    // Adler-32 of the uncompressed bytes, appended big-endian after the blocks as zlib's trailer.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    be32(out, (b << 16) | a);
    return out;
}

// Header fields of a file to build. plte and trns become chunks only when non-empty, so an empty
// string leaves that chunk out.
struct Png {
    uint32_t width = 1;
    uint32_t height = 1;
    int depth = 8;
    int type = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    bool interlaced = false;
    std::string plte;
    std::string trns;
};

using Samples = std::function<std::vector<unsigned>(uint32_t x, uint32_t y)>;

// The image data of the rows (x0 + k·dx, y0 + j·dy): filter byte 0, then the
// samples packed most significant bit first, 16-bit samples big-endian.
std::string rows(const Png& p, const Samples& at, uint32_t x0, uint32_t y0, uint32_t dx, uint32_t dy) {
    std::string raw;
    for (uint32_t y = y0; y < p.height; y += dy) {
        // A pass whose first column lies past the right edge has no rows at all, not even filter
        // bytes. For a picture 1 wide, that is each pass starting at column 4, 2 or 1.
        if (x0 >= p.width) break;
        raw += '\0';
        unsigned acc = 0, bits = 0;
        for (uint32_t x = x0; x < p.width; x += dx) {
            for (unsigned s : at(x, y)) {
                if (p.depth == 16) {
                    raw += static_cast<char>(s >> 8);
                    raw += static_cast<char>(s & 0xFF);
                } else {
                    // Samples under 8 bits are shifted into acc, first sample highest, until a
                    // byte is full. At depth 2, four samples fill one byte.
                    acc = (acc << p.depth) | s;
                    bits += p.depth;
                    if (bits == 8) {
                        raw += static_cast<char>(acc);
                        acc = bits = 0;
                    }
                }
            }
        }
        // A row that ends mid-byte is padded with zero bits on the right. With depth 2 and five
        // pixels, 2 bits are left over and are shifted up by 6.
        if (bits > 0) raw += static_cast<char>(acc << (8 - bits));
    }
    return raw;
}

// The image data of the whole picture, pass by pass when interlaced.
std::string image_data(const Png& p, const Samples& at) {
    if (!p.interlaced) return rows(p, at, 0, 0, 1, 1);
    // Each row is start column, start row, column step and row step, in the order rows takes them.
    // The passes are listed in the order they are stored.
    const uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::string raw;
    for (const auto& q : passes) raw += rows(p, at, q[0], q[1], q[2], q[3]);
    return raw;
}

std::string make_png(const Png& p, const std::string& raw) {
    std::string ihdr;
    be32(ihdr, p.width);
    be32(ihdr, p.height);
    ihdr += static_cast<char>(p.depth);
    ihdr += static_cast<char>(p.type);
    // Compression and filter method, both 0.
    ihdr += std::string("\0\0", 2);
    ihdr += static_cast<char>(p.interlaced ? 1 : 0);
    // The PNG signature, then the chunks in the order a reader expects: header, palette,
    // transparency, data, end.
    std::string out = "\x89PNG\r\n\x1a\n";
    out += chunk("IHDR", ihdr);
    if (!p.plte.empty()) out += chunk("PLTE", p.plte);
    if (!p.trns.empty()) out += chunk("tRNS", p.trns);
    out += chunk("IDAT", zlib_stored(raw));
    out += chunk("IEND", "");
    return out;
}

std::string make_png(const Png& p, const Samples& at) { return make_png(p, image_data(p, at)); }

// Views the string's bytes without copying, so the view is valid only while the string lives.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

using Rgba = std::array<uint8_t, 4>;

Rgba pixel(const png_codec::Image& im, uint32_t x, uint32_t y) {
    // Offset into row-major RGBA. For x 1, y 1 in a 2-wide image, (1·2 + 1)·4 = 12. size_t{y}
    // widens before the multiply so large sides do not wrap in 32 bits.
    const size_t i = (size_t{y} * im.width + x) * 4;
    return {im.rgba[i], im.rgba[i + 1], im.rgba[i + 2], im.rgba[i + 3]};
}

std::string two_bytes(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

}  // namespace

TEST(PngDecode, EveryKindOfPictureBecomesRgba) {
    struct Probe {
        uint32_t x, y;
        Rgba rgba;
    };
    struct Case {
        const char* name;
        Png png;
        Samples samples;
        std::vector<Probe> probes;
    };
    const std::string plte = std::string("\x10\x20\x30\xF0\xE0\xD0\x00\x80\xFF", 9);
    // In the 2-bit palette case, tRNS has two entries. Indices 0 and 1 therefore get alpha 0 and
    // 0x80, index 2 stays opaque, and pixel 4 has index 4 % 3 = 1. A 1-bit sample of 1 must come
    // out as 255, and 16-bit samples keep only their high byte.
    const Case cases[] = {
        {"palette", {3, 1, 8, 3, false, plte, ""}, [](uint32_t x, uint32_t) { return std::vector<unsigned>{x}; },
         {{0, 0, {0x10, 0x20, 0x30, 255}}, {1, 0, {0xF0, 0xE0, 0xD0, 255}}, {2, 0, {0x00, 0x80, 0xFF, 255}}}},
        {"palette of 2 bits with tRNS", {5, 1, 2, 3, false, plte, std::string("\x00\x80", 2)},
         [](uint32_t x, uint32_t) { return std::vector<unsigned>{x % 3}; },
         {{0, 0, {0x10, 0x20, 0x30, 0}}, {1, 0, {0xF0, 0xE0, 0xD0, 0x80}}, {4, 0, {0xF0, 0xE0, 0xD0, 0x80}},
          {2, 0, {0x00, 0x80, 0xFF, 255}}}},
        {"RGB with tRNS", {2, 1, 8, 2, false, "", two_bytes(1) + two_bytes(2) + two_bytes(3)},
         [](uint32_t x, uint32_t) { return x == 0 ? std::vector<unsigned>{1, 2, 3} : std::vector<unsigned>{1, 2, 4}; },
         {{0, 0, {1, 2, 3, 0}}, {1, 0, {1, 2, 4, 255}}}},
        {"1-bit grey across a byte", {10, 1, 1, 0, false, "", ""},
         [](uint32_t x, uint32_t) { return std::vector<unsigned>{x % 3 == 0 ? 1u : 0u}; },
         {{0, 0, {255, 255, 255, 255}}, {1, 0, {0, 0, 0, 255}}, {9, 0, {255, 255, 255, 255}},
          {8, 0, {0, 0, 0, 255}}}},
        {"grey with tRNS", {2, 1, 8, 0, false, "", two_bytes(7)},
         [](uint32_t x, uint32_t) { return std::vector<unsigned>{x == 0 ? 7u : 8u}; },
         {{0, 0, {7, 7, 7, 0}}, {1, 0, {8, 8, 8, 255}}}},
        {"grey with alpha", {1, 2, 8, 4, false, "", ""},
         [](uint32_t, uint32_t y) { return std::vector<unsigned>{y ? 200u : 9u, y ? 1u : 250u}; },
         {{0, 0, {9, 9, 9, 250}}, {0, 1, {200, 200, 200, 1}}}},
        {"RGB", {2, 2, 8, 2, false, "", ""},
         [](uint32_t x, uint32_t y) { return std::vector<unsigned>{x, y, 77}; },
         {{0, 0, {0, 0, 77, 255}}, {1, 1, {1, 1, 77, 255}}}},
        {"RGBA", {1, 1, 8, 6, false, "", ""}, [](uint32_t, uint32_t) { return std::vector<unsigned>{5, 6, 7, 8}; },
         {{0, 0, {5, 6, 7, 8}}}},
        {"16 bits keep their high byte", {1, 1, 16, 6, false, "", ""},
         [](uint32_t, uint32_t) { return std::vector<unsigned>{0x12FF, 0xAB01, 0x0080, 0xFFFF}; },
         {{0, 0, {0x12, 0xAB, 0x00, 0xFF}}}},
        {"16-bit grey", {1, 1, 16, 0, false, "", ""},
         [](uint32_t, uint32_t) { return std::vector<unsigned>{0x80FF}; }, {{0, 0, {0x80, 0x80, 0x80, 255}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = make_png(c.png, c.samples);
        const auto im = png_codec::decode(bytes_of(file));
        ASSERT_TRUE(im);
        EXPECT_EQ(im->width, c.png.width);
        EXPECT_EQ(im->height, c.png.height);
        // The buffer must be exactly four bytes per pixel before any probe indexes into it.
        ASSERT_EQ(im->rgba.size(), size_t{c.png.width} * c.png.height * 4);
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(testing::Message() << "at " << p.x << "," << p.y);
            EXPECT_EQ(pixel(*im, p.x, p.y), p.rgba);
        }
        // The share picture reads through the same decoder.
        const auto again = share::decode(bytes_of(file));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->rgba, im->rgba);
    }
}

TEST(PngDecode, InterlacedIsTheSamePicture) {
    // Sizes that leave some of the seven passes empty or partial.
    for (uint32_t side : {1u, 3u, 11u}) {
        SCOPED_TRACE(side);
        const Samples samples = [](uint32_t x, uint32_t y) { return std::vector<unsigned>{x * 20, y * 20, x ^ y}; };
        // Width side and height side + 2, so the picture is not square. With side 1, three of the
        // seven passes hold nothing.
        Png plain{side, side + 2, 8, 2, false, "", ""};
        Png interlaced = plain;
        interlaced.interlaced = true;
        const auto a = png_codec::decode(bytes_of(make_png(plain, samples)));
        const auto b = png_codec::decode(bytes_of(make_png(interlaced, samples)));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->rgba, b->rgba);
        // The bottom-right pixel is checked by value. For side 3 it is (2, 4), so it must read 40,
        // 80, 2 ^ 4 = 6 and 255.
        EXPECT_EQ(pixel(*b, side - 1, side + 1), (Rgba{uint8_t((side - 1) * 20), uint8_t((side + 1) * 20),
                                                      uint8_t((side - 1) ^ (side + 1)), 255}));
    }
}

TEST(PngDecode, DamagedOrHugeIsRefused) {
    const Samples grey = [](uint32_t x, uint32_t y) { return std::vector<unsigned>{(x + y) & 0xFF}; };
    // A 40 × 40 8-bit grey picture that decodes. Every damaged case is cut from or altered in it,
    // and it is decoded last to show that the cases fail for their damage alone.
    const std::string good = make_png({40, 40, 8, 0, false, "", ""}, grey);
    std::string bad_crc = good;
    bad_crc[60] ^= 0x55;  // inside the image data: its checksum no longer matches
    // Only the header is real: pixels of 60,000 × 60,000 would need 14.4 GB.
    std::string huge = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    be32(ihdr, 60000);
    be32(ihdr, 60000);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    // The file stays a few hundred bytes long; only its header claims the huge size.
    huge += chunk("IHDR", ihdr) + chunk("IDAT", zlib_stored(std::string(100, '\0'))) + chunk("IEND", "");

    struct Case {
        const char* name;
        std::string bytes;
    };
    // The palette case sets colour type 3 but writes no PLTE chunk.
    const Case cases[] = {
        {"empty", ""},
        {"not a PNG", "GIF89a and then some"},
        {"signature only", good.substr(0, 8)},
        {"cut in the header", good.substr(0, 20)},
        {"cut in the pixels", good.substr(0, good.size() / 2)},
        {"damaged pixels", bad_crc},
        {"palette picture without a palette", make_png({2, 1, 8, 3, false, "", ""}, grey)},
        {"60,000 x 60,000", huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(png_codec::decode(bytes_of(c.bytes)));
    }
    ASSERT_TRUE(png_codec::decode(bytes_of(good)));
}

TEST(PngDecode, MemoryLimitIsTheDecodedSize) {
    // A 1-bit palette picture of 4096 × 4096 is 2 MiB of rows and exactly
    // 64 MiB once decoded to RGBA; one row more is over.
    const Png side{4096, 4096, 1, 3, false, std::string("\x11\x22\x33", 3), ""};
    std::string raw;
    // Each row is a filter byte and 4096 / 8 = 512 bytes of zero indices, so every pixel is
    // palette entry 0. 4096 × 4096 × 4 = 67,108,864 bytes of RGBA, which must equal MEMORY_LIMIT.
    for (uint32_t y = 0; y < side.height; ++y) raw += std::string(1 + 4096 / 8, '\0');
    const auto at_limit = png_codec::decode(bytes_of(make_png(side, raw)));
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->rgba.size(), png_codec::MEMORY_LIMIT);
    EXPECT_EQ(pixel(*at_limit, 4095, 4095), (Rgba{0x11, 0x22, 0x33, 255}));
    Png over = side;
    over.height += 1;
    // 4096 × 4097 × 4 is over the limit by one row of 16,384 bytes.
    EXPECT_FALSE(png_codec::decode(bytes_of(make_png(over, raw + std::string(1 + 4096 / 8, '\0')))));
}

TEST(PngEncode, WritesWhatTheDecoderReadsBack) {
    std::vector<uint8_t> rgba;
    // 21 pixels for a 7 × 3 picture, each channel derived differently from i so that a swap or
    // shift of bytes would show.
    for (int i = 0; i < 7 * 3; ++i) {
        for (uint8_t v : {uint8_t(i * 9), uint8_t(255 - i), uint8_t(i * 3), uint8_t(i * 12)}) rgba.push_back(v);
    }
    const auto with_alpha = png_codec::encode_rgba(rgba, 7, 3);
    ASSERT_TRUE(with_alpha) << with_alpha.error();
    const auto a = png_codec::decode(*with_alpha);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->width, 7u);
    EXPECT_EQ(a->height, 3u);
    EXPECT_EQ(a->rgba, rgba);

    std::vector<uint8_t> rgb;
    // Copies the first three bytes of each pixel, turning RGBA into RGB.
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
    const auto without = png_codec::encode_rgb(rgb, 7, 3);
    ASSERT_TRUE(without) << without.error();
    // Byte 25 is signature 8 + length 4 + type 4 + width 4 + height 4 + depth 1.
    EXPECT_EQ((*without)[25], 2) << "colour type RGB in the header";
    const auto b = png_codec::decode(*without);
    ASSERT_TRUE(b);
    // Only red and alpha are checked per pixel. Alpha must come back as 255 because RGB carries
    // none.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        EXPECT_EQ(b->rgba[i], rgba[i]);
        EXPECT_EQ(b->rgba[i + 3], 255);
    }
}

TEST(PngEncode, PixelsThatAreNotThePictureAreAnError) {
    struct Case {
        const char* name;
        size_t bytes;
        uint32_t w, h;
    };
    // Each case gives encode_rgba pixels that cannot be the picture: 47 or 49 bytes against 4 × 3
    // × 4 = 48, a zero-sided picture, or sides whose product times four overflows 64 bits.
    const Case cases[] = {
        {"one byte short", 4 * 4 * 3 - 1, 4, 3},
        {"one byte over", 4 * 4 * 3 + 1, 4, 3},
        {"no pixels at all", 0, 0, 0},
        {"sides that overflow", 16, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> pixels(c.bytes, 0x7F);
        const auto out = png_codec::encode_rgba(pixels, c.w, c.h);
        ASSERT_FALSE(out);
        // A failure must carry a message, not only fail.
        EXPECT_FALSE(out.error().empty());
    }
}
