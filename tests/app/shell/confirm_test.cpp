// The confirm dialog: what it shows, the only click that confirms, and the
// move to the Trash it confirms, on real files under a temporary Trash.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/widgets.h"
#include "app/model/reclaim.h"
#include "app/shell/app.h"
#include "app/shell/confirm_view.h"
#include "engine/tree.h"
#include "tests/support/app_fixture.h"
#include "tests/support/plan_items.h"
#include "tests/support/recording_painter.h"

using testing_support::AppFixture;
using testing_support::RecordingPainter;

namespace {

using namespace std::chrono_literals;

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

using testing_support::planned;

// An App with files in its home planned and the move asked for, whose
// frames record what they paint.
struct Confirming {
    AppFixture f;
    RecordingPainter painted;
    std::vector<std::string> paths;

    explicit Confirming(const std::vector<std::string>& names) {
        frame();  // starts the stand-in scan, which never ends here
        for (const std::string& name : names) {
            paths.push_back(f.dir().write_size("home/work/" + name, 3000));
            f.app().plan.add(planned(paths.back()));
        }
        f.app().confirm_dialog.pending_confirm = app::PendingAction::MovePlan;
        frame();
        frame();
    }

    app::App& app() { return f.app(); }
    void frame(const window::Input& input = {}) {
        painted.clear();
        widgets::PaintInto into(painted);
        f.frame(input);
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : painted.of(RecordingPainter::Kind::Text)) {
            if (s.family != theme::Family::Icons) out.push_back(s.text);
        }
        return out;
    }
    // A point on the text where the last frame painted it.
    std::optional<ImVec2> at(std::string_view text) const {
        for (const auto& s : painted.of(RecordingPainter::Kind::Text)) {
            if (s.text == text) return ImVec2(s.from.x + 3, s.from.y + 5);
        }
        return std::nullopt;
    }
    // Presses at one point and releases at another, a frame each.
    void press(ImVec2 down, ImVec2 up) {
        ImGuiIO& io = f.io();
        io.MousePos = down;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MousePos = up;
        frame();
        io.MouseDown[0] = false;
        frame();
    }
    // Clicks the text once the dialog has been on screen long enough to
    // settle (Dear ImGui shows a popup from its second frame).
    void click(std::string_view text) {
        frame();
        f.desktop.advance(600ms);
        frame();
        const std::optional<ImVec2> p = at(text);
        ASSERT_TRUE(p) << text;
        press(*p, *p);
    }
    size_t moved(const model::Receipt& r) const {
        size_t n = 0;
        for (const model::ReceiptItem& item : r.items) n += item.trashed.has_value();
        return n;
    }
};

}  // namespace

TEST(Confirm, CancelLeavesThePlanAndConfirmMovesItIntoOneReceipt) {
    Confirming c({"a.log", "b.log", "c.log"});
    app::App& a = c.app();
    const std::vector<model::PlanItem> before = a.plan;

    c.click("Cancel");
    EXPECT_FALSE(a.confirm_dialog.pending_confirm);
    EXPECT_EQ(a.plan.items(), before);
    EXPECT_TRUE(a.history.receipts.empty());

    // One file touched after the scan stays; the others move.
    struct timespec times[2] = {{before[1].mtime + 7, 0}, {before[1].mtime + 7, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, c.paths[1].c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    a.confirm_dialog.pending_confirm = app::PendingAction::MovePlan;
    c.frame();
    c.click("Move to the Trash");
    EXPECT_FALSE(a.confirm_dialog.pending_confirm);
    EXPECT_TRUE(a.plan.empty());
    ASSERT_EQ(a.history.receipts.size(), 1u);
    const model::Receipt& r = a.history.receipts.back();
    EXPECT_EQ(r.title, "Reclaim");
    ASSERT_EQ(r.items.size(), 3u);
    EXPECT_EQ(c.moved(r), 2u);
    EXPECT_EQ(r.items[1].outcome, model::CHANGED);
    EXPECT_FALSE(exists(c.paths[0]));
    EXPECT_TRUE(exists(c.paths[1]));
    EXPECT_FALSE(exists(c.paths[2]));
    EXPECT_TRUE(exists(c.f.xdg() + "/Trash/files/a.log"));
    EXPECT_EQ(a.shown_receipt.open_receipt, std::optional<size_t>(0));
    ASSERT_TRUE(a.toast);
    EXPECT_EQ(a.toast->text.find("could not be saved"), std::string::npos) << a.toast->text;
}

TEST(Confirm, APlanEmptiedByAScanWhileOpenGivesAnEmptyReceipt) {
    Confirming c({"a.log", "b.log"});
    app::App& a = c.app();
    // The files went away meanwhile, and a new scan finished.
    for (const std::string& p : c.paths) ASSERT_EQ(::unlink(p.c_str()), 0) << p;
    c.f.finish_scan(c.f.analysis(c.f.home(), {{"other/x.bin", 5'000'000}}));
    c.frame();
    ASSERT_TRUE(c.f.settle_jobs());  // the plan's paths are looked at off the frame
    c.frame();
    EXPECT_TRUE(a.plan.empty());
    EXPECT_NE(c.at("0 items · 0 bytes comes back once you empty the Trash"), std::nullopt)
        << testing::PrintToString(c.texts());
    c.click("Move to the Trash");
    ASSERT_EQ(a.history.receipts.size(), 1u);
    EXPECT_TRUE(a.history.receipts[0].items.empty());
    EXPECT_EQ(a.shown_receipt.open_receipt, std::optional<size_t>(0));
    EXPECT_FALSE(exists(c.f.xdg() + "/Trash/files/a.log"));
}

// No key and no stray press confirms or closes the dialog.
TEST(Confirm, OnlyADeliberateClickConfirms) {
    Confirming c({"a.log"});
    app::App& a = c.app();
    ImGuiIO& io = c.f.io();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;  // as hard as it gets
    enum : int { ENTER = 300, PAD_ENTER, SPACE, ESCAPE };
    io.KeyMap[ImGuiKey_Enter] = ENTER;
    io.KeyMap[ImGuiKey_KeyPadEnter] = PAD_ENTER;
    io.KeyMap[ImGuiKey_Space] = SPACE;
    io.KeyMap[ImGuiKey_Escape] = ESCAPE;

    enum class Way { Key, Outside, Early, BegunOutside, CtrlF };
    struct Case {
        const char* name;
        Way way;
        int key = 0;
    };
    const Case cases[] = {
        {"Return", Way::Key, ENTER},
        {"keypad Enter", Way::Key, PAD_ENTER},
        {"Space", Way::Key, SPACE},
        {"Escape", Way::Key, ESCAPE},
        {"a click outside", Way::Outside},
        {"a press 100 ms after it appeared", Way::Early},
        {"a press begun outside, released on it", Way::BegunOutside},
        {"Ctrl+F", Way::CtrlF},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        a.confirm_dialog.pending_confirm.reset();
        c.frame();
        a.confirm_dialog.pending_confirm = app::PendingAction::MovePlan;
        c.frame();
        const std::optional<ImVec2> yes = c.at("Move to the Trash");
        ASSERT_TRUE(yes);
        switch (k.way) {
            case Way::Key:
                c.f.desktop.advance(600ms);
                for (int i = 0; i < 3; ++i) {
                    io.KeysDown[k.key] = true;
                    c.frame();
                    io.KeysDown[k.key] = false;
                    c.frame();
                }
                break;
            case Way::Outside:
                c.f.desktop.advance(600ms);
                c.press(ImVec2(5, 5), ImVec2(5, 5));
                break;
            case Way::Early:
                c.f.desktop.advance(100ms);
                io.MousePos = *yes;
                c.frame();
                io.MouseDown[0] = true;
                c.frame();
                c.f.desktop.advance(600ms);  // held past the settling time
                c.frame();
                io.MouseDown[0] = false;
                c.frame();
                break;
            case Way::BegunOutside:
                c.f.desktop.advance(600ms);
                c.press(ImVec2(5, 5), *yes);
                break;
            case Way::CtrlF:
                c.frame(window::Input{{{'f', true}}});
                EXPECT_EQ(a.view, app::View::Overview);
                break;
        }
        EXPECT_EQ(a.confirm_dialog.pending_confirm, app::PendingAction::MovePlan);
        EXPECT_NE(c.at("Move these to the Trash?"), std::nullopt);
        EXPECT_EQ(a.plan.size(), 1u);
        EXPECT_TRUE(a.history.receipts.empty());
        EXPECT_TRUE(exists(c.paths[0]));
    }
    // The same dialog still moves on a deliberate click.
    c.click("Move to the Trash");
    EXPECT_FALSE(exists(c.paths[0]));
}

// A press counts from the earliest moment it can have been made, and the
// dialog from when its first frame was on screen. Here each frame takes
// 700 ms to reach the screen, so every press is handled well over 500 ms
// after the dialog was laid out: only when the press was made counts.
TEST(Confirm, APressCountsFromWhenItWasMadeAgainstWhenTheDialogWasOnScreen) {
    struct Case {
        const char* name;
        std::chrono::milliseconds made;  // from when the dialog was on screen
        bool moves;
    };
    const Case cases[] = {
        {"made while the dialog's first frame was drawn", -200ms, false},
        {"made 499 ms after it was on screen", 499ms, false},
        {"made 500 ms after it was on screen", 500ms, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Confirming c({"a.log"});
        app::App& a = c.app();
        a.confirm_dialog.pending_confirm.reset();
        c.frame();
        c.f.desktop.drawing = 700ms;
        a.confirm_dialog.pending_confirm = app::PendingAction::MovePlan;
        c.frame();
        ASSERT_NE(c.f.window("confirm"), nullptr);
        EXPECT_TRUE(c.f.window("confirm")->Hidden) << "laid out, not yet shown";
        c.frame();
        EXPECT_FALSE(c.f.window("confirm")->Hidden);
        const std::optional<app::Instant> shown = c.f.desktop.presented();
        ASSERT_TRUE(shown);
        const std::optional<ImVec2> yes = c.at("Move to the Trash");
        ASSERT_TRUE(yes);

        c.f.desktop.press_made = *shown + k.made;
        c.press(*yes, *yes);
        EXPECT_EQ(exists(c.paths[0]), !k.moves);
        EXPECT_EQ(a.history.receipts.size(), k.moves ? 1u : 0u);
        EXPECT_EQ(a.confirm_dialog.pending_confirm.has_value(), !k.moves);
    }
}

// Once it has measured itself the card stands still: frames drawn while
// the dialog waits for a click paint it at the same place, whole pixels
// from the window's edges.
TEST(Confirm, TheCardStandsStillFromFrameToFrame) {
    Confirming c({"a.bin", "b.bin"});
    std::vector<ImRect> cards;
    for (int i = 0; i < 6; ++i) {
        c.frame();
        for (const auto& s : c.painted.of(RecordingPainter::Kind::Fill)) {
            if (s.radius == 14) cards.push_back(s.rect);
        }
    }
    ASSERT_EQ(cards.size(), 6u);
    for (const ImRect& r : cards) {
        EXPECT_EQ(r.Min.x, cards[0].Min.x);
        EXPECT_EQ(r.Min.y, cards[0].Min.y);
        EXPECT_EQ(r.Max.y, cards[0].Max.y);
    }
    EXPECT_EQ(cards[0].Min.y, std::floor(cards[0].Min.y));
}

// Paths are data: drawn as they are, one row each, control characters
// escaped; a name that is not valid UTF-8 stays where it is.
TEST(Confirm, RowsShowPathsAsTheyAreAndOddNamesStay) {
    const std::vector<std::string> names = {"line\nbreak", "Finder", "this Mac", "bad\xff.bin"};
    Confirming c(names);
    app::App& a = c.app();
    const std::vector<std::string> rows = {"~/work/line\\nbreak", "~/work/Finder", "~/work/this Mac",
                                           "~/work/bad\\xff.bin"};
    const std::vector<std::string> texts = c.texts();
    for (const std::string& row : rows) {
        SCOPED_TRACE(row);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), row), 1) << testing::PrintToString(texts);
    }
    c.click("Move to the Trash");
    ASSERT_EQ(a.history.receipts.size(), 1u);
    const model::Receipt& r = a.history.receipts[0];
    ASSERT_EQ(r.items.size(), 4u);
    EXPECT_EQ(c.moved(r), 3u);
    EXPECT_EQ(r.items[3].outcome, model::NOT_UTF8);
    EXPECT_TRUE(exists(c.paths[3]));
    EXPECT_TRUE(a.plan.empty());
}

// A receipt that cannot be written is kept in memory and the toast says so.
TEST(Confirm, AFailedSaveIsToldInTheToast) {
    Confirming c({"a.log"});
    app::App& a = c.app();
    const std::string file = c.f.data() + "/history.json";
    ::unlink(file.c_str());
    c.f.dir().write("xdg/Kestrane/history.json/keep", "x");
    c.click("Move to the Trash");
    ASSERT_EQ(a.history.receipts.size(), 1u);
    EXPECT_FALSE(exists(c.paths[0]));
    ASSERT_TRUE(a.toast);
    EXPECT_NE(a.toast->text.find(". The receipt could not be saved: "), std::string::npos) << a.toast->text;
}

TEST(ConfirmView, PathsKeepEveryByteVisible) {
    struct Case {
        std::string path;
        std::string shown;
    };
    const Case cases[] = {
        {"/h/plain name.txt", "/h/plain name.txt"},
        {"/h/caf\xc3\xa9 \xe2\x82\xac", "/h/caf\xc3\xa9 \xe2\x82\xac"},
        {"/h/a\nb\tc\rd", "/h/a\\nb\\tc\\rd"},
        {"/h/\x1b[31mred", "/h/\\x1b[31mred"},
        {"/h/del\x7f", "/h/del\\x7f"},
        {"/h/next\xc2\x85line", "/h/next\\u0085line"},
        {"/h/bad\xff\xfe", "/h/bad\\xff\\xfe"},
        {"/h/cut\xe2\x82", "/h/cut\\xe2\\x82"},
        {"/h/over\xc0\xaf", "/h/over\\xc0\\xaf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(app::confirm_view::visible(c.path), c.shown);
    }
}
