// kestrane_twin: the application laid out headless beside the real window,
// so the acceptance run finds each control where the program draws it.
//
//   kestrane_twin --home H --data-home X [kestrane_gui's options]
//
// It builds the same App over the same home and the same command line (its
// own data folder under X, so it records nothing in the real one), scans for
// real, and answers one JSON line per command read from standard input:
//
//   settle         frames until the scan and every background job are done
//   texts          one frame; every text painted: text, x, y, w, h, family
//   click X Y      the pointer moved there, pressed and released
//   state          the plan's paths, the page, the pending dialog, the
//                  duplicate groups, the open receipt, the toast and where
//                  it shows
//   adopt FILE     the receipts of that history.json, the last one open and
//                  the plan empty, as a confirmed move leaves them
//   palettes       the three palettes' colours as red, green, blue
//   quit
//
// Nothing here moves, opens or copies anything: the desktop is the tests'
// recording stand-in, and the run never clicks a control here whose action
// touches files (the dialog's confirm button, "Put back").

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/kit/theme.h"
#include "app/kit/widgets.h"
#include "app/model/history.h"
#include "app/shell/app.h"
#include "app/shell/command_line.h"
#include "base/paths.h"
#include "tests/support/headless_app.h"
#include "tests/support/recording_painter.h"

namespace {

using nlohmann::json;
using testing_support::RecordingPainter;

const char* family_name(theme::Family f) {
    switch (f) {
        case theme::Family::Proportional: return "proportional";
        case theme::Family::Medium: return "medium";
        case theme::Family::Semibold: return "semibold";
        case theme::Family::Title: return "title";
        case theme::Family::Icons: return "icons";
        case theme::Family::Monospace: return "monospace";
        case theme::Family::MonoMedium: return "mono-medium";
    }
    return "";
}

class Twin {
public:
    Twin(sys::Folders folders, const app::CommandLine& line)
        : h_({std::move(folders), app::App::Startup{line.scan, line.view, line.query}},
             ImVec2(line.width, line.height)),
          last_(std::chrono::steady_clock::now()) {}
    Twin(const Twin&) = delete;
    Twin& operator=(const Twin&) = delete;

    // One frame; the stand-in clock follows the real one, so timers run as
    // in the window.
    void frame() {
        const auto now = std::chrono::steady_clock::now();
        h_.desktop.advance(std::chrono::duration_cast<std::chrono::milliseconds>(now - last_));
        last_ = now;
        h_.frame();
    }

    bool busy() const {
        const app::App& a = h_.app();
        return !a.analysis || a.scan.scan_job || a.scan.pending_scan || a.in_use_rx || a.search_page.search_rx ||
               a.search_page.whole_disk_rx || a.apps_page.apps_rx || a.reclaim_page.dupes_rx ||
               a.glyph_growth.busy() || a.figures.facts_rx || a.prune_rx ||
               !a.figures.trash_count.wait_idle(std::chrono::milliseconds(0));
    }

    json settle() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        frame();
        while (busy() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            frame();
        }
        frame();
        return json{{"ok", !busy()}};
    }

    json texts() {
        RecordingPainter painter;
        {
            widgets::PaintInto into(painter);
            frame();
        }
        json out = json::array();
        for (const auto& s : painter.of(RecordingPainter::Kind::Text)) {
            if (s.family == theme::Family::Icons) continue;
            const ImVec2 size = widgets::measure(s.family, s.em, s.text);
            out.push_back({{"text", s.text},
                           {"x", s.from.x},
                           {"y", s.from.y},
                           {"w", size.x},
                           {"h", size.y},
                           {"family", family_name(s.family)},
                           {"em", s.em}});
        }
        return out;
    }

    json click(float x, float y) {
        ImGui::SetCurrentContext(h_.context());
        ImGuiIO& io = ImGui::GetIO();
        // The pointer moves there as a real one does, from a point beside
        // it: Dear ImGui takes hover from the mouse only once it has moved.
        io.MousePos = ImVec2(x - 2, y - 2);
        frame();
        io.MousePos = ImVec2(x, y);
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        return json{{"ok", true}};
    }

    json state() const {
        const app::App& a = h_.app();
        json plan = json::array();
        for (const auto& item : a.plan) plan.push_back(item.path);
        json s{{"plan", plan},
               {"view", std::string(a.view.name())},
               {"confirm", a.confirm_dialog.pending_confirm.has_value()},
               {"analysis", a.analysis != nullptr},
               {"receipts", a.history.receipts.size()}};
        s["dupe_groups"] = a.reclaim_page.dupe_groups ? json(a.reclaim_page.dupe_groups->size()) : json(nullptr);
        s["open_receipt"] = a.shown_receipt.open_receipt ? json(*a.shown_receipt.open_receipt) : json(nullptr);
        s["selected_app"] = a.apps_page.selected_app ? json(*a.apps_page.selected_app) : json(nullptr);
        // The toast is drawn as a window of its own, not through the painter.
        s["toast"] = nullptr;
        ImGui::SetCurrentContext(h_.context());
        if (a.toast) {
            s["toast"] = {{"text", a.toast->text}, {"rect", nullptr}};
            if (const ImGuiWindow* w = ImGui::FindWindowByName("toast"); w != nullptr && w->Active) {
                s["toast"]["rect"] = {w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
            }
        }
        return s;
    }

    json adopt(const std::string& file) {
        app::App& a = h_.app();
        a.history.receipts = model::History::load_from(file).receipts;
        a.plan.clear();
        if (a.history.receipts.empty()) {
            a.shown_receipt.open_receipt.reset();
        } else {
            a.shown_receipt.open_receipt = a.history.receipts.size() - 1;
        }
        frame();
        return json{{"ok", true}};
    }

    static json palettes() {
        json out = json::array();
        for (const theme::Palette& p : theme::PALETTES) {
            json colours = json::array();
            for (const theme::Rgba& c : p.colours) colours.push_back({c.r, c.g, c.b});
            out.push_back({{"dark", p.dark}, {"colours", colours}});
        }
        return out;
    }

private:
    testing_support::HeadlessApp h_;
    std::chrono::steady_clock::time_point last_;
};

void answer(const json& j) {
    std::cout << j.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    std::string home, data_home;
    std::vector<std::string_view> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--home" && i + 1 < argc) {
            home = argv[++i];
        } else if (a == "--data-home" && i + 1 < argc) {
            data_home = argv[++i];
        } else {
            rest.push_back(a);
        }
    }
    if (home.empty() || data_home.empty()) {
        std::fprintf(stderr, "usage: kestrane_twin --home H --data-home X [kestrane_gui options]\n");
        return 2;
    }
    const app::CommandLine line = app::read_command_line(rest);
    Twin twin(sys::Folders{home, data_home, paths::join(data_home, "Kestrane")}, line);

    std::string command;
    while (std::getline(std::cin, command)) {
        std::istringstream words(command);
        std::string verb;
        words >> verb;
        if (verb == "settle") {
            answer(twin.settle());
        } else if (verb == "texts") {
            answer(twin.texts());
        } else if (verb == "click") {
            float x = 0, y = 0;
            words >> x >> y;
            answer(twin.click(x, y));
        } else if (verb == "state") {
            answer(twin.state());
        } else if (verb == "adopt") {
            std::string file;
            std::getline(words >> std::ws, file);
            answer(twin.adopt(file));
        } else if (verb == "palettes") {
            answer(Twin::palettes());
        } else if (verb == "quit") {
            answer(json{{"ok", true}});
            break;
        } else {
            answer(json{{"error", "unknown command: " + command}});
        }
    }
    return 0;
}
