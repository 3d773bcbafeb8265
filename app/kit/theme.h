#pragma once
// The application's look: fonts, the three palettes, Dear ImGui's style, and
// the theme choice kept in settings.json. Painters look the palette up again
// at every use, so a change of palette shows on the next frame.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/kit/fonts.h"
#include "app/kit/raster.h"

namespace theme {

// A colour as painters blend it: 8-bit red, green, blue and alpha, with the
// colour bytes premultiplied by alpha.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

// Dear ImGui blends straight (not premultiplied) colours: the same colour in
// its packed form.
ImU32 im(Rgba c);
ImVec4 im4(Rgba c);

// Colour c's red, green and blue at alpha a, premultiplied exactly:
// (t + (t >> 8)) >> 8 with t = c × a + 128. c's own alpha plays no part.
Rgba at_alpha(Rgba c, uint8_t a);

// The roles of the 22 palette colours, by index.
namespace col {
inline constexpr size_t REVIEWABLE = 0, DEVELOPER = 1, PERSONAL = 2, PROTECTED = 3, SHARED = 4, UNKNOWN = 5;
inline constexpr size_t BACKGROUND = 6, RECESSED = 7, SURFACE = 8, RAISED = 9, MAP = 10;
inline constexpr size_t TEXT = 11, BODY = 12, MUTED = 13, FAINT = 14;
inline constexpr size_t ACCENT = 15, STRONG_ACCENT = 16, ON_ACCENT = 17;
inline constexpr size_t CAUTION = 18, DANGER = 19, SUCCESS = 20, OVERLAY = 21;
}  // namespace col

struct Palette {
    // Colours 0 to 20 are opaque; colour 21, the overlay, holds its red, green
    // and blue unpremultiplied and, as alpha, the alpha of card shadows.
    std::array<Rgba, 22> colours;
    bool dark = true;
};

// Graphite (0), light (1) and black (2).
extern const std::array<Palette, 3> PALETTES;

// The index of the palette in use; written only by `apply` on the UI thread.
inline std::atomic<unsigned> CURRENT{0};

// PALETTES[min(CURRENT, 2)].
const Palette& palette();
// Colour `index` of a palette as painters use it, premultiplied: 0 to 20 as
// stored, and the overlay (stored straight) at its own alpha, so that
// drawing it shows its colour rather than white.
Rgba colour_of(const Palette& p, size_t index);
// Colour `index` of the current palette, as colour_of gives it.
Rgba colour(size_t index);
// The overlay ink (colour 21) at alpha a.
Rgba overlay(uint8_t a);

// The hairline colour: overlay at 20 (dark) or 22 (light).
Rgba line();
// The faint fill: overlay at 10 (dark) or 9 (light).
Rgba note();

// Font families: an ordered list of faces, the first face that has a glyph
// gives it.
enum class Family : uint8_t { Proportional, Medium, Semibold, Title, Icons, Monospace, MonoMedium };
inline constexpr size_t FAMILY_COUNT = 7;

// The registered font keys of a family, in order, as the last `install` set
// them.
const std::vector<std::string>& family_keys(Family family);
// The faces that follow a family's own, for what those lack: the embedded
// Plex faces for the characters their mono and icon faces lack (U+FFFD in
// every family), then the system's fallback faces that were found, for the
// scripts Plex lacks. Only the families and sizes that draw names get the
// system's faces.
const std::vector<std::string>& default_keys(Family family);

// Text styles, sized in points (one point is one pixel here).
enum class TextStyle : uint8_t { Small, Body, Button, Heading, Monospace };
struct StyleSpec {
    float size;
    Family family;
};
inline constexpr std::array<StyleSpec, 5> TEXT_STYLES = {{
    {12, Family::Proportional},
    {13, Family::Proportional},
    {13, Family::Medium},
    {22, Family::Title},
    {13, Family::Monospace},
}};

// A font to draw with: the baked face and the size to hand to Dear ImGui so
// that the em is the size asked for (Dear ImGui's sizes count ascender minus
// descender).
struct Font {
    ImFont* face = nullptr;
    float size = 0;
};

// Every (family, em) pair the kit and the pages draw with, each baked once at
// start. Text drawn from another bake is scaled and blurred, and Dear
// ImGui's own wrapping cannot use it: a new size is added here, never baked
// anywhere else. `names` marks the pairs that draw file names, paths,
// application names and what the user types (list and result rows, map
// labels and the map tip, titles, the path lines, the cards, the dialog):
// they get the small scripts at start, and later every character that names
// bring and the system's faces have (glyphs::Growth).
struct Bake {
    Family family;
    float em;
    bool names = false;
};
extern const std::array<Bake, 37> BAKES;

// The family baked at em size `em`. A pair missing from BAKES stops a debug
// build with a message naming it; a release build draws the nearest bake
// scaled. Nothing is drawn before `install` (the face is null).
Font font(Family family, float em);
Font font(TextStyle style);

// Geometry that Dear ImGui's style has no slot for; the widgets draw it.
inline constexpr float WIDGET_HEIGHT = 30;
inline constexpr float CHECK_BOX = 16;
inline constexpr float CHECK_MARK = 10;
inline constexpr float FOREGROUND_STROKE = 1.5f;

// A drop shadow: how far it falls (offset), how wide its edge fades (blur),
// how much larger than its caster it is (spread) and its colour. Painted by
// paint::Painter::shadow; floating windows and popups (menus, tooltips)
// cast the two below, cards their own.
struct Shadow {
    ImVec2 offset;
    float blur = 0;
    float spread = 0;
    Rgba colour;
};
Shadow window_shadow();
Shadow popup_shadow();

// A font file of the desktop's own, read at start when present.
struct SystemFace {
    const char* key;
    const char* path;
    std::array<fonts::Axis, 2> axes;
    size_t axis_count;
};
extern const std::array<SystemFace, 6> SYSTEM_FACES;

// Which families a face of the system's serves: the regular ones, the bold
// ones (semibold and title) or both.
enum class Weight : uint8_t { Regular, Bold, Both };

// A face of the system's fonts for characters the embedded faces lack
// (Debian's fonts-noto-core and fonts-noto-cjk); without its file those
// characters draw as U+FFFD.
struct FallbackFace {
    const char* key;
    const char* path;
    int face_index;  // within a collection file
    Weight weight;
    // Code point ranges taken from it, inclusive; {0, 0} ends the list. A
    // face that lends takes whatever it has when the list is empty.
    std::array<std::pair<char16_t, char16_t>, 6> ranges;
    // Baked whole for the name pairs at start (the small scripts); the others
    // lend only the characters that names bring, once they do.
    bool at_start;
};
extern const std::span<const FallbackFace> FALLBACK_FACES;

// What `install` decided the atlas is made of, as plain data that any thread
// may read: the faces, and for each baked pair the faces it takes characters
// from and which.
struct FontPlan {
    struct Face {
        std::string key;
        std::span<const uint8_t> bytes;
        int index = 0;
        fonts::Metrics metrics;
        bool fallback = false;  // a system face for other scripts: rendered unhinted, as its glyphs are many
    };
    struct Part {
        size_t face;  // in `faces`
        raster::Ranges ranges;
    };
    struct Pair {
        Family family;
        float em;
        bool names;
        std::vector<Part> parts;
    };
    // A face that lends names the characters they bring. Opened only then.
    struct Lender {
        std::string key;
        std::string path;
        int index = 0;
        raster::Ranges limit;  // only these code points; empty: all it has
    };
    std::vector<Face> faces;
    std::vector<Pair> pairs;                      // in the order of BAKES
    std::array<std::vector<Lender>, 2> lenders;  // for the regular and the bold families, in the order asked
    // The code points a name pair draws from its start faces.
    raster::Ranges start;
    // The pixels the start atlas's glyphs take.
    uint64_t start_area = 0;
    // The rectangles Dear ImGui reserves in every atlas, in its order.
    std::vector<std::pair<int, int>> extras;
};

// How the characters that names brought are sized when the texture would
// not hold them at every size, from the first choice to the last resort.
enum class GrownSizes : uint8_t {
    Each,        // at each name pair's own size
    Few,         // at the nearest of 12, 13, 17 and 20, scaled to the pair's size
    One,         // at 13, scaled
    OneRegular,  // at 13 and from the regular faces, scaled, also for the bold families
};

// The characters names brought, for the regular [0] and the bold [1]
// families: per lender of the plan, the code points it gives.
struct Grown {
    std::array<std::vector<raster::Ranges>, 2> by_lender;
    GrownSizes sizes = GrownSizes::Each;

    bool empty() const;
};

// Dear ImGui's allocator, as it stands on the UI thread: a job may take
// memory from it for Dear ImGui to own later, without Dear ImGui's count of
// allocations, which only the UI thread may touch.
struct Allocator {
    ImGuiMemAllocFunc alloc = nullptr;
    ImGuiMemFreeFunc free = nullptr;
    void* user = nullptr;

    static Allocator current();  // UI thread
};

// A block from that allocator, freed with it unless handed over.
class ImGuiBlock {
public:
    ImGuiBlock() = default;
    ImGuiBlock(const Allocator& allocator, size_t size);
    ~ImGuiBlock();
    ImGuiBlock(ImGuiBlock&& other) noexcept;
    ImGuiBlock& operator=(ImGuiBlock&& other) noexcept;
    ImGuiBlock(const ImGuiBlock&) = delete;
    ImGuiBlock& operator=(const ImGuiBlock&) = delete;

    unsigned char* data() const { return data_; }
    size_t size() const { return size_; }
    // Hands the block over; the caller frees it through Dear ImGui.
    unsigned char* release();

private:
    Allocator allocator_;
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// What the atlas in use is made of.
struct Made {
    std::shared_ptr<const FontPlan> plan;
    Grown grown;
    raster::Recipe recipe;
    std::shared_ptr<const raster::Sheet> sheet;
    // The sheet's pixels, copied where Dear ImGui's atlas takes them over
    // as they are. Filled by the job that made the sheet, so that the UI
    // thread neither allocates nor copies them while it swaps; empty, the
    // atlas copies them itself.
    ImGuiBlock pixels;
};

// The recipe of an atlas: every pair from its start faces, and the name
// pairs also from the lenders with the characters grown. Any thread.
raster::Recipe recipe(const FontPlan& plan, const Grown& grown);

// About the pixels the grown characters take in the atlas: an estimate,
// to choose their sizes before rendering them. Any thread.
uint64_t grown_area(const FontPlan& plan, const Grown& grown);

// What the current atlas is made of; empty before `install`.
const Made& made();

// Counts the atlases made: `install` and each `adopt` add one. A cache of
// text widths or of fonts keyed on it is stale once it changes.
uint64_t atlas_generation();

// Replaces the context's atlas with one made from `atlas` (whose plan must be
// the current one), between two frames: the fonts of `font` are the new
// atlas's from then on, and the old atlas is freed. False, with nothing
// changed, when the plan is no longer current or a frame is under way. The
// renderer must then make the texture again.
bool adopt(ImGuiContext* ctx, Made atlas);

struct MappingAhead;

// An atlas made into Dear ImGui's form ahead of its swap, a few fonts at a
// time between frames, while the context's atlas still draws. UI thread
// only; the context must outlive it.
class Coming {
public:
    Coming(ImGuiContext* ctx, Made atlas);
    ~Coming();  // an atlas never taken in is freed
    Coming(Coming&& other) noexcept;
    Coming& operator=(Coming&&) = delete;
    Coming(const Coming&) = delete;
    Coming& operator=(const Coming&) = delete;

    // Begins writing the memory of its fonts ahead, on a lowered thread,
    // unless begun before; the first step does so too.
    void write_ahead();
    // Gives the next fonts their glyphs for about `budget`: piece after
    // piece (a few hundred glyphs, or a font's lookup table), at least one,
    // until a piece ends past the budget; none while the memory for them is
    // still being written ahead, for at most MAP_WAIT from its beginning.
    // True once the atlas is whole.
    bool step(std::chrono::microseconds budget);
    bool whole() const { return whole_; }
    const raster::Sheet& sheet() const { return *made_.sheet; }

    // How far the fonts are filled from the sheet: the font, its source,
    // that source's next glyph, and the atlas's config of that source.
    struct Filled {
        size_t font = 0, source = 0, glyph = 0;
        int config = 0;
    };

private:
    friend bool adopt(ImGuiContext* ctx, Coming& coming);
    bool fill(std::optional<std::chrono::steady_clock::time_point> until);

    // Stops looking at the memory written ahead: freed here when the thread
    // is done with it, else left to the thread, which frees it when it is.
    void let_go_of_mapping();

    ImGuiContext* ctx_ = nullptr;
    Made made_;
    ImFontAtlas* atlas_ = nullptr;
    std::vector<ImFont*> fonts_;
    Filled filled_;
    // A block of the size the fonts will take, written ahead on a lowered
    // thread from the first step on, and freed for them as they are filled.
    std::shared_ptr<MappingAhead> mapping_;
    std::chrono::steady_clock::time_point mapping_since_;
    bool set_up_ = false;  // the fonts' sizes and glyph room
    bool whole_ = false;
};

// How long the fonts of a coming atlas wait for their memory to be written
// ahead. The thread that writes it is lowered, and a machine busy with
// other programs may give it little time; past this the fonts are filled
// without it, only a little slower.
constexpr std::chrono::milliseconds MAP_WAIT{250};

// As `adopt` above, for an atlas made ahead (made whole first if it is not,
// without waiting for its memory to be written ahead).
// Once it came in, `coming` holds the old atlas instead, which is freed when
// `coming` goes: the caller may let that wait for a later moment than the
// swap.
bool adopt(ImGuiContext* ctx, Coming& coming);

// Registers the fonts, families, text styles and spacing with the context,
// builds the font atlas (on this thread: the program's own texts, the
// icons and the small scripts for the name pairs) and applies palette 0.
// `system_faces` and `fallback_faces` are the optional faces to look for.
void install(ImGuiContext* ctx, std::span<const SystemFace> system_faces = SYSTEM_FACES,
             std::span<const FallbackFace> fallback_faces = FALLBACK_FACES);

// Makes palette min(index, 2) current and gives Dear ImGui the colours and
// shapes built from it.
void apply(ImGuiContext* ctx, unsigned index);

// The desktop's light or dark preference, as far as it is known.
enum class Scheme : uint8_t { Unknown, Dark, Light };

// The user's theme choice, the only content of settings.json.
struct Choice {
    enum Value : uint8_t { System = 0, Graphite = 1, Light = 2, Black = 3 };
    Value value = System;

    bool operator==(const Choice&) const = default;

    // The name written in settings.json.
    std::string_view name() const;
    // The palette this choice shows: "system" follows the desktop and is
    // graphite when the desktop says dark or nothing.
    unsigned palette(Scheme desktop) const;

    // The choice a settings.json text gives; system for anything unreadable.
    static Choice parse(std::string_view settings_json);
    // The exact bytes saved: {"theme":"black"}.
    std::string json() const;

    // settings.json in the data folder; failures give system.
    static Choice load(const std::string& data_dir);
    // Writes settings.json whole, creating the data folder (mode 0700) when
    // missing; failures are ignored.
    void save(const std::string& data_dir) const;
};

}  // namespace theme
