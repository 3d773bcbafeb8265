// Reading a search line: tokens, the plain-word pass with its phrases, the
// reduction of plain-word terms, then the keys.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "base/check.h"
#include "base/text.h"
#include "engine/query.h"

namespace query {

namespace {

constexpr int64_t HOUR = 3600;
constexpr int64_t DAY = 86400;
constexpr int64_t WEEK = 604800;
constexpr int64_t MONTH = 2592000;  // 30 days
constexpr int64_t YEAR = 31536000;  // 365 days

constexpr uint64_t BIG = 100000000;
constexpr uint64_t HUGE_SIZE = 1000000000;

constexpr std::string_view SIZE_PROBLEM = ": write a size like 500m or 2g";
constexpr std::string_view OLDER_PROBLEM = ": write an age like 30d, 6m or 1y";
constexpr std::string_view NEWER_PROBLEM = ": write an age like 7d or 2w";
constexpr std::string_view KIND_PROBLEM = ": kind is file, folder or link";
constexpr std::string_view IS_PROBLEM = ": is: takes reviewable, developer, personal, protected, shared or unknown";

bool one_of(std::string_view w, std::initializer_list<std::string_view> set) {
    for (std::string_view s : set)
        if (w == s) return true;
    return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}


// Decimal floating-point text: optional sign, digits with an optional point,
// optional exponent, or inf/infinity/nan. Values beyond the double range
// become infinity or zero rather than failing.
std::optional<double> decimal(std::string_view s) {
    bool negative = false;
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    // from_chars takes no '+' and accepts "nan(chars)", which plain decimal
    // text does not.
    if (body.empty() || body[0] == '+' || body[0] == '-' || body.find('(') != std::string_view::npos)
        return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (end != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Out of range is either far above or far below 1: compare the
        // position of the first significant digit with the exponent.
        size_t e = body.find_first_of("eE");
        std::string_view mantissa = body.substr(0, e);
        int64_t exp = 0;
        if (e != std::string_view::npos) {
            std::string_view ex = body.substr(e + 1);
            bool exp_negative = !ex.empty() && ex[0] == '-';
            if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ex.remove_prefix(1);
            for (char c : ex) {
                if (exp < int64_t{1} << 40) exp = exp * 10 + (c - '0');
            }
            if (exp_negative) exp = -exp;
        }
        size_t point = mantissa.find('.');
        if (point == std::string_view::npos) point = mantissa.size();
        int64_t magnitude = 0;
        size_t first = mantissa.find_first_of("123456789");
        if (first == std::string_view::npos) {
            v = 0;
        } else {
            magnitude = first < point ? static_cast<int64_t>(point - first) - 1 : -static_cast<int64_t>(first - point);
            v = magnitude + exp > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        }
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    return negative ? -v : v;
}

// Fraction cut off; out-of-range values give the nearest end, NaN gives 0.
uint64_t saturate_u64(double v) {
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 0x1p64) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(v);
}

int64_t saturate_i64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 0x1p63) return std::numeric_limits<int64_t>::max();
    if (v < -0x1p63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// Whether an ASCII character has the White_Space property, from the same
// source as every other character's answer.
bool ascii_white_space(char c) {
    static const std::array<bool, 128> TABLE = [] {
        std::array<bool, 128> t{};
        for (char32_t k = 0; k < 128; ++k) t[k] = text::is_white_space(k);
        return t;
    }();
    return TABLE[static_cast<unsigned char>(c)];
}

// An ASCII character that is neither White_Space nor a quotation mark:
// part of a token whatever the quote state.
bool plain_ascii(char c) { return static_cast<unsigned char>(c) < 0x80 && c != '"' && !ascii_white_space(c); }

bool is_ascii(std::string_view s) {
    return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The tokens of a line and their lower-cased words, read as the plain-word
// pass asks for them. White_Space separates tokens outside double quotation
// marks, the marks themselves are dropped, and empty tokens vanish; bytes are
// kept as typed, invalid UTF-8 included. The pass only ever looks forward
// from the word it stands on, so the tokens behind it are let go: a pasted
// megabyte takes memory for the few words ahead, not for every word.
class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}

    // Whether token i exists; reads up to it.
    bool has(size_t i) {
        while (i >= base_ + raw_.size() && read()) {
        }
        return i < base_ + raw_.size();
    }
    // Token i as typed, and lower-cased in full Unicode; it must exist.
    const std::string& raw(size_t i) { return raw_[at(i)]; }
    const std::string& word(size_t i) { return words_[at(i)]; }
    // The words from i on, with the next `ahead` of them read when the text
    // has them.
    std::span<const std::string> words_from(size_t i, size_t ahead) {
        has(i + ahead - 1);
        return std::span<const std::string>(words_).subspan(std::min(i - base_, words_.size()));
    }
    // Lets go of the tokens before i.
    void forget_before(size_t i) {
        const size_t behind = std::min(i - base_, raw_.size());
        // Now and then, so that dropping stays a small part of reading.
        if (behind < 64 || behind < raw_.size() / 2) return;
        raw_.erase(raw_.begin(), raw_.begin() + static_cast<ptrdiff_t>(behind));
        words_.erase(words_.begin(), words_.begin() + static_cast<ptrdiff_t>(behind));
        base_ += behind;
    }

private:
    size_t at(size_t i) {
        must(has(i) && i >= base_);
        return i - base_;
    }

    // Appends the next token; false at the end of the text.
    bool read() {
        std::string cur;
        while (pos_ < text_.size()) {
            // A run of plain ASCII characters goes in at once.
            size_t run = pos_;
            while (run < text_.size() && plain_ascii(text_[run])) ++run;
            if (run > pos_) {
                cur.append(text_.substr(pos_, run - pos_));
                pos_ = run;
                continue;
            }
            const size_t start = pos_;
            char32_t c;
            if (static_cast<unsigned char>(text_[pos_]) < 0x80) {
                c = static_cast<unsigned char>(text_[pos_++]);
            } else {
                c = text::next_code_point(text_, pos_);
            }
            if (c == U'"') {
                quoted_ = !quoted_;
            } else if (!quoted_ && (c < 0x80 ? ascii_white_space(static_cast<char>(c)) : text::is_white_space(c))) {
                if (!cur.empty()) break;
            } else {
                cur.append(text_.substr(start, pos_ - start));
            }
        }
        if (cur.empty()) return false;
        words_.push_back(is_ascii(cur) ? ascii_lower(cur) : text::lower(cur));
        raw_.push_back(std::move(cur));
        return true;
    }

    std::string_view text_;
    size_t pos_ = 0;
    bool quoted_ = false;
    size_t base_ = 0;  // the index of raw_[0]
    std::vector<std::string> raw_;
    std::vector<std::string> words_;
};

enum class Effect : uint8_t {
    Big,
    Huge,
    Files,
    Folders,
    Old,
    New,
    Today,
    Developer,
    Screenshots,
    Recordings,
    Upward,
    Downward,
    Recent,
    Untouched,
    Comparative,
    Place,
};

struct FixedWord {
    std::string_view word;
    Effect effect;
};

// clang-format off
constexpr FixedWord FIXED_WORDS[] = {
    {"big", Effect::Big}, {"large", Effect::Big}, {"largest", Effect::Big}, {"biggest", Effect::Big},
    {"huge", Effect::Huge}, {"giant", Effect::Huge}, {"massive", Effect::Huge},
    {"file", Effect::Files}, {"files", Effect::Files},
    {"folder", Effect::Folders}, {"folders", Effect::Folders}, {"directories", Effect::Folders},
    {"old", Effect::Old}, {"stale", Effect::Old}, {"unused", Effect::Old}, {"forgotten", Effect::Old},
    {"new", Effect::New}, {"recent", Effect::New}, {"latest", Effect::New},
    {"today", Effect::Today},
    {"dev", Effect::Developer}, {"developer", Effect::Developer},
    {"screenshot", Effect::Screenshots}, {"screenshots", Effect::Screenshots},
    {"recording", Effect::Recordings}, {"recordings", Effect::Recordings},
    {"over", Effect::Upward}, {"more", Effect::Upward}, {"above", Effect::Upward}, {"least", Effect::Upward},
    {"bigger", Effect::Upward}, {"larger", Effect::Upward}, {"exceeding", Effect::Upward},
    {"under", Effect::Downward}, {"less", Effect::Downward}, {"most", Effect::Downward},
    {"below", Effect::Downward}, {"smaller", Effect::Downward},
    {"last", Effect::Recent}, {"past", Effect::Recent},
    {"not", Effect::Untouched}, {"unopened", Effect::Untouched}, {"untouched", Effect::Untouched},
    {"unchanged", Effect::Untouched},
    {"older", Effect::Comparative}, {"newer", Effect::Comparative}, {"younger", Effect::Comparative},
    {"in", Effect::Place}, {"on", Effect::Place}, {"inside", Effect::Place}, {"from", Effect::Place},
};
// clang-format on

// What a plain word is: a category's alias, a fixed word, or neither. One
// lookup a word, as a long text asks for every one of its words.
struct Known {
    const Category* category = nullptr;
    const FixedWord* fixed = nullptr;
};

Known known(std::string_view w) {
    static const std::unordered_map<std::string_view, Known> TABLE = [] {
        std::unordered_map<std::string_view, Known> t;
        // A word that is both names its category: categories are tried first.
        for (const FixedWord& f : FIXED_WORDS) t[f.word].fixed = &f;
        for (const Category& c : CATEGORIES)
            for (std::string_view a : c.aliases) t[a].category = &c;
        return t;
    }();
    const auto it = TABLE.find(w);
    return it == TABLE.end() ? Known{} : it->second;
}

std::optional<int64_t> unit_seconds(std::string_view w) {
    if (w == "day") return DAY;
    if (w == "week") return WEEK;
    if (w == "month") return MONTH;
    if (w == "year") return YEAR;
    return std::nullopt;
}

// The plain-word pass over one line: terms in the order written, and the
// tokens left for the key reader.
class PlainWords {
public:
    PlainWords(std::string_view text, std::string_view home) : tokens_(text), home_(home) {}

    void run() {
        size_t i = 0;
        while (tokens_.has(i)) {
            i = step(i);
            tokens_.forget_before(i);
        }
    }

    // The terms as the reduction leaves them, in the order they were
    // written.
    std::vector<Term> terms() && {
        std::ranges::sort(kept_, {}, &Written::at);
        std::vector<Term> out;
        out.reserve(kept_.size());
        for (Written& w : kept_) out.push_back(std::move(w.term));
        return out;
    }

    std::vector<std::string> deferred;

private:
    bool has(size_t j) { return tokens_.has(j); }

    // Of sizes and ages only the last written of each variant counts; any
    // other term written twice counts once, where it was written last. The
    // reduction is kept as the terms come: a term is compared only with the
    // survivors so far, which differ from one another, and the plain words
    // can write only a few dozen distinct terms (the categories, the kinds,
    // the place words, ...), so a text of any length is read in time that
    // grows with its length alone.
    void add(Term t) {
        const size_t at = written_++;
        const Tag g = tag(t);
        const bool single = g == SIZE_OVER || g == SIZE_UNDER || g == OLDER || g == NEWER;
        for (Written& w : kept_) {
            if (single ? tag(w.term) == g : w.term == t) {
                w = {at, std::move(t)};
                return;
            }
        }
        kept_.push_back({at, std::move(t)});
    }

    // Reads the word at i and returns the index of the first word not used.
    size_t step(size_t i) {
        const std::string& w = tokens_.word(i);
        const std::string& r = tokens_.raw(i);
        if (w.find_first_of(":><*?") != std::string::npos || r.find(' ') != std::string::npos) {
            deferred.push_back(r);
            return i + 1;
        }
        const Known k = known(w);
        if (const Category* c = k.category) {
            add(Ext{std::vector<std::string>(c->extensions.begin(), c->extensions.end())});
            add(Kind{0});
            return i + 1;
        }
        const FixedWord* f = k.fixed;
        if (!f) return leftover(i);
        switch (f->effect) {
            case Effect::Big:
                add(SizeOver{BIG});
                return i + 1;
            case Effect::Huge:
                add(SizeOver{HUGE_SIZE});
                return i + 1;
            case Effect::Files:
                add(Kind{0});
                return i + 1;
            case Effect::Folders:
                add(Kind{1});
                return i + 1;
            case Effect::Old:
                add(Older{YEAR});
                return i + 1;
            case Effect::New:
                add(Newer{MONTH});
                return i + 1;
            case Effect::Today:
                add(Newer{DAY});
                return i + 1;
            case Effect::Developer:
                add(Is{Meaning::Developer});
                return i + 1;
            case Effect::Screenshots:
                add(NameLike{"screenshot*"});
                return i + 1;
            case Effect::Recordings:
                add(NameLike{"screen recording*"});
                return i + 1;
            case Effect::Upward:
                return compare_size(i, true);
            case Effect::Downward:
                return compare_size(i, false);
            case Effect::Recent:
                return recent(i);
            case Effect::Untouched:
                return untouched(i);
            case Effect::Comparative:
                return comparative(i);
            case Effect::Place:
                return place(i);
        }
        return leftover(i);
    }

    size_t compare_size(size_t i, bool upward) {
        size_t j = i + 1;
        if (has(j) && tokens_.word(j) == "than") j = i + 2;
        if (auto s = size_at(tokens_.words_from(j, 2), 0)) {
            if (upward)
                add(SizeOver{s->bytes});
            else
                add(SizeUnder{s->bytes});
            return j + s->used;
        }
        if (tokens_.word(i) == "under") return place(i);
        return leftover(i);
    }

    // "last week", "past 3 days".
    size_t recent(size_t i) {
        if (auto a = age_at(tokens_.words_from(i + 1, 2), 0)) {
            add(Newer{a->secs});
            return i + 1 + a->used;
        }
        if (has(i + 1)) {
            if (auto unit = unit_seconds(tokens_.word(i + 1))) {
                add(Newer{*unit});
                return i + 2;
            }
        }
        return leftover(i);
    }

    // "not opened in a year", "untouched for 6 months", "unopened year".
    size_t untouched(size_t i) {
        size_t j = i + 1;
        while (has(j) && one_of(tokens_.word(j), {"in", "for", "the", "used", "since", "opened", "edited", "touched",
                                            "changed", "modified"}))
            ++j;
        if (auto a = age_at(tokens_.words_from(j, 2), 0)) {
            add(Older{a->secs});
            return j + a->used;
        }
        if (has(j) && one_of(tokens_.word(j), {"month", "year", "week"})) {
            add(Older{*unit_seconds(tokens_.word(j))});
            return j + 1;
        }
        return leftover(i);
    }

    // "older than 6 months", "newer than 2 weeks".
    size_t comparative(size_t i) {
        if (has(i + 1) && tokens_.word(i + 1) == "than") {
            if (auto a = age_at(tokens_.words_from(i + 2, 2), 0)) {
                if (tokens_.word(i) == "older")
                    add(Older{a->secs});
                else
                    add(Newer{a->secs});
                return i + 2 + a->used;
            }
        }
        return leftover(i);
    }

    // "in my downloads", "on the desktop", "in /tmp", "from ~/x".
    size_t place(size_t i) {
        size_t j = i + 1;
        if (has(j) && (tokens_.word(j) == "my" || tokens_.word(j) == "the")) j = i + 2;
        if (has(j)) {
            for (const FolderWord& f : FOLDER_WORDS) {
                if (tokens_.word(j) != f.word) continue;
                std::string path(home_);
                if (!f.folder.empty()) {
                    path += '/';
                    path += f.folder;
                }
                add(In{std::move(path)});
                return j + 1;
            }
            const std::string& r = tokens_.raw(j);
            if (!r.empty() && (r[0] == '/' || r[0] == '~')) {
                deferred.push_back("in:" + r);
                return j + 1;
            }
        }
        return leftover(i);
    }

    // A bare size is a lower bound; stop words vanish; anything else is
    // read later as a name.
    size_t leftover(size_t i) {
        if (auto s = size_at(tokens_.words_from(i, 2), 0)) {
            add(SizeOver{s->bytes});
            return i + s->used;
        }
        for (std::string_view stop : STOP_WORDS)
            if (tokens_.word(i) == stop) return i + 1;
        deferred.push_back(tokens_.raw(i));
        return i + 1;
    }

    struct Written {
        size_t at;  // its place among the terms written
        Term term;
    };

    Tokens tokens_;
    std::string_view home_;
    std::vector<Written> kept_;
    size_t written_ = 0;
};

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Name text compared with node names, which are lower-cased in full Unicode
// when a query runs; lower-casing the search side the same way lets "ÉCOLE"
// find "école".
Term name_term(std::string_view typed) {
    std::string lowered = text::lower(typed);
    if (has_wildcard(lowered)) return NameLike{std::move(lowered)};
    return NameHas{std::move(lowered)};
}

// Reads one deferred token as a key or, failing that, as a name.
void read_key(const std::string& t, std::string_view home, Query& q) {
    const std::string l = ascii_lower(t);
    auto problem = [&](std::string_view text) { q.problems.push_back("\"" + t + "\"" + std::string(text)); };
    std::string_view lv = l;
    if (lv.starts_with("size>") || lv.starts_with("size<") || lv.starts_with("back>") || lv.starts_with("back<")) {
        auto bytes = parse_size(lv.substr(5));
        if (!bytes) return problem(SIZE_PROBLEM);
        bool over = lv[4] == '>';
        if (lv.starts_with("size")) {
            if (over)
                q.terms.push_back(SizeOver{*bytes});
            else
                q.terms.push_back(SizeUnder{*bytes});
        } else {
            if (over)
                q.terms.push_back(BackOver{*bytes});
            else
                q.terms.push_back(BackUnder{*bytes});
        }
        return;
    }
    if (lv.starts_with("older:") || lv.starts_with("newer:")) {
        bool older = lv.starts_with("older:");
        auto secs = parse_age(lv.substr(6));
        if (!secs) return problem(older ? OLDER_PROBLEM : NEWER_PROBLEM);
        if (older)
            q.terms.push_back(Older{*secs});
        else
            q.terms.push_back(Newer{*secs});
        return;
    }
    if (lv.starts_with("ext:")) {
        // Extensions meet full-Unicode lower-cased names, so they are
        // lower-cased the same way.
        std::vector<std::string> exts;
        std::string_view rest = std::string_view(t).substr(4);
        while (true) {
            size_t comma = rest.find(',');
            std::string_view piece = rest.substr(0, comma);
            while (!piece.empty() && piece[0] == '.') piece.remove_prefix(1);
            if (!piece.empty()) exts.push_back(text::lower(piece));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        q.terms.push_back(Ext{std::move(exts)});
        return;
    }
    if (lv.starts_with("kind:")) {
        std::string_view v = lv.substr(5);
        if (v == "file" || v == "files")
            q.terms.push_back(Kind{0});
        else if (one_of(v, {"folder", "folders", "dir", "dirs"}))
            q.terms.push_back(Kind{1});
        else if (v == "link" || v == "symlink")
            q.terms.push_back(Kind{2});
        else
            problem(KIND_PROBLEM);
        return;
    }
    if (lv.starts_with("is:")) {
        std::string_view v = lv.substr(3);
        for (size_t m = 0; m < std::size(MEANING_WORDS); ++m) {
            if (v == MEANING_WORDS[m]) {
                q.terms.push_back(Is{static_cast<Meaning>(m)});
                return;
            }
        }
        return problem(IS_PROBLEM);
    }
    if (t.size() > 3 && lv.starts_with("in:")) {
        std::string path;
        std::string_view typed = std::string_view(t).substr(3);
        if (typed.starts_with('~')) {
            path = home;
            path += typed.substr(1);
        } else {
            path = typed;
        }
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        q.terms.push_back(In{std::move(path)});
        return;
    }
    if (lv.starts_with("name:")) {
        q.terms.push_back(name_term(std::string_view(t).substr(5)));
        return;
    }
    q.terms.push_back(name_term(t));
}

}  // namespace

std::optional<uint64_t> parse_size(std::string_view value) {
    std::string s = ascii_lower(text::trim(value));
    size_t n = 0;
    while (n < s.size() && (is_digit(s[n]) || s[n] == '.')) ++n;
    std::string_view number = std::string_view(s).substr(0, n);
    std::string_view unit = std::string_view(s).substr(n);
    if (number.empty()) return std::nullopt;
    auto v = decimal(number);
    if (!v) return std::nullopt;
    while (!unit.empty() && unit.back() == 'b') unit.remove_suffix(1);
    double scale;
    if (unit.empty())
        scale = 1;
    else if (unit == "k")
        scale = 1e3;
    else if (unit == "m")
        scale = 1e6;
    else if (unit == "g")
        scale = 1e9;
    else if (unit == "t")
        scale = 1e12;
    else
        return std::nullopt;
    return saturate_u64(*v * scale);
}

std::optional<int64_t> parse_age(std::string_view value) {
    std::string s = ascii_lower(text::trim(value));
    if (s.size() < 2) return std::nullopt;
    int64_t unit;
    switch (s.back()) {
        case 'h':
            unit = HOUR;
            break;
        case 'd':
            unit = DAY;
            break;
        case 'w':
            unit = WEEK;
            break;
        case 'm':
            unit = MONTH;
            break;
        case 'y':
            unit = YEAR;
            break;
        default:
            return std::nullopt;  // also every byte of a non-ASCII character
    }
    std::string_view number = std::string_view(s).substr(0, s.size() - 1);
    if (number[0] == '+') {
        number.remove_prefix(1);
        if (number.empty() || number[0] == '-') return std::nullopt;
    }
    int64_t count = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), count);
    if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    int64_t secs;
    if (__builtin_mul_overflow(count, unit, &secs))
        secs = count > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return secs;
}

std::optional<SizeAt> size_at(std::span<const std::string> words, size_t i) {
    if (i >= words.size() || words[i].empty() || !is_digit(words[i][0])) return std::nullopt;
    const std::string& w = words[i];
    for (char c : w) {
        if (is_ascii_letter(c)) {
            auto bytes = parse_size(w);
            if (!bytes) return std::nullopt;
            return SizeAt{*bytes, 1};
        }
    }
    if (i + 1 >= words.size() ||
        !one_of(words[i + 1], {"k", "m", "g", "t", "kb", "mb", "gb", "tb", "megabytes", "gigabytes"}))
        return std::nullopt;
    auto bytes = parse_size(w + words[i + 1][0]);
    if (!bytes) return std::nullopt;
    return SizeAt{*bytes, 2};
}

std::optional<AgeAt> age_at(std::span<const std::string> words, size_t i) {
    if (i >= words.size()) return std::nullopt;
    const std::string& w = words[i];
    if (auto secs = parse_age(w)) return AgeAt{*secs, 1};
    double count;
    if (one_of(w, {"a", "an", "one"}))
        count = 1;
    else if (w == "two")
        count = 2;
    else if (w == "three")
        count = 3;
    else if (w == "six")
        count = 6;
    else if (w == "ten")
        count = 10;
    else if (auto v = decimal(w))
        count = *v;
    else
        return std::nullopt;
    if (i + 1 >= words.size()) return std::nullopt;
    std::string_view unit_word = words[i + 1];
    while (!unit_word.empty() && unit_word.back() == 's') unit_word.remove_suffix(1);
    std::optional<int64_t> unit = unit_word == "hour" ? std::optional<int64_t>(HOUR) : unit_seconds(unit_word);
    if (!unit) return std::nullopt;
    return AgeAt{saturate_i64(count * static_cast<double>(*unit)), 2};
}

}  // namespace query

Query Query::parse(std::string_view text, std::string_view home) {
    query::PlainWords pass(text, home);
    pass.run();
    Query q;
    q.terms = std::move(pass).terms();
    for (const std::string& t : pass.deferred) query::read_key(t, home, q);
    return q;
}
