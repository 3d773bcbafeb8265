// The app detail panel beside the Apps page: what it shows of the picked
// application (the panel's words in this system's wording, names and paths
// as they are stored), the hint when nothing is picked or the pick no
// longer fits the list, the cut of a long leftover path, and "Show in
// Finder", which hands the desktop entry to the desktop.

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/widgets.h"
#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/app_detail_view.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_rows.h"
#include "tests/support/fixtures.h"
#include "tests/support/painted_texts.h"
#include "tests/support/recording_painter.h"

using app::AppRow;
using testing_support::AppFixture;
using testing_support::app_row;
using testing_support::open_apps;
using testing_support::PaintedTexts;
using testing_support::RecordingPainter;
using Kind = RecordingPainter::Kind;
using theme::Family;
namespace col = theme::col;

namespace {

constexpr int64_t NOON_15_NOV_2023 = 1'700'049'600;

// Copies the row, lets `change` edit the copy and returns it, so a case can start from `app_row`'s
// defaults and set only a few fields inside a braced list.
template <class Change>
AppRow with(AppRow r, Change change) {
    change(r);
    return r;
}

// Runs the note through `platform::say` and takes its string, so a note is compared in the words
// the panel would show rather than as it is stored.
std::string said(std::string_view text) { return platform::say(text).str(); }

}  // namespace

TEST(AppDetailView, TextsOfThePickedRow) {
    testing_support::TempDir dir;
    const std::string home = dir.mkdir("ann");
    // HOME points at a fresh temporary folder for this test, so paths under it can be expected in
    // their `~` form and restored afterwards.
    const testing_support::ScopedEnv home_env("HOME", home);
    struct Case {
        const char* what;
        AppRow row;
        std::string name;
        std::string version;
        std::string entry;
        std::string size;
        std::string left;
        std::string last;
        std::vector<std::string> leftovers;  // paths as kept
        std::string note;                    // as said
    };
    // Expected note for every row except the one carrying `app::APP_ID`; an id that differs only
    // in letter case still gets this note.
    const std::string other_note = "Apps that came with the system are not offered.";
    // Size texts follow the stored bytes. For example, 2'000'000 bytes shows as "2.0 MB", and the
    // two leftovers of 1'000'000 and 500'000 sum to "1.5 MB" under Left behind. An `app_row`
    // without a size shows "12 KB", while a size of 0 reads "Part of Linux". With no leftovers,
    // Left behind reads "0 bytes".
    const std::vector<Case> cases = {
        {"a version, a last-opened time and two leftovers",
         with(app_row("Tidewater", "net.example.Tidewater", 2'000'000),
              [&](AppRow& r) {
                  r.info.extra = "2.1";
                  r.last_opened = NOON_15_NOV_2023;
                  r.leftovers = {{home + "/.config/tidewater", 1'000'000}, {home + "/.cache/tidewater", 500'000}};
              }),
         "Tidewater", "Version 2.1", "/usr/share/applications/net.example.Tidewater.desktop", "2.0 MB", "1.5 MB",
         model::date(NOON_15_NOV_2023, true), {home + "/.config/tidewater", home + "/.cache/tidewater"}, other_note},
        {"no version, never opened, nothing left", app_row("Gale", "org.example.Gale"), "Gale", "Version unknown",
         "/usr/share/applications/org.example.Gale.desktop", "12 KB", "0 bytes", "Not recorded by Linux", {},
         other_note},
        {"Kestrane's own id", app_row("Kestrane", std::string(app::APP_ID)), "Kestrane", "Version unknown",
         "/usr/share/applications/org.kestrane.Kestrane.desktop", "12 KB", "0 bytes", "Not recorded by Linux", {},
         "This is Kestrane itself."},
        {"the id's text with another case is another app", app_row("Kestrane", "org.kestrane.kestrane"), "Kestrane",
         "Version unknown", "/usr/share/applications/org.kestrane.kestrane.desktop", "12 KB", "0 bytes",
         "Not recorded by Linux", {}, other_note},
        {"a system app of no size", app_row("Safari", "com.apple.Safari", 0), "Safari", "Version unknown",
         "/usr/share/applications/com.apple.Safari.desktop", "Part of Linux", "0 bytes", "Not recorded by Linux", {},
         other_note},
        // Names and paths are data: a folder named Finder stays Finder, and
        // the version is never reworded.
        {"names that the wording would change",
         with(app_row("Finder", "org.example.Finder"),
              [&](AppRow& r) {
                  // The entry lies under HOME, so it is expected as `~/Finder/...`, while `reveal`
                  // must still hold this full path.
                  r.info.path = home + "/Finder/org.example.Finder.desktop";
                  // The version text is printed after "Version" unchanged, even when it is a word
                  // the wording would otherwise replace.
                  r.info.extra = "macOS";
                  r.leftovers = {{home + "/.config/Finder", 4096}};
              }),
         "Finder", "Version macOS", "~/Finder/org.example.Finder.desktop", "12 KB", "4 KB", "Not recorded by Linux",
         {home + "/.config/Finder"}, other_note},
        {"home only as a whole folder",
         with(app_row("Gale", "org.example.Gale"), [&](AppRow& r) { r.info.path = home + "ex/gale.desktop"; }), "Gale",
         "Version unknown", home + "ex/gale.desktop", "12 KB", "0 bytes", "Not recorded by Linux", {}, other_note},
        {"line breaks and bad bytes in what the entry holds",
         with(app_row("a\nb", "org.example.Odd"),
              [&](AppRow& r) {
                  // The byte 0xff here, the newline in the name and the tab in the leftover each
                  // come out as U+FFFD, so every shown name and path stays valid UTF-8 on one
                  // line.
                  r.info.path = "/opt/x\xff/odd.desktop";
                  r.leftovers = {{home + "/.cache/odd\tone", 4096}};
              }),
         "a\uFFFDb", "Version unknown", "/opt/x\uFFFD/odd.desktop", "12 KB", "4 KB", "Not recorded by Linux",
         {home + "/.cache/odd\uFFFDone"}, other_note},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Row 0 is an unrelated app and the case's row sits at index 1, proving the detail is read
        // from the picked position and not from the first row.
        const std::vector<AppRow> rows = {app_row("Other", "org.example.Other"), c.row};
        const std::optional<app::AppDetail> d = app::app_detail_of(rows, 1);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->name, c.name);
        EXPECT_EQ(d->version, c.version);
        EXPECT_EQ(d->entry, c.entry);
        // `reveal` is what "Show in Files" hands to the desktop, so it must be the stored path
        // even where `entry` is shortened with `~` or has bad bytes replaced.
        EXPECT_EQ(d->reveal, c.row.info.path);  // as stored, whatever is shown
        EXPECT_EQ(d->size, c.size);
        EXPECT_EQ(d->left, c.left);
        EXPECT_EQ(d->last_opened, c.last);
        std::vector<std::string> paths;
        for (const app::LeftoverLine& l : d->leftovers) paths.push_back(l.path);
        EXPECT_EQ(paths, c.leftovers);
        // Each leftover's size text is `model::bytes` of the stored size at the same index, so
        // leftovers keep the row's order.
        for (size_t i = 0; i < d->leftovers.size(); ++i) {
            EXPECT_EQ(d->leftovers[i].bytes, model::bytes(c.row.leftovers[i].second));
        }
        EXPECT_EQ(said(d->note), c.note);
    }

    // Nothing picked, or a pick past the end of a list that got shorter.
    const std::vector<AppRow> one = {app_row("Gale", "org.example.Gale")};
    // No pick, a pick equal to the list's size, and an empty list all yield no detail, and the
    // panel shows the hint instead.
    EXPECT_FALSE(app::app_detail_of(one, std::nullopt));
    EXPECT_FALSE(app::app_detail_of(one, 1));
    EXPECT_FALSE(app::app_detail_of({}, 0));
}

namespace {

// What one frame painted inside the panel, with the panel's rectangle.
struct Panel {
    // The rectangle of the "appdetail" window in the frame that was recorded.
    ImRect area;
    std::vector<RecordingPainter::Shape> shapes;
    PaintedTexts texts;

    // Exact match on one painted piece, so a sentence split across wrapped lines is not found
    // here; callers search the joined text for those.
    const RecordingPainter::Shape* text(std::string_view t) const {
        for (const auto& s : texts.texts) {
            if (s.text == t) return &s;
        }
        return nullptr;
    }
    // The 1-point edge line down the panel's left side.
    bool edge_line() const {
        for (const auto& s : shapes) {
            // The line sits at Min.x + 0.5, so a 1-point stroke falls on one pixel column, and it
            // must span the panel's full height in `theme::line()`.
            if (s.kind == Kind::Line && s.from.x == area.Min.x + 0.5f && s.to.x == s.from.x &&
                s.from.y == area.Min.y && s.to.y == area.Max.y && s.colour == theme::line()) {
                return true;
            }
        }
        return false;
    }
};

Panel panel(AppFixture& f) {
    RecordingPainter painter;
    {
        // Recording lasts only for this scope, so the window lookups below add no shapes.
        widgets::PaintInto into(painter);
        f.frame();
    }
    Panel p;
    const ImGuiWindow* w = f.window("appdetail");
    EXPECT_TRUE(w && w->Active) << "no app detail panel";
    // With no window the empty Panel is returned, and the callers' expectations fail instead of
    // reading a null window.
    if (!w) return p;
    p.area = w->Rect();
    for (const auto& s : painter.shapes) {
        // Text and lines are placed by their start point and other shapes by their rectangle's
        // top-left, so a shape that starts outside the panel is dropped even if it reaches into
        // it.
        const ImVec2 at = s.kind == Kind::Text || s.kind == Kind::Line ? s.from : s.rect.Min;
        if (p.area.Contains(at)) p.shapes.push_back(s);
    }
    for (const auto& s : p.shapes) {
        // Icon glyphs are left out so the joined text holds only words.
        if (s.kind == Kind::Text && s.family != Family::Icons) p.texts.texts.push_back(s);
    }
    return p;
}

// The right end of a drawn text is its start x plus the width `widgets::measure` gives for its
// family, size and string.
float right_of(const RecordingPainter::Shape& s) { return s.from.x + widgets::measure(s.family, s.em, s.text).x; }

}  // namespace

TEST(AppDetailPanel, ShowsThePickOrTheHint) {
    const std::string hint =
        "Pick an app to see its size, when you last opened it, and every file it left in your home folder.";
    // 5 characters of "/srv/", plus 291 'p', plus 4 of "/end" make 300, far more than one line of
    // the panel can hold.
    const std::string long_path = "/srv/" + std::string(291, 'p') + "/end";  // 300 characters
    ASSERT_EQ(long_path.size(), 300u);
    const std::vector<AppRow> three = {app_row("Ash", "org.example.Ash"), app_row("Birch", "org.example.Birch"),
                                       app_row("Cedar", "org.example.Cedar")};
    struct Case {
        const char* what;
        std::vector<AppRow> rows;
        std::optional<size_t> pick;
        std::vector<std::string> shown;  // texts drawn; none: the hint alone
    };
    const std::vector<Case> cases = {
        {"nothing picked", three, std::nullopt, {}},
        {"a pick past the end of a shorter list", {app_row("Ash", "org.example.Ash")}, 2, {}},
        {"nothing left behind",
         three,
         1,
         {"Birch", "Version unknown", "App", "12 KB", "Left behind", "0 bytes", "Files it left behind",
          "Nothing in your home folder that Kestrane can find.", "Show in Files"}},
        {"never opened", three, 0, {"Last opened", "Not recorded by Linux"}},
        {"Kestrane itself", {app_row("Kestrane", std::string(app::APP_ID))}, 0, {"This is Kestrane itself."}},
        {"any other app", three, 2, {"Apps that came with the system are not offered."}},
        {"a leftover with a long path",
         {with(app_row("Dune", "org.example.Dune"), [&](AppRow& r) { r.leftovers = {{long_path, 1'500'000}}; })},
         0,
         {"Dune", "1.5 MB", "Show in Files"}},
    };

    // One fixture serves every case; each case replaces the list and the pick before drawing a
    // fresh frame.
    AppFixture f;
    open_apps(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.app().apps_page.apps = c.rows;
        f.app().apps_page.selected_app = c.pick;
        const Panel p = panel(f);
        EXPECT_TRUE(p.edge_line());
        EXPECT_EQ(p.area.GetWidth(), 316);
        const std::string all = p.texts.joined();
        if (c.shown.empty()) {
            // `joined` ends each piece with a space, so the hint alone gives the hint followed by
            // exactly one space.
            EXPECT_EQ(all, hint + " ");
            continue;
        }
        // Sentences may wrap: they are looked for in the joined lines.
        for (const std::string& t : c.shown) EXPECT_NE(all.find(t + " "), std::string::npos) << t << " in: " << all;
        // Every drawn sentence is in this system's words; the closing note
        // and the button follow every pick.
        for (const char* mac : {"macOS", "Finder", "Library", "Apple", "Mac"}) {
            EXPECT_EQ(all.find(mac), std::string::npos) << mac << " in: " << all;
        }
        EXPECT_TRUE(p.texts.has("Show in Files"));
        // The two "not found" flags must differ, so exactly one of the two closing notes is drawn
        // for any pick.
        EXPECT_NE(all.find(" are not offered.") == std::string::npos, all.find("itself.") == std::string::npos);
        EXPECT_FALSE(p.texts.has(hint));

        // The name in "semibold" 17 beside the 40 × 40 tile, both 16 in.
        const auto* name = p.text(c.rows[*c.pick].info.name);
        ASSERT_TRUE(name);
        EXPECT_EQ(name->family, Family::Semibold);
        EXPECT_EQ(name->em, 17);
        // The content is inset 16 on both sides: 316 − 32 = 284, the width checked further down.
        const float left = p.area.Min.x + 16, right = p.area.Max.x - 16;
        bool tile = false;
        for (const auto& s : p.shapes) {
            // The tile is a fill at the content's left edge, 40 × 40 with radius 10, in the accent
            // colour at alpha 40.
            tile |= s.kind == Kind::Fill && s.rect.Min.x == left && s.rect.GetWidth() == 40 &&
                    s.rect.GetHeight() == 40 && s.radius == 10 &&
                    s.colour == theme::at_alpha(theme::colour(col::ACCENT), 40);
        }
        EXPECT_TRUE(tile);
        EXPECT_GT(name->from.x, left + 40);

        const std::optional<app::AppDetail> detail = app::app_detail_of(c.rows, c.pick);
        ASSERT_TRUE(detail);
        // Only the "Dune" case has a leftover, so these checks run once, against its 1.5 MB entry
        // and long path.
        for (const app::LeftoverLine& l : detail->leftovers) {
            // The size ends at the content's right edge, 284 from its left;
            // the path, cut at its start, ends 76 or more before it.
            const RecordingPainter::Shape* size = nullptr;
            for (const auto& s : p.texts.texts) {
                // The size is picked by text and style together, so a "1.5 MB" drawn elsewhere in
                // another style is not taken for it.
                if (s.text == "1.5 MB" && s.family == Family::Monospace && s.em == 12.5f) size = &s;
            }
            ASSERT_TRUE(size);
            EXPECT_EQ(size->colour, theme::colour(col::ACCENT));
            EXPECT_NEAR(right_of(*size), right, 0.01f);
            EXPECT_EQ(right - left, 284);
            const RecordingPainter::Shape* path = nullptr;
            for (const auto& s : p.texts.texts) {
                if (s.text.ends_with("/end")) path = &s;
            }
            ASSERT_TRUE(path);
            EXPECT_TRUE(path->text.starts_with("…")) << path->text;
            EXPECT_EQ(path->from.x, left);
            EXPECT_EQ(path->family, Family::Monospace);
            EXPECT_EQ(path->em, 12);
            // The path must leave at least 76 free before the right edge: its right end may reach
            // at most 284 − 76 = 208 past the left edge.
            EXPECT_LE(right_of(*path), right - 76);
            // One more character would not fit.
            EXPECT_GT(widgets::measure(Family::Monospace, 12, path->text + "p").x, 284 - 76);

            // The whole path shows while the pointer is over the cut one.
            f.io().MousePos = ImVec2(path->from.x + 20, path->from.y + 4);
            f.frame();
            f.frame();
            // The first tooltip window that ImGui opens is named "##Tooltip_00", and it must have
            // been active in the latest frame.
            ImGuiWindow* tip = f.window("##Tooltip_00");
            ASSERT_TRUE(tip && tip->LastFrameActive == f.context()->FrameCount);
            // The tooltip's width matches the full path measured with the tooltip's wrap width, to
            // within 1.
            EXPECT_NEAR(tip->ContentSize.x,
                        ImGui::CalcTextSize(l.path.c_str(), nullptr, false, widgets::tip_wrap_width()).x, 1);
            // The pointer leaves the panel so the next case's frame is not drawn while hovering.
            f.io().MousePos = ImVec2(0, 0);
        }
    }
}

TEST(AppDetailPanel, ShowInFilesRevealsTheDesktopEntry) {
    AppFixture f;
    open_apps(f);
    AppRow a = app_row("Tidewater", "org.example.Tidewater");
    // The entry sits under the fixture's home and its folder name has a space, so the panel shows
    // a `~` path while the click must pass the full one.
    a.info.path = f.home() + "/My Apps/org.example.Tidewater.desktop";
    f.app().apps_page.apps = std::vector<AppRow>{app_row("Ash", "org.example.Ash"), a};
    f.app().apps_page.selected_app = 1;
    const Panel p = panel(f);
    EXPECT_TRUE(p.texts.has("~/My Apps/org.example.Tidewater.desktop"));
    const auto* button = p.text("Show in Files");
    ASSERT_TRUE(button);
    // Nothing has been sent to the desktop before the click, so the call below comes from the
    // click alone.
    EXPECT_TRUE(f.desktop.calls.empty());
    f.click(ImVec2(button->from.x + 4, button->from.y + 6));
    // Exactly one call is expected: "reveal" with the stored full path, not its `~` form.
    const std::vector<testing_support::FakeDesktop::Call> want = {{"reveal", a.info.path}};
    EXPECT_EQ(f.desktop.calls, want);
    // The pick stays, and nothing in the list changed.
    EXPECT_EQ(f.app().apps_page.selected_app, 1u);
    EXPECT_EQ(f.app().apps_page.apps->size(), 2u);
}
