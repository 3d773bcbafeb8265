/*
 * Builds the share picture. from_receipt sums what the still-away items gave back and words the
 * texts. render lays down an opaque background or a flat field, then draws the translucent card
 * and its text runs with Cairo into a premultiplied surface. rgba_of converts that surface, and
 * over blends it onto the canvas. The icon is premultiplied here and then goes through the same
 * over. The canvas stays WIDTH × HEIGHT × 4 bytes throughout, which over checks.
 */
#include "app/kit/share.h"

#include <algorithm>
#include <cstring>

#include "app/kit/fonts.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "base/check.h"
#include "base/numbers.h"

namespace share {

namespace {

// The flat field used when the background cannot be read.
constexpr uint8_t FIELD[4] = {247, 246, 243, 255};

// The card: a rounded rectangle in white at 0.92 opacity.
constexpr double CARD_LEFT = 72, CARD_TOP = 72, CARD_RIGHT = 1128, CARD_BOTTOM = 558, CARD_RADIUS = 12;
// In premultiplied terms the white card is about 235 in each channel with alpha about 235, so over
// leaves roughly 8% of the background showing through.
constexpr double CARD_OPACITY = 0.92;

// Top-left of the icon on the canvas; a 44 × 44 icon spans x 136 to 180 and y 128 to 172, inside
// the card.
constexpr int64_t ICON_X = 136, ICON_Y = 128;

constexpr Rgb INK = {0x15, 0x18, 0x1A};
constexpr Rgb ACCENT = {0x1C, 0x4E, 0x77};
constexpr Rgb MUTED = {0x5F, 0x64, 0x68};

// One quarter arc per corner, starting at the top right and going clockwise in Cairo's y-down
// space; the straight joins between arcs draw the sides, and the new sub-path keeps the outline
// from joining any earlier point.
void rounded_rectangle(cairo_t* cr, double x0, double y0, double x1, double y1, double r) {
    constexpr double QUARTER = 1.5707963267948966;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - r, y0 + r, r, -QUARTER, 0);
    cairo_arc(cr, x1 - r, y1 - r, r, 0, QUARTER);
    cairo_arc(cr, x0 + r, y1 - r, r, QUARTER, 2 * QUARTER);
    cairo_arc(cr, x0 + r, y0 + r, r, 2 * QUARTER, 3 * QUARTER);
    cairo_close_path(cr);
}

// Cairo's ARGB32 pixels are premultiplied native-endian 32-bit words with
// alpha in the top byte, in rows of `stride` bytes: read as words, written as
// packed premultiplied RGBA.
std::vector<uint8_t> rgba_of(cairo_surface_t* surface) {
    // Flushing makes Cairo finish pending drawing before its bytes are read directly.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        // Cairo rows may be padded beyond w × 4 bytes, so the source steps by stride while the
        // output is packed.
        const unsigned char* row = data + static_cast<size_t>(y) * stride;
        uint8_t* to = out.data() + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            uint32_t word;
            std::memcpy(&word, row + x * 4, 4);
            // Example: the word 0xFF102030 becomes bytes 0x10, 0x20, 0x30, 0xFF; shifting the
            // loaded word gives the same result on either byte order.
            to[x * 4 + 0] = static_cast<uint8_t>(word >> 16);
            to[x * 4 + 1] = static_cast<uint8_t>(word >> 8);
            to[x * 4 + 2] = static_cast<uint8_t>(word);
            to[x * 4 + 3] = static_cast<uint8_t>(word >> 24);
        }
    }
    return out;
}

// Cairo, FreeType and the card's runs, drawn into a transparent surface the
// size of the canvas and composited over it.
void draw_card(std::vector<uint8_t>& canvas, const Card& card) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, WIDTH, HEIGHT);
    cairo_t* cr = cairo_create(surface);
    // On a failed context nothing is drawn and the canvas keeps its background alone; both objects
    // are still destroyed below.
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
        cairo_set_tolerance(cr, 0.1);
        rounded_rectangle(cr, CARD_LEFT, CARD_TOP, CARD_RIGHT, CARD_BOTTOM, CARD_RADIUS);
        cairo_set_source_rgba(cr, 1, 1, 1, CARD_OPACITY);
        cairo_fill(cr);

        const Face sans{fonts::bytes_of("plex"), 0, {}};
        const Face mono{fonts::bytes_of("plex-mono"), 0, {}};
        const Face small{fonts::bytes_of("plex"), 0, {}};  // the two lines under the caption
        // The right-aligned address ends at x 1064, 64 px inside the card's right edge; every
        // other run starts at its x.
        const TextRun runs[] = {
            {"Kestrane", &sans, 30, 194, 161, -0.01f, 870, INK, false},
            {card.amount, &mono, 132, 136, 327, -0.03f, 928, ACCENT, false},
            {card.caption, &sans, 40, 136, 402, -0.01f, 928, INK, false},
            {card.count_line, &small, 22, 136, 497, 0, 708, MUTED, false},
            {ADDRESS, &small, 22, 1064, 497, 0, 200, MUTED, true},
        };
        // One Resources serves every run of this picture, so its font options are shared.
        Resources resources;
        for (const TextRun& run : runs) draw(cr, resources, run);
        const std::vector<uint8_t> drawn = rgba_of(surface);
        over(canvas, drawn, WIDTH, HEIGHT, 0, 0);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

}  // namespace

std::optional<Card> Card::from_receipt(const model::Receipt& receipt,
                                       const std::function<bool(size_t item)>& in_trash) {
    uint64_t sum = 0;
    uint64_t count = 0;
    bool moved = false;
    bool evicted = false;
    for (size_t j = 0; j < receipt.items.size(); ++j) {
        const model::ReceiptItem& item = receipt.items[j];
        // Items put back count neither as moved nor as evicted.
        if (item.put_back) continue;
        // Without in_trash, the receipt's own trashed field decides.
        const bool away = in_trash ? in_trash(j) : item.trashed.has_value();
        moved = moved || away;
        evicted = evicted || item.evicted;
        // An item both moved and evicted gave its bytes back once.
        if (away || item.evicted) {
            // The saturating add keeps a huge total at the uint64 maximum instead of wrapping.
            sum = numbers::add_sat(sum, item.reclaim);
            ++count;
        }
    }
    // An away item that reclaimed nothing still counts, but a total of zero gives no card.
    if (count == 0 || sum == 0) return std::nullopt;

    Card card;
    card.amount = model::bytes(sum);
    // A count above zero means some item was away or evicted, so the last wording is the
    // evicted-only case.
    const char* caption = moved && evicted ? "taken off my Mac, to the Trash or iCloud Drive"
                          : moved          ? "found and moved to the Trash on my Mac"
                                           : "removed from my Mac and kept in iCloud Drive";
    card.caption = platform::say(caption).str();
    // Example: a count of 3 reads as model::count(3) followed by " items, each checked again
    // before it moved".
    const std::string line = count == 1 ? std::string("1 item, checked again before it moved")
                                        : model::count(count) + " items, each checked again before it moved";
    card.count_line = platform::say(line).str();
    return card;
}

bool over(std::span<uint8_t> canvas, std::span<const uint8_t> source, uint32_t w, uint32_t h, int64_t x,
          int64_t y) {
    // The canvas size is a precondition checked by must, not a failure that is returned.
    must(canvas.size() == CANVAS_BYTES);  // the canvas is always the picture's size
    uint64_t need = 0;
    // w × 4 cannot overflow in 64 bits; the product with h is checked, and a short source returns
    // false before any pixel is touched.
    if (__builtin_mul_overflow(uint64_t{w} * 4, uint64_t{h}, &need) || source.size() < need) return false;
    // Only the rows and columns of the source that land on the canvas.
    const int64_t i0 = std::max<int64_t>(0, -y), i1 = std::min<int64_t>(h, int64_t{HEIGHT} - y);
    const int64_t j0 = std::max<int64_t>(0, -x), j1 = std::min<int64_t>(w, int64_t{WIDTH} - x);
    for (int64_t i = i0; i < i1; ++i) {
        const uint8_t* from = source.data() + (static_cast<size_t>(i) * w + j0) * 4;
        uint8_t* to = canvas.data() + (static_cast<size_t>(y + i) * WIDTH + (x + j0)) * 4;
        for (int64_t j = j0; j < j1; ++j, from += 4, to += 4) {
            // Example: a canvas value of 200 under a source of 235 at alpha 235 gives keep 20, so
            // 200 × 20 / 255 = 15, plus 235, makes 250.
            const unsigned keep = 255u - from[3];
            // The min clamps any source whose colour exceeds its alpha.
            for (int c = 0; c < 3; ++c) to[c] = static_cast<uint8_t>(std::min(255u, to[c] * keep / 255u + from[c]));
        }
    }
    return true;
}

std::optional<png_codec::Image> decode(std::span<const uint8_t> png) { return png_codec::decode(png); }

std::vector<uint8_t> render(const Card& card, const Art& art) {
    std::vector<uint8_t> canvas;
    // A background that decodes at another size also falls back to the flat field.
    if (auto background = decode(art.background); background && background->width == WIDTH &&
                                                   background->height == HEIGHT) {
        canvas = std::move(background->rgba);
        // The canvas alpha is forced to 255, so transparent parts of the background show their
        // stored colour.
        for (size_t i = 3; i < canvas.size(); i += 4) canvas[i] = 255;  // the canvas is opaque
    } else {
        canvas.resize(CANVAS_BYTES);
        for (size_t i = 0; i < canvas.size(); i += 4) std::memcpy(&canvas[i], FIELD, 4);
    }

    // The card goes on before the icon, so the icon lies on top of it.
    draw_card(canvas, card);

    if (auto icon = decode(art.icon)) {
        // decode gives straight alpha while over expects premultiplied colour, so each channel is
        // scaled by a/255: 200 at alpha 128 becomes 100.
        for (size_t i = 0; i < icon->rgba.size(); i += 4) {
            const unsigned a = icon->rgba[i + 3];
            for (size_t c = 0; c < 3; ++c) icon->rgba[i + c] = static_cast<uint8_t>(icon->rgba[i + c] * a / 255u);
        }
        over(canvas, icon->rgba, icon->width, icon->height, ICON_X, ICON_Y);
    }
    return canvas;
}

}  // namespace share
