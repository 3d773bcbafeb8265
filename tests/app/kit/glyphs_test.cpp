#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/fonts.h"
#include "app/kit/glyphs.h"
#include "app/kit/theme.h"
#include "app/model/analysis.h"
#include "base/threads.h"
#include "tests/support/fixtures.h"
#include "tests/support/frame_harness.h"

using glyphs::CodePoints;
using testing_support::Frames;

namespace {

// The four names a user from East Asia might have, with a symbol in one.
const std::vector<std::string> NAMES = {"한국어문서", "照片备份", "日本語フォルダ", "写真✂"};
const std::u16string LETTERS = u"한국어문서照片备份日本語フォルダ写真✂";

bool have_system_faces() {
    for (const theme::FallbackFace& f : theme::FALLBACK_FACES) {
        if (fonts::map_file(f.path).empty()) return false;
    }
    return true;
}

std::vector<uint32_t> listed(const CodePoints& c) {
    std::vector<uint32_t> out;
    for (auto [lo, hi] : c.ranges()) {
        for (uint32_t x = lo; x <= hi; ++x) out.push_back(x);
    }
    return out;
}

// A growth request for the atlas in use.
glyphs::Request request(std::vector<std::string> texts) {
    glyphs::Request r;
    r.plan = theme::made().plan;
    r.sheet = theme::made().sheet;
    r.grown = theme::made().grown;
    r.texts = std::move(texts);
    return r;
}

// The lender of the regular families that gives the code point, by key.
std::string lender_of(const theme::Made& made, uint32_t c) {
    const auto& by_lender = made.grown.by_lender[0];
    for (size_t l = 0; l < by_lender.size(); ++l) {
        for (auto [lo, hi] : by_lender[l]) {
            if (lo <= c && c <= hi) return made.plan->lenders[0][l].key;
        }
    }
    return "";
}

}  // namespace

TEST(Glyphs, TextsGiveTheCharactersTheyAreDrawnWith) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<uint32_t> want;
    };
    const Case cases[] = {
        {"ASCII adds nothing", "Documents/report 2024.pdf", {}},
        {"Latin-1", "café", {0xE9}},
        {"CJK, each once", "照片照片", {0x7247, 0x7167}},
        {"Hangul", "한", {0xD55C}},
        {"invalid UTF-8 draws U+FFFD", "bad\xff\xfename", {0xFFFD}},
        {"a sequence cut short", "x\xe7\x85", {0xFFFD}},
        {"above U+FFFF draws U+FFFD", "photo 📁", {0xFFFD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodePoints cp;
        cp.add_text(c.text);
        std::vector<uint32_t> want = c.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(listed(cp), want);
        EXPECT_EQ(cp.size(), want.size());
    }
}

TEST(Glyphs, NamesBringTheirCharactersIntoEveryPairThatDrawsNames) {
    Frames frames;
    if (!have_system_faces()) GTEST_SKIP() << "without Debian's Noto faces these draw as U+FFFD";
    const theme::Font body = theme::font(theme::TextStyle::Body);
    ASSERT_EQ(body.face->FindGlyphNoFallback(u'照'), nullptr) << "not at start";
    const ImFontGlyph latin = *body.face->FindGlyphNoFallback(u'A');
    const uint64_t generation = theme::atlas_generation();

    glyphs::Answer a = glyphs::grow(request(NAMES));
    ASSERT_TRUE(a.atlas);
    EXPECT_TRUE(a.dropped.empty());
    for (char16_t c : LETTERS) EXPECT_TRUE(a.looked_at.has(c)) << int(c);
    // The symbol comes from Symbols 2, Hangul from the Korean face of the
    // CJK collection, the ideographs and kana from its Chinese face.
    EXPECT_EQ(lender_of(*a.atlas, u'✂'), "noto-symbols2");
    EXPECT_EQ(lender_of(*a.atlas, u'한'), "noto-cjk-kr");
    EXPECT_EQ(lender_of(*a.atlas, u'照'), "noto-cjk");
    EXPECT_EQ(lender_of(*a.atlas, u'フ'), "noto-cjk");
    // Only what was missing is rendered; the rest is copied.
    EXPECT_LT(a.atlas->sheet->rendered, a.atlas->sheet->reused / 10);

    ASSERT_TRUE(theme::adopt(frames.context(), std::move(*a.atlas)));
    EXPECT_EQ(theme::atlas_generation(), generation + 1);
    EXPECT_EQ(ImGui::GetIO().FontDefault, theme::font(theme::TextStyle::Body).face);
    for (const theme::Bake& b : theme::BAKES) {
        SCOPED_TRACE(std::to_string(static_cast<int>(b.family)) + " at " + std::to_string(b.em));
        const ImFont* f = theme::font(b.family, b.em).face;
        ASSERT_NE(f, nullptr);
        for (char16_t c : LETTERS) {
            EXPECT_EQ(f->FindGlyphNoFallback(c) != nullptr, b.names) << int(c);
        }
    }
    // Text in Latin measures as before.
    const ImFontGlyph* again = theme::font(theme::TextStyle::Body).face->FindGlyphNoFallback(u'A');
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->AdvanceX, latin.AdvanceX);
    EXPECT_EQ(again->X0, latin.X0);
    EXPECT_EQ(again->Y1, latin.Y1);
}

TEST(Glyphs, NothingIsRenderedWhenNothingNewTurnsUp) {
    Frames frames;
    if (!have_system_faces()) GTEST_SKIP() << "without Debian's Noto faces nothing ever grows";
    glyphs::Answer first = glyphs::grow(request({"照片"}));
    ASSERT_TRUE(first.atlas);
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        bool looked_at;  // something new to remember
    };
    const Case cases[] = {
        {"Latin only", {"/home/ann/Documents", "Résumé 100% done.pdf"}, true},  // é is in the start faces
        {"what was looked at before", {"照片"}, false},
        {"what no face has", {"\uE000\u0378"}, true},
        {"the small scripts of the start", {"שלום", "ไทย"}, true},
        {"invalid UTF-8", {"bad\xff"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glyphs::Request r = request(c.texts);
        r.known = first.looked_at;
        r.known.add(0xFFFD);
        const glyphs::Answer a = glyphs::grow(std::move(r));
        EXPECT_FALSE(a.atlas);
        EXPECT_EQ(!a.looked_at.empty(), c.looked_at);
    }
}

TEST(Glyphs, ATextureTooSmallForEverySizeGetsFewerSizesThenFewerCharacters) {
    Frames frames;
    if (!have_system_faces()) GTEST_SKIP() << "without Debian's Noto faces nothing ever grows";
    // Distinct ideographs, in one text as a folder of them would bring.
    auto ideographs = [](uint32_t count) {
        CodePoints cp;
        for (uint32_t c = 0x4E00; c < 0x4E00 + count; ++c) cp.add(c);
        std::string text;
        for (auto [lo, hi] : cp.ranges()) {
            for (uint32_t c = lo; c <= hi; ++c) {
                char buf[5] = {};
                ImTextCharToUtf8(buf, c);
                text += buf;
            }
        }
        return text;
    };
    struct Case {
        const char* name;
        uint32_t count;
        int max_side;
        theme::GrownSizes sizes;
        bool drops;
    };
    const Case cases[] = {
        {"room for every size", 50, 4096, theme::GrownSizes::Each, false},
        {"one size per weight", 900, 2048, theme::GrownSizes::One, false},
        {"more than one size holds", 6000, 2048, theme::GrownSizes::OneRegular, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glyphs::Request r = request({ideographs(c.count)});
        r.max_side = c.max_side;
        glyphs::Answer a = glyphs::grow(std::move(r));
        ASSERT_TRUE(a.atlas);
        const raster::Sheet& s = *a.atlas->sheet;
        EXPECT_LE(s.width, c.max_side);
        EXPECT_LE(s.height, c.max_side);
        EXPECT_EQ(a.atlas->grown.sizes, c.sizes);
        EXPECT_EQ(!a.dropped.empty(), c.drops);
        // Every ideograph was looked at, and each is either drawn by the
        // regular pairs or left out, never both.
        EXPECT_EQ(a.looked_at.size(), size_t{c.count});
        CodePoints lent;
        for (const raster::Ranges& given : a.atlas->grown.by_lender[0]) lent.add(given);
        EXPECT_EQ(lent.size() + a.dropped.size(), size_t{c.count});
        CodePoints overlap = lent;
        overlap.remove(a.dropped);
        EXPECT_EQ(overlap.size(), lent.size());
    }
}

TEST(Glyphs, GrowthSwapsTheAtlasInBetweenFramesOnlyWhenSomethingIsNew) {
    Frames frames;
    if (!have_system_faces()) GTEST_SKIP() << "without Debian's Noto faces nothing ever grows";
    // Shared with the job, which may ask for a frame after the test is over.
    auto requested = std::make_shared<std::atomic<int>>(0);
    glyphs::Growth growth([requested](uint32_t) { ++*requested; });
    auto draw = [] { ImGui::TextUnformatted("照片"); };
    // Runs between-frame steps (and frames) until the job's answer is in.
    auto settle = [&] {
        bool adopted = false;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        do {
            adopted = growth.between_frames(frames.context()) || adopted;
            frames.frame(draw);
            if (growth.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (growth.busy() && std::chrono::steady_clock::now() < give_up);
        return growth.between_frames(frames.context()) || adopted;
    };

    const uint64_t before = theme::atlas_generation();
    EXPECT_FALSE(growth.busy());
    growth.notice_text("照片");
    EXPECT_TRUE(growth.busy()) << "the text waits for its job";
    EXPECT_FALSE(growth.between_frames(frames.context())) << "the job has only begun";
    EXPECT_TRUE(growth.busy());
    // Until the swap the old atlas draws, the new characters as U+FFFD.
    frames.frame(draw);
    EXPECT_EQ(theme::atlas_generation(), before);
    EXPECT_EQ(theme::font(theme::TextStyle::Body).face->FindGlyphNoFallback(u'照'), nullptr);
    EXPECT_TRUE(settle());
    EXPECT_EQ(theme::atlas_generation(), before + 1);
    EXPECT_NE(theme::font(theme::TextStyle::Body).face->FindGlyphNoFallback(u'照'), nullptr);
    EXPECT_GE(requested->load(), 1) << "the finished job asks for a frame";

    // The same characters again, and characters no face has: no new atlas.
    for (const char* text : {"照片", "片照", "\uE001"}) {
        SCOPED_TRACE(text);
        growth.notice_text(text);
        EXPECT_FALSE(settle());
        EXPECT_EQ(theme::atlas_generation(), before + 1);
    }
    // Names of another kind are read on the job and grow it again.
    growth.notice(std::vector<std::string>{"한국어"});
    EXPECT_TRUE(settle());
    EXPECT_NE(theme::font(theme::Family::Monospace, 12).face->FindGlyphNoFallback(u'한'), nullptr);
    EXPECT_NE(theme::font(theme::Family::Monospace, 12).face->FindGlyphNoFallback(u'照'), nullptr) << "kept";
}

namespace {

// A texture ahead that keeps its pixels in memory, and which rows each
// between-frame step put into it.
class MemoryTexture final : public glyphs::TextureAhead {
public:
    bool begin(int width, int height) override {
        width_ = width;
        height_ = height;
        pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xAB);
        rows_put.assign(static_cast<size_t>(height), false);
        ++begun;
        return true;
    }
    void put(int x, int y, int width, int height, const uint8_t* from, size_t stride) override {
        ASSERT_TRUE(x >= 0 && y >= 0 && x + width <= width_ && y + height <= height_) << "outside the texture";
        for (int r = 0; r < height; ++r) {
            std::copy_n(from + static_cast<size_t>(r) * stride, width,
                        pixels.begin() + static_cast<ptrdiff_t>(y + r) * width_ + x);
            if (x == 0 && width == width_) rows_put[static_cast<size_t>(y + r)] = true;
        }
        bytes_this_step += static_cast<size_t>(width) * static_cast<size_t>(height);
    }
    void drop() override { ++dropped; }
    // Once every row is in, still at work for `busy_after_rows` more asks,
    // as a renderer filling the texture on a thread of its own may be.
    bool ready() override {
        if (!all_rows_put() || busy_after_rows == 0) return true;
        --busy_after_rows;
        return false;
    }

    bool all_rows_put() const { return std::all_of(rows_put.begin(), rows_put.end(), [](bool b) { return b; }); }

    std::vector<uint8_t> pixels;
    std::vector<bool> rows_put;
    size_t bytes_this_step = 0;
    int begun = 0;
    int dropped = 0;
    int busy_after_rows = 0;

private:
    int width_ = 0, height_ = 0;
};

}  // namespace

TEST(Glyphs, TheTextureAheadHoldsTheWholeAtlasBeforeTheSwapAndEachFrameSendsOneBand) {
    Frames frames;
    if (!have_system_faces()) GTEST_SKIP() << "without Debian's Noto faces nothing ever grows";
    MemoryTexture texture;
    texture.busy_after_rows = 3;
    glyphs::set_texture_ahead(&texture);
    struct Unset {
        ~Unset() { glyphs::set_texture_ahead(nullptr); }
    } unset;
    // Shared with the job, which may ask for a frame after the test is over.
    auto requested = std::make_shared<std::atomic<int>>(0);
    glyphs::Growth growth([requested](uint32_t) { ++*requested; });
    const uint64_t before = theme::atlas_generation();
    growth.notice(NAMES);

    int steps_with_bands = 0;
    bool swapped = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::optional<std::chrono::steady_clock::time_point> last_step;
    while (!swapped && std::chrono::steady_clock::now() < give_up) {
        texture.bytes_this_step = 0;
        const int asked = requested->load();
        const auto step_at = std::chrono::steady_clock::now();
        swapped = growth.between_frames(frames.context());
        if (swapped) break;
        if (texture.bytes_this_step > 0) {
            ++steps_with_bands;
            // A band, never the whole texture, and a frame to send the next.
            // (A step that comes long after the one before, as on a busy
            // machine, carries a band as many times larger.)
            const double scale =
                last_step ? glyphs::step_scale(std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - *last_step))
                          : 1.0;
            EXPECT_LE(texture.bytes_this_step, glyphs::BAND_BYTES * scale + 4096);
            EXPECT_GT(requested->load(), asked);
        }
        if (texture.begun > 0) last_step = step_at;
        // Until the swap the old atlas draws.
        EXPECT_EQ(theme::atlas_generation(), before);
        frames.frame([] { ImGui::TextUnformatted("照片"); });
        if (texture.begun == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(swapped);
    EXPECT_EQ(texture.begun, 1);
    EXPECT_EQ(texture.dropped, 0);
    EXPECT_GT(steps_with_bands, 1) << "the upload is spread over frames";
    EXPECT_TRUE(texture.all_rows_put()) << "no swap before every row is in the texture";
    EXPECT_EQ(texture.busy_after_rows, 0) << "no swap while the texture is still being made";

    // What the renderer draws from is exactly the atlas Dear ImGui took in,
    // its own pictures included.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    ASSERT_EQ(texture.pixels.size(), static_cast<size_t>(w) * static_cast<size_t>(h));
    EXPECT_TRUE(std::equal(texture.pixels.begin(), texture.pixels.end(), pixels)) << "the texture differs from the atlas";
    // Made a few fonts at a time, every font holds every glyph of the sheet
    // where the sheet put it.
    const theme::Made& made = theme::made();
    for (size_t f = 0; f < made.plan->pairs.size(); ++f) {
        const theme::FontPlan::Pair& pair = made.plan->pairs[f];
        const ImFont* font = theme::font(pair.family, pair.em).face;
        SCOPED_TRACE(testing::Message() << static_cast<int>(pair.family) << " " << pair.em);
        size_t missing = 0, moved = 0;
        for (const raster::SourceGlyphs& source : made.sheet->fonts[f]) {
            for (const raster::Glyph& g : source.glyphs) {
                const ImFontGlyph* found = font->FindGlyphNoFallback(static_cast<ImWchar>(g.code_point));
                if (!found) {
                    ++missing;
                } else if (found->U0 != g.u0 || found->V0 != g.v0 || found->AdvanceX != g.advance) {
                    ++moved;
                }
            }
        }
        EXPECT_EQ(missing, 0u);
        EXPECT_EQ(moved, 0u);
    }
    EXPECT_NE(theme::font(theme::TextStyle::Body).face->FindGlyphNoFallback(u'照'), nullptr);
    EXPECT_FALSE(growth.busy());
}

namespace {

// Everything a font holds that drawing reads, to compare fonts made apart.
struct FontContents {
    std::vector<std::vector<float>> glyphs;  // code point, visible, advance, corners, UVs
    std::vector<float> advances;
    std::vector<ImWchar> lookup;
    std::ptrdiff_t fallback = -1;
    float fallback_advance = 0;
    ImWchar ellipsis = 0;
    bool operator==(const FontContents&) const = default;
};

// Of each font pair of the atlas in use.
std::vector<FontContents> pair_fonts() {
    std::vector<FontContents> out;
    for (const theme::FontPlan::Pair& pair : theme::made().plan->pairs) {
        const ImFont& f = *theme::font(pair.family, pair.em).face;
        FontContents c;
        for (const ImFontGlyph& g : f.Glyphs) {
            c.glyphs.push_back({static_cast<float>(g.Codepoint), static_cast<float>(g.Visible), g.AdvanceX, g.X0, g.Y0,
                                g.X1, g.Y1, g.U0, g.V0, g.U1, g.V1});
        }
        c.advances.assign(f.IndexAdvanceX.begin(), f.IndexAdvanceX.end());
        c.lookup.assign(f.IndexLookup.begin(), f.IndexLookup.end());
        if (f.FallbackGlyph) c.fallback = f.FallbackGlyph - f.Glyphs.Data;
        c.fallback_advance = f.FallbackAdvanceX;
        c.ellipsis = f.EllipsisChar;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

// The fonts of a grown atlas are filled a few hundred glyphs or one lookup
// table at a time between frames: resumed at every boundary (within a
// source, between the sources of a pair, between pairs), they must end up
// as the fonts filled in one go.
// Where frames come slowly (a core shared with other work), each step
// between them gives the fonts a larger share of that time, so that a new
// name waits a few frames, not many; frames that come on time, or up to
// twice as far apart, keep the share the frame bounds were measured with.
TEST(Glyphs, SlowFramesGiveTheFontsALargerShareOfTheTimeBetweenThem) {
    using std::chrono::microseconds, std::chrono::milliseconds;
    const struct {
        microseconds since;
        double times;  // BAND_TIME
    } cases[] = {
        {microseconds{0}, 1},     // the first step
        {milliseconds{5}, 1},     // frames as fast as they come
        {milliseconds{16}, 1},    // at the usual rate
        {milliseconds{24}, 1.5},  // a quiet machine's frames that vary: as far apart
        {milliseconds{32}, 2},
        {milliseconds{48}, 4.5},  // three times as far apart: more than that
        {milliseconds{200}, 32},  // at most
        {milliseconds{10'000}, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since.count());
        EXPECT_EQ(glyphs::fill_time(c.since).count(),
                  std::chrono::duration_cast<microseconds>(glyphs::BAND_TIME * c.times).count());
    }
    const auto share = [](microseconds since) {
        return static_cast<double>(glyphs::fill_time(since).count()) / static_cast<double>(since.count());
    };
    EXPECT_DOUBLE_EQ(share(milliseconds{16}), share(milliseconds{32})) << "a quiet machine's steps keep their share";
    EXPECT_LT(share(milliseconds{32}), share(milliseconds{48}));
    EXPECT_LT(share(milliseconds{48}), share(milliseconds{64}));
    EXPECT_LT(share(milliseconds{64}), 0.15) << "a slow frame stays mostly the frame's";
}

TEST(Glyphs, FontsFilledAPieceAtATimeHoldWhatFontsFilledAtOnceHold) {
    Frames frames;
    if (!have_system_faces()) GTEST_SKIP() << "without Debian's Noto faces nothing ever grows";
    glyphs::Answer at_once = glyphs::grow(request(NAMES));
    glyphs::Answer in_pieces = glyphs::grow(request(NAMES));
    ASSERT_TRUE(at_once.atlas && in_pieces.atlas);

    theme::Coming coming(frames.context(), std::move(*in_pieces.atlas));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!coming.step(std::chrono::microseconds(0)) && std::chrono::steady_clock::now() < give_up) {
    }
    ASSERT_TRUE(coming.whole());
    ASSERT_TRUE(theme::adopt(frames.context(), coming));
    const std::vector<FontContents> pieces = pair_fonts();
    ASSERT_FALSE(pieces.empty());
    EXPECT_NE(theme::font(theme::TextStyle::Body).face->FindGlyphNoFallback(u'照'), nullptr);

    ASSERT_TRUE(theme::adopt(frames.context(), std::move(*at_once.atlas)));
    const std::vector<FontContents> whole = pair_fonts();
    ASSERT_EQ(whole.size(), pieces.size());
    for (size_t f = 0; f < whole.size(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(whole[f].glyphs.size(), pieces[f].glyphs.size());
        EXPECT_TRUE(whole[f] == pieces[f]);
    }
}

// The UI thread never blocks on a thread it lowered. With every lowered
// thread parked as soon as it starts, each step that used to wait for one
// returns while it is still parked: taking an atlas in at once, taking in
// one whose memory is still being written ahead, dropping a coming atlas,
// dropping the growth while its job runs, and a new font plan or the
// window's close while a grown atlas is being made ready.
TEST(Glyphs, NothingTheUIThreadDoesWaitsForALoweredThread) {
    Frames frames;
    if (!have_system_faces()) GTEST_SKIP() << "without Debian's Noto faces nothing ever grows";
    ImGuiContext* ctx = frames.context();
    auto has_names = [] { return theme::font(theme::TextStyle::Body).face->FindGlyphNoFallback(u'照') != nullptr; };
    // Atlases grown by `grow` on this thread, which is never parked.
    auto requested = std::make_shared<std::atomic<int>>(0);
    auto ask = [requested](uint32_t) { ++*requested; };

    // Each case parks the lowered threads from where it says (`park`), and
    // says whether one is parked when the step that must not wait comes.
    using Park = std::optional<threads::Parking>;
    auto park = [](Park& parking) { parking.emplace(std::chrono::seconds(20)); };
    // A growth whose atlas is being made ready, with a texture ahead that
    // keeps it busy: its job runs unparked, and the lowered threads are
    // parked from the frame that takes the job's answer in, which starts
    // the thread that writes the memory of the coming fonts.
    auto preparing = [&](glyphs::Growth& growth, Park& parking) {
        const int asked = requested->load();
        growth.notice(NAMES);
        growth.between_frames(ctx);  // the job starts
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (requested->load() == asked && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // its answer asks for a frame
        }
        park(parking);
        growth.between_frames(ctx);
        ASSERT_TRUE(growth.preparing());
    };
    struct Case {
        const char* what;
        bool parks;
        std::function<void(Park&)> run;
    };
    const Case cases[] = {
        {"an atlas taken in at once", false,
         [&](Park& parking) {
             glyphs::Answer a = glyphs::grow(request(NAMES));
             ASSERT_TRUE(a.atlas);
             park(parking);
             EXPECT_TRUE(theme::adopt(ctx, std::move(*a.atlas)));
             EXPECT_TRUE(has_names());
         }},
        {"an atlas taken in while its memory is written ahead", true,
         [&](Park& parking) {
             glyphs::Answer a = glyphs::grow(request(NAMES));
             ASSERT_TRUE(a.atlas);
             park(parking);
             theme::Coming coming(ctx, std::move(*a.atlas));
             EXPECT_FALSE(coming.step(std::chrono::microseconds(0)));
             ASSERT_TRUE(parking->wait_for(1, std::chrono::seconds(10)));
             EXPECT_TRUE(theme::adopt(ctx, coming));
             EXPECT_TRUE(has_names());
         }},
        {"a coming atlas dropped", true,
         [&](Park& parking) {
             glyphs::Answer a = glyphs::grow(request(NAMES));
             ASSERT_TRUE(a.atlas);
             park(parking);
             theme::Coming coming(ctx, std::move(*a.atlas));
             coming.step(std::chrono::microseconds(0));
             ASSERT_TRUE(parking->wait_for(1, std::chrono::seconds(10)));
         }},
        {"the growth dropped while its job runs", true,
         [&](Park& parking) {
             park(parking);
             glyphs::Growth growth(ask);
             growth.notice(NAMES);
             growth.between_frames(ctx);
             ASSERT_TRUE(parking->wait_for(1, std::chrono::seconds(10)));
         }},
        {"a new font plan while an atlas is made ready, then the growth dropped", true,
         [&](Park& parking) {
             MemoryTexture texture;
             glyphs::set_texture_ahead(&texture);
             struct Unset {
                 ~Unset() { glyphs::set_texture_ahead(nullptr); }
             } unset;
             glyphs::Growth growth(ask);
             preparing(growth, parking);
             ASSERT_TRUE(parking->wait_for(1, std::chrono::seconds(10)));
             ASSERT_TRUE(growth.preparing());
             theme::install(ctx);
             growth.between_frames(ctx);
             EXPECT_FALSE(growth.preparing());
         }},
        {"the growth dropped while an atlas is made ready", true,
         [&](Park& parking) {
             MemoryTexture texture;
             glyphs::set_texture_ahead(&texture);
             struct Unset {
                 ~Unset() { glyphs::set_texture_ahead(nullptr); }
             } unset;
             glyphs::Growth growth(ask);
             preparing(growth, parking);
             growth.between_frames(ctx);
             ASSERT_TRUE(parking->wait_for(1, std::chrono::seconds(10)));
             ASSERT_TRUE(growth.preparing());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Park parking;
        c.run(parking);
        ASSERT_TRUE(parking);
        EXPECT_FALSE(parking->expired()) << "the UI thread waited for a parked thread";
        if (c.parks) {
            EXPECT_GT(parking->parked(), 0u) << "the parked thread was let go before the step returned";
        }
        parking.reset();
        theme::install(ctx);
    }
}

// A scan's names come in one atlas: a job still at work on texts noticed
// before them (the history's, say) is replaced by one that reads both.
TEST(Glyphs, AScansNamesComeInOneAtlasWithTheTextsOfTheJobTheyReplace) {
    Frames frames;
    if (!have_system_faces()) GTEST_SKIP() << "without Debian's Noto faces nothing ever grows";
    auto requested = std::make_shared<std::atomic<int>>(0);
    glyphs::Growth growth([requested](uint32_t) { ++*requested; });
    const auto analysis = model::analyse(
        "/home/u", testing_support::build_tree("/home/u", {{"한국어문서/a.txt", 10}, {"日本語フォルダ/b.txt", 20}}),
        sys::Folders{"/home/u", "/home/u/.local/share", "/home/u/.local/share/kestrane"});
    const uint64_t before = theme::atlas_generation();
    {
        // Both jobs are held where they start, so the first cannot answer
        // before the names come.
        threads::Parking parking(std::chrono::seconds(20));
        growth.notice(std::vector<std::string>{"/home/u/照片"});
        growth.between_frames(frames.context());
        ASSERT_TRUE(parking.wait_for(1, std::chrono::seconds(10)));
        growth.notice(analysis);
        growth.between_frames(frames.context());
        ASSERT_TRUE(parking.wait_for(2, std::chrono::seconds(10)));
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (growth.busy() && std::chrono::steady_clock::now() < give_up) {
        growth.between_frames(frames.context());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(theme::atlas_generation(), before + 1) << "one atlas for the texts and the names";
    for (const char16_t c : std::u16string(u"照한フ")) {
        EXPECT_NE(theme::font(theme::TextStyle::Body).face->FindGlyphNoFallback(c), nullptr) << static_cast<int>(c);
    }
}
