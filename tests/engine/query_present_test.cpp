/*
 * Checks the ways a parsed Query is shown back. text() writes canonical key text, describe() lists
 * human-readable chips, without() writes key text with one chip removed, suggest() offers
 * completions, and age_words() puts seconds into words. Each case first parses typed text against
 * one fixed home folder. RoundTrip ties the tables together: each input's key text must parse back
 * to the same terms, and removing any chip must leave exactly the other chips.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/query.h"

namespace {

// Home folder for parse, text, describe and without; places inside it are written back with ~.
constexpr const char* HOME = "/home/ann";
constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();

// Key text a category word writes back as. describe names the category only for this exact list in
// this order.
const std::string VIDEO_KEY = "ext:mov,mp4,m4v,mkv,avi,webm,mts,hevc";
const std::string PHOTO_KEY = "ext:jpg,jpeg,png,heic,heif,gif,tif,tiff,webp,raw,dng,cr2,cr3,nef,arw,psd";

Query parse(const std::string& text) { return Query::parse(text, HOME); }

// A row holds the typed input and the key text that text(HOME) must produce from it.
struct TextCase {
    const char* name;
    std::string typed;
    std::string text;
};

// Typed text and its key text. Every one of these reads back as the same
// terms (checked in RoundTrip below).
const std::vector<TextCase> TEXTS = {
    {"not opened in a year", "not opened in a year", "older:365d"},
    {"last week", "last week", "newer:7d"},
    {"hours stay hours", "last 3 hours", "newer:3h"},
    {"an age of no time", "newer:0d", "newer:0d"},
    {"negative age", "older:-2d", "older:-2d"},
    {"saturated age", "older:99999999999999999d", "older:2562047788015216h"},
    {"over 100mb", "over 100mb", "size>100m"},
    {"whole megabytes", "huge", "size>1000m"},
    {"part of a megabyte", "size>1500k", "size>1.5m"},
    {"below a megabyte", "size<500k", "size<0.5m"},
    {"odd byte count", "size>1234567", "size>1.234567m"},
    {"a few bytes", "back<999", "back<0.000999m"},
    {"no bytes", "back>0", "back>0m"},
    {"saturated size", "size>99999999999999999999t", "size>18446744073709.551615m"},
    {"in downloads", "in downloads", "in:~/Downloads"},
    {"in home", "in home", "in:~"},
    {"outside home", "in /tmp", "in:/tmp"},
    {"home as a byte prefix", "in:/home/anna", "in:~a"},
    {"root", "in://", "in:/"},
    {"place with a space", "\"in:~/My Files\"", "\"in:~/My Files\""},
    {"place with a no-break space", "\"in:/media/a\u00A0b\"", "\"in:/media/a\u00A0b\""},
    {"big videos in my downloads", "big videos in my downloads",
     "size>100m " + VIDEO_KEY + " kind:file in:~/Downloads"},
    {"phrase and number", "\"tax return\" 2019", "\"tax return\" 2019"},
    {"plain name", "paris", "paris"},
    {"lower-cased name", "ÉCOLE", "école"},
    {"name that is a word", "name:big", "name:\"big\""},
    {"name that is a stop word", "name:the", "name:\"the\""},
    {"name that is a bare size", "name:2gb", "name:\"2gb\""},
    {"phrase that is a key", "\"name:size>5 x\"", "name:\"size>5 x\""},
    {"names that make a phrase together", "name:last name:week", "name:\"last\" name:\"week\""},
    {"names that make a size together", "name:over name:100 name:gb", "name:\"over\" name:\"100\" name:\"gb\""},
    {"phrase word that takes nothing", "name:not paris", "not paris"},
    {"empty name", "name:", "name:\"\""},
    {"screenshots", "screenshots", "name:\"screenshot*\""},
    {"recordings", "recordings", "name:\"screen recording*\""},
    {"pattern with a space", "\"name:a b*\"", "name:\"a b*\""},
    {"empty extension list", "ext:", "ext:"},
    {"extension with a space", "\"ext:a b,c\"", "\"ext:a b,c\""},
    {"keys", "kind:folder kind:link is:developer is:reviewable", "kind:folder kind:link is:developer is:reviewable"},
    {"plain-word terms come first", "size>2g big", "size>100m size>2000m"},
    {"nothing", "", ""},
};

// An age is written in whole days when exact, otherwise in hours, so 3 hours gives newer:3h. A
// size is always in megabytes with a decimal fraction: 1500k gives 1.5m, and 999 bytes gives
// 0.000999m. Places under home use ~. A name that would read as a word, size or key is quoted
// after name:, and word terms come before keys.
TEST(QueryText, Table) {
    for (const TextCase& c : TEXTS) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.typed).text(HOME), c.text);
    }
}

TEST(QueryText, NotRoundTrips) {
    // An age with no whole number of hours has no key: the nearest hour,
    // and a recent change at least one hour.
    EXPECT_EQ(parse("past 1.5 hours").text(HOME), "newer:2h");
    EXPECT_EQ(parse("past 0.1 hours").text(HOME), "newer:1h");
    EXPECT_EQ(parse("older than 0.1 hours").text(HOME), "older:0h");
    // I64_MAX − 1 seconds is about 2562047788015215.9 hours and rounds to the same hour count as
    // I64_MAX. That count times 3600 exceeds int64, and parse clamps it back. The query is built
    // directly as {terms, problems}.
    Query near_max{{query::Older{I64_MAX - 1}}, {}};
    EXPECT_EQ(near_max.text(HOME), "older:2562047788015216h");
    // Text shown is UTF-8.
    EXPECT_EQ(parse("in:/tmp/\xFF").text(HOME), "in:/tmp/\uFFFD");
    // Problems are not part of the text.
    EXPECT_EQ(parse("size>x big").text(HOME), "size>100m");
}

struct ChipCase {
    const char* name;
    std::string typed;
    std::vector<std::string> chips;
};

// A category chip appears only when the extensions match a category list in its own order, and its
// file Kind is folded in. Sizes show in decimal units with at most one decimal: 1960m gives 2 GB,
// and 1950k gives 1.9 MB. The fixed-name chips come before name has and name like.
const std::vector<ChipCase> CHIPS = {
    {"category with its kind", "photos big", {"Photos and images", "over 100 MB"}},
    {"kind without an extension", "kind:file kind:folder kind:link", {"Files", "Folders", "Links"}},
    {"extension list", "ext:mp4,mov kind:file", {".mp4, .mov"}},
    {"category written as a key", VIDEO_KEY, {"Videos"}},
    {"category in another order",
     "ext:mp4,mov,m4v,mkv,avi,webm,mts,hevc",
     {".mp4, .mov, .m4v, .mkv, .avi, .webm, .mts, .hevc"}},
    {"empty extension list", "ext:", {"."}},
    {"sizes", "size>1500m size<1234567 back>999 back<10k",
     {"over 1.5 GB", "under 1.2 MB", "gives back over 1 KB", "gives back under 10 KB"}},
    {"size near a whole number", "size>1960m size<1950k", {"over 2 GB", "under 1.9 MB"}},
    {"names", "\"tax return\" name:*.tmp screenshots recordings",
     {"Screenshots", "Screen recordings", "name has \"tax return\"", "name like *.tmp"}},
    {"ages", "old last 3 hours", {"untouched for 1 year", "changed in the last 3 hours"}},
    {"home", "in:~", {"in Home"}},
    {"home with a slash", "in:~/", {"in Home"}},
    {"below home", "in downloads", {"in Downloads"}},
    {"below home, doubled slash", "in:~//x/y", {"in x/y"}},
    {"sibling of home", "in:/home/anna/x", {"in /home/anna/x"}},
    {"outside home", "in /tmp", {"in /tmp"}},
    {"not UTF-8", "in:/tmp/\xFF", {"in /tmp/\uFFFD"}},
    {"meanings", "is:reviewable is:developer is:personal is:protected is:shared is:unknown",
     {"In Reclaim", "Developer", "Your files", "System and app data", "Shared copies", "Other"}},
};

// describe must give the chips in exactly the listed order.
TEST(QueryChips, Table) {
    for (const ChipCase& c : CHIPS) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.typed).describe(HOME), c.chips);
    }
}

// Home prefixes match by path component. A trailing slash on home is ignored, /home/annex is not
// under /home/ann, and an empty home matches nothing.
TEST(QueryChips, HomeTestIsByComponents) {
    EXPECT_EQ(parse("in:/home/ann/x").describe("/home/ann/"), std::vector<std::string>{"in x"});
    EXPECT_EQ(parse("in:/home/annex").describe("/home/ann"), std::vector<std::string>{"in /home/annex"});
    EXPECT_EQ(parse("in:/x").describe(""), std::vector<std::string>{"in /x"});
    // The home folder itself, written without the "/" that ends the home.
    EXPECT_EQ(parse("in:/home/ann").describe("/home/ann/"), std::vector<std::string>{"in Home"});
    // Taking out another chip leaves the place as it was.
    const std::string slashed = "/home/ann/";
    Query q = Query::parse("big in home", slashed);
    // without() writes the place relative to the slashed home, and parsing that with the same home
    // must still describe it as Home.
    EXPECT_EQ(Query::parse(q.without(0, slashed), slashed).describe(slashed), std::vector<std::string>{"in Home"});
}

struct WithoutCase {
    const char* name;
    std::string typed;
    size_t chip;
    std::string text;
};

// Chip indices count chips, not terms: the file Kind riding with a category has no chip of its
// own. Removing the last extension list drops that Kind too, while another category keeps it. An
// index past the last chip removes nothing.
const std::vector<WithoutCase> WITHOUTS = {
    {"category's extensions", "photos big", 0, "size>100m"},
    {"size beside a category", "photos big", 1, PHOTO_KEY + " kind:file"},
    {"past the chips", "photos big", 2, PHOTO_KEY + " kind:file size>100m"},
    {"last extension takes every file kind", "videos kind:file", 0, ""},
    {"another extension keeps the file kind", "photos videos", 0, VIDEO_KEY + " kind:file"},
    {"chip positions skip the file kind", "videos files big", 1, VIDEO_KEY + " kind:file"},
    {"a small size stays what it was", "big size<500k", 0, "size<0.5m"},
    {"hours stay hours", "big last 3 hours", 0, "newer:3h"},
    {"a place with a space stays one place", "big \"in:~/My Files\"", 0, "\"in:~/My Files\""},
    {"a name that is a word stays a name", "videos name:big", 0, "name:\"big\""},
    {"a name that would join the next word", "name:last big name:week", 0, "name:\"last\" name:\"week\""},
    {"the only chip", "paris", 0, ""},
    {"no chips", "", 0, ""},
};

TEST(QueryWithout, Table) {
    for (const WithoutCase& c : WITHOUTS) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.typed).without(c.chip, HOME), c.text);
    }
}

// Every typed input from the three tables. The chip case with a raw 0xFF byte is left out, because
// text() writes that byte as U+FFFD, so its key text does not read back as the same terms.
std::vector<std::string> all_typed() {
    std::vector<std::string> out;
    for (const TextCase& c : TEXTS) out.push_back(c.typed);
    for (const ChipCase& c : CHIPS)
        if (c.typed.find('\xFF') == std::string::npos) out.push_back(c.typed);
    for (const WithoutCase& c : WITHOUTS) out.push_back(c.typed);
    return out;
}

// The key text reads back as the same terms, and taking out one chip leaves
// every other chip as it was.
TEST(QueryText, RoundTrip) {
    for (const std::string& typed : all_typed()) {
        SCOPED_TRACE(typed);
        Query q = parse(typed);
        // Compared with Term equality, not the shown strings.
        EXPECT_EQ(parse(q.text(HOME)).terms, q.terms);
        std::vector<std::string> chips = q.describe(HOME);
        for (size_t i = 0; i < chips.size(); ++i) {
            SCOPED_TRACE(i);
            std::vector<std::string> rest = chips;
            // Erasing chip i from the expected list, then comparing with the chips of without(i),
            // shows that removal changes nothing else, including order.
            rest.erase(rest.begin() + static_cast<ptrdiff_t>(i));
            EXPECT_EQ(parse(q.without(i, HOME)).describe(HOME), rest);
        }
    }
}

struct SuggestCase {
    const char* name;
    std::string input;
    std::vector<Suggestion> want;
};

// Each suggestion pairs a label with the whole replacement input: the typed prefix is kept and the
// last partial word is completed. A finished word gets a trailing space, but an open key such as
// size> or in:~/ does not. Matching ignores case, a category already typed removes the category
// block, and input that already equals a suggestion gets none.
TEST(QuerySuggest, Table) {
    std::vector<SuggestCase> cases = {
        {"empty input",
         "",
         {{"videos", "videos "},
          {"photos", "photos "},
          {"installers", "installers "},
          {"archives", "archives "},
          {"documents", "documents "},
          {"audio", "audio "}}},
        {"in",
         "in",
         {{"installers", "installers "},
          {"in Downloads", "in downloads "},
          {"in Desktop", "in desktop "},
          {"in Documents", "in documents "},
          {"in Movies", "in movies "},
          {"in:~/", "in:~/"}}},
        {"size", "size", {{"size>", "size>"}}},
        {"big vid", "big vid", {{"videos", "big videos "}}},
        {"partial word in capitals", "VID", {{"videos", "videos "}}},
        {"after a space", "big ",
         {{"videos", "big videos "},
          {"photos", "big photos "},
          {"installers", "big installers "},
          {"archives", "big archives "},
          {"documents", "big documents "},
          {"audio", "big audio "}}},
        {"typed categories leave their block out", "Videos o",
         {{"over 100 MB", "Videos over 100mb "},
          {"over 1 GB", "Videos over 1gb "},
          {"over 5 GB", "Videos over 5gb "},
          {"older than 6 months", "Videos older than 6 months "},
          {"older than a year", "Videos older than a year "},
          {"older:", "Videos older:"}}},
        {"ages typed", "older than 6 months o",
         {{"over 100 MB", "older than 6 months over 100mb "},
          {"over 1 GB", "older than 6 months over 1gb "},
          {"over 5 GB", "older than 6 months over 5gb "},
          {"older:", "older than 6 months older:"}}},
        {"place typed first", "in d", {{"documents", "in documents "}}},
        {"place typed later", "big in downloads i", {{"installers", "big in downloads installers "},
                                                    {"in:~/", "big in downloads in:~/"},
                                                    {"is:developer", "big in downloads is:developer "}}},
        {"whole insertion typed", "audio", {}},
        {"whole key typed", "size>", {}},
        {"nothing starts so", "zzz", {}},
    };
    for (const SuggestCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Suggestion> got = Query::suggest(c.input);
        std::vector<std::string> shown;
        // Flattened to "label | text" strings so gtest can print both sides of a mismatch.
        for (const Suggestion& s : got) shown.push_back(s.label + " | " + s.text);
        std::vector<std::string> want;
        for (const Suggestion& s : c.want) want.push_back(s.label + " | " + s.text);
        EXPECT_EQ(shown, want);
    }
}

// age_words uses the largest of years (365 days), months (30 days), weeks, days and hours that
// divides the seconds exactly. Otherwise it falls back to whole hours, cut down but never below 1,
// so 7199 s reads "1 hour" and I64_MAX reads 2562047788015215 hours. Zero matches years first.
// Only exactly 1 takes the singular, so -86400 gives "-1 days".
TEST(QueryAgeWords, Table) {
    struct Case {
        int64_t secs;
        const char* words;
    };
    for (const Case& c : std::vector<Case>{
             {31536000, "1 year"},
             {2 * 31536000, "2 years"},
             {15552000, "6 months"},
             {2592000, "1 month"},
             {1209600, "2 weeks"},
             {604800, "1 week"},
             {864000, "10 days"},
             {259200, "3 days"},
             {86400, "1 day"},
             {10800, "3 hours"},
             {7200, "2 hours"},
             {7199, "1 hour"},
             {1800, "1 hour"},
             {5, "1 hour"},
             {0, "0 years"},
             {-86400, "-1 days"},
             {I64_MAX, "2562047788015215 hours"},
         }) {
        SCOPED_TRACE(c.secs);
        EXPECT_EQ(query::age_words(c.secs), c.words);
    }
}

}  // namespace
