// The receipt card in the real window under Xvfb, in each palette, and its
// "Open the Trash".

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <stb_image.h>

#include "app/kit/paint.h"
#include "app/kit/texture.h"
#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "app/model/history.h"
#include "app/shell/app.h"
#include "app/shell/desktop.h"
#include "app/shell/window.h"
#include "tests/support/fixtures.h"
#include "tests/support/run.h"
#include "tests/support/window_tools.h"
#include "tests/support/xvfb.h"

using testing_support::kestrane_window;
using testing_support::palette_columns;
using testing_support::rgb;
using testing_support::save_back_buffer;
using testing_support::ScopedEnv;
using testing_support::shell;
using testing_support::TempDir;
using testing_support::window_child;
using testing_support::WindowChild;
using testing_support::Xvfb;

namespace {

// Paints as the window's own painter does, and keeps where each text went,
// so that a test can point at a caption it sees on screen.
class TextSpy final : public paint::Painter {
public:
    struct Seen {
        ImVec2 at;
        std::string text;
    };
    std::vector<Seen> texts;

    void fill(const ImRect& r, theme::Rgba c, float radius, paint::Corners corners) override {
        here().fill(r, c, radius, corners);
    }
    void stroke(const ImRect& r, theme::Rgba c, float width, float radius) override { here().stroke(r, c, width, radius); }
    void line(ImVec2 a, ImVec2 b, theme::Rgba c, float width) override { here().line(a, b, c, width); }
    void cushion(const ImRect& r, theme::Rgba top, theme::Rgba bottom) override { here().cushion(r, top, bottom); }
    void text(ImVec2 at, theme::Family family, float em, theme::Rgba c, std::string_view t) override {
        texts.push_back({at, std::string(t)});
        here().text(at, family, em, c, t);
    }
    void image(const ImRect& r, ImTextureID texture, theme::Rgba tint, float radius, ImVec2 uv0, ImVec2 uv1) override {
        here().image(r, texture, tint, radius, uv0, uv1);
    }
    void shadow(const ImRect& r, float radius, const theme::Shadow& s) override { here().shadow(r, radius, s); }
    void push_clip(const ImRect& r) override { here().push_clip(r); }
    void pop_clip() override { here().pop_clip(); }

private:
    paint::DrawList& here() {
        list_ = paint::DrawList(ImGui::GetWindowDrawList());
        return list_;
    }
    paint::DrawList list_{nullptr};
};

// The receipt card of the history's first receipt, in each palette side by
// side, drawn by a real App over the program's own Desktop. Once the first
// frame is saved it writes where the first card's "Open the Trash" is.
class ReceiptClient : public window::Client {
public:
    ReceiptClient(ImGuiContext* ctx, std::string png, int fd, sys::Folders folders)
        : app_(app::App::create(ctx, desktop_, textures_, std::move(folders), {})), png_(std::move(png)), fd_(fd) {
        const model::Receipt& r = app_->history.receipts.at(0);
        app_->shown_receipt.open_receipt = 0;
        app_->figures.trash_bytes = 0;
        for (const model::ReceiptItem& item : r.items) app_->figures.trash_bytes += item.trashed ? item.reclaim : 0;
        app_->shown_receipt.share_outcome = app::ShareOutcome{0, "/home/u/Downloads/Kestrane result.png", true};
    }

    window::Deadline ui(const window::Input&) override {
        palette_columns("##receipt-gallery", [&](unsigned p, float x0, float w) {
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x0, 0), ImVec2(x0 + w, ImGui::GetIO().DisplaySize.y),
                                                      theme::im(theme::colour(theme::col::BACKGROUND)));
            ImGui::SetCursorScreenPos(ImVec2(x0 + (w - 330) / 2, 22));
            TextSpy spy;
            app::Asks asks;
            {
                widgets::PaintInto into(spy);
                app_->receipt_card(0, 330, asks);
            }
            app_->apply(std::move(asks));
            for (const TextSpy::Seen& s : spy.texts) {
                if (p == 0 && s.text == "Open the Trash") trash_button_ = ImVec2(s.at.x + 4, s.at.y + 6);
            }
        });
        return std::nullopt;
    }

    void drawn(int w, int h) override {
        if (saved_) return;
        saved_ = save_back_buffer(png_, w, h);
        const std::string line = saved_ ? std::to_string(std::lround(trash_button_.x)) + " " +
                                              std::to_string(std::lround(trash_button_.y)) + "\n"
                                        : "not saved\n";
        if (::write(fd_, line.data(), line.size()) < 0) return;
    }

private:
    app::SdlDesktop desktop_;
    texture::GlFactory textures_;
    std::unique_ptr<app::App> app_;  // after what it uses, so it goes first
    std::string png_;
    int fd_;
    ImVec2 trash_button_{-1, -1};
    bool saved_ = false;
};

// A receipt of every kind of row: titles from rules and from names (one
// named like a file manager, one in another script, one too long for its
// row), and one item that stayed.
model::Receipt gallery_receipt(const std::string& home) {
    auto item = [&](std::string path, uint64_t bytes, std::optional<std::string> rule, bool moved) {
        model::ReceiptItem i;
        i.original = home + "/" + path;
        if (moved) i.trashed = home + "/.local/share/Trash/files/" + path.substr(path.rfind('/') + 1);
        i.reclaim = bytes;
        i.alloc = bytes;
        i.outcome = moved ? "Moved to the Trash" : "It changed after the scan, so it stayed where it was.";
        i.rule = std::move(rule);
        return i;
    };
    model::Receipt r;
    r.at = 1'700'000'000;
    r.title = "Reclaim";
    r.items = {
        item(".npm/_cacache", 1'840'000'000, "RX-021", true),
        item("Projects/shop/target", 3'210'000'000, "RX-040", true),
        item("Downloads/ubuntu-24.04.1-desktop-amd64-with-every-language-pack.iso", 6'114'000'000, std::nullopt, true),
        item(".cache/pip", 912'000'000, "RX-024", false),
        item("Pictures/照片 二〇二四", 48'200'000, std::nullopt, true),
        item("Finder", 2'500'000, std::nullopt, true),
    };
    return r;
}

}  // namespace

// The receipt card on screen in each palette (the picture is kept for
// people to look at), and its "Open the Trash" handing the Trash's address
// to the xdg-open that comes first on PATH.
TEST(Window, ReceiptCardIsDrawnAndOpensTheTrash) {
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "needs Xvfb";
    if (shell("command -v xdotool").status != 0) GTEST_SKIP() << "needs xdotool";
    TempDir dir;
    const std::string home = dir.mkdir("home");
    const std::string xdg = dir.mkdir("xdg");
    const sys::Folders folders{home, xdg, xdg + "/Kestrane"};
    model::History h;
    h.receipts.push_back(gallery_receipt(home));
    ASSERT_TRUE(h.save(folders.data));
    const std::string opened = dir / "opened";
    const std::string stub = dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened + "'\n");
    ASSERT_EQ(::chmod(stub.c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    ScopedEnv first_on_path("PATH", dir / "bin" + ":" + (path ? path : "/usr/bin:/bin"));
    ScopedEnv home_env("HOME", home);
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);

    const std::string png = "kestrane-gallery-receipt.png";
    std::remove(png.c_str());
    const WindowChild child = window_child(x.display(), [&](ImGuiContext* ctx, int fd) {
        return std::make_unique<ReceiptClient>(ctx, png, fd, folders);
    });
    ASSERT_GE(child.pid, 0);
    const std::string at = testing_support::read_line_within(child.fd, std::chrono::seconds(60));
    int bx = -1, by = -1;
    EXPECT_EQ(std::sscanf(at.c_str(), "%d %d", &bx, &by), 2) << at;
    const std::string id = kestrane_window(x.display());
    EXPECT_FALSE(id.empty()) << "no window named Kestrane";
    std::string said;
    // A click the window missed while it was still being shown is made again.
    for (int attempt = 0; attempt < 10 && said.empty() && !id.empty() && bx >= 0; ++attempt) {
        EXPECT_EQ(shell("DISPLAY=" + x.display() + " xdotool mousemove --window " + id + " " + std::to_string(bx) +
                        " " + std::to_string(by) + " click 1")
                      .status,
                  0);
        for (int wait = 0; wait < 20 && said.empty(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            said = testing_support::read_text(opened);
        }
    }
    ::kill(child.pid, SIGTERM);
    EXPECT_EQ(testing_support::wait_exit(child.pid, std::chrono::seconds(30)), 0);
    ::close(child.fd);
    EXPECT_EQ(said, "trash:///\n");

    int w = 0, hgt = 0, n = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &w, &hgt, &n, 3);
    ASSERT_NE(pixels, nullptr);
    std::set<uint32_t> colours;
    for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(hgt); ++i) {
        colours.insert((uint32_t{pixels[i * 3]} << 16) | (uint32_t{pixels[i * 3 + 1]} << 8) | pixels[i * 3 + 2]);
    }
    stbi_image_free(pixels);
    // Each palette's page, the card's surface and the items box's green tint
    // over it.
    for (size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const theme::Palette& P = theme::PALETTES[p];
        EXPECT_TRUE(colours.count(rgb(P.colours[theme::col::BACKGROUND])));
        EXPECT_TRUE(colours.count(rgb(P.colours[theme::col::SURFACE])));
    }
}
