// A page as the pages are written: it draws from its data, reaches the
// outside world only through the Desktop, asks for frames instead of
// drawing continuously, and reads time from the Desktop's clock. Driven here
// headless with the recording fake.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "app/kit/label.h"
#include "app/kit/platform.h"
#include "app/kit/wording.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/frame_harness.h"

using namespace std::chrono_literals;
using testing_support::FakeDesktop;
using testing_support::Frames;

namespace {

// A list of recent items with "Open" and "Show in Finder" per row, and a
// note that stays for 6 seconds after an action.
struct RecentPage {
    std::vector<std::string> paths;
    std::optional<model::Instant> noted;
    // Where each row's two buttons were drawn last, for the test to click.
    std::vector<std::pair<ImVec2, ImVec2>> buttons;

    void draw(platform::Desktop& desktop) {
        buttons.assign(paths.size(), {});
        for (size_t i = 0; i < paths.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            ImGui::TextUnformatted(paths[i].c_str());
            ImGui::SameLine();
            if (ImGui::Button("Open")) {
                desktop.open_path(paths[i]);
                noted = desktop.now();
            }
            buttons[i].first = ImGui::GetItemRectMin();
            ImGui::SameLine();
            const platform::Said show = platform::say("Show in Finder");
            if (ImGui::Button(show.str().c_str())) {
                desktop.reveal(paths[i]);
                noted = desktop.now();
            }
            buttons[i].second = ImGui::GetItemRectMin();
            ImGui::PopID();
        }
        if (noted && desktop.now() - *noted < 6s) {
            platform::label(platform::rich("Sent to Finder"));
            desktop.request_frame(250);
        } else {
            noted.reset();
        }
    }
};

}  // namespace

TEST(Platform, APageOpensRevealsAndAsksForFramesThroughTheDesktop) {
    Frames frames;
    FakeDesktop desktop;
    RecentPage page{{"/home/u/Downloads/rapport.pdf", "/home/u/Pictures/照片.jpg"}, std::nullopt};
    auto draw = [&] { page.draw(desktop); };

    frames.frame(draw);
    EXPECT_TRUE(desktop.calls.empty());
    EXPECT_TRUE(desktop.frames().empty()) << "an idle page asks for no frames";

    auto inside = [](ImVec2 corner) { return ImVec2(corner.x + 5, corner.y + 5); };
    frames.click(inside(page.buttons[1].first), draw);
    frames.click(inside(page.buttons[0].second), draw);
    const std::vector<FakeDesktop::Call> want = {
        {"open_path", "/home/u/Pictures/照片.jpg"},
        {"reveal", "/home/u/Downloads/rapport.pdf"},
    };
    EXPECT_EQ(desktop.calls, want);

    // The note asks for a frame every 250 ms while it shows, and the clock
    // moves only when the test moves it.
    desktop.clear_frames();
    frames.frame(draw);
    ASSERT_EQ(desktop.frames(), std::vector<uint32_t>{250});
    EXPECT_EQ(desktop.next_frame(), desktop.now() + 250ms);
    desktop.advance(5900ms);
    desktop.clear_frames();
    frames.frame(draw);
    EXPECT_EQ(desktop.frames(), std::vector<uint32_t>{250});
    desktop.advance(100ms);
    desktop.clear_frames();
    frames.frame(draw);
    EXPECT_TRUE(desktop.frames().empty()) << "6 s after the last action the note is gone";
    EXPECT_FALSE(page.noted.has_value());
}

TEST(Platform, TheFakeAnswersWhatItIsToldAndFramesComeFromAnyThread) {
    FakeDesktop desktop;
    EXPECT_EQ(desktop.pick_folder("/home/u"), platform::FolderChoice(std::unexpected(std::string("not available"))));
    desktop.folder = std::optional<std::string>("/data");
    EXPECT_EQ(desktop.pick_folder("/home/u"), platform::FolderChoice(std::optional<std::string>("/data")));
    const std::vector<uint8_t> pixels(2 * 3 * 4, 0x7f);
    EXPECT_TRUE(desktop.copy_image(pixels, 2, 3));
    desktop.copy_succeeds = false;
    EXPECT_FALSE(desktop.copy_image(pixels, 2, 3));
    EXPECT_EQ(desktop.copied, pixels);
    desktop.open_trash();
    desktop.open_link("mailto:support@kestrane.invalid");
    desktop.preview("/x/a.png");
    ASSERT_EQ(desktop.calls.size(), 7u);
    EXPECT_EQ(desktop.calls[2], (FakeDesktop::Call{"copy_image", "2x3"}));
    EXPECT_EQ(desktop.calls[4], (FakeDesktop::Call{"open_trash", ""}));

    // A job thread's requester outlives the fake.
    model::RequestFrame requester;
    {
        FakeDesktop gone;
        requester = gone.frame_requester();
    }
    requester(120);
    std::thread([r = desktop.frame_requester()] { r(120); }).join();
    EXPECT_EQ(desktop.frames(), std::vector<uint32_t>{120});
}
