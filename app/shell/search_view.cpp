// The Search page's texts and marks, from plain values.

#include <cstdio>

#include "app/kit/wording.h"
#include "app/model/format.h"
#include "app/shell/search_view.h"
#include "app/shell/tasks.h"
#include "app/shell/view_types.h"
#include "app/shell/words.h"
#include "base/paths.h"
#include "base/text.h"

namespace app::search_view {

namespace {

// The separator between the user's key and the explanation of a problem:
// the key's closing quote, a colon and a blank.
constexpr std::string_view PROBLEM_SPLIT = "\": ";

// Looks only at the last code point: empty text gives false, and "videos " gives true while
// "videos" gives false, which picks between the two captions in head.
bool ends_with_blank(std::string_view text) {
    if (text.empty()) return false;
    // The last code point: step back over UTF-8 continuation bytes.
    size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    // Decoding starts at the lead byte found above, so a blank that takes several UTF-8 bytes is
    // read whole rather than as a lone continuation byte.
    size_t next = at;
    return text::is_white_space(text::next_code_point(text, next));
}

// The template in this system's wording with its holes filled by the
// values as they are.
std::string said(std::string_view templ, std::initializer_list<std::string_view> values) {
    // Held by name, so whatever view() refers to lives until fill has returned.
    const platform::Said words = platform::say(templ);
    return fill(words.view(), values);
}

}  // namespace

// Blank or whitespace-only text returns at once with only `blank` set, skipping the parse.
// Otherwise the text is parsed once against home, and each chip and problem is flattened to one
// line. The caption follows the last character: "in downloads " gives "Add", "in downloads" gives
// "Finish with".
Head head(std::string_view search_text, std::string_view home) {
    Head h;
    h.blank = text::trim(search_text).empty();
    if (h.blank) return h;
    const Query query = Query::parse(search_text, home);
    for (const std::string& chip : query.describe(home)) h.chips.push_back(one_line(chip));
    for (const std::string& p : query.problems) h.problems.push_back(problem_text(p));
    // Completions come from the raw text, not from the parsed query.
    h.suggestions = Query::suggest(search_text);
    for (Suggestion& s : h.suggestions) s.label = one_line(s.label);
    h.caption = ends_with_blank(search_text) ? "Add" : "Finish with";
    return h;
}

// The build runs only when the text or home differs from the last call, and built_ counts those
// builds. The returned reference stays valid until a call with other inputs overwrites head_.
const Head& HeadCache::of(std::string_view search_text, std::string_view home) {
    if (!read_ || read_->first != search_text || read_->second != home) {
        head_ = head(search_text, home);
        read_.emplace(search_text, home);
        ++built_;
    }
    return head_;
}

// The text is split at the last `": `. For `"sise": unknown key` the split falls at 5, so the key
// is `"sise"` with both quotes, kept as typed, and only `: unknown key` is passed to say.
std::string problem_text(std::string_view problem) {
    const size_t split = problem.rfind(PROBLEM_SPLIT);
    // The whole text is worded as one when it does not open with a quote, lacks the separator, or
    // the separator's quote is the opening one at 0.
    if (!problem.starts_with('"') || split == std::string_view::npos || split == 0) {
        return platform::say(one_line(problem)).str();
    }
    const std::string_view key = problem.substr(0, split + 1);
    const std::string_view words = problem.substr(split + 1);
    return one_line(key) + platform::say(words).str();
}

// The order of the checks sets priority: a running search beats everything, then the whole-disk
// search and its answer, then no reply (empty), a problem, and finally the count line. A total of
// 1 gives "1 result", and 3 gives "3 results".
std::string status(const StatusFacts& f) {
    if (f.searching && !f.asking) return said("Searching {} items…", {model::count(f.node_count)});
    if (f.asking) return platform::say("Asking Spotlight…").str();
    if (f.whole_disk_found > 0) {
        return said("Spotlight found {} anywhere on this Mac", {items(f.whole_disk_found)});
    }
    if (!f.reply) return {};
    if (!f.reply->problems.empty()) return problem_text(f.reply->problems.front());
    const std::string count =
        f.reply->total == 1 ? std::string("1 result") : fill("{} results", {model::count(f.reply->total)});
    char seconds[32];
    // snprintf truncates to the buffer instead of overrunning it; 0.1234 seconds prints as "0.12".
    std::snprintf(seconds, sizeof seconds, "%.2f", f.reply->seconds);
    return said("{} for “{}” in {} · {} s", {count, f.reply->text, f.place, seconds});
}

std::string mark(const model::Analysis& analysis, const model::History& history, const model::TrashCount* count,
                 const model::Plan& plan, std::string_view path) {
    // The Trash is checked before the plan, so an item in both is marked as in the Trash.
    if (moved_within(history, count, analysis.scanned_at, path)) return platform::say("  · in the Trash").str();
    if (plan.held(path) != model::Held::No) return platform::say("  · in plan").str();
    return {};
}

Figures figures(const Node& node) {
    return Figures{model::bytes(node.alloc), model::bytes(node.reclaim),
                   node.is_dir() ? model::count(node.descendants) : std::string("1"), model::date(node.mtime, false)};
}

}  // namespace app::search_view
