// Showing a query back to the user: its key text, one chip per term, the
// text with one chip taken out, completions for the search box, and ages in
// words.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <utility>

#include "base/text.h"
#include "engine/query.h"

namespace query {

namespace {

constexpr int64_t HOUR = 3600;
constexpr int64_t DAY = 86400;
constexpr uint64_t MB = 1000000;

constexpr const char* KIND_KEYS[] = {"kind:file", "kind:folder", "kind:link"};
constexpr const char* KIND_CHIPS[] = {"Files", "Folders", "Links"};
constexpr const char* MEANING_LABELS[] = {"In Reclaim", "Developer", "Your files", "System and app data",
                                          "Shared copies", "Other"};

bool has_white_space(std::string_view s) {
    for (size_t i = 0; i < s.size();)
        if (text::is_white_space(text::next_code_point(s, i))) return true;
    return false;
}

// Whole megabytes as "Nm", other counts as a decimal number of megabytes;
// whichever form reads back as a different count gives way to plain bytes.
std::string size_value(uint64_t bytes) {
    std::string v;
    if (bytes % MB == 0) {
        v = std::to_string(bytes / MB) + "m";
    } else {
        std::string frac = std::to_string(bytes % MB + MB).substr(1);  // six digits
        while (frac.back() == '0') frac.pop_back();
        v = std::to_string(bytes / MB) + "." + frac + "m";
    }
    if (parse_size(v) == bytes) return v;
    return std::to_string(bytes);
}

// Whole days as "Nd", whole hours as "Nh". The key has no smaller unit, so
// any other age is written to the nearest hour, a recent-change age at
// least one hour so that it still finds something.
std::string age_value(int64_t secs, bool newer) {
    if (secs % DAY == 0) return std::to_string(secs / DAY) + "d";
    int64_t hours = secs / HOUR;
    int64_t rest = secs % HOUR;
    if (rest != 0) {
        if (rest * 2 >= HOUR) ++hours;
        if (rest * 2 <= -HOUR) --hours;
        if (newer && secs > 0 && hours < 1) hours = 1;
    }
    return std::to_string(hours) + "h";
}

// The home test of the key text: a plain byte prefix, which the "~" of an
// in: key reads back exactly.
std::string in_key(std::string_view path, std::string_view home) {
    std::string key = "in:";
    if (path.starts_with(home)) {
        key += '~';
        path.remove_prefix(home.size());
    }
    key += text::lossy_utf8(path);
    if (has_white_space(key)) return "\"" + key + "\"";
    return key;
}

// The rest of `path` below `home`, compared by components: /home/anna is not
// below /home/ann. None for a path outside the home folder.
std::optional<std::string_view> below_home(std::string_view path, std::string_view home) {
    // A "/" that ends the home names no further component: /home/ann is the
    // home /home/ann/ itself.
    while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
    if (home.empty() || !path.starts_with(home)) return std::nullopt;
    std::string_view rest = path.substr(home.size());
    if (!rest.empty() && rest.front() != '/' && home.back() != '/') return std::nullopt;
    return rest;
}

bool same_list(const std::vector<std::string>& a, std::span<const std::string_view> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::string name_key(std::string_view s) { return "name:\"" + std::string(s) + "\""; }

// One term as key text; a name text is written bare (quoted when it holds a
// space) only when it reads back as itself.
std::string key(const Term& term, std::string_view home, bool bare_names) {
    switch (tag(term)) {
        case SIZE_OVER:
            return "size>" + size_value(std::get<SizeOver>(term).bytes);
        case SIZE_UNDER:
            return "size<" + size_value(std::get<SizeUnder>(term).bytes);
        case BACK_OVER:
            return "back>" + size_value(std::get<BackOver>(term).bytes);
        case BACK_UNDER:
            return "back<" + size_value(std::get<BackUnder>(term).bytes);
        case NAME_HAS: {
            const std::string& s = std::get<NameHas>(term).text;
            if (bare_names) {
                std::string plain = s.find(' ') == std::string::npos ? s : "\"" + s + "\"";
                Query back = Query::parse(plain, home);
                if (back.problems.empty() && back.terms.size() == 1 && back.terms[0] == term) return plain;
            }
            return name_key(s);
        }
        case NAME_LIKE:
            return name_key(std::get<NameLike>(term).pattern);
        case EXT: {
            const std::vector<std::string>& exts = std::get<Ext>(term).exts;
            std::string k = "ext:";
            for (size_t i = 0; i < exts.size(); ++i) {
                if (i) k += ',';
                k += exts[i];
            }
            if (has_white_space(k)) return "\"" + k + "\"";
            return k;
        }
        case KIND: {
            uint8_t k = std::get<Kind>(term).kind;
            return k < std::size(KIND_KEYS) ? KIND_KEYS[k] : "kind:" + std::to_string(k);
        }
        case OLDER:
            return "older:" + age_value(std::get<Older>(term).secs, false);
        case NEWER:
            return "newer:" + age_value(std::get<Newer>(term).secs, true);
        case IN:
            return in_key(std::get<In>(term).path, home);
        case IS: {
            auto m = static_cast<size_t>(std::get<Is>(term).meaning);
            return std::string("is:") + (m < std::size(MEANING_WORDS) ? MEANING_WORDS[m] : "unknown");
        }
    }
    return {};
}

std::string joined(const std::vector<Term>& terms, std::string_view home, bool bare_names) {
    std::string out;
    for (const Term& t : terms) {
        if (!out.empty()) out += ' ';
        out += key(t, home, bare_names);
    }
    return out;
}

std::string canonical(const std::vector<Term>& terms, std::string_view home) {
    std::string out = joined(terms, home, true);
    // A bare name word can still join the word next to it into a phrase
    // ("last" then "week"); then every name text takes the name: key, which
    // always reads back as itself.
    if (std::none_of(terms.begin(), terms.end(), [](const Term& t) { return tag(t) == NAME_HAS; })) return out;
    std::string keyed = joined(terms, home, false);
    if (Query::parse(out, home).terms != Query::parse(keyed, home).terms) return keyed;
    return out;
}

// "100 MB", "1.5 GB", "1 KB": decimal units, one decimal unless the value
// is within 0.05 of a whole number.
std::string size_text(uint64_t v) {
    double x;
    const char* unit;
    if (v >= 1000000000) {
        x = static_cast<double>(v) / 1e9;
        unit = "GB";
    } else if (v >= MB) {
        x = static_cast<double>(v) / 1e6;
        unit = "MB";
    } else {
        x = static_cast<double>(v) / 1e3;
        unit = "KB";
    }
    double r = std::round(x);
    char buf[64];
    if (std::fabs(x - r) < 0.05)
        std::snprintf(buf, sizeof buf, "%.0f %s", r, unit);
    else
        std::snprintf(buf, sizeof buf, "%.1f %s", x, unit);
    return buf;
}

std::string chip(const Term& term, std::string_view home) {
    switch (tag(term)) {
        case SIZE_OVER:
            return "over " + size_text(std::get<SizeOver>(term).bytes);
        case SIZE_UNDER:
            return "under " + size_text(std::get<SizeUnder>(term).bytes);
        case BACK_OVER:
            return "gives back over " + size_text(std::get<BackOver>(term).bytes);
        case BACK_UNDER:
            return "gives back under " + size_text(std::get<BackUnder>(term).bytes);
        case NAME_HAS:
            return "name has \"" + std::get<NameHas>(term).text + "\"";
        case NAME_LIKE: {
            const std::string& p = std::get<NameLike>(term).pattern;
            if (p == "screenshot*") return "Screenshots";
            if (p == "screen recording*") return "Screen recordings";
            return "name like " + p;
        }
        case EXT: {
            const std::vector<std::string>& exts = std::get<Ext>(term).exts;
            for (const Category& c : CATEGORIES)
                if (same_list(exts, c.extensions)) return std::string(c.label);
            std::string out = ".";
            for (size_t i = 0; i < exts.size(); ++i) {
                if (i) out += ", .";
                out += exts[i];
            }
            return out;
        }
        case KIND: {
            uint8_t k = std::get<Kind>(term).kind;
            return k < std::size(KIND_CHIPS) ? KIND_CHIPS[k] : "kind " + std::to_string(k);
        }
        case OLDER:
            return "untouched for " + age_words(std::get<Older>(term).secs);
        case NEWER:
            return "changed in the last " + age_words(std::get<Newer>(term).secs);
        case IN: {
            const std::string& path = std::get<In>(term).path;
            std::optional<std::string_view> rest = below_home(path, home);
            if (!rest) return "in " + text::lossy_utf8(path);
            std::string shown = text::lossy_utf8(*rest);
            size_t start = shown.find_first_not_of("/\\");
            if (start == std::string::npos) return "in Home";
            return "in " + shown.substr(start);
        }
        case IS: {
            auto m = static_cast<size_t>(std::get<Is>(term).meaning);
            return m < std::size(MEANING_LABELS) ? MEANING_LABELS[m] : "Other";
        }
    }
    return {};
}

// The positions of the terms that have a chip: all but the file kind that
// goes with an extension list.
std::vector<size_t> chipped(const std::vector<Term>& terms) {
    bool ext = std::any_of(terms.begin(), terms.end(), [](const Term& t) { return tag(t) == EXT; });
    std::vector<size_t> out;
    for (size_t i = 0; i < terms.size(); ++i) {
        if (ext && terms[i] == Term{Kind{0}}) continue;
        out.push_back(i);
    }
    return out;
}

struct Candidate {
    std::string_view label;
    std::string_view insertion;
};

struct Block {
    std::initializer_list<std::string_view> triggers;
    std::initializer_list<Candidate> candidates;
};

// clang-format off
const Block BLOCKS[] = {
    {{"video", "photo", "installer", "archive", "ext:"},
     {{"videos", "videos"}, {"photos", "photos"}, {"installers", "installers"}, {"archives", "archives"},
      {"documents", "documents"}, {"audio", "audio"}, {"screenshots", "screenshots"}, {"folders", "folders"}}},
    {{"over", "size>", "bigger"},
     {{"over 100 MB", "over 100mb"}, {"over 1 GB", "over 1gb"}, {"over 5 GB", "over 5gb"}}},
    {{"older", "not opened", "older:"},
     {{"older than 6 months", "older than 6 months"}, {"older than a year", "older than a year"},
      {"not opened in a year", "not opened in a year"}}},
    {{" in ", "in:"},
     {{"in Downloads", "in downloads"}, {"in Desktop", "in desktop"}, {"in Documents", "in documents"},
      {"in Movies", "in movies"}}},
    {{},
     {{"size>", "size>"}, {"older:", "older:"}, {"ext:", "ext:"}, {"in:~/", "in:~/"},
      {"kind:folder", "kind:folder"}, {"is:developer", "is:developer"}, {"name:", "name:"}}},
};
// clang-format on
constexpr size_t PLACES = 3;  // the block also left out after a leading "in "
constexpr size_t MAX_SUGGESTIONS = 6;

bool open_ended(std::string_view insertion) {
    char last = insertion.back();
    return last == '/' || last == ':' || last == '>';
}

}  // namespace

std::string age_words(int64_t s) {
    struct Unit {
        int64_t secs;
        const char* name;
    };
    constexpr Unit UNITS[] = {{31536000, "year"}, {2592000, "month"}, {604800, "week"}, {DAY, "day"}};
    for (const Unit& u : UNITS) {
        if (s % u.secs != 0) continue;
        if (s == u.secs) return std::string("1 ") + u.name;
        return std::to_string(s / u.secs) + " " + u.name + "s";
    }
    int64_t n = std::max<int64_t>(s / HOUR, 1);
    if (s < 2 * HOUR) return "1 hour";
    return std::to_string(n) + " hours";
}

}  // namespace query

std::string Query::text(std::string_view home) const { return query::canonical(terms, home); }

std::vector<std::string> Query::describe(std::string_view home) const {
    std::vector<std::string> out;
    for (size_t i : query::chipped(terms)) out.push_back(query::chip(terms[i], home));
    return out;
}

std::string Query::without(size_t chip, std::string_view home) const {
    using namespace query;
    std::vector<size_t> positions = chipped(terms);
    if (chip >= positions.size()) return text(home);
    std::vector<Term> rest = terms;
    bool was_ext = tag(rest[positions[chip]]) == EXT;
    rest.erase(rest.begin() + static_cast<ptrdiff_t>(positions[chip]));
    if (was_ext && std::none_of(rest.begin(), rest.end(), [](const Term& t) { return tag(t) == EXT; }))
        std::erase(rest, Term{Kind{0}});
    return canonical(rest, home);
}

std::vector<Suggestion> Query::suggest(std::string_view input) {
    using namespace query;
    std::string_view head;
    std::string partial;
    if (!input.empty() && input.back() != ' ') {
        size_t space = input.rfind(' ');
        size_t cut = space == std::string_view::npos ? 0 : space + 1;
        head = input.substr(0, cut);
        partial = text::lower(input.substr(cut));
    } else {
        head = input;
    }
    const std::string lower = text::lower(input);

    std::vector<Suggestion> out;
    for (size_t b = 0; b < std::size(BLOCKS); ++b) {
        const Block& block = BLOCKS[b];
        bool left_out = std::any_of(block.triggers.begin(), block.triggers.end(),
                                    [&](std::string_view t) { return lower.find(t) != std::string::npos; });
        if (b == PLACES && lower.starts_with("in ")) left_out = true;
        if (left_out) continue;
        for (const Candidate& c : block.candidates) {
            bool offer = partial.empty() ? !open_ended(c.insertion)
                                         : c.insertion.starts_with(partial) && c.insertion.size() > partial.size();
            if (!offer) continue;
            std::string text(head);
            text += c.insertion;
            if (!open_ended(c.insertion)) text += ' ';
            out.push_back(Suggestion{std::string(c.label), std::move(text)});
            if (out.size() == MAX_SUGGESTIONS) return out;
        }
    }
    return out;
}
