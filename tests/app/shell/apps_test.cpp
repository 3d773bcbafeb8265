// The Apps page: loading the list (the waiting block, one job, a job that
// ends without an answer), each row's texts, colours and cuts, the head,
// the virtualised list, selection by click, and a real home with desktop
// entries and leftovers.

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/widgets.h"
#include "app/model/format.h"
#include "app/shell/app.h"
#include "app/shell/apps_view.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_rows.h"
#include "tests/support/recording_painter.h"

using app::AppRow;
using testing_support::AppFixture;
using testing_support::app_row;
using testing_support::open_apps;
using testing_support::RecordingPainter;
using Kind = RecordingPainter::Kind;
using theme::Family;
namespace col = theme::col;

namespace {

using Rows = std::vector<AppRow>;
using AppsChannel = model::OneShot<Rows>;

// What one frame painted in the central panel (glyphs left out) and the
// fills, with the positions the rows are measured from.
struct Page {
    std::vector<RecordingPainter::Shape> texts;
    std::vector<RecordingPainter::Shape> fills;
    std::optional<uint64_t> deadline_ms;

    const RecordingPainter::Shape* find(std::string_view text) const {
        for (const auto& s : texts) {
            if (s.text == text) return &s;
        }
        return nullptr;
    }
    bool has(std::string_view text) const { return find(text) != nullptr; }
    // The names drawn on the rows, in order.
    std::vector<RecordingPainter::Shape> names() const {
        std::vector<RecordingPainter::Shape> out;
        for (const auto& s : texts) {
            if (s.family == Family::Medium && s.em == 13) out.push_back(s);
        }
        return out;
    }
    // The text drawn on the same row as the name (between its top and the
    // row's bottom) whose right edge ends at x, or none.
    std::optional<RecordingPainter::Shape> ending_at(const RecordingPainter::Shape& name, float x) const {
        for (const auto& s : texts) {
            const float right = s.from.x + widgets::measure(s.family, s.em, s.text).x;
            if (s.from.y > name.from.y - 7 && s.from.y < name.from.y + 39 && std::abs(right - x) < 0.51f &&
                s.family == Family::Monospace) {
                return s;
            }
        }
        return std::nullopt;
    }
    // R: where "Last opened" ends, the right edge the columns hang from.
    float right() const {
        const auto* t = find("Last opened");
        EXPECT_TRUE(t) << "no column titles";
        return t ? t->from.x + widgets::measure(t->family, t->em, t->text).x : 0;
    }
};

Page frame(AppFixture& f) {
    RecordingPainter painter;
    Page page;
    {
        widgets::PaintInto into(painter);
        if (const auto in = f.frame_in()) page.deadline_ms = static_cast<uint64_t>(in->count());
    }
    const ImGuiWindow* central = f.window("central");
    EXPECT_TRUE(central);
    if (!central) return page;
    const ImRect area = central->Rect();
    for (const auto& s : painter.of(Kind::Text)) {
        if (s.family != Family::Icons && area.Contains(s.from)) page.texts.push_back(s);
    }
    for (const auto& s : painter.of(Kind::Fill)) {
        if (area.Contains(s.rect.Min)) page.fills.push_back(s);
    }
    return page;
}

// The rows given as the job's answer, and the page drawn from them.
Page with_rows(AppFixture& f, Rows rows) {
    f.app().apps_page.apps = std::move(rows);
    f.frame();
    return frame(f);
}

TEST(AppsPage, LoadsOnceShowsWaitingAndTakesAnEndWithoutAnswerAsAnEmptyList) {
    AppFixture f;
    open_apps(f);

    // First open: the waiting block and one job, the spinner asking for
    // frames.
    const Page first = frame(f);
    ASSERT_TRUE(f.app().apps_page.apps_rx);
    EXPECT_FALSE(f.app().apps_page.apps);
    EXPECT_TRUE(first.has("Measuring your apps"));
    EXPECT_TRUE(first.has("And the files each one left in your home folder."));
    EXPECT_FALSE(first.has("Apps"));
    ASSERT_TRUE(first.deadline_ms);
    EXPECT_LE(*first.deadline_ms, 150u);

    // A job of the test's in its place, still running: other pages and back
    // start no second one, so its answer is the one taken.
    auto [tx, rx] = AppsChannel::make();
    f.app().apps_page.apps_rx = std::move(rx);
    f.frame();
    f.app().view = app::View::History;
    f.frame();
    f.app().view = app::View::Apps;
    EXPECT_TRUE(frame(f).has("Measuring your apps"));
    ASSERT_TRUE(tx.send(Rows{app_row("Quillpad", "org.example.Quillpad")}));
    f.frame();
    ASSERT_TRUE(f.app().apps_page.apps);
    EXPECT_EQ(f.app().apps_page.apps->size(), 1u);
    EXPECT_TRUE(frame(f).has("Quillpad"));
    EXPECT_FALSE(f.app().apps_page.wants_list());

    // A job that ends without an answer: an empty list, and no job after it
    // until the sidebar asks again.
    f.app().apps_page.apps.reset();
    {
        auto [silent_tx, silent_rx] = AppsChannel::make();
        f.app().apps_page.apps_rx = std::move(silent_rx);
        EXPECT_TRUE(frame(f).has("Measuring your apps"));
    }
    f.frame();
    const Page empty = frame(f);
    ASSERT_TRUE(f.app().apps_page.apps);
    EXPECT_TRUE(f.app().apps_page.apps->empty());
    EXPECT_FALSE(f.app().apps_page.apps_rx);
    EXPECT_TRUE(empty.has("Apps"));
    EXPECT_TRUE(empty.has("Last opened"));
    EXPECT_TRUE(f.app().apps_page.wants_list());
    frame(f);
    EXPECT_FALSE(f.app().apps_page.apps_rx);
}

TEST(AppsPage, RowsShowTheirFiguresCutsAndColours) {
    constexpr int64_t NOON_15_NOV_2023 = 1'700'049'600;  // the same day in every zone
    const std::string long_name(120, 'W');
    struct Case {
        const char* what;
        AppRow row;
        std::string name;  // as drawn; empty: cut with "…" (checked apart)
        std::string detail;
        std::string size;
        std::string left;
        size_t left_ink;
        std::string last;
        size_t tile;
    };
    auto with = [](AppRow r, auto change) {
        change(r);
        return r;
    };
    const std::vector<Case> cases = {
        {"nothing left, never opened", app_row("Quillpad", "org.example.Quillpad"), "Quillpad", "org.example.Quillpad",
         "12 KB", "—", col::FAINT, "—", col::ACCENT},
        {"leftovers and a last-opened day",
         with(app_row("Tidewater", "net.example.Tidewater", 2'000'000),
              [&](AppRow& r) {
                  r.leftovers = {{"/h/.config/tidewater", 1'000'000}, {"/h/.cache/tidewater", 500'000}};
                  r.last_opened = NOON_15_NOV_2023;
                  r.info.extra = "2.1";
              }),
         "Tidewater", "net.example.Tidewater 2.1", "2.0 MB", "1.5 MB", col::BODY, "15 Nov 2023", col::ACCENT},
        {"system app of no size", app_row("Safari", "com.apple.Safari", 0), "Safari", "com.apple.Safari",
         "Part of Linux", "—", col::FAINT, "—", col::MUTED},
        {"system app with a size", app_row("Notes", "com.apple.Notes", 3'000'000), "Notes", "com.apple.Notes", "3.0 MB",
         "—", col::FAINT, "—", col::MUTED},
        {"blanks around the version", with(app_row("Gale", "org.example.Gale"), [](AppRow& r) { r.info.extra = " "; }),
         "Gale", "org.example.Gale", "12 KB", "—", col::FAINT, "—", col::ACCENT},
        {"format and id marks in a name", app_row("%n%s ##x", "org.example.%d"), "%n%s ##x", "org.example.%d",
         "12 KB", "—", col::FAINT, "—", col::ACCENT},
        {"a tab in a name", app_row("a\tb", "org.example.Tab"), "a\uFFFDb", "org.example.Tab", "12 KB", "—",
         col::FAINT, "—", col::ACCENT},
        {"long name, not running", app_row(long_name, "org.example.Long"), "", "org.example.Long", "12 KB", "—",
         col::FAINT, "—", col::ACCENT},
        {"long name, running", with(app_row(long_name, "org.example.Long"), [](AppRow& r) { r.running = true; }), "",
         "org.example.Long", "12 KB", "—", col::FAINT, "—", col::ACCENT},
    };

    AppFixture f;
    open_apps(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Page page = with_rows(f, {c.row});
        ASSERT_EQ(page.names().size(), 1u);
        const auto name = page.names()[0];
        const float r = page.right();
        const float width = (r - 228) - 92 - name.from.x;  // W, the name column's
        const float column = name.from.x + width;
        if (c.name.empty()) {
            EXPECT_TRUE(name.text.ends_with("…")) << name.text;
            EXPECT_LE(widgets::measure(Family::Medium, 13, name.text).x, width - 70);
            // One more character would not fit.
            const std::string longer = name.text.substr(0, name.text.size() - 3) + "W…";
            EXPECT_GT(widgets::measure(Family::Medium, 13, longer).x, width - 70);
        } else {
            EXPECT_EQ(name.text, c.name);
        }
        const auto* badge = page.find("open");
        EXPECT_EQ(badge != nullptr, c.row.running);
        if (badge) {
            // The pill starts 8 after the name; its text 7 inside it.
            EXPECT_NEAR(badge->from.x, name.from.x + widgets::measure(Family::Medium, 13, name.text).x + 8 + 7, 0.5f);
            // The pill (its text and 7 either side) ends within the name column.
            EXPECT_LE(badge->from.x + widgets::measure(Family::Medium, 12, "open").x + 7, column);
            EXPECT_EQ(badge->colour, theme::colour(col::CAUTION));
        }
        const auto* detail = page.find(c.detail);
        ASSERT_TRUE(detail) << c.detail;
        EXPECT_EQ(detail->family, Family::Monospace);
        EXPECT_EQ(detail->em, 11.5f);
        EXPECT_EQ(detail->from.x, name.from.x);

        const auto size = page.ending_at(name, r - 228);
        const auto left = page.ending_at(name, r - 118);
        const auto last = page.ending_at(name, r);
        ASSERT_TRUE(size && left && last);
        EXPECT_EQ(size->text, c.size);
        EXPECT_EQ(size->colour, theme::colour(col::BODY));
        EXPECT_EQ(left->text, c.left);
        EXPECT_EQ(left->colour, theme::colour(c.left_ink));
        EXPECT_EQ(last->text, c.last);
        EXPECT_EQ(last->colour, theme::colour(col::MUTED));

        // The tile stands in for the missing icon, 28 square, in the tile's
        // colour at alpha 40.
        const auto tile = std::ranges::find_if(page.fills, [&](const auto& s) {
            return s.rect.GetWidth() == 28 && s.rect.GetHeight() == 28 && s.radius == 7;
        });
        ASSERT_NE(tile, page.fills.end());
        EXPECT_EQ(tile->colour, theme::at_alpha(theme::colour(c.tile), 40));
        EXPECT_EQ(tile->rect.Min.x, name.from.x - 40);
    }
}

TEST(AppsPage, HeadCountsInPlainDigitsAndOnlyRowsInViewAreLaidOut) {
    struct Case {
        const char* what;
        size_t rows;
        std::string subtitle;
    };
    const std::vector<Case> cases = {
        {"no apps", 0,
         "0 apps · 0 bytes with what they keep. Uninstalling moves an app and what it left in your home folder to "
         "the Trash."},
        {"many apps", 12'345,
         "12345 apps · 151.7 MB with what they keep. Uninstalling moves an app and what it left in your home folder "
         "to the Trash."},
    };
    AppFixture f;
    open_apps(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows rows(c.rows, app_row("Quillpad", "org.example.Quillpad"));
        const Page page = with_rows(f, std::move(rows));
        EXPECT_TRUE(page.has("Apps"));
        EXPECT_TRUE(page.has(c.subtitle));
        for (const char* title : {"App", "Size", "Left behind", "Last opened"}) EXPECT_TRUE(page.has(title)) << title;
        const auto line = std::ranges::find_if(page.fills, [&](const auto& s) { return s.rect.GetHeight() == 1; });
        EXPECT_NE(line, page.fills.end()) << "the titles' hairline";
        // 860 high: at most the rows that fit in what is left below the
        // titles, and one more partly in view.
        const size_t drawn = page.names().size();
        if (c.rows == 0) {
            EXPECT_EQ(drawn, 0u);
        } else {
            EXPECT_GE(drawn, 10u);
            EXPECT_LE(drawn, 860u / 46 + 1);
        }
    }
}

// The subtitle wraps within the page, so the whole sentence shows however
// narrow the window the program allows.
TEST(AppsPage, TheSubtitleShowsWholeWithinThePage) {
    const std::string sentence =
        "2 apps · 25 KB with what they keep. Uninstalling moves an app and what it left in your home folder to the "
        "Trash.";
    const ImVec2 windows[] = {{1360, 860}, {1080, 750}};
    AppFixture f;
    open_apps(f);
    for (const ImVec2 window : windows) {
        SCOPED_TRACE(window.x);
        f.io().DisplaySize = window;
        const Page page = with_rows(f, {app_row("Alpha", "org.example.Alpha"), app_row("Beta", "org.example.Beta")});
        const ImGuiWindow* central = f.window("central");
        ASSERT_TRUE(central);
        const float page_right = central->Rect().Max.x - 24;
        const auto* title = page.find("Apps");
        const auto* columns = page.find("Last opened");
        ASSERT_TRUE(title && columns);
        std::string joined;
        for (const auto& t : page.texts) {
            const bool subtitle_line = t.from.y > title->from.y && t.from.y < columns->from.y &&
                                       t.family == Family::Proportional && t.colour == theme::colour(col::MUTED);
            if (!subtitle_line) continue;
            EXPECT_LE(t.from.x + widgets::measure(t.family, t.em, t.text).x, page_right + 0.5f) << t.text;
            if (!joined.empty() && joined.back() != ' ') joined += ' ';
            joined += t.text;
        }
        while (!joined.empty() && joined.back() == ' ') joined.pop_back();
        EXPECT_EQ(joined, sentence);
    }
}

TEST(AppsPage, AClickSelectsTheRowAndASecondKeepsIt) {
    AppFixture f;
    open_apps(f);
    const Page page = with_rows(f, {app_row("Alpha", "org.example.Alpha"), app_row("Beta", "org.example.Beta"),
                                    app_row("Gamma", "org.example.Gamma")});
    const auto names = page.names();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_FALSE(f.app().apps_page.selected_app);
    // Well right of the name, on the row's empty part.
    auto on_row = [&](size_t i) { return ImVec2(names[i].from.x + 300, names[i].from.y + 20); };

    f.click(on_row(1));
    EXPECT_EQ(f.app().apps_page.selected_app, 1u);
    f.click(on_row(1));
    EXPECT_EQ(f.app().apps_page.selected_app, 1u);
    f.click(on_row(2));
    EXPECT_EQ(f.app().apps_page.selected_app, 2u);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
}

TEST(AppsPage, ARealHomeListsItsEntriesWithTheirLeftovers) {
    AppFixture f;
    const testing_support::TempDir& d = f.dir();
    d.write("home/.local/share/applications/org.example.Quillpad.desktop",
            "[Desktop Entry]\nType=Application\nName=Quillpad\nExec=quillpad\n");
    d.write("home/.local/share/applications/net.example.Tidewater.desktop",
            "[Desktop Entry]\nType=Application\nName=Tidewater\nExec=tidewater\n");
    d.write_size("home/.config/quillpad/settings.ini", 10'000);
    d.write_size("home/.cache/Quillpad/thumbs/a.bin", 200'000);
    d.write_size("home/.cache/tidewater/blob", 50'000);
    open_apps(f);
    frame(f);
    ASSERT_TRUE(f.settle_jobs());
    const Page page = frame(f);
    ASSERT_TRUE(f.app().apps_page.apps);
    const Rows& rows = *f.app().apps_page.apps;

    struct Case {
        const char* id;
        const char* name;
        std::vector<std::string> leftovers;
    };
    const std::vector<Case> cases = {
        {"org.example.Quillpad", "Quillpad", {f.home() + "/.config/quillpad", f.home() + "/.cache/Quillpad"}},
        {"net.example.Tidewater", "Tidewater", {f.home() + "/.cache/tidewater"}},
    };
    const float r = page.right();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto it = std::ranges::find_if(rows, [&](const AppRow& a) { return a.info.id == c.id; });
        ASSERT_NE(it, rows.end());
        std::vector<std::string> found;
        uint64_t total = 0;
        for (const auto& [path, bytes] : it->leftovers) {
            found.push_back(path);
            EXPECT_EQ(bytes, app::measure(path).alloc) << path;
            total += bytes;
        }
        std::ranges::sort(found);
        std::vector<std::string> expected = c.leftovers;
        std::ranges::sort(expected);
        EXPECT_EQ(found, expected);
        EXPECT_GT(total, 0u);
        EXPECT_EQ(app::leftover_total(*it), total);

        // On the page, if its row is in view (the system's own entries
        // come first when their names sort first).
        const auto names = page.names();
        const auto name = std::ranges::find_if(names, [&](const auto& s) { return s.text == c.name; });
        if (name == names.end()) {
            EXPECT_GT(rows.size(), 12u) << "a short list is all in view";
            continue;
        }
        const auto left = page.ending_at(*name, r - 118);
        ASSERT_TRUE(left);
        EXPECT_EQ(left->text, model::bytes(total));
    }
}

}  // namespace
