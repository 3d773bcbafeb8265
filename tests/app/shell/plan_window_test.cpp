// The plan's controls in the real window under Xvfb: the item menu of a
// list row adds to the plan, which the plan box and card then list.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/kit/texture.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "app/shell/app.h"
#include "app/shell/window.h"
#include "engine/lookup.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/fixtures.h"
#include "tests/support/run.h"
#include "tests/support/window_tools.h"
#include "tests/support/xvfb.h"

using testing_support::kestrane_window;
using testing_support::shell;
using testing_support::TempDir;
using testing_support::window_child;
using testing_support::WindowChild;
using testing_support::Xvfb;

namespace {

// The plan's controls in a real window over a real App: a list row whose
// right click opens the item menu, the plan box at the foot of a right
// panel, and the plan card in a column, in the palette in use. It writes
// where to point ("row X Y", "menu X Y": the menu's first entry) and the
// plan's size ("plan N") each time one changes.
class PlanClient : public window::Client {
public:
    PlanClient(ImGuiContext* ctx, int fd, sys::Folders folders)
        : app_(app::App::create(ctx, desktop_, textures_, folders, {})), fd_(fd) {
        const std::string& home = folders.home;
        const std::vector<testing_support::TreeRow> rows = {
            {".cache/pip/http/wheel-a.whl", 180'000'000},  {".cache/pip/http/wheel-b.whl", 60'000'000},
            {"Downloads/old-installer.iso", 920'000'000},  {"Projects/shop/target/debug/shop", 340'000'000},
            {"Music/Finder/notes.txt", 4'000},             {"Pictures/photo.jpg", 12'000'000},
        };
        app_->analysis = model::analyse(home, testing_support::build_tree(home, rows), folders);
        const Tree& tree = app_->analysis->tree;
        for (const char* rel : {".cache/pip", "Projects/shop/target", "Music/Finder"}) {
            if (const std::optional<uint32_t> n = rules::lookup(tree, home + "/" + rel)) app_->plan_add(*n);
        }
        row_node_ = rules::lookup(tree, home + "/Downloads/old-installer.iso").value_or(0);
    }

    window::Deadline ui(const window::Input&) override {
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        const app::Rect right{size.x - app::RIGHT_WIDTH, 0, size.x, size.y};
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("##plan-gallery", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->AddRectFilled(ImVec2(0, 0), size, theme::im(theme::colour(theme::col::BACKGROUND)));
        list->AddRectFilled(ImVec2(right.x0, right.y0), ImVec2(right.x1, right.y1),
                            theme::im(theme::colour(theme::col::SURFACE)));

        app::Asks asks;  // what the row's menu, the card and the box ask for

        // The list row, as Explore lists an item.
        ImGui::SetCursorScreenPos(ImVec2(40, 60));
        ImGui::InvisibleButton("row", ImVec2(420, 34));
        const ImRect row(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        app::row_bg(list, app::Rect{row.Min.x, row.Min.y, row.Max.x, row.Max.y}, ImGui::IsItemHovered(), false);
        {
            widgets::Canvas canvas;
            const std::string name(app_->analysis->tree.name(row_node_));
            widgets::text_at(*canvas, row.Min.x + 12, row.GetCenter().y, theme::Family::Proportional, 13,
                             theme::colour(theme::col::TEXT), name);
        }
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("item");
        tell(row_at_, row.GetCenter(), "row");
        if (ImGui::BeginPopup("item")) {
            const ImVec2 first = ImGui::GetCursorScreenPos();
            app_->item_menu(*app_->analysis, row_node_, asks);
            tell(menu_at_, ImVec2(first.x + 20, first.y + ImGui::GetTextLineHeight() / 2), "menu");
            ImGui::EndPopup();
        }

        ImGui::SetCursorScreenPos(ImVec2(560, 22));
        app_->plan_card(330, size.y - 40, asks);
        app_->plan_box(app::Rect{right.x0 + 16, size.y - 250, right.x1 - 16, size.y - 14}, asks);
        app_->apply(std::move(asks));
        ImGui::End();

        if (app_->plan.size() != told_plan_) {
            told_plan_ = app_->plan.size();
            write_line("plan " + std::to_string(told_plan_));
        }
        return std::nullopt;
    }

private:
    void tell(ImVec2& last, ImVec2 now, const char* what) {
        if (std::lround(now.x) == std::lround(last.x) && std::lround(now.y) == std::lround(last.y)) return;
        last = now;
        write_line(std::string(what) + " " + std::to_string(std::lround(now.x)) + " " +
                   std::to_string(std::lround(now.y)));
    }
    void write_line(std::string line) {
        line += "\n";
        if (::write(fd_, line.data(), line.size()) < 0) return;
    }

    testing_support::FakeDesktop desktop_;
    texture::GlFactory textures_;
    std::unique_ptr<app::App> app_;  // after what it uses, so it goes first
    int fd_;
    uint32_t row_node_ = 0;
    ImVec2 row_at_{-1, -1}, menu_at_{-1, -1};
    size_t told_plan_ = SIZE_MAX;
};

// What a PlanClient told so far: the last numbers of each kind of line.
class Told {
public:
    explicit Told(int fd) : fd_(fd) {}

    // The numbers of the next `what` line (or of the last one, when one came
    // and none was asked for since), or none when no such line comes.
    std::optional<std::pair<int, int>> next(const std::string& what) {
        while (true) {
            if (const auto it = unread_.find(what); it != unread_.end()) {
                const std::pair<int, int> p = it->second;
                unread_.erase(it);
                return p;
            }
            // Long enough for a debug build's first frame on a busy machine.
            const std::string line = testing_support::read_line_within(fd_, std::chrono::seconds(120));
            if (line.empty()) return std::nullopt;
            const size_t blank = line.find(' ');
            int x = 0, y = 0;
            std::sscanf(line.c_str() + (blank == std::string::npos ? line.size() : blank), "%d %d", &x, &y);
            unread_[line.substr(0, blank)] = {x, y};
        }
    }

private:
    int fd_;
    std::map<std::string, std::pair<int, int>> unread_;
};

}  // namespace

// A right click on a list row opens the item menu; its "Add to plan" puts
// the item in the plan, which the plan box and card then list. Screenshots
// of the menu and of the plan after the addition are kept in the test's
// folder for people to look at.
TEST(Window, ItemMenuAddsToThePlanShownInBoxAndCard) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (shell("command -v xdotool").status != 0) GTEST_SKIP() << "needs xdotool";
    TempDir dir;
    const sys::Folders folders{dir.mkdir("home"), dir.mkdir("xdg"), dir / "xdg/Kestrane"};
    const WindowChild child = window_child(
        x.display(), [&](ImGuiContext* ctx, int fd) { return std::make_unique<PlanClient>(ctx, fd, folders); });
    ASSERT_GE(child.pid, 0);
    const std::string on = "DISPLAY=" + x.display() + " ";
    // Ends the window however the test ends.
    const std::unique_ptr<const WindowChild, std::function<void(const WindowChild*)>> end(&child, [](const WindowChild* c) {
        ::kill(c->pid, SIGTERM);
        EXPECT_EQ(testing_support::wait_exit(c->pid, std::chrono::seconds(30)), 0);
        ::close(c->fd);
    });
    Told told(child.fd);
    const auto plan = told.next("plan");
    const auto row = told.next("row");
    ASSERT_TRUE(plan && row);
    const std::string id = kestrane_window(x.display());
    ASSERT_FALSE(id.empty()) << "no window named Kestrane";
    EXPECT_EQ(plan->first, 3);
    auto at = [](std::pair<int, int> p) { return std::to_string(p.first) + " " + std::to_string(p.second); };
    EXPECT_EQ(shell(on + "xdotool mousemove --window " + id + " " + at(*row) + " click 3").status, 0);
    const auto menu = told.next("menu");
    ASSERT_TRUE(menu) << "the menu opened";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(shell(on + "import -window root kestrane-plan-menu.png").status, 0);
    EXPECT_EQ(shell(on + "xdotool mousemove --window " + id + " " + at(*menu) + " click 1").status, 0);
    const auto after = told.next("plan");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->first, 4) << "Add to plan added the row's item";
    EXPECT_EQ(shell(on + "xdotool mousemove --window " + id + " 500 500").status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(shell(on + "import -window root kestrane-plan.png").status, 0);
}
