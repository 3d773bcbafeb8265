/*
 * Works out a finding row's content without drawing it. row_state gathers the plan, in-use and
 * refusal facts, and finding_control turns them into one control by a fixed priority.
 * finding_title and finding_detail build the reworded texts. row_text wraps or cuts the
 * explanation and gives the row's height; the drawn row and finding_row_text both go through it,
 * so the page's measured heights match the drawn ones. shows_on_disk and tile_app_id decide the
 * extra size line and the tile's icon.
 */
#include "app/shell/finding_view.h"

#include <algorithm>
#include <cmath>

#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/plan_view.h"
#include "app/shell/view_types.h"
#include "app/shell/words.h"

namespace app {

namespace {

// Looks up the text in the system's wording and returns it as an owned string.
std::string said(std::string_view text) { return platform::say(text).str(); }

// The applications whose web caches the app web cache rule finds, by the
// folder they keep their data in.
struct OwnerApp {
    std::string_view owner;
    std::string_view app;
};
// Matched by exact, case-sensitive equality on the owner folder name that rules::support_owner
// returns.
constexpr OwnerApp OWNER_APPS[] = {
    {"Code", "com.microsoft.VSCode"},   {"Slack", "com.tinyspeck.slackmacgap"}, {"Figma", "com.figma.Desktop"},
    {"Google", "com.google.chrome"},    {"discord", "com.hnc.Discord"},         {"Postman", "com.postmanlabs.mac"},
    {"zoom.us", "us.zoom.xos"},
};
constexpr std::string_view CHROME_RULES[] = {"RX-051", "RX-134", "RX-135", "RX-136"};
constexpr std::string_view WEB_CACHE_RULE = "RX-137";

}  // namespace

RowState row_state(const model::Analysis& analysis, const Finding& finding, bool in_tool, const model::Plan& plan,
                   const std::optional<InUseSnapshot>& in_use) {
    RowState s;
    s.in_tool = in_tool;
    const std::string path = analysis.tree.path(finding.node);
    // `holder` is the plan item whose path is the row's path or a folder above it. `exact` is set
    // only when it is the path itself.
    if (const model::PlanItem* holder = plan.holder(path)) {
        s.planned = holder->path;
        s.exact = plan.held(path) == model::Held::Itself;
    }
    // With no snapshot yet, `in_use` stays false, so a row cannot show "In use" before busy paths
    // are known.
    if (in_use) s.in_use = model::in_use(path, static_cast<size_t>(finding.rule), in_use->busy, in_use->open_apps);
    s.refusal = analysis.refuse(finding.node);
    return s;
}

// The order sets priority. An in-tool row always gets the launcher, and a planned row shows
// "Added" even when it is in use or refused.
FindingControl finding_control(const RowState& s) {
    if (s.in_tool) return FindingControl::Launcher;
    if (s.planned) return s.exact ? FindingControl::Toggle : FindingControl::InFolder;
    if (s.in_use) return FindingControl::InUse;
    if (s.refusal) return FindingControl::Kept;
    return FindingControl::Add;
}

std::string finding_title(const model::Analysis& analysis, size_t rule, uint32_t node) {
    const std::string title = item_title(analysis, rule, node);
    const std::string_view words = rules::RULES[rule].title;
    // The rule's own words are reworded; what follows them names a project,
    // an item or an application, and stays as it is.
    if (!words.empty() && title.starts_with(words)) {
        // Example: rule words "Cache" and title "Cache of X" give said("Cache") followed by " of
        // X" unchanged.
        return said(words) + one_line(std::string_view(title).substr(words.size()));
    }
    return one_line(title);
}

std::string finding_detail(const Rule& rule, const std::optional<Game>& game, bool in_tool) {
    if (game) {
        std::string played;
        if (game->last_played) {
            played = fill(said(" Last played {}."), {model::date(*game->last_played, false)});
        } else if (game->launcher != games::EPIC) {
            played = said(" Steam has no record of it being played.");
        }
        return fill(said("{}, from {}.{} {}"),
                    {game->name, said(launcher_name(*game)), played, said(rule.changes)});
    }
    if (in_tool) {
        // The command is shown to be typed as it is: never reworded.
        if (!rule.command.empty()) {
            return fill(said("{} {} Use: {}"), {said(rule.why), said(rule.changes), rule.command});
        }
        return fill(said("{} {}"), {said(rule.why), said(rule.changes)});
    }
    return one_line(said(rule.why));
}

RowFonts row_fonts() {
    using theme::Family;
    return RowFonts{
        .detail_width = [](std::string_view t) { return widgets::measure(Family::Proportional, ROW_DETAIL_EM, t).x; },
        .title_height = widgets::measure(Family::Semibold, ROW_TITLE_EM, "").y,
        .line_height = widgets::measure(Family::Proportional, ROW_DETAIL_EM, "").y,
    };
}

RowText row_text(std::string_view detail, std::string_view command, bool in_tool, float row_width,
                 const RowFonts& fonts) {
    // The text column is what the tile and its gap at the left, and the
    // sizes and the control at the right, leave of the row.
    constexpr float TEXT_CUT = 210;
    constexpr float TEXT_MIN = 180;
    RowText t;
    // Example: a 600-wide row gives a 390-wide text column, and a 300-wide row gives 180, the
    // minimum.
    t.text_width = std::max(row_width - TEXT_CUT, TEXT_MIN);
    if (in_tool) {
        size_t keep = std::string_view::npos;
        if (!command.empty() && detail.ends_with(command)) {
            // With the word that introduces it ("Use:") where both fit a line.
            keep = detail.size() - command.size();
            // `keep` is where the command starts, just after "Use: ", so searching back from keep
            // - 2 skips that space. Example: in "X Use: cmd", keep is 7, the search from 5 finds
            // the space at 1, and `word` is 2, the start of "Use:".
            const size_t blank = keep >= 2 ? detail.rfind(' ', keep - 2) : std::string_view::npos;
            const size_t word = blank == std::string_view::npos ? 0 : blank + 1;
            // When "Use: cmd" fits one line, the wrap keeps it together; otherwise only the
            // command is kept whole.
            if (fonts.detail_width(detail.substr(word)) <= t.text_width) keep = word;
        }
        for (const std::string_view line : widgets::wrap(detail, t.text_width, fonts.detail_width, keep)) {
            t.detail.emplace_back(line);
        }
    } else {
        t.detail.push_back(widgets::fit_right(detail, t.text_width, fonts.detail_width));
    }
    const float text = fonts.title_height + ROW_LINE_GAP + fonts.line_height * static_cast<float>(t.detail.size());
    t.height = std::ceil(std::max({ROW_TILE, text, ROW_SIZES_HEIGHT, ROW_CONTROL_HEIGHT}) + 2 * ROW_PAD_Y);
    return t;
}

RowText finding_row_text(const model::Analysis& analysis, const Finding& finding, bool in_tool, float row_width,
                         const RowFonts& fonts) {
    const Rule& rule = rules::RULES.at(finding.rule);
    return row_text(finding_detail(rule, games::about(analysis.tree.path(finding.node)), in_tool), rule.command,
                    in_tool, row_width, fonts);
}

bool shows_on_disk(uint64_t alloc, uint64_t reclaim) {
    // Saturating: a reclaim near the top of the range never wraps the limit.
    uint64_t limit = reclaim;
    // Example: a reclaim of 100,000,000 gives a limit of 106,000,000, which the allocation must
    // exceed. If either addition overflows, the line is not shown.
    if (__builtin_add_overflow(limit, reclaim / 20, &limit) || __builtin_add_overflow(limit, 1'000'000, &limit)) {
        return false;
    }
    return alloc > limit;
}

std::optional<std::string_view> tile_app_id(std::string_view rule_id, std::string_view path) {
    // The listed rules always map to the same application id, whatever the path.
    if (std::ranges::find(CHROME_RULES, rule_id) != std::end(CHROME_RULES)) return "com.google.chrome";
    if (rule_id != WEB_CACHE_RULE) return std::nullopt;
    // For the web cache rule, the icon comes from the folder owning the cache; an unknown owner
    // gives no icon.
    const std::optional<std::string> owner = rules::support_owner(path);
    if (!owner) return std::nullopt;
    const auto known = std::ranges::find(OWNER_APPS, *owner, &OwnerApp::owner);
    if (known == std::end(OWNER_APPS)) return std::nullopt;
    return known->app;
}

std::string_view launcher_name(const Game& game) {
    // Any launcher other than EPIC gets the second name.
    return game.launcher == games::EPIC ? "Epic Games Launcher" : "Steam";
}

}  // namespace app
