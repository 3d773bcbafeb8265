/*
 * Checks that Query::parse turns free text into an ordered list of terms plus problem messages,
 * and that parse_size, parse_age, size_at and age_at read numbers with units. show renders each
 * term as a "Variant payload" string, and check runs a table of ParseCase rows against one fixed
 * home folder, comparing those strings in order. The tables cover whole sentences, key tokens, how
 * repeated words reduce, very long texts and every category alias. They also cover the edges of
 * size and age reading: clamping, signs, fractions and rejected forms.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/query.h"

namespace {

// Home folder passed to every parse; place words and "~" expand against it, so expected In paths
// start with it.
constexpr const char* HOME = "/home/ann";
// Clamp limits: the Keys, Sizes and Ages tables expect out-of-range sizes to become U64_MAX and
// ages to become I64_MAX or I64_MIN, not to fail.
constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();
constexpr uint64_t U64_MAX = std::numeric_limits<uint64_t>::max();

// A term as "Variant payload", so a whole query compares as a list of lines.
std::string show(const Term& term) {
    // One overload for each alternative of Term. std::visit does not compile if an alternative has
    // no matching overload, so a new term kind needs a line here.
    struct Shower {
        std::string operator()(const query::SizeOver& t) const { return "SizeOver " + std::to_string(t.bytes); }
        std::string operator()(const query::SizeUnder& t) const { return "SizeUnder " + std::to_string(t.bytes); }
        std::string operator()(const query::BackOver& t) const { return "BackOver " + std::to_string(t.bytes); }
        std::string operator()(const query::BackUnder& t) const { return "BackUnder " + std::to_string(t.bytes); }
        std::string operator()(const query::NameHas& t) const { return "NameHas " + t.text; }
        std::string operator()(const query::NameLike& t) const { return "NameLike " + t.pattern; }
        std::string operator()(const query::Ext& t) const {
            std::string s = "Ext";
            // Extensions join with commas after a single space, so {mp4, mov} shows as "Ext
            // mp4,mov" and an empty list shows as a bare "Ext", as the "ext alone" case expects.
            for (size_t k = 0; k < t.exts.size(); ++k) s += (k ? "," : " ") + t.exts[k];
            return s;
        }
        std::string operator()(const query::Kind& t) const { return "Kind " + std::to_string(t.kind); }
        std::string operator()(const query::Older& t) const { return "Older " + std::to_string(t.secs); }
        std::string operator()(const query::Newer& t) const { return "Newer " + std::to_string(t.secs); }
        std::string operator()(const query::In& t) const { return "In " + t.path; }
        // The meaning shows as its integer value; the Keys table expects is:developer as 1 and
        // is:unknown as 5.
        std::string operator()(const query::Is& t) const { return "Is " + std::to_string(static_cast<int>(t.meaning)); }
    };
    return std::visit(Shower{}, term);
}

// Keeps term order, since every table checks order as well as content.
std::vector<std::string> shown(const Query& q) {
    std::vector<std::string> out;
    for (const Term& t : q.terms) out.push_back(show(t));
    return out;
}

// Expected Ext lines for the category words, in the order the parser emits them; order matters
// because terms compare as strings.
const std::string VIDEOS = "Ext mov,mp4,m4v,mkv,avi,webm,mts,hevc";
const std::string PHOTOS = "Ext jpg,jpeg,png,heic,heif,gif,tif,tiff,webp,raw,dng,cr2,cr3,nef,arw,psd";
const std::string DOCUMENTS = "Ext pdf,doc,docx,pages,key,keynote,ppt,pptx,xls,xlsx,numbers,txt,rtf";
// Tail of every size problem, after the quoted token: "size>abc" gives "\"size>abc\": write a size
// like 500m or 2g".
const std::string SIZE_PROBLEM = ": write a size like 500m or 2g";

// A row holds a trace name, the typed text, the expected shown terms in order, and the expected
// problems, which default to none.
struct ParseCase {
    const char* name;
    std::string text;
    std::vector<std::string> terms;
    std::vector<std::string> problems = {};
};

// EXPECT_EQ does not stop the loop, so every row runs even after a failure. SCOPED_TRACE tags each
// failure with the row name and the text in brackets, so stray spaces stay visible.
void check(const std::vector<ParseCase>& cases) {
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": [" + c.text + "]");
        Query q = Query::parse(c.text, HOME);
        EXPECT_EQ(shown(q), c.terms);
        EXPECT_EQ(q.problems, c.problems);
    }
}

// Phrases such as "not opened in a year" or "last 3 days" collapse into one age, size or place
// term, and unclaimed words become NameHas terms. Ages are in seconds, with a year of 365 days and
// a month of 30 days: 6 months = 6 × 30 × 86400 = 15552000. Sizes use decimal units, so 100mb is
// 100000000 bytes. The last rows fix the Unicode rules: full lower-casing of names, whitespace by
// Unicode property, and invalid UTF-8 replaced by U+FFFD.
TEST(QueryParse, WholeTexts) {
    // Some rows keep a stray word: "at least 2gb" yields a size and still NameHas at. "in my" with
    // no place after it yields NameHas in, and "my" is dropped.
    check({
        {"empty", "", {}},
        {"only spaces", "   \t ", {}},
        {"not opened in a year", "not opened in a year", {"Older 31536000"}},
        {"older than 6 months", "older than 6 months", {"Older 15552000"}},
        {"last week", "last week", {"Newer 604800"}},
        {"last 3 days", "last 3 days", {"Newer 259200"}},
        {"last 3 hours", "last 3 hours", {"Newer 10800"}},
        {"past with an age value", "past 24h", {"Newer 86400"}},
        {"last alone", "last", {"NameHas last"}},
        {"over 100mb", "over 100mb", {"SizeOver 100000000"}},
        {"bigger than 2 gb", "bigger than 2 gb", {"SizeOver 2000000000"}},
        {"under 10 kb", "under 10 kb", {"SizeUnder 10000"}},
        {"in downloads", "in downloads", {"In /home/ann/Downloads"}},
        {"in my downloads", "in my downloads", {"In /home/ann/Downloads"}},
        {"on the desktop", "on the Desktop", {"In /home/ann/Desktop"}},
        {"in home", "in home", {"In /home/ann"}},
        {"in an absolute path", "in /tmp", {"In /tmp"}},
        {"from a home path", "from ~/Work/", {"In /home/ann/Work"}},
        {"in a lone tilde", "in ~", {"In /home/ann"}},
        {"big videos in my downloads",
         "big videos in my downloads",
         {"SizeOver 100000000", VIDEOS, "Kind 0", "In /home/ann/Downloads"}},
        {"quoted phrase then a number", "\"tax return\" 2019", {"NameHas tax return", "NameHas 2019"}},
        {"quoted phrase in capitals", "\"Tax Return\"", {"NameHas tax return"}},
        {"quoted single word is still a word", "\"big\"", {"SizeOver 100000000"}},
        {"empty quotes vanish", "big \"\" files", {"SizeOver 100000000", "Kind 0"}},
        {"open quote runs to the end", "\"my photos", {"NameHas my photos"}},
        {"quotes join parts of one token", "ta\"x re\"turn", {"NameHas tax return"}},
        {"at least 2gb", "at least 2gb", {"SizeOver 2000000000", "NameHas at"}},
        {"at most 5gb", "at most 5gb", {"SizeUnder 5000000000", "NameHas at"}},
        {"under pictures", "under pictures", {"In /home/ann/Pictures"}},
        {"under without a size or place", "under stuff", {"NameHas under"}},
        {"over alone", "over", {"NameHas over"}},
        {"more than", "more than", {"NameHas more"}},
        {"over 100 at the end", "over 100", {"NameHas over", "NameHas 100"}},
        {"bare 2 gb", "2 gb", {"SizeOver 2000000000"}},
        {"bare 500m", "500m", {"SizeOver 500000000"}},
        {"unreadable bare size", "5x", {"NameHas 5x"}},
        {"not opened with nothing after", "not opened", {"NameHas not", "NameHas opened"}},
        {"unopened year", "unopened year", {"Older 31536000"}},
        {"untouched for 6 months", "untouched for 6 months", {"Older 15552000"}},
        {"not then a place", "not in downloads", {"In /home/ann/Downloads", "NameHas not"}},
        {"in paris", "in paris", {"NameHas in", "NameHas paris"}},
        {"in at the end", "in my", {"NameHas in"}},
        {"in documents", "in documents", {"In /home/ann/Documents"}},
        {"documents alone", "documents", {DOCUMENTS, "Kind 0"}},
        {"older than a year", "older than a year", {"Older 31536000"}},
        {"younger than 1.5 days", "younger than 1.5 days", {"Newer 129600"}},
        {"older than nothing", "older than", {"NameHas older"}},
        {"fixed words", "dev screenshots today", {"Is 1", "NameLike screenshot*", "Newer 86400"}},
        {"recordings and folders",
         "recordings folders old",
         {"NameLike screen recording*", "Kind 1", "Older 31536000"}},
        {"stop words dropped", "show me all the biggest files of my stuff", {"SizeOver 100000000", "Kind 0"}},
        {"at is not a stop word", "at", {"NameHas at"}},
        {"wildcard word", "Draft*", {"NameLike draft*"}},
        {"colon word is a name", "c:", {"NameHas c:"}},
        {"piñata", "piñata", {"NameHas piñata"}},
        {"not café", "not café", {"NameHas not", "NameHas café"}},
        // Node names are lower-cased in full Unicode when a query runs, so
        // name text is lower-cased the same way.
        {"capital accent", "ÉCOLE", {"NameHas école"}},
        {"capital accent in a name key", "name:ÉCOLE*", {"NameLike école*"}},
        {"capital plain word", "BIG VIDEOS", {"SizeOver 100000000", VIDEOS, "Kind 0"}},
        // Whitespace is the Unicode property: no-break and ideographic spaces
        // separate words, a zero-width space does not.
        {"no-break space", "big\u00A0files", {"SizeOver 100000000", "Kind 0"}},
        {"ideographic space", "big\u3000files", {"SizeOver 100000000", "Kind 0"}},
        {"zero-width space", "big\u200Bfiles", {"NameHas big\u200Bfiles"}},
        {"invalid UTF-8 is a name", "caf\xE9", {"NameHas caf\uFFFD"}},
    });
}

// Key names match in any case. A bad value yields no term but a problem quoting the whole token,
// and the valid tokens after it are still kept. As a worked clamp, 99999999999999 days × 86400 =
// 8639999999999913600 still fits in int64. One more digit overflows and clamps to I64_MAX.
TEST(QueryParse, Keys) {
    // A key with the wrong separator or with no value falls back to a name: "size:5g" and "in:"
    // stay as plain names. "in:~a" appends to the home string with no separator, giving /home/ann
    // + a = /home/anna.
    check({
        {"size over", "size>500m", {"SizeOver 500000000"}},
        {"size under, key in capitals", "SIZE<2G", {"SizeUnder 2000000000"}},
        {"back over", "back>1g", {"BackOver 1000000000"}},
        {"back under", "back<5m", {"BackUnder 5000000"}},
        {"size>abc", "size>abc", {}, {"\"size>abc\"" + SIZE_PROBLEM}},
        {"size> alone", "size>", {}, {"\"size>\"" + SIZE_PROBLEM}},
        {"back problem", "back<x", {}, {"\"back<x\"" + SIZE_PROBLEM}},
        {"quoted value trimmed", "\"size> 5g\"", {"SizeOver 5000000000"}},
        {"size alone", "size", {"NameHas size"}},
        {"size:5g", "size:5g", {"NameHas size:5g"}},
        {"older key", "older:30d", {"Older 2592000"}},
        {"newer key", "newer:2W", {"Newer 1209600"}},
        {"older problem", "older:soon", {}, {"\"older:soon\": write an age like 30d, 6m or 1y"}},
        {"newer problem", "newer:7", {}, {"\"newer:7\": write an age like 7d or 2w"}},
        {"non-ASCII unit", "older:5é", {}, {"\"older:5é\": write an age like 30d, 6m or 1y"}},
        {"large age that fits", "older:99999999999999d", {"Older 8639999999999913600"}},
        {"age saturates up", "older:999999999999999d", {"Older " + std::to_string(I64_MAX)}},
        {"age saturates down", "newer:-999999999999999d", {"Newer " + std::to_string(I64_MIN)}},
        {"size saturates", "size>99999999999999999999t", {"SizeOver " + std::to_string(U64_MAX)}},
        {"ext alone", "ext:", {"Ext"}},
        {"ext dots, case and empty pieces", "ext:.MP4,,mov", {"Ext mp4,mov"}},
        {"ext many dots", "ext:..tar.gz,", {"Ext tar.gz"}},
        {"ext non-ASCII capitals", "ext:ÉPUB", {"Ext épub"}},
        {"kind folder", "kind:folder", {"Kind 1"}},
        {"kind dirs", "kind:dirs", {"Kind 1"}},
        {"kind file", "kind:Files", {"Kind 0"}},
        {"kind symlink", "kind:symlink", {"Kind 2"}},
        {"kind pipe", "kind:pipe", {}, {"\"kind:pipe\": kind is file, folder or link"}},
        {"is developer", "is:developer", {"Is 1"}},
        {"is Developer", "is:Developer", {"Is 1"}},
        {"is unknown", "is:unknown", {"Is 5"}},
        {"is other",
         "is:mine",
         {},
         {"\"is:mine\": is: takes reviewable, developer, personal, protected, shared or unknown"}},
        {"in home path with slash", "in:~/Downloads/", {"In /home/ann/Downloads"}},
        {"in only slashes", "in://", {"In /"}},
        {"in tilde", "in:~", {"In /home/ann"}},
        {"in tilde adds no separator", "in:~a", {"In /home/anna"}},
        {"in alone", "in:", {"NameHas in:"}},
        {"in key keeps the path's case", "IN:~/X", {"In /home/ann/X"}},
        {"in quoted path with a space", "\"in:/media/My Disk\"", {"In /media/My Disk"}},
        {"name alone", "name:", {"NameHas "}},
        {"name with a star", "name:Report*2019", {"NameLike report*2019"}},
        {"name with a question mark", "NAME:a?c", {"NameLike a?c"}},
        {"name plain", "name:big", {"NameHas big"}},
        {"problems in token order, terms still kept",
         "kind:pipe big size>x",
         {"SizeOver 100000000"},
         {"\"kind:pipe\": kind is file, folder or link", "\"size>x\"" + SIZE_PROBLEM}},
    });
}

// Only the last size or age word of each direction survives: big then huge keeps 1 GB, and huge
// then big keeps 100 MB. A repeated category or place keeps only its last position, and the file
// Kind added by category words appears once, after them. Key tokens are never merged and come
// after all word terms, so "kind:folder files files" gives Kind 0 before Kind 1. "in /tmp" counts
// as a key.
TEST(QueryParse, Reduction) {
    check({
        {"big huge", "big huge", {"SizeOver 1000000000"}},
        {"the last size written wins", "huge big", {"SizeOver 100000000"}},
        {"big huge files", "big huge files", {"SizeOver 1000000000", "Kind 0"}},
        {"files files", "files files", {"Kind 0"}},
        {"photos videos", "photos videos", {PHOTOS, VIDEOS, "Kind 0"}},
        {"a repeat survives where written last", "photos videos photos", {VIDEOS, PHOTOS, "Kind 0"}},
        {"bare size after a word size", "big 2gb", {"SizeOver 2000000000"}},
        {"over and under both stay", "over 1gb under 5gb", {"SizeOver 1000000000", "SizeUnder 5000000000"}},
        {"ages", "old new stale today", {"Older 31536000", "Newer 86400"}},
        {"different places both stay",
         "in downloads in desktop in downloads",
         {"In /home/ann/Desktop", "In /home/ann/Downloads"}},
        {"keys are never reduced", "size>1g size>2g", {"SizeOver 1000000000", "SizeOver 2000000000"}},
        {"keys come after words", "kind:folder files files", {"Kind 0", "Kind 1"}},
        {"deferred place is a key", "in /tmp in /tmp", {"In /tmp", "In /tmp"}},
    });
}

// Repeats piece n times; builds the long inputs below.
std::string times(std::string_view piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Texts of hundreds of words, whose phrases and repeats lie far from their
// start and reach across long runs of words.
TEST(QueryParse, LongTexts) {
    // 150 stop words push every phrase far from the start of the text.
    const std::string many_the = times("the ", 150);
    // The second row spreads "not … a year" across 300 filler words and still expects one Older
    // term.
    check({
        {"a phrase after many stop words", many_the + "older than 6 months in my downloads",
         {"Older 15552000", "In /home/ann/Downloads"}},
        {"an untouched phrase across a long run of fillers", "not " + times("in for the ", 100) + "a year",
         {"Older 31536000"}},
        {"words repeated hundreds of times keep their last places", times("big files dev ", 400) + "huge photos",
         {"Is 1", "SizeOver 1000000000", PHOTOS, "Kind 0"}},
        {"quoted phrases far into the text", many_the + "\"tax return\" " + many_the + "size>x",
         {"NameHas tax return"}, {"\"size>x\"" + SIZE_PROBLEM}},
    });
    // A long run of fillers that ends in no age: each word is read again
    // from the one after "not".
    std::vector<std::string> names = {"NameHas not"};
    // With no age to finish the phrase, each of the 150 "opened" words becomes its own NameHas,
    // and repeated names are not reduced.
    names.insert(names.end(), 150, "NameHas opened");
    names.push_back("NameHas paris");
    check({{"fillers with no age after them", "not " + times("opened ", 150) + "paris", names}});

    // Whatever follows a long run of stop words reads as it does alone.
    for (const char* text : {"big videos in my downloads", "not opened in a year", "over 100", "at least 2gb",
                             "under pictures", "in:~/Downloads/ kind:folder", "last 3 days", "photos videos photos"}) {
        SCOPED_TRACE(text);
        const Query alone = Query::parse(text, HOME);
        // Prefixing 150 copies of "the " must change neither terms nor problems, so stop words
        // never shift a phrase or a reduction.
        const Query after = Query::parse(many_the + text, HOME);
        EXPECT_EQ(shown(after), shown(alone));
        EXPECT_EQ(after.problems, alone.problems);
    }
}

// For each entry of query::CATEGORIES, each alias typed alone must give exactly two terms: the
// category's extensions in table order, then Kind 0. ASSERT_EQ ends the test on a wrong count, so
// terms[0] and terms[1] are never read out of range.
TEST(QueryParse, EveryCategoryWordNamesItsOwnCategory) {
    for (const query::Category& c : query::CATEGORIES) {
        // Built straight from the category, so the check uses Term equality and not the show
        // strings.
        Term ext = query::Ext{std::vector<std::string>(c.extensions.begin(), c.extensions.end())};
        for (std::string_view alias : c.aliases) {
            SCOPED_TRACE(std::string(alias));
            Query q = Query::parse(alias, HOME);
            ASSERT_EQ(q.terms.size(), 2u);
            EXPECT_EQ(q.terms[0], ext);
            EXPECT_EQ(q.terms[1], Term(query::Kind{0}));
        }
    }
}

// Units are decimal, so 7K = 7000, and trailing b letters are accepted, as 5bbb and 5mbb show. A
// fraction of a byte is dropped: 1.9 gives 1, and 0.000…1k with 400 zeros gives 0. Surrounding
// Unicode spaces are trimmed. Any value past the uint64 range clamps to U64_MAX however many
// digits it has. Signs, exponents, two points, inner spaces and other units give nullopt.
TEST(QueryParse, Sizes) {
    struct Case {
        const char* text;
        std::optional<uint64_t> want;
    };
    // 400 nines lie far past uint64; a run of digits this long must still clamp, not fail.
    const std::string many_digits(400, '9');
    // A value far below one byte must round down to 0, not be rejected.
    const std::string tiny = "0." + std::string(400, '0') + "1k";
    for (const Case& c : std::vector<Case>{
             {"500m", 500000000},
             {"2gb", 2000000000},
             {"1.5t", 1500000000000},
             {"750", 750},
             {"10kb", 10000},
             {" 7K\u00A0", 7000},
             {"5bbb", 5},
             {"5mbb", 5000000},
             {"1.", 1},
             {".5k", 500},
             {"1.9", 1},
             {"0", 0},
             {"18446744073709551615", U64_MAX},
             {"18446744073709551616", U64_MAX},
             {"99999999999999999999t", U64_MAX},
             {many_digits.c_str(), U64_MAX},
             {tiny.c_str(), 0},
             {"3mib", std::nullopt},
             {"5x", std::nullopt},
             {"", std::nullopt},
             {".", std::nullopt},
             {"1..2", std::nullopt},
             {"1.2.3", std::nullopt},
             {"-5m", std::nullopt},
             {"1e3", std::nullopt},
             {"b", std::nullopt},
             {"5é", std::nullopt},
             {"5 m", std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(query::parse_size(c.text), c.want);
    }
}

// A token is a whole number with at most one sign, plus a unit of h, d, w, m or y in any case. d
// is 86400 s, w is 7 days, m is 30 days and y is 365 days, so 2w = 14 × 86400 = 1209600. A product
// past int64 clamps to I64_MAX or I64_MIN, but a count that itself exceeds int64, as in
// 9223372036854775808d, gives nullopt.
TEST(QueryParse, Ages) {
    struct Case {
        const char* text;
        std::optional<int64_t> want;
    };
    for (const Case& c : std::vector<Case>{
             {"30d", 2592000},
             {"6m", 15552000},
             {"1y", 31536000},
             {"2w", 1209600},
             {"12h", 43200},
             {" 7D ", 604800},
             {"+3d", 259200},
             {"-1d", -86400},
             {"0d", 0},
             {"99999999999999d", 8639999999999913600},
             {"999999999999999d", I64_MAX},
             {"-999999999999999d", I64_MIN},
             {"9223372036854775807h", I64_MAX},
             {"9223372036854775807d", I64_MAX},
             {"9223372036854775808d", std::nullopt},
             {"d", std::nullopt},
             {"5", std::nullopt},
             {"", std::nullopt},
             {"5x", std::nullopt},
             {"5é", std::nullopt},
             {"1.5d", std::nullopt},
             {"+-3d", std::nullopt},
             {"--3d", std::nullopt},
             {"+d", std::nullopt},
             {"3 d", std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(query::parse_age(c.text), c.want);
    }
}

// Both helpers read from a word list at an index and report the value plus the words used: one for
// a joined token like 2gb, two for a number followed by a unit word.
TEST(QueryParse, SizesAndAgesInRunningText) {
    struct SizeCase {
        std::vector<std::string> words;
        size_t at;
        std::optional<std::pair<uint64_t, size_t>> want;
    };
    // A number must be followed by a known unit word, so "2" alone, "2 x" and "2 mib" give
    // nothing. An index past the end of the list also gives nullopt.
    for (const SizeCase& c : std::vector<SizeCase>{
             {{"2", "gb"}, 0, {{2000000000, 2}}},
             {{"2gb"}, 0, {{2000000000, 1}}},
             {{"1.5", "gigabytes"}, 0, {{1500000000, 2}}},
             {{"2", "megabytes"}, 0, {{2000000, 2}}},
             {{"over", "3", "k"}, 1, {{3000, 2}}},
             {{"2"}, 0, std::nullopt},
             {{"2", "x"}, 0, std::nullopt},
             {{"2", "mib"}, 0, std::nullopt},
             {{"2x", "gb"}, 0, std::nullopt},
             {{"x2gb"}, 0, std::nullopt},
             {{"2", "gb"}, 2, std::nullopt},
         }) {
        SCOPED_TRACE(c.words[0] + " at " + std::to_string(c.at));
        auto got = query::size_at(c.words, c.at);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(got->bytes, c.want->first);
            EXPECT_EQ(got->used, c.want->second);
        }
    }

    struct AgeCase {
        std::vector<std::string> words;
        std::optional<std::pair<int64_t, size_t>> want;
    };
    // Unlike parse_age, this number word takes fractions and exponents: 1.5 hours = 5400, and 2e1
    // days = 20 × 86400 = 1728000. nan reads as 0, while inf and huge magnitudes clamp to the
    // int64 limits. Spelled counts a, an, two and ten count, and a unit with extra letters like
    // "weekss" still reads.
    for (const AgeCase& c : std::vector<AgeCase>{
             {{"a", "year"}, {{31536000, 2}}},
             {{"an", "hour"}, {{3600, 2}}},
             {{"3", "days"}, {{259200, 2}}},
             {{"30d", "ago"}, {{2592000, 1}}},
             {{"two", "weekss"}, {{1209600, 2}}},
             {{"1.5", "hours"}, {{5400, 2}}},
             {{"ten", "months"}, {{25920000, 2}}},
             {{"+2", "days"}, {{172800, 2}}},
             {{"2e1", "days"}, {{1728000, 2}}},
             {{"nan", "days"}, {{0, 2}}},
             {{"inf", "days"}, {{I64_MAX, 2}}},
             {{"1e300", "years"}, {{I64_MAX, 2}}},
             {{"-1e300", "years"}, {{I64_MIN, 2}}},
             {{"1e999", "days"}, {{I64_MAX, 2}}},
             {{"3"}, std::nullopt},
             {{"3", "fortnights"}, std::nullopt},
             {{"x", "days"}, std::nullopt},
             {{"+-2", "days"}, std::nullopt},
             {{"nan(1)", "days"}, std::nullopt},
             {{}, std::nullopt},
         }) {
        SCOPED_TRACE(c.words.empty() ? std::string("(none)") : c.words[0]);
        auto got = query::age_at(c.words, 0);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_EQ(got->secs, c.want->first);
            EXPECT_EQ(got->used, c.want->second);
        }
    }
}

}  // namespace
