/*
 * Tests the share-card pipeline: Card::from_receipt sums a receipt into an amount and two lines of
 * text, over composites premultiplied RGBA onto the WIDTH by HEIGHT canvas, axis_tag and shape
 * turn text into positioned glyphs, fit shrinks a run to its width, draw paints a run with cairo,
 * and render puts card, background and icon together. The receipt helpers build items in each
 * state, and at and filled read and fill canvas pixels as four bytes each, rows WIDTH pixels long.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/fonts.h"
#include "app/kit/share.h"

namespace {

using model::Receipt;
using model::ReceiptItem;

// reclaim and alloc are equal, so whichever the card sums gives the same amount.
ReceiptItem moved(uint64_t reclaim) {
    ReceiptItem item;
    item.original = "/home/u/x";
    item.trashed = "/home/u/.local/share/Trash/files/x";
    item.reclaim = reclaim;
    item.alloc = reclaim;
    item.outcome = "Moved to the Trash";
    return item;
}

ReceiptItem stayed(uint64_t reclaim) {
    ReceiptItem item = moved(reclaim);
    // With no trashed path the item did not move, so it counts only when also marked evicted.
    item.trashed.reset();
    item.outcome = "Stayed: in use";
    return item;
}

// Each marker takes the item by value and returns it changed, so they nest, as in
// put_back(evicted(stayed(7))).
ReceiptItem put_back(ReceiptItem item) {
    item.put_back = true;
    return item;
}

ReceiptItem evicted(ReceiptItem item) {
    item.evicted = true;
    return item;
}

Receipt receipt_of(std::vector<ReceiptItem> items) {
    Receipt r;
    r.at = 1'700'000'000;
    r.title = "Clean up";
    r.items = std::move(items);
    return r;
}

using Rgba = std::array<uint8_t, 4>;

Rgba at(const std::vector<uint8_t>& canvas, size_t x, size_t y) {
    // Row-major index: pixel (1199, 629) starts at (629 × 1200 + 1199) × 4 = 3,023,996, the last
    // pixel of the canvas.
    const size_t i = (y * share::WIDTH + x) * 4;
    return {canvas[i], canvas[i + 1], canvas[i + 2], canvas[i + 3]};
}

std::vector<uint8_t> filled(Rgba colour) {
    std::vector<uint8_t> canvas(share::CANVAS_BYTES);
    for (size_t i = 0; i < canvas.size(); i += 4) std::copy(colour.begin(), colour.end(), canvas.begin() + i);
    return canvas;
}

share::Face plex() { return share::Face{fonts::bytes_of("plex"), 0, {}}; }

}  // namespace

TEST(ShareCard, FromReceipt) {
    const std::string moved_caption = "found and moved to the Trash on my computer";
    struct Case {
        const char* name;
        std::vector<ReceiptItem> items;
        std::optional<share::Card> card;
    };
    // 1,234 items of 1,000,000 bytes sum to 1.234 GB, shown as 1.23 GB; the stayed 5 GB item adds
    // nothing.
    std::vector<ReceiptItem> many(1234, moved(1'000'000));
    many.push_back(stayed(5'000'000'000));
    // No card unless a moved or evicted item that was not put back gives back at least one byte.
    // Units are decimal (2,000 bytes is 2 KB), and two UINT64_MAX items stop at UINT64_MAX, about
    // 1.845 × 10^19 bytes, printed as 18446744.07 TB.
    const Case cases[] = {
        {"all stayed", {stayed(100), stayed(200)}, std::nullopt},
        {"the one moved item gave back 0 bytes", {moved(0), stayed(500)}, std::nullopt},
        {"nothing at all", {}, std::nullopt},
        {"one item", {moved(1'500'000)}, share::Card{"1.5 MB", moved_caption, "1 item, checked again before it moved"}},
        {"1,234 items", many,
         share::Card{"1.23 GB", moved_caption, "1,234 items, each checked again before it moved"}},
        {"put-back items are left out", {put_back(moved(9'000'000'000)), moved(2'000), put_back(evicted(stayed(7)))},
         share::Card{"2 KB", moved_caption, "1 item, checked again before it moved"}},
        {"everything put back", {put_back(moved(9'000))}, std::nullopt},
        {"evicted only", {evicted(stayed(3'000))},
         share::Card{"3 KB", "removed from my computer and kept in iCloud Drive", "1 item, checked again before it moved"}},
        {"moved and evicted", {moved(1'000), evicted(stayed(2'000))},
         share::Card{"3 KB", "taken off my computer, to the Trash or iCloud Drive",
                     "2 items, each checked again before it moved"}},
        {"moved and evicted at once counts once", {evicted(moved(4'000))},
         share::Card{"4 KB", "taken off my computer, to the Trash or iCloud Drive",
                     "1 item, checked again before it moved"}},
        {"a sum past 2^64 stays at the top", {moved(UINT64_MAX), moved(UINT64_MAX)},
         share::Card{"18446744.07 TB", moved_caption, "2 items, each checked again before it moved"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<share::Card> card = share::Card::from_receipt(receipt_of(c.items));
        EXPECT_EQ(card, c.card);
        if (card) {
            EXPECT_EQ(card->caption.find("Mac"), std::string::npos);
        }
    }
}

TEST(ShareOver, CompositesPremultipliedPixelsInsideTheCanvas) {
    struct Spot {
        size_t x, y;
        Rgba rgba;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> source;
        uint32_t w, h;
        int64_t x, y;
        bool accepted;
        std::vector<Spot> changed;  // every canvas pixel that changes
    };
    // Each channel becomes source + canvas × (255 − alpha) / 255, capped at 255 and truncated:
    // alpha 128 over 100, 150, 200 gives 64 + 49 = 113, 0 + 74 = 74 and 128 + 99 = 227. Parts
    // outside are clipped, so a 2 by 2 source at (−1, −1) leaves only its last pixel at (0, 0).
    const Case cases[] = {
        {"alpha 0 adds", {10, 20, 30, 0}, 1, 1, 5, 6, true, {{5, 6, {110, 170, 230, 255}}}},
        {"alpha 255 replaces", {1, 2, 3, 255}, 1, 1, 0, 0, true, {{0, 0, {1, 2, 3, 255}}}},
        {"alpha 128 mixes", {64, 0, 128, 128}, 1, 1, 1199, 629, true, {{1199, 629, {113, 74, 227, 255}}}},
        {"a sum past 255 saturates", {250, 120, 56, 0}, 1, 1, 3, 3, true, {{3, 3, {255, 255, 255, 255}}}},
        {"past the right and bottom", std::vector<uint8_t>(3 * 3 * 4, 255), 3, 3, 1198, 628, true,
         {{1198, 628, {255, 255, 255, 255}}, {1199, 628, {255, 255, 255, 255}},
          {1198, 629, {255, 255, 255, 255}}, {1199, 629, {255, 255, 255, 255}}}},
        {"past the left and top", {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9, 255}, 2, 2, -1, -1, true,
         {{0, 0, {9, 9, 9, 255}}}},
        {"wholly outside", {0, 0, 0, 255}, 1, 1, 1200, 0, true, {}},
        {"0 x 0", {}, 0, 0, 10, 10, true, {}},
        {"a source short of w x h x 4", std::vector<uint8_t>(2 * 2 * 4 - 1, 255), 2, 2, 0, 0, false, {}},
    };
    const Rgba ground = {100, 150, 200, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> canvas = filled(ground);
        // A short source is refused and the canvas left as filled; every other case returns true,
        // even when nothing lands.
        EXPECT_EQ(share::over(canvas, c.source, c.w, c.h, c.x, c.y), c.accepted);
        std::vector<uint8_t> expected = filled(ground);
        for (const Spot& s : c.changed) {
            std::copy(s.rgba.begin(), s.rgba.end(), expected.begin() + (s.y * share::WIDTH + s.x) * 4);
        }
        // Comparing the whole canvas proves no pixel outside the listed spots changed.
        EXPECT_TRUE(canvas == expected);
    }
}

TEST(ShareShape, AxisTags) {
    struct Case {
        const char* name;
        std::string_view text;
        std::optional<std::string_view> tag;
    };
    // A tag is one to four printable ASCII characters, spaces only at the end, padded with spaces
    // to four.
    const Case cases[] = {
        {"four letters", "wght", "wght"},
        {"one letter padded", "a", "a   "},
        {"spaces at the end", "ab  ", "ab  "},
        {"digits and capitals", "XO2k", "XO2k"},
        {"empty", "", std::nullopt},
        {"five letters", "wghts", std::nullopt},
        {"a space first", " wgh", std::nullopt},
        {"a letter after a space", "ab c", std::nullopt},
        {"a control character", "wg\th", std::nullopt},
        {"delete", "wg\x7f", std::nullopt},
        {"beyond ASCII", "w\xc3\xa9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<uint32_t> tag = share::axis_tag(c.text);
        ASSERT_EQ(tag.has_value(), c.tag.has_value());
        if (!tag) continue;
        // The first character is in the top byte: wght packs as 0x77676874.
        const char spelled[4] = {char(*tag >> 24), char(*tag >> 16), char(*tag >> 8), char(*tag)};
        EXPECT_EQ(std::string_view(spelled, 4), *c.tag);
    }
}

TEST(ShareShape, TrackingGoesBetweenGlyphsOnly) {
    const share::Face face = plex();
    struct Case {
        const char* text;
        size_t glyphs;
    };
    for (const Case& c : {Case{"Kestrane", 8}, Case{"K", 1}, Case{"", 0}}) {
        SCOPED_TRACE(c.text);
        const share::Shaped plain = share::shape(face, c.text, 30, 0);
        const share::Shaped tracked = share::shape(face, c.text, 30, -0.01f);
        ASSERT_EQ(plain.glyphs.size(), c.glyphs);
        ASSERT_EQ(tracked.glyphs.size(), c.glyphs);
        // Tracking is per unit of size: −0.01 at size 30 moves each later glyph 0.3 left, so eight
        // glyphs lose 7 × 0.3 = 2.1 of width and nothing is added after the last.
        const float between = c.glyphs > 1 ? -0.3f * static_cast<float>(c.glyphs - 1) : 0.0f;
        EXPECT_NEAR(tracked.width - plain.width, between, 1e-3);
        for (size_t i = 0; i < c.glyphs; ++i) {
            EXPECT_EQ(tracked.glyphs[i].id, plain.glyphs[i].id);
            EXPECT_NEAR(tracked.glyphs[i].x - plain.glyphs[i].x, -0.3f * static_cast<float>(i), 1e-3);
        }
        if (c.glyphs == 0) {
            EXPECT_EQ(tracked.width, 0.0f);
        } else {
            EXPECT_GT(plain.width, 0.0f);
        }
    }
}

TEST(ShareShape, AdvancesAreNeitherHintedNorRounded) {
    // At any size the run is the same shape scaled: whole-pixel advances
    // would break this at small sizes.
    const share::Face face = plex();
    const share::Shaped small = share::shape(face, "found and moved to the Trash", 7, 0);
    const share::Shaped large = share::shape(face, "found and moved to the Trash", 70, 0);
    ASSERT_EQ(small.glyphs.size(), large.glyphs.size());
    // Ten times the size gives ten times the width and each position, within 1e-3.
    EXPECT_NEAR(large.width, small.width * 10, 1e-3);
    for (size_t i = 0; i < small.glyphs.size(); ++i) EXPECT_NEAR(large.glyphs[i].x, small.glyphs[i].x * 10, 1e-3);
    // A static face has no variation axes, whatever is asked for.
    const share::Face weighted{face.bytes, 0, {{"wght", 700}}};
    const share::Shaped same = share::shape(weighted, "found and moved to the Trash", 70, 0);
    EXPECT_EQ(same.width, large.width);
    EXPECT_TRUE(same.coords.empty());
}

TEST(ShareShape, UnreadableFaceStopsTheProgram) {
    static const uint8_t junk[] = "not a font";
    const share::Face face{{junk, sizeof junk}, 0, {}};
    // shape treats an unreadable face as a broken precondition and aborts with this message,
    // instead of returning an empty run.
    EXPECT_DEATH(share::shape(face, "x", 12, 0), "face checked when loaded");
}

TEST(ShareDraw, RunsFitTheirWidthAndAlignment) {
    const share::Face sans = plex();
    const share::Face mono{fonts::bytes_of("plex-mono"), 0, {}};
    const std::string long_caption =
        "taken off my computer, to the Trash or iCloud Drive, and a good deal more besides";
    struct Case {
        const char* name;
        share::TextRun run;
        bool shrinks;
        float right_end;  // pen start + width
    };
    // Runs wider than max_width shrink in size until they are max_width wide within half a pixel;
    // right-aligned runs start at x minus their width.
    const Case cases[] = {
        {"a caption wider than 928", {long_caption, &sans, 40, 136, 402, -0.01f, 928, {}, false}, true, 136 + 928},
        {"the largest amount", {"18446744.07 TB", &mono, 132, 136, 327, -0.03f, 928, {}, false}, true, 136 + 928},
        {"a short line keeps its size", {"1 item", &sans, 22, 136, 497, 0, 708, {}, false}, false, NAN},
        {"right-aligned ends at x", {share::ADDRESS, &sans, 22, 1064, 497, 0, 200, {}, true}, false, 1064},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const share::Fitted f = share::fit(c.run);
        EXPECT_EQ(f.size < c.run.size, c.shrinks);
        if (c.shrinks) {
            EXPECT_NEAR(f.shaped.width, c.run.max_width, 0.5);
        } else {
            // A run that fits keeps its size, so its width must equal a plain shape at that size.
            EXPECT_EQ(f.shaped.width, share::shape(*c.run.face, c.run.text, c.run.size, c.run.tracking).width);
        }
        if (!std::isnan(c.right_end)) {
            // For the address pen_x is 1064 minus the width, so the run ends exactly at 1064.
            EXPECT_NEAR(f.pen_x + f.shaped.width, c.right_end, 1e-3);
        }
        if (!c.run.right_aligned) {
            EXPECT_EQ(f.pen_x, c.run.x);
        }
    }
}

TEST(ShareDraw, RightAlignedInkEndsAtItsX) {
    // ARGB32 holds each pixel as a native-endian 32-bit word with alpha in the top byte, which is
    // why the scan reads whole words.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 60);
    cairo_t* cr = cairo_create(surface);
    const share::Face sans = plex();
    {
        // Scoped to this block so it is destroyed before the surface is flushed and read.
        share::Resources resources;
        share::draw(cr, resources, {share::ADDRESS, &sans, 22, 300, 40, 0, 200, {0x5F, 0x64, 0x68}, true});
    }
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    int left = 400, right = -1;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 400; ++x) {
            uint32_t word;
            std::memcpy(&word, data + y * stride + x * 4, 4);
            // Alpha 0 means untouched; any other pixel widens the ink's bounding box.
            if ((word >> 24) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    const float width = share::shape(sans, share::ADDRESS, 22, 0).width;
    EXPECT_LE(right, 300);
    // Ink may stop up to three pixels short of 300, where the last glyph's outline ends before its
    // advance.
    EXPECT_GE(right, 297);  // the last letter's own margin
    EXPECT_GE(left, static_cast<int>(300 - width) - 1);
    // The left edge may fall from one pixel before to three after 300 − width, for the first
    // glyph's side bearing.
    EXPECT_LE(left, static_cast<int>(300 - width) + 3);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(ShareRender, TheCardOverTheBackground) {
    const share::Card card = *share::Card::from_receipt(receipt_of(std::vector<ReceiptItem>(1234, moved(1'000'000))));
    const share::Art art = share::Art::embedded();
    const auto background = share::decode(art.background);
    ASSERT_TRUE(background);
    ASSERT_EQ(background->width, share::WIDTH);
    ASSERT_EQ(background->height, share::HEIGHT);
    const auto icon = share::decode(art.icon);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 44u);
    EXPECT_EQ(icon->height, 44u);

    // Begins like a PNG but holds nothing decodable, so each art part can be made to fail alone.
    static const uint8_t broken[] = "\x89PNG\r\n\x1a\n but nothing after";
    struct Case {
        const char* name;
        share::Art art;
    };
    for (const Case& c : {Case{"embedded", art}, Case{"broken background", {{broken, sizeof broken}, art.icon}},
                          Case{"broken icon", {art.background, {broken, sizeof broken}}}}) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> canvas = share::render(card, c.art);
        // 1200 × 630 × 4 bytes, whatever art failed to decode.
        ASSERT_EQ(canvas.size(), 3'024'000u);
        size_t opaque = 0;
        for (size_t i = 3; i < canvas.size(); i += 4) opaque += canvas[i] == 255;
        // Every pixel is opaque, even when the background could not be drawn.
        EXPECT_EQ(opaque, 1200u * 630u);

        // A broken background is replaced by the flat colour 247, 246, 243.
        const bool flat = c.art.background.data() == broken;
        const auto ground = [&](size_t x, size_t y) {
            return flat ? Rgba{247, 246, 243, 255} : at(background->rgba, x, y);
        };
        // Outside the card: the background itself.
        for (auto [x, y] : {std::pair<size_t, size_t>{10, 10}, {1199, 629}, {600, 600}, {71, 300}}) {
            EXPECT_EQ(at(canvas, x, y), ground(x, y)) << x << "," << y;
        }
        // Inside, away from any text: white at 0.92 (235 of 255) over it.
        for (auto [x, y] : {std::pair<size_t, size_t>{1100, 200}, {600, 540}, {80, 80}}) {
            const Rgba g = ground(x, y);
            // The card is 235 of 255 white over the ground: 235 + g × 20 / 255, so a ground of 255
            // stays 255 and 0 becomes 235.
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(at(canvas, x, y)[ch], g[ch] * 20 / 255 + 235, 1) << x << "," << y;
        }
        // The amount is drawn in the accent colour (#1C4E77) somewhere in its line.
        bool accent = false;
        // Searches from the amount's left margin at 136 across its line; one pixel within 2 of the
        // accent colour in every channel is enough.
        for (size_t y = 240; y < 327 && !accent; ++y) {
            for (size_t x = 136; x < 700 && !accent; ++x) {
                const Rgba p = at(canvas, x, y);
                accent = std::abs(p[0] - 0x1C) <= 2 && std::abs(p[1] - 0x4E) <= 2 && std::abs(p[2] - 0x77) <= 2;
            }
        }
        EXPECT_TRUE(accent);
        // The icon's blue tile beside its disk; without the icon the card shows.
        const Rgba middle = at(canvas, 136 + 4, 128 + 22);
        if (c.art.icon.data() == broken) {
            EXPECT_GT(middle[0], 200);
        } else {
            EXPECT_LT(middle[0], 120);
        }
    }
}
