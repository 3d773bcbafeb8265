// The real window under Xvfb: the program's window, the frame loop and a
// screenshot of the theme's palettes, text styles and icons.

#include <SDL.h>
#include <GL/gl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <stb_image.h>
#include <stb_image_write.h>

#include "app/kit/brands.h"
#include "app/kit/fonts.h"
#include "app/kit/glyphs.h"
#include "app/kit/icons.h"
#include "app/kit/map_paint.h"
#include "app/kit/paint.h"
#include "app/kit/texture.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "app/model/history.h"
#include "app/shell/app.h"
#include "app/shell/window.h"
#include "base/threads.h"
#include "tests/support/fixtures.h"
#include "tests/support/run.h"
#include "tests/support/window_tools.h"
#include "tests/support/xvfb.h"

// Last, and with the macros that clash with GoogleTest's names taken back.
#include "tests/support/window_close.h"

using testing_support::close_window;
using testing_support::TempDir;
using testing_support::GuiFolders;
using testing_support::GuiRun;
using testing_support::gui_folders;
using testing_support::has_colour;
using testing_support::kestrane_window;
using testing_support::mktree_script;
using testing_support::palette_columns;
using testing_support::Ran;
using testing_support::reading_under;
using testing_support::rgb;
using testing_support::save_back_buffer;
using testing_support::shell;
using testing_support::window_child;
using testing_support::WindowChild;
using testing_support::Xvfb;

namespace {

// The xwininfo text of the window named Kestrane on the display, once it is
// there (status 0), or the last failed try at the deadline.
Ran wait_for_window(const std::string& display, std::chrono::steady_clock::time_point give_up) {
    Ran info;
    while ((info = shell("DISPLAY=" + display + " xwininfo -name Kestrane 2>/dev/null")).status != 0 &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return info;
}

// The leak checker of sanitized builds reports the OpenGL driver's own
// allocations; the window tests are about the window.
constexpr const char* NO_LEAK_CHECK = "ASAN_OPTIONS=detect_leaks=0";

// Draws the three palettes side by side: every colour, the text styles and
// every icon in each.
void gallery() {
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const float column = size.x / 3;
    for (size_t p = 0; p < 3; ++p) {
        const theme::Palette& pal = theme::PALETTES[p];
        const float x0 = column * static_cast<float>(p);
        list->AddRectFilled(ImVec2(x0, 0), ImVec2(x0 + column, size.y), theme::im(pal.colours[6]));
        float y = 24;
        for (size_t i = 0; i < 22; ++i) {
            const float x = x0 + 20 + static_cast<float>(i % 11) * 38;
            const float top = y + static_cast<float>(i / 11) * 38;
            list->AddRectFilled(ImVec2(x, top), ImVec2(x + 30, top + 30), theme::im(theme::colour_of(pal, i)), 6);
        }
        y += 96;
        const char* names[] = {"Small: 12 points", "Body: 13 points, Plex Sans", "Button: 13 points medium",
                               "Heading 22", "Monospace 13: 0123456789"};
        for (size_t s = 0; s < 5; ++s) {
            const theme::Font f = theme::font(static_cast<theme::TextStyle>(s));
            list->AddText(f.face, f.size, ImVec2(x0 + 20, y), theme::im(pal.colours[s == 3 ? 11 : 12]), names[s]);
            y += f.size + 10;
        }
        y += 10;
        for (size_t i = 0; i < icons::GLYPHS.size(); ++i) {
            const float x = x0 + 20 + static_cast<float>(i % 10) * 40;
            const float top = y + static_cast<float>(i / 10) * 40;
            icons::paint(list, ImVec2(x, top), ImVec2(x + 22, top + 22), icons::GLYPHS[i].icon, pal.colours[11]);
        }
        // File names in other scripts, as data, in the pairs that draw names.
        y += 4 * 40 + 10;
        const char* names_in_scripts[] = {"שלום עולם.txt", "تقرير ٢٠٢٤.pdf", "照片 二〇二四.jpg", "ไฟล์.zip",
                                          "नमस्ते.md", "Ελληνικά.odt"};
        const std::pair<theme::Family, float> pairs[] = {{theme::Family::Proportional, 13},
                                                         {theme::Family::Monospace, 13},
                                                         {theme::Family::Semibold, 17}};
        for (auto [family, em] : pairs) {
            const theme::Font f = theme::font(family, em);
            float x = x0 + 20;
            for (const char* name : names_in_scripts) {
                list->AddText(f.face, f.size, ImVec2(x, y), theme::im(theme::colour_of(pal, 12)), name);
                x += f.face->CalcTextSizeA(f.size, FLT_MAX, 0, name).x + 12;
            }
            y += f.size + 8;
        }
    }
}

// A home folder for the map page: folders of every meaning, some large
// enough to open, shared and protected files to hatch, and long names in
// several scripts.
std::unique_ptr<model::Analysis> map_gallery_analysis() {
    using testing_support::TreeRow;
    std::vector<TreeRow> rows;
    const std::pair<const char*, Meaning> parts[] = {
        {".cache", Meaning::Reviewable}, {"Projects", Meaning::Developer}, {"Pictures", Meaning::Personal},
        {"System", Meaning::Protected},  {"Shared", Meaning::Shared},      {"Other", Meaning::Unknown},
    };
    const char* names[] = {"holiday-photos-2023.jpg", "Résumé – final version.pdf", "照片 二〇二四.png", "a.txt",
                           "node_modules", "build-output.o", "שלום.txt", "thumbnails.db"};
    uint64_t size = 900'000'000;
    for (size_t p = 0; p < std::size(parts); ++p) {
        for (size_t f = 0; f < 5 + p; ++f) {
            const std::string folder = std::string(parts[p].first) + "/" + names[(p + f) % std::size(names)];
            for (size_t k = 0; k < 4; ++k) {
                rows.push_back({folder + "/" + names[(f + k) % std::size(names)], size});
                size = size * 7 / 10 + 3'000'000;
            }
            rows.push_back({std::string(parts[p].first) + "/loose-" + std::to_string(f) + ".bin", size * 3});
        }
    }
    auto a = std::make_unique<model::Analysis>();
    a->tree = testing_support::build_tree("/home/u", rows);
    a->root = "/home/u";
    a->meanings.assign(a->tree.size(), Meaning::Unknown);
    for (uint32_t i = 1; i < a->tree.size(); ++i) {
        uint32_t top = i;
        while (a->tree.node(top).parent != 0) top = a->tree.node(top).parent;
        for (const auto& [name, meaning] : parts) {
            if (a->tree.name(top) == name) a->meanings[i] = meaning;
        }
    }
    model::detail::index(*a);
    return a;
}

// The map page: the same map in each palette, side by side, one folder
// selected.
void map_gallery(const model::Analysis& a) {
    palette_columns("##map-gallery", [&](unsigned, float x0, float w) {
        const map::Rect area{x0 + 8, 8, x0 + w - 8, ImGui::GetIO().DisplaySize.y - 8};
        const std::vector<map::Tile> tiles = map::layout(a.tree, 0, area, map::ALLOCATED, 3);
        map::show(a, tiles, uint32_t{2}, area);
    });
}

// The brand tiles' page: what its tiles need, made in the window's context.
struct BrandsPage {
    texture::GlFactory factory;
    brands::Brands brands;  // after the factory: its textures go first
};

// Every brand tile at the list rows' 22 px (radius 6) and the finding tiles'
// 40 px (radius 8), in each palette, on the page background and on a card.
void brands_gallery(BrandsPage& page) {
    paint::DrawList painter(ImGui::GetBackgroundDrawList());
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const float column = size.x / 3;
    const std::pair<float, uint8_t> sizes[] = {{22, 6}, {40, 8}};  // side, corner radius
    constexpr float GAP = 12;
    // Each size in two rows of seven, 16 apart, inside 16 of margin.
    float block = 16;
    for (auto [side, radius] : sizes) block += 2 * (side + GAP) + 16;
    for (size_t p = 0; p < 3; ++p) {
        const theme::Palette& pal = theme::PALETTES[p];
        const float x0 = column * static_cast<float>(p);
        painter.fill(ImRect(x0, 0, x0 + column, size.y), pal.colours[theme::col::BACKGROUND]);
        float y = 24;
        for (size_t ground : {theme::col::BACKGROUND, theme::col::SURFACE}) {
            painter.fill(ImRect(x0 + 12, y, x0 + column - 12, y + block), pal.colours[ground], 12);
            float row_y = y + 16;
            for (auto [side, radius] : sizes) {
                for (size_t i = 0; i < brands::KEYS.size(); ++i) {
                    const float x = x0 + 28 + static_cast<float>(i % 7) * (side + GAP);
                    const float top = row_y + static_cast<float>(i / 7) * (side + GAP);
                    page.brands.tile(page.factory, painter, ImRect(x, top, x + side, top + side), brands::KEYS[i],
                                     radius);
                }
                row_y += 2 * (side + GAP) + 16;
            }
            y += block + 24;
        }
    }
}

// The display widgets' page, in each palette side by side: a page head, a
// card with a heading, figures, a parts bar and chips, a section, a group of
// rows with folder glyphs, fitted names and badges, a note, a card of keys
// and values, and badges and a state line.
void display_gallery() {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::Begin("##display-gallery", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground);
    const float column = size.x / 3;
    const std::string_view home = "/home/u";
    for (unsigned p = 0; p < 3; ++p) {
        theme::apply(ImGui::GetCurrentContext(), p);
        auto colour = [](size_t i) { return theme::colour(i); };
        const float x0 = column * static_cast<float>(p);
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x0, 0), ImVec2(x0 + column, size.y),
                                                  theme::im(colour(theme::col::BACKGROUND)));
        ImGui::SetCursorScreenPos(ImVec2(x0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(22, 18));
        ImGui::BeginChild(static_cast<ImGuiID>(p + 1), ImVec2(column, size.y), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysUseWindowPadding |
                              ImGuiWindowFlags_NoScrollbar);
        ImGui::PopStyleVar();

        widgets::page_head("Overview", "What fills this Mac, and what comes back");
        widgets::space(8);
        widgets::card().show([&] {
            widgets::heading("Disk", "412.8 GB in all");
            widgets::figs({"On disk", "374.6 GB", colour(theme::col::TEXT)},
                          {"Comes back", "38.2 GB", colour(theme::col::SUCCESS)});
            const widgets::Response bar = widgets::allocate(ImVec2(ImGui::GetContentRegionAvail().x, 10),
                                                            widgets::Sense::Hover);
            const widgets::Part parts[] = {{38, colour(0)}, {96, colour(1)}, {120, colour(2)},
                                           {64, colour(3)}, {20, colour(4)}, {36, colour(5)}};
            widgets::Canvas canvas;
            widgets::parts_bar(*canvas, bar.rect, parts, 412, 5, 2);
            widgets::chip("Caches", colour(0));
            ImGui::SameLine();
            widgets::chip("Developer", colour(1));
            ImGui::SameLine();
            widgets::chip("Personal", colour(2));
        });
        widgets::section("Findings");
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
        widgets::group().show([&] {
            const std::pair<const char*, const char*> rows[] = {
                {"/home/u/.cache/thumbnails", "Safe to remove"},
                {"/home/u/Projects/kestrane/build/release/app/objects", "Build output"},
                {"/mnt/b/home/u/照片 二〇二四/holiday-photos-2023", "Personal"},
            };
            for (size_t i = 0; i < std::size(rows); ++i) {
                const widgets::Row row = widgets::group_row(44, i == 0, true);
                widgets::Canvas canvas;
                const ImRect& in = row.inner;
                const float cy = in.GetCenter().y;
                widgets::folder(*canvas, ImRect(in.Min.x, cy - 8, in.Min.x + 20, cy + 8), colour(i));
                const theme::Rgba badge_ink = colour(i == 0 ? theme::col::SUCCESS : i == 1 ? 1 : theme::col::CAUTION);
                const float badge = widgets::measure(theme::Family::Medium, 12, rows[i].second).x + 14;
                widgets::paint_badge(*canvas, rows[i].second, badge_ink, in.Max.x - badge, cy);
                const std::string shown =
                    widgets::path_tail(rows[i].first, home, theme::Family::Proportional, 13, in.GetWidth() - 30 - badge - 12);
                widgets::text_at(*canvas, in.Min.x + 30, cy, theme::Family::Proportional, 13, colour(theme::col::BODY),
                                 shown);
            }
        });
        ImGui::PopStyleVar();
        widgets::space(8);
        widgets::note("Nothing is deleted: each item goes to the Trash of this Mac after a fresh check, and a receipt "
                      "lets you put it back.",
                      colour(theme::col::MUTED));
        widgets::space(8);
        widgets::card().show([&] {
            widgets::kv("Scanned", "/home/u");
            widgets::kv("Items", "1,204,331");
            widgets::rule();
            widgets::kv("Longest name", widgets::fit_right("a-very-long-file-name-that-does-not-fit-here.tar.gz",
                                                           theme::Family::Proportional, 13, 180));
        });
        widgets::space(4);
        widgets::badge("Safe to remove", colour(theme::col::SUCCESS));
        ImGui::SameLine();
        widgets::badge("In use", colour(theme::col::DANGER));
        ImGui::SameLine();
        widgets::badge("Changed since the scan", colour(theme::col::CAUTION));
        widgets::state("Nothing in the plan yet", Icon::Check, ImGui::GetContentRegionAvail().x);
        ImGui::EndChild();
    }
    theme::apply(ImGui::GetCurrentContext(), 0);
    ImGui::End();
}

// The gallery, saved after its first frame; then two frames asked for from
// another thread, one at once and one after a delay, before it quits.
class GalleryClient : public window::Client {
public:
    GalleryClient(ImGuiContext* ctx, std::string png, std::function<void()> page = gallery)
        : png_(std::move(png)), page_(std::move(page)) {
        theme::install(ctx);
    }

    ~GalleryClient() override {
        if (asker_.joinable()) asker_.join();
    }

    window::Deadline ui(const window::Input&) override {
        ++frames_;
        page_();
        if (phase_ == 1 && asked_.load()) {
            phase_ = 2;
            ask([] { window::request_frame(150); });
        } else if (phase_ == 2 && asked_.load()) {
            phase_ = 3;
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
        return std::nullopt;
    }

    void drawn(int w, int h) override {
        if (phase_ != 0) return;
        saved_ = save_back_buffer(png_, w, h);
        phase_ = 1;
        ask([] { window::request_frame(0); });
    }

    bool finished() const { return saved_ && phase_ == 3; }

private:
    void ask(void (*request)()) {
        if (asker_.joinable()) asker_.join();
        asked_ = false;
        asker_ = std::thread([this, request] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            asked_ = true;
            request();
        });
    }

    std::string png_;
    std::function<void()> page_;
    int frames_ = 0;
    int phase_ = 0;
    bool saved_ = false;
    std::atomic<bool> asked_{false};
    std::thread asker_;
};

// Makes textures in the window's own context on its first frame and checks
// them with the driver; the answer is 0, or the number of the first check
// that failed.
class TextureClient : public window::Client {
public:
    explicit TextureClient(int* result) : result_(result) {}

    window::Deadline ui(const window::Input&) override {
        if (*result_ >= 0) return std::nullopt;
        *result_ = check();
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        return std::nullopt;
    }

private:
    int* result_;

    static int check() {
        // State someone else left: a bound texture, and rows packed to 8.
        GLuint other = 0;
        glGenTextures(1, &other);
        glBindTexture(GL_TEXTURE_2D, other);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 8);

        texture::GlFactory factory;
        // Rows of 12 bytes: read with the alignment of 8 they would shear.
        std::vector<uint8_t> px(3 * 2 * 4);
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 21 + 3);
        std::optional<texture::Texture> t = factory.make("test", px, 3, 2);
        if (!t) return 1;
        GLint bound = 0, alignment = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        if (static_cast<GLuint>(bound) != other) return 2;
        if (alignment != 8) return 3;

        glBindTexture(GL_TEXTURE_2D, t->handle());
        GLint mag = 0, min = 0, wrap_s = 0, wrap_t = 0, width = 0, height = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        if (mag != GL_LINEAR || min != GL_LINEAR) return 4;
        if (wrap_s != 0x812F || wrap_t != 0x812F) return 5;  // GL_CLAMP_TO_EDGE
        if (width != 3 || height != 2) return 6;
        std::vector<uint8_t> back(px.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        if (back != px) return 7;
        glBindTexture(GL_TEXTURE_2D, other);

        const GLuint name = t->handle();
        t.reset();
        if (glIsTexture(name)) return 8;
        if (factory.live() != 0) return 9;

        // Wider than the driver takes: nothing, and nothing left behind.
        GLint max_side = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
        const uint32_t too_wide = static_cast<uint32_t>(max_side) + 1;
        if (factory.make("too wide", std::vector<uint8_t>(size_t{too_wide} * 4), too_wide, 1)) return 10;
        glDeleteTextures(1, &other);
        return glGetError() == GL_NO_ERROR ? 0 : 11;
    }
};

}  // namespace

TEST(Window, InitialSizeKeepsTheMinimum) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float w, h;
        int want_w, want_h;
    };
    const Case cases[] = {
        {"default", 1360, 860, 1360, 860},
        {"larger", 1600, 1000, 1600, 1000},
        {"smaller than the minimum", 800, 600, 1080, 750},
        {"fractions round", 1500.6f, 900.4f, 1501, 900},
        {"negative", -5, 900, 1080, 900},
        {"not a number", nan, nan, 1080, 750},
        {"infinite", inf, -inf, 1080, 750},
        {"beyond any display", 1e12f, 1e9f, 16384, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window::Options o;
        o.width = c.w;
        o.height = c.h;
        const window::Size s = window::initial_size(o);
        EXPECT_EQ(s.width, c.want_w);
        EXPECT_EQ(s.height, c.want_h);
    }
}

namespace {

// Draws a gallery page in the real window under the display, saves it as
// png (kept in the test folder for people to look at) and gives the set of
// colours on screen, or nothing when the page could not be drawn or saved.
std::optional<std::set<uint32_t>> draw_gallery(const std::string& display, const std::string& png,
                                               const std::function<void()>& page) {
    std::remove(png.c_str());
    // In a child: the OpenGL driver keeps allocations past exit that the leak
    // checker of sanitized builds would count against this program.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        GalleryClient* seen = nullptr;
        auto ran = window::run(window::Options{}, [&](ImGuiContext* ctx) {
            auto c = std::make_unique<GalleryClient>(ctx, png, page);
            seen = c.get();
            return c;
        });
        ::_exit(ran && seen ? 0 : 3);
    }
    const int status = testing_support::wait_exit(child, std::chrono::seconds(60));
    EXPECT_EQ(status, 0);
    if (status != 0) return std::nullopt;

    int w = 0, h = 0, n = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &w, &h, &n, 3);
    EXPECT_NE(pixels, nullptr);
    if (!pixels) return std::nullopt;
    EXPECT_EQ(w, 1360);
    EXPECT_EQ(h, 860);
    std::set<uint32_t> colours;
    for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h); ++i) {
        colours.insert((uint32_t{pixels[i * 3]} << 16) | (uint32_t{pixels[i * 3 + 1]} << 8) | pixels[i * 3 + 2]);
    }
    stbi_image_free(pixels);
    return colours;
}

}  // namespace

TEST(Window, GalleryIsDrawnAndFramesComeWhenAskedFor) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    const auto drawn = draw_gallery(x.display(), "kestrane-gallery.png", gallery);
    ASSERT_TRUE(drawn);
    const std::set<uint32_t>& colours = *drawn;
    // Each palette's background and accent is on screen, and text and icons
    // add many shades besides.
    for (size_t p = 0; p < 3; ++p) {
        for (size_t i : {size_t{6}, size_t{15}, size_t{19}}) {
            const theme::Rgba c = theme::PALETTES[p].colours[i];
            EXPECT_TRUE(colours.count(rgb(c))) << p << " colour " << i;
        }
    }
    EXPECT_GT(colours.size(), 200u);
}

namespace {

// Runs the window in a child on the display with a client that writes its
// check's result (0 when it held); the child's exit status: that result,
// 30 when the window could not run, 31 when the check never ran.
// With `after`, its answer once the window has closed replaces a result
// of 0.
int checked_in_window(const std::string& display, std::chrono::seconds within,
                      const std::function<std::unique_ptr<window::Client>(ImGuiContext*, int*)>& client,
                      const std::function<int()>& after = {}) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        int result = -1;
        auto ran = window::run(window::Options{}, [&](ImGuiContext* ctx) { return client(ctx, &result); });
        if (ran && result == 0 && after) result = after();
        ::_exit(!ran ? 30 : result < 0 ? 31 : result);
    }
    return testing_support::wait_exit(child, within);
}

}  // namespace

TEST(Window, TexturesAreMadeAndFreedInTheWindowsContext) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    EXPECT_EQ(checked_in_window(x.display(), std::chrono::seconds(60),
                                [](ImGuiContext*, int* result) { return std::make_unique<TextureClient>(result); }),
              0);
}

namespace {

// The threads the program lowers, parked from the moment a GrowingClient
// says: they stay parked until the child ends (or the parking's limit
// passes, which the check counts as a wait on one of them).
std::optional<threads::Parking> PARKED;

// What a GrowingClient parks, and when it closes the window.
enum class Parked {
    Nothing,          // grows, swaps and checks the texture
    Job,              // parked from the start: the job never answers; closes once it is parked
    MemoryThenClose,  // parked once the atlas is being made ready: closes once its memory's thread is parked
    MemoryThenSwap,   // the same, but goes on to the swap and checks the texture
};

// Grows the font atlas with names in other scripts while drawing them, and
// after the swap reads the font texture back: 0 when it holds the atlas
// Dear ImGui took in, byte for byte.
class GrowingClient : public window::Client {
public:
    GrowingClient(ImGuiContext* ctx, int* result, Parked parked = Parked::Nothing)
        : ctx_(ctx), result_(result), parked_(parked), growth_([](uint32_t ms) { window::request_frame(ms); }) {
        theme::install(ctx);
        if (parked_ == Parked::Job) PARKED.emplace(std::chrono::seconds(20));
        growth_.notice(std::vector<std::string>{"한국어문서", "照片备份", "日本語フォルダ", "写真✂"});
    }

    bool between_frames() override {
        swapped_ = growth_.between_frames(ctx_) || swapped_;
        if (growth_.preparing() && !PARKED && parked_ != Parked::Nothing) PARKED.emplace(std::chrono::seconds(20));
        return swapped_ && !checked_++;
    }

    // Whether the threads parked are still parked, after the window closed;
    // NEVER_PARKED where no thread was: the one that lowered itself for the
    // atlas did so before the parking began, so the run did not reach what
    // it tests.
    static constexpr int NEVER_PARKED = 22;
    static int still_parked() {
        if (!PARKED || PARKED->expired()) return 20;  // something waited for them
        if (PARKED->ever() == 0) return NEVER_PARKED;
        return PARKED->parked() > 0 ? 0 : 21;
    }

    window::Deadline ui(const window::Input&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("names");
        ImGui::TextUnformatted("照片备份 한국어문서");
        ImGui::End();
        const bool close_now = (parked_ == Parked::Job || parked_ == Parked::MemoryThenClose) && PARKED &&
                               PARKED->ever() > 0;
        if (close_now && *result_ < 0) {
            // Closes mid-growth, with the parked thread still at work.
            *result_ = swapped_ ? 15 : 0;
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            return std::nullopt;
        }
        if (checked_ > 1 && *result_ < 0) {
            *result_ = check();
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            return std::nullopt;
        }
        if (++frames_ > 3000) {
            *result_ = 10;  // never swapped
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
        return window::Deadline{std::chrono::steady_clock::now() + std::chrono::milliseconds(5)};
    }

private:
    static int check() {
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        if (!theme::font(theme::TextStyle::Body).face->FindGlyphNoFallback(u'照')) return 11;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
        const auto texture = static_cast<GLuint>(reinterpret_cast<intptr_t>(atlas.TexID));
        GLint bound = 0, alignment = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint tw = 0, th = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
        std::vector<unsigned char> read(static_cast<size_t>(w) * static_cast<size_t>(h));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (tw == w && th == h) glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, read.data());
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        if (tw != w || th != h) return 12;
        return std::equal(read.begin(), read.end(), pixels) ? 0 : 13;
    }

    ImGuiContext* ctx_;
    int* result_;
    Parked parked_;
    glyphs::Growth growth_;
    bool swapped_ = false;
    int checked_ = 0;
    int frames_ = 0;
};

}  // namespace

// The grown atlas's texture is made beside the frames, in a context of its
// own where the display gives one; after the swap the window draws from a
// texture that holds the whole atlas.
TEST(Window, AGrownAtlasIsDrawnFromATextureHoldingAllOfIt) {
    for (const theme::FallbackFace& f : theme::FALLBACK_FACES) {
        if (fonts::map_file(f.path).empty()) GTEST_SKIP() << "without Debian's Noto faces nothing ever grows";
    }
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    EXPECT_EQ(checked_in_window(x.display(), std::chrono::seconds(90),
                                [](ImGuiContext* ctx, int* result) {
                                    return std::make_unique<GrowingClient>(ctx, result);
                                }),
              0);
}

// The UI thread never blocks on a thread it lowered: with those threads
// parked, the window closes mid-growth, and a grown atlas whose memory
// could not be written ahead still comes in, its texture taken whole.
TEST(Window, NothingTheWindowDoesWaitsForALoweredThread) {
    for (const theme::FallbackFace& f : theme::FALLBACK_FACES) {
        if (fonts::map_file(f.path).empty()) GTEST_SKIP() << "without Debian's Noto faces nothing ever grows";
    }
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    struct Case {
        const char* what;
        Parked parked;
    };
    for (const Case& c : {Case{"closing while the job is parked", Parked::Job},
                          Case{"closing while the memory's thread is parked", Parked::MemoryThenClose},
                          Case{"swapping and taking the texture meanwhile", Parked::MemoryThenSwap}}) {
        SCOPED_TRACE(c.what);
        auto client = [&](ImGuiContext* ctx, int* result) {
            return std::make_unique<GrowingClient>(ctx, result, c.parked);
        };
        int result = checked_in_window(x.display(), std::chrono::seconds(90), client, &GrowingClient::still_parked);
        // On a loaded machine the atlas's thread may lower itself before the
        // parking begins: the run is made again, once.
        if (result == GrowingClient::NEVER_PARKED)
            result = checked_in_window(x.display(), std::chrono::seconds(90), client, &GrowingClient::still_parked);
        EXPECT_EQ(result, 0);
    }
}

// The disk map on screen in each palette: its background, the fill of
// open folders and the cushions' many shades.
TEST(Window, MapPageIsDrawnInEachPalette) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    const std::unique_ptr<model::Analysis> a = map_gallery_analysis();
    const auto drawn = draw_gallery(x.display(), "kestrane-gallery-map.png", [&] { map_gallery(*a); });
    ASSERT_TRUE(drawn);
    const std::set<uint32_t>& colours = *drawn;
    for (size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const theme::Palette& P = theme::PALETTES[p];
        EXPECT_TRUE(colours.count(rgb(P.colours[10])));                                        // the background
        EXPECT_TRUE(colours.count(rgb(map::blend(P.colours[2], P.colours[10], 0.78f))));      // Pictures, open
        EXPECT_TRUE(colours.count(rgb(map::blend(P.colours[1], P.colours[10], 0.78f))));      // Projects, open
    }
    EXPECT_GT(colours.size(), 1000u);
}

// The brand tiles on screen in each palette: the tiles' white, their
// hairline over it, the logos' ink, and no black square of a texture that
// was not there.
TEST(Window, BrandTilesAreDrawnInEachPalette) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    // Made by the gallery's own copy of the page on its first frame, and
    // freed with it before the window's context goes.
    std::function<void()> page = [state = std::shared_ptr<BrandsPage>()]() mutable {
        if (!state) state = std::make_shared<BrandsPage>();
        brands_gallery(*state);
    };
    const auto drawn = draw_gallery(x.display(), "kestrane-gallery-brands.png", page);
    ASSERT_TRUE(drawn);
    const std::set<uint32_t>& colours = *drawn;
    const std::span<const uint8_t> logo = brands::logo(0);
    for (size_t p = 0; p < 3; ++p) {
        EXPECT_TRUE(colours.count(rgb(theme::PALETTES[p].colours[theme::col::BACKGROUND]))) << p;
        EXPECT_TRUE(colours.count(rgb(theme::PALETTES[p].colours[theme::col::SURFACE]))) << p;
    }
    EXPECT_TRUE(colours.count(0xffffff));
    EXPECT_TRUE(colours.count(0xe3e3e3));  // black at alpha 28 over white
    EXPECT_TRUE(colours.count((uint32_t{logo[0]} << 16) | (uint32_t{logo[1]} << 8) | logo[2]));
    EXPECT_FALSE(colours.count(0x000000));
}

// The display widgets on screen in each palette: the page background, the
// cards' surface, the figures' raised tile, and the parts bar's and chips'
// category colours. The picture is kept for people to look at.
TEST(Window, DisplayPageIsDrawnInEachPalette) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    const auto drawn = draw_gallery(x.display(), "kestrane-gallery-display.png", display_gallery);
    ASSERT_TRUE(drawn);
    const std::set<uint32_t>& colours = *drawn;
    for (size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const theme::Palette& P = theme::PALETTES[p];
        for (size_t i : {theme::col::BACKGROUND, theme::col::SURFACE, theme::col::RAISED, size_t{0}, size_t{1},
                         size_t{2}, size_t{3}}) {
            EXPECT_TRUE(colours.count(rgb(P.colours[i]))) << "colour " << i;
        }
    }
}

namespace {

// Writes the pointer's position as Dear ImGui sees it, "x y", each time it
// changes.
class PointerClient : public window::Client {
public:
    explicit PointerClient(int fd) : fd_(fd) {}
    window::Deadline ui(const window::Input&) override {
        const ImVec2 p = ImGui::GetIO().MousePos;
        if (p.x == last_.x && p.y == last_.y) return std::nullopt;
        last_ = p;
        const std::string line = ImGui::IsMousePosValid(&p) ? std::to_string(std::lround(p.x)) + " " +
                                                                  std::to_string(std::lround(p.y)) + "\n"
                                                            : "none\n";
        if (::write(fd_, line.data(), line.size()) < 0) return std::nullopt;
        return std::nullopt;
    }

private:
    int fd_;
    ImVec2 last_{-1, -1};
};

// Presses Ctrl and the key whose code is "f" on a key that sits where Q does
// on a US keyboard (as on a French one), then counts the frames that come
// without being asked for: the input's own and two more. On the third it
// writes the keys it was given ("102 ctrl"; ...) and quits; a loop that drew
// fewer would write nothing.
class KeyClient : public window::Client {
public:
    KeyClient(ImGuiContext* ctx, int fd) : fd_(fd) { theme::install(ctx); }

    window::Deadline ui(const window::Input& input) override {
        if (++frames_ == 1) {
            SDL_Event e{};
            e.type = SDL_KEYDOWN;
            e.key.state = SDL_PRESSED;
            e.key.keysym.scancode = SDL_SCANCODE_Q;
            e.key.keysym.sym = SDLK_f;
            e.key.keysym.mod = KMOD_LCTRL;
            SDL_PushEvent(&e);
            return std::nullopt;
        }
        if (!input.keys.empty() && keys_.empty()) keys_ = input.keys;
        if (!keys_.empty() && ++after_ == 3) {
            std::string line;
            for (const window::KeyPress& k : keys_) {
                line += (line.empty() ? "" : "; ") + std::to_string(k.key) + (k.ctrl ? " ctrl" : "");
            }
            line += "\n";
            if (::write(fd_, line.data(), line.size()) < 0) return std::nullopt;
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
        return std::nullopt;
    }

private:
    int fd_;
    int frames_ = 0;
    int after_ = 0;
    std::vector<window::KeyPress> keys_;
};

// A left press, as the display would give it to the window.
void push_press() {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    SDL_PushEvent(&e);
}

// Two presses, and when the window says each can have been made. The first
// comes 100 ms into the first frame, which takes 300 ms; the second a
// second after the frames that input brings, while the loop waits. Writes,
// in microseconds, the first press's moment less the start of that frame,
// when that frame was on screen less the end of its drawing, and the second
// press's moment less when it came; then quits.
class PressClient : public window::Client {
public:
    explicit PressClient(int fd) : fd_(fd) {}
    ~PressClient() override {
        if (pusher_.joinable()) pusher_.join();
    }

    window::Deadline ui(const window::Input&) override {
        const auto now = Clock::now();
        if (!began_) {
            began_ = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            push_press();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            drawn_ = Clock::now();
            return std::nullopt;
        }
        const std::optional<Clock::time_point> press = window::frame_press();
        if (!during_) {
            if (!press) return std::nullopt;
            during_ = press;
            presented_ = window::last_presented();
            pusher_ = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                pushed_ = Clock::now();
                push_press();
            });
            return std::nullopt;
        }
        if (!press || done_) return std::nullopt;
        done_ = true;
        if (pusher_.joinable()) pusher_.join();
        auto us = [](Clock::duration d) {
            return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
        };
        const std::string line = us(*during_ - *began_) + " " +
                                 (presented_ ? us(*presented_ - drawn_) : std::string("none")) + " " +
                                 us(*press - pushed_) + "\n";
        if (::write(fd_, line.data(), line.size()) < 0) return std::nullopt;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        return std::nullopt;
    }

private:
    using Clock = std::chrono::steady_clock;
    int fd_;
    std::optional<Clock::time_point> began_;
    Clock::time_point drawn_;
    std::optional<Clock::time_point> during_;
    std::optional<Clock::time_point> presented_;
    Clock::time_point pushed_;
    std::thread pusher_;
    bool done_ = false;
};

}  // namespace

// Pointer motion injected through XTEST, as xdotool and remote desktops
// make it, reaches the pages.
TEST(Window, PointerFollowsInjectedMotion) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (shell("command -v xdotool").status != 0) GTEST_SKIP() << "needs xdotool";
    const WindowChild child =
        window_child(x.display(), [](ImGuiContext*, int fd) { return std::make_unique<PointerClient>(fd); });
    ASSERT_GE(child.pid, 0);
    const std::string on = "DISPLAY=" + x.display() + " ";
    const std::string id = kestrane_window(x.display());
    EXPECT_FALSE(id.empty()) << "no window named Kestrane";
    for (const char* to : {"200 150", "640 410", "90 700"}) {
        SCOPED_TRACE(to);
        if (id.empty()) break;
        EXPECT_EQ(shell(on + "xdotool mousemove --window " + id + " " + to).status, 0);
        std::string seen;
        while (seen != to) {
            seen = testing_support::read_line_within(child.fd, std::chrono::seconds(30));
            if (seen.empty()) break;
        }
        EXPECT_EQ(seen, to);
    }
    ::kill(child.pid, SIGTERM);
    EXPECT_EQ(testing_support::wait_exit(child.pid, std::chrono::seconds(30)), 0);
    ::close(child.fd);
}

namespace {

// The controls page: each kind of button, enabled and disabled, icon
// buttons, the plan toggle, a segmented control, two fields and a group of
// rows, in the palette in use.
struct ControlsPage {
    std::string filter;
    std::string search = "photos over 20mb";
    size_t order = 1;
    // Where a test points (centres), and what the pointer and keyboard did.
    ImVec2 filled, field;
    bool filled_hot = false, field_focused = false;

    void draw() {
        const ImGuiViewport* view = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(view->Pos);
        ImGui::SetNextWindowSize(view->Size);
        ImGui::Begin("##controls", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        using widgets::ButtonKind;
        const widgets::Response move =
            widgets::button_sized("Move to the Trash", Icon::Trash2, ButtonKind::Filled, std::nullopt, 34, true);
        filled = move.rect.GetCenter();
        filled_hot = move.hovered;
        ImGui::SameLine();
        widgets::button("Cancel", Icon::None, ButtonKind::Outlined);
        ImGui::SameLine();
        widgets::button("Show in Finder", Icon::FolderOpen, ButtonKind::Plain);
        ImGui::SameLine();
        widgets::button("Rescan", Icon::None, ButtonKind::Filled);

        widgets::button_sized("Move to the Trash", Icon::Trash2, ButtonKind::Filled, std::nullopt, 34, false);
        ImGui::SameLine();
        widgets::button_sized("Cancel", Icon::None, ButtonKind::Outlined, std::nullopt, 30, false);
        ImGui::SameLine();
        widgets::button_sized("Show in Finder", Icon::FolderOpen, ButtonKind::Plain, std::nullopt, 30, false);
        ImGui::SameLine();
        widgets::button_sized("", Icon::Plus, ButtonKind::Outlined, 60, 30, true);

        widgets::icon_button(Icon::Copy, true, "Copy the path");
        ImGui::SameLine();
        widgets::icon_button(Icon::X, true, "Clear");
        ImGui::SameLine();
        widgets::icon_button(Icon::RefreshCw, false, "Scan again");
        ImGui::SameLine();
        widgets::added_toggle("Added", 140);
        ImGui::SameLine();
        if (auto picked = widgets::seg({"Size", "Name", "Kind", "Date"}, order)) order = *picked;

        const widgets::Response f =
            widgets::field(360, 34, filter, "Filter by name", Icon::Filter, theme::Family::Proportional, 13);
        field = f.rect.GetCenter();
        field_focused = f.has_focus;
        widgets::field(460, 40, search, "Search", Icon::Search, theme::Family::Proportional, 16);

        // A group of rows on a surface, the middle one with a toggle.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float width = 520, row = 44;
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + width, at.y + 3 * row + 8),
                                                  theme::im(theme::colour(theme::col::SURFACE)), 12);
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 4));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
        ImGui::BeginChild("group", ImVec2(width, 3 * row), false, ImGuiWindowFlags_NoBackground);
        const char* names[] = {"node_modules", "Résumé – final version.pdf", "照片 二〇二四.png"};
        for (int i = 0; i < 3; ++i) {
            const widgets::Row r = widgets::group_row(row, i == 0, true);
            widgets::Canvas canvas;
            canvas->text(ImVec2(r.inner.Min.x, r.inner.GetCenter().y - 7), theme::Family::Proportional, 13,
                         theme::colour(theme::col::BODY), names[i]);
            if (i == 1) {
                widgets::Overlay over(ImVec2(r.inner.Max.x - 120, r.inner.Min.y + 7));
                widgets::added_toggle("Added", 120);
            }
        }
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::End();
    }
};

// The controls page in one palette. It tells where its Filled button and
// first field are ("x y x y") once drawn and when the field is first being
// edited ("focused"), and is saved, and quits ("saved"), at the first frame
// in which the pointer is over the button and the field is being edited.
class ControlsClient : public window::Client {
public:
    ControlsClient(ImGuiContext* ctx, unsigned palette, std::string png, int fd) : png_(std::move(png)), fd_(fd) {
        theme::install(ctx);
        theme::apply(ctx, palette);
    }

    window::Deadline ui(const window::Input&) override {
        page_.draw();
        if (!told_) {
            told_ = true;
            const std::string line = std::to_string(std::lround(page_.filled.x)) + " " +
                                     std::to_string(std::lround(page_.filled.y)) + " " +
                                     std::to_string(std::lround(page_.field.x)) + " " +
                                     std::to_string(std::lround(page_.field.y)) + "\n";
            if (::write(fd_, line.data(), line.size()) < 0) return std::nullopt;
        }
        if (page_.field_focused && !focused_) {
            focused_ = true;
            if (::write(fd_, "focused\n", 8) < 0) return std::nullopt;
        }
        capture_ = page_.filled_hot && page_.field_focused;
        return std::nullopt;
    }

    void drawn(int w, int h) override {
        if (!capture_ || saved_) return;
        saved_ = save_back_buffer(png_, w, h);
        if (::write(fd_, "saved\n", 6) < 0) return;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }

private:
    ControlsPage page_;
    std::string png_;
    int fd_;
    bool told_ = false, focused_ = false, capture_ = false, saved_ = false;
};

}  // namespace

// The controls on screen in each palette, as the pointer and the keyboard
// leave them: a click in the field gives it the focus, and the pointer then
// rests on the Filled button. The pictures are kept for people to look at.
TEST(Window, ControlsPageIsDrawnInEachPalette) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (shell("command -v xdotool").status != 0) GTEST_SKIP() << "needs xdotool";
    const char* names[] = {"graphite", "light", "black"};
    for (unsigned palette = 0; palette < 3; ++palette) {
        SCOPED_TRACE(names[palette]);
        const std::string png = std::string("kestrane-gallery-controls-") + names[palette] + ".png";
        std::remove(png.c_str());
        const WindowChild child = window_child(x.display(), [&](ImGuiContext* ctx, int fd) {
            return std::make_unique<ControlsClient>(ctx, palette, png, fd);
        });
        ASSERT_GE(child.pid, 0);
        const std::string at = testing_support::read_line_within(child.fd, std::chrono::seconds(60));
        int bx = 0, by = 0, fx = 0, fy = 0;
        EXPECT_EQ(std::sscanf(at.c_str(), "%d %d %d %d", &bx, &by, &fx, &fy), 4) << at;
        const std::string on = "DISPLAY=" + x.display() + " ";
        const std::string id = kestrane_window(x.display());
        EXPECT_FALSE(id.empty()) << "no window named Kestrane";
        if (!id.empty()) {
            // A click the window missed while it was still being shown is
            // made again.
            std::string focused;
            for (int attempt = 0; attempt < 10 && focused != "focused"; ++attempt) {
                EXPECT_EQ(shell(on + "xdotool mousemove --window " + id + " " + std::to_string(fx) + " " +
                                std::to_string(fy) + " click 1")
                              .status,
                          0);
                focused = testing_support::read_line_within(child.fd, std::chrono::seconds(5));
            }
            EXPECT_EQ(focused, "focused");
            EXPECT_EQ(shell(on + "xdotool mousemove --window " + id + " " + std::to_string(bx) + " " +
                            std::to_string(by))
                          .status,
                      0);
        }
        EXPECT_EQ(testing_support::read_line_within(child.fd, std::chrono::seconds(60)), "saved");
        ::close(child.fd);
        if (testing_support::wait_exit(child.pid, std::chrono::seconds(60)) != 0) {
            ADD_FAILURE() << "the page did not end by itself";
            continue;
        }
        int w = 0, h = 0, n = 0;
        unsigned char* pixels = stbi_load(png.c_str(), &w, &h, &n, 3);
        ASSERT_NE(pixels, nullptr);
        // The Filled button under the pointer is filled with the strong accent.
        const theme::Rgba hot = theme::PALETTES[palette].colours[theme::col::STRONG_ACCENT];
        bool seen = false;
        for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h) && !seen; ++i) {
            seen = pixels[i * 3] == hot.r && pixels[i * 3 + 1] == hot.g && pixels[i * 3 + 2] == hot.b;
        }
        stbi_image_free(pixels);
        EXPECT_TRUE(seen);
    }
}

TEST(WindowCheck, RendererMustOffsetVertices) {
    EXPECT_TRUE(window::check_renderer(ImGuiBackendFlags_RendererHasVtxOffset | ImGuiBackendFlags_HasMouseCursors));
    const auto refused = window::check_renderer(ImGuiBackendFlags_HasMouseCursors);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "OpenGL 3.2 or later is needed: this OpenGL context cannot draw more than 65,536 vertices in a window");
}

TEST(Window, KeysArriveByTheirCodeAndAnInputGetsThreeFrames) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    const WindowChild child =
        window_child(x.display(), [](ImGuiContext* ctx, int fd) { return std::make_unique<KeyClient>(ctx, fd); });
    ASSERT_GE(child.pid, 0);
    const std::string keys = testing_support::read_line_within(child.fd, std::chrono::seconds(60));
    EXPECT_EQ(keys, "102 ctrl");  // 'f'
    // The client quits once it has written its line. A SIGTERM sent then
    // could come after SDL has given the signal back to its default, which
    // ends the process by the signal.
    if (keys != "102 ctrl") ::kill(child.pid, SIGTERM);
    EXPECT_EQ(testing_support::wait_exit(child.pid, std::chrono::seconds(30)), 0) << "it quits by itself";
    ::close(child.fd);
}

// A press counts from the earliest moment it can have been made: one that
// came while a frame was drawn from before that frame (SDL stamps it only
// when the loop takes it, after the frame), one that came while the loop
// waited from its stamp. A frame is on screen once its swap returns.
TEST(Window, PressesCountFromWhenTheyCanHaveBeenMade) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    const WindowChild child =
        window_child(x.display(), [](ImGuiContext*, int fd) { return std::make_unique<PressClient>(fd); });
    ASSERT_GE(child.pid, 0);
    const std::string line = testing_support::read_line_within(child.fd, std::chrono::seconds(60));
    long long during = 1, presented = -1, waited = -1'000'000;
    if (std::sscanf(line.c_str(), "%lld %lld %lld", &during, &presented, &waited) != 3) {
        ::kill(child.pid, SIGTERM);
        ADD_FAILURE() << "the client wrote " << line;
    }
    EXPECT_LE(during, 0) << "the press drawn through counts from before its frame";
    EXPECT_GE(presented, 0) << "on screen after it was drawn";
    // SDL stamps whole milliseconds, rounded down here.
    EXPECT_GE(waited, -2'000) << "the press that came while the loop waited counts from when it came";
    EXPECT_EQ(testing_support::wait_exit(child.pid, std::chrono::seconds(30)), 0) << "it quits by itself";
    ::close(child.fd);
}

TEST(InputMoments, AnEventCountsFromItsStampOnlyWhileTheLoopWatchedTheQueue) {
    using Instant = window::InputMoments::Instant;
    using std::chrono::milliseconds;
    const Instant start{std::chrono::hours(1)};
    const Instant empty = start + milliseconds(40);
    const Instant stamped = start + milliseconds(300);
    enum class Step { FoundEmpty, FrameBegins };
    struct Case {
        const char* name;
        std::vector<Step> steps;  // the loop's, before the event is taken
        Instant want;
    };
    const Case cases[] = {
        {"taken before the queue was ever found empty", {}, start},
        {"taken after the queue was found empty, as the loop waits", {Step::FoundEmpty}, stamped},
        {"taken after a frame", {Step::FoundEmpty, Step::FrameBegins}, empty},
        {"taken after a frame and then a wait", {Step::FoundEmpty, Step::FrameBegins, Step::FoundEmpty}, stamped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window::InputMoments m(start);
        for (Step step : c.steps) {
            if (step == Step::FoundEmpty) {
                m.found_empty(empty);
            } else {
                m.frame_begins();
            }
        }
        EXPECT_EQ(m.earliest(stamped), c.want);
    }
}

TEST(Window, ProgramOpensItsWindowWithTitleAndSizes) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    const std::string gui = testing_support::gui_program();
    if (::access(gui.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";
    TempDir home;

    // Its first scan reads the empty home folder rather than "/".
    GuiRun run({x.display(), home.path(), std::nullopt, {"--scan", home.path()}});
    const std::string on = "DISPLAY=" + x.display() + " ";
    const Ran info = wait_for_window(x.display(), std::chrono::steady_clock::now() + std::chrono::seconds(60));
    const Ran props = shell(on + "xprop -name Kestrane 2>/dev/null");
    EXPECT_EQ(run.stop(), 0);  // SIGTERM closes the window like its close button

    ASSERT_EQ(info.status, 0) << "no window named Kestrane";
    EXPECT_NE(info.out.find("Width: 1360\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Height: 860\n"), std::string::npos) << info.out;
    EXPECT_NE(props.out.find("WM_NAME(STRING) = \"Kestrane\""), std::string::npos) << props.out;
    EXPECT_NE(props.out.find("program specified minimum size: 1080 by 750"), std::string::npos) << props.out;
}

// The program as started from the command line: the window's size from
// --size, its class from the application id, and the first scan's record in
// history.json under the XDG data folder.
TEST(Window, ProgramScansItsFolderAndOpensTheAskedSize) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    const std::string gui = testing_support::gui_program();
    if (::access(gui.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";
    TempDir fixture;
    fixture.write("docs/report.pdf", std::string(20000, 'x'));
    fixture.write("music/song.mp3", std::string(5000, 'x'));
    fixture.mkdir("empty");

    struct Case {
        const char* size;
        int width, height;
    };
    const Case cases[] = {{"1600x1000", 1600, 1000}, {"800x600", 1080, 750}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TempDir dir;
        const GuiFolders folders = gui_folders(dir);
        const std::string history = folders.history();
        GuiRun run({x.display(), folders.home, folders.xdg, {"--scan", fixture.path(), "--size", c.size}});
        const std::string on = "DISPLAY=" + x.display() + " ";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const Ran info = wait_for_window(x.display(), give_up);
        const Ran props = shell(on + "xprop -name Kestrane WM_CLASS 2>/dev/null");
        model::History h;
        while ((h = model::History::load_from(history)).scans.empty() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(run.stop(), 0);

        ASSERT_EQ(info.status, 0) << "no window named Kestrane";
        EXPECT_NE(info.out.find("Width: " + std::to_string(c.width) + "\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Height: " + std::to_string(c.height) + "\n"), std::string::npos) << info.out;
        const std::string id(app::APP_ID);
        EXPECT_EQ(props.out, "WM_CLASS(STRING) = \"" + id + "\", \"" + id + "\"\n");
        ASSERT_EQ(h.scans.size(), 1u) << "history.json has the first scan";
        EXPECT_EQ(h.scans[0].root, fixture.path());
        EXPECT_GE(h.scans[0].items, 6u);
        EXPECT_EQ(model::History::load_from(history).scans.size(), 1u) << "and only it";
    }
}

TEST(Window, ProgramWithoutADisplaySaysErrorAndExitsOne) {
    const std::string gui = testing_support::gui_program();
    if (::access(gui.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";
    TempDir home;
    const Ran r = shell("env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:9876 HOME=" + home.path() + " " +
                        NO_LEAK_CHECK + " " + gui + " 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.starts_with("Error: ")) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
}

// Closing the window while a scan runs: the scan thread, which nothing waits
// for, keeps going while the program returns from main and its static
// objects are torn down. Under the sanitizers, twenty closes mid-scan end
// with status 0 and no report.
TEST(WindowExit, ClosingTheWindowMidScanIsSafe) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    const std::string gui = testing_support::gui_program();
    if (::access(gui.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrane_gui is not built";
    const std::string mktree = mktree_script();
    if (mktree.empty()) GTEST_SKIP() << "needs mktree.py";
    TempDir dir;
    const std::string tree = dir / "tree";
    const testing_support::RunResult made = testing_support::run_program(
        {"/usr/bin/python3", mktree, tree, "--files", "150000", "--max-body", "0"}, {}, std::chrono::minutes(5));
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string home = dir.mkdir("home");

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::string err = dir / ("stderr-" + std::to_string(round));
        GuiRun run({x.display(), home, std::nullopt, {"--scan", tree}, {{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}},
                    err});
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool scanning = false;
        while (!(scanning = reading_under(run.pid(), tree)) && std::chrono::steady_clock::now() < give_up &&
               run.running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(scanning) << "the scan never started";
        ASSERT_TRUE(close_window(x.display())) << "no window named Kestrane";
        EXPECT_EQ(run.wait(std::chrono::seconds(120)), 0);
        const std::string report = testing_support::read_text(err);
        EXPECT_EQ(report.find("Sanitizer"), std::string::npos) << report;
        EXPECT_EQ(report.find("runtime error"), std::string::npos) << report;
    }
}

namespace {

// The program under openbox on a private display, scanning an empty folder
// on the page given, once its toolbar is on screen.
class UnderOpenbox {
public:
    // Why the run cannot be made here; empty when it can.
    static std::string missing() {
        if (::access(testing_support::gui_program().c_str(), X_OK) != 0) return "kestrane_gui is not built";
        for (const char* tool : {"openbox", "xdotool", "xprop", "xwininfo", "import"}) {
            if (shell(std::string("command -v ") + tool).status != 0) return std::string("needs ") + tool;
        }
        return {};
    }

    UnderOpenbox(const Xvfb& x, const std::vector<std::string>& args) : on_("DISPLAY=" + x.display() + " ") {
        const std::string home = dir_.mkdir("home");
        wm_ = ::fork();
        if (wm_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::setenv("DISPLAY", x.display().c_str(), 1);
            ::setenv("HOME", home.c_str(), 1);
            ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (shell(on_ + "xprop -root _NET_SUPPORTING_WM_CHECK").out.find("window id") == std::string::npos &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::vector<std::string> all = {"--scan", dir_.mkdir("empty")};
        all.insert(all.end(), args.begin(), args.end());
        run_.emplace(GuiRun::Options{x.display(), home, dir_.mkdir("xdg"), all, {}, "/dev/null"});
        id_ = run_->window();
    }
    ~UnderOpenbox() {
        run_.reset();
        ::kill(wm_, SIGTERM);
        testing_support::wait_exit(wm_, std::chrono::seconds(30));
    }
    UnderOpenbox(const UnderOpenbox&) = delete;
    UnderOpenbox& operator=(const UnderOpenbox&) = delete;

    const std::string& id() const { return id_; }
    // Runs an X command line ("xdotool ...") on the display.
    int x(const std::string& command) const { return shell(on_ + command).status; }
    // Whether the window manager holds the window maximised both ways.
    bool maximised() const {
        const std::string state = shell(on_ + "xprop -id " + id_ + " _NET_WM_STATE").out;
        return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
               state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
    }
    // The window's inner size as the X server has it, "WxH".
    std::string size() const {
        const std::string info = shell(on_ + "xwininfo -id " + id_).out;
        auto value = [&](const std::string& key) {
            const size_t at = info.find(key);
            return at == std::string::npos ? std::string("?") : std::to_string(std::atoi(info.c_str() + at + key.size()));
        };
        return value("Width: ") + "x" + value("Height: ");
    }
    // Waits up to two minutes for the first frame: presses before it find no
    // drag region, and are plain clicks. The toolbar's crumbs on screen show
    // that a frame was drawn.
    bool drawn() const {
        const std::string png = dir_ / "toolbar.png";
        const ImRect toolbar(224, 0, 1360, 52);
        const auto first_frame = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < first_frame) {
            if (x("import -window " + id_ + " " + png) == 0 &&
                has_colour(png, theme::PALETTES[0].colours[theme::col::TEXT], toolbar)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    int stop() { return run_->stop(); }

private:
    TempDir dir_;
    std::string on_;
    pid_t wm_ = -1;
    std::optional<GuiRun> run_;
    std::string id_;
};

}  // namespace

// Under a window manager, a double click on an empty part of the toolbar
// maximises the window, and another restores it.
TEST(Window, DoubleClickOnTheToolbarMaximisesAndRestores) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (const std::string missing = UnderOpenbox::missing(); !missing.empty()) GTEST_SKIP() << missing;
    UnderOpenbox o(x, {});
    const std::string& id = o.id();
    ASSERT_FALSE(id.empty()) << "no window named Kestrane";
    ASSERT_TRUE(o.drawn()) << "the toolbar was never drawn";
    EXPECT_FALSE(o.maximised());
    for (const bool want : {true, false}) {
        SCOPED_TRACE(want ? "maximise" : "restore");
        // Right of the crumbs, on the toolbar's centre line, with the button
        // held a little as a hand does (a press the window manager takes
        // for the start of a move must not be over before it learns of
        // it); a double click the window missed while it was being mapped or
        // busy is made again.
        const std::string press = " mousedown 1 sleep 0.12 mouseup 1";
        for (int attempt = 0; attempt < 5 && o.maximised() != want; ++attempt) {
            EXPECT_EQ(o.x("xdotool mousemove --window " + id + " 900 26" + press + " sleep 0.1" + press), 0);
            const auto wait = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (o.maximised() != want && std::chrono::steady_clock::now() < wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        EXPECT_EQ(o.maximised(), want);
    }
    EXPECT_EQ(o.stop(), 0);
}

// Quick double clicks, whose presses are over before the window manager
// takes the pointer for the move each press starts, maximise the window at
// the first and give it back its size at the next, each at once.
TEST(Window, QuickDoubleClicksOnTheToolbarMaximiseAndRestore) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (const std::string missing = UnderOpenbox::missing(); !missing.empty()) GTEST_SKIP() << missing;
    UnderOpenbox o(x, {"--view", "explore"});
    const std::string& id = o.id();
    ASSERT_FALSE(id.empty()) << "no window named Kestrane";
    ASSERT_TRUE(o.drawn()) << "the toolbar was never drawn";
    const std::string normal = o.size();
    ASSERT_EQ(normal, "1360x860");
    // The X server stamps each press when it reads it: on a loaded machine
    // it can read the second more than the double-click time after the
    // first, and the two are rightly two clicks. One double click of the
    // four may so be lost and made again; a window manager that swallows
    // second presses loses them every time.
    int made_again = 0;
    for (const int gap : {80, 150}) {
        for (const bool want : {true, false}) {
            SCOPED_TRACE(std::to_string(gap) + " ms apart, " + (want ? "maximise" : "restore"));
            auto done = [&] { return o.maximised() == want && (o.size() == normal) != want; };
            const bool before = o.maximised();
            for (int attempt = 0; attempt < 2; ++attempt) {
                // Between the crumbs and the folder filter.
                EXPECT_EQ(o.x("xdotool mousemove --window " + id + " 700 26 click --repeat 2 --delay " +
                              std::to_string(gap) + " 1"),
                          0);
                const auto wait = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!done() && std::chrono::steady_clock::now() < wait) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                if (done() || o.maximised() != before || made_again > 0) break;
                ++made_again;
            }
            // The window settles before it is looked at once more.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(o.maximised(), want);
            EXPECT_EQ(o.size() == normal, !want) << o.size();
        }
    }
    EXPECT_EQ(o.stop(), 0);
}
