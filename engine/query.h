#pragma once
// The search language: one line of plain words and short keys becomes an
// ordered list of terms that must all hold for a node.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/meaning.h"
#include "engine/tree.h"

namespace query {

// The term alternatives. Each is a small value; the cheap ones (sizes, ages,
// kind, meaning) hold no heap memory, so testing them against a node never
// allocates.
struct SizeOver {
    uint64_t bytes = 0;
    bool operator==(const SizeOver&) const = default;
};
struct SizeUnder {
    uint64_t bytes = 0;
    bool operator==(const SizeUnder&) const = default;
};
struct BackOver {
    uint64_t bytes = 0;
    bool operator==(const BackOver&) const = default;
};
struct BackUnder {
    uint64_t bytes = 0;
    bool operator==(const BackUnder&) const = default;
};
// The lower-cased name contains `text`.
struct NameHas {
    std::string text;
    bool operator==(const NameHas&) const = default;
};
// The lower-cased name matches `pattern` ('*' and '?' as wildcards).
struct NameLike {
    std::string pattern;
    bool operator==(const NameLike&) const = default;
};
// The lower-cased name ends in '.' and one of `exts` (no dots, lower case).
struct Ext {
    std::vector<std::string> exts;
    bool operator==(const Ext&) const = default;
};
// 0 file, 1 folder, 2 link (the node kind numbers).
struct Kind {
    uint8_t kind = 0;
    bool operator==(const Kind&) const = default;
};
// Last modified more than `secs` ago.
struct Older {
    int64_t secs = 0;
    bool operator==(const Older&) const = default;
};
// Last modified within the last `secs`.
struct Newer {
    int64_t secs = 0;
    bool operator==(const Newer&) const = default;
};
// Lies below the folder at `path` (bytes).
struct In {
    std::string path;
    bool operator==(const In&) const = default;
};
struct Is {
    Meaning meaning = Meaning::Unknown;
    bool operator==(const Is&) const = default;
};

}  // namespace query

// One condition of a query. The alternative's index is the term's tag; the
// order is fixed because reduction, canonical text and chips dispatch on it.
// Two terms are equal when their tags and payloads are equal.
using Term = std::variant<query::SizeOver, query::SizeUnder, query::BackOver, query::BackUnder, query::NameHas,
                          query::NameLike, query::Ext, query::Kind, query::Older, query::Newer, query::In, query::Is>;
static_assert(std::variant_size_v<Term> == 12);
static_assert(std::is_same_v<std::variant_alternative_t<11, Term>, query::Is>);

namespace query {

enum Tag : uint8_t {
    SIZE_OVER = 0,
    SIZE_UNDER = 1,
    BACK_OVER = 2,
    BACK_UNDER = 3,
    NAME_HAS = 4,
    NAME_LIKE = 5,
    EXT = 6,
    KIND = 7,
    OLDER = 8,
    NEWER = 9,
    IN = 10,
    IS = 11,
};

inline Tag tag(const Term& t) { return static_cast<Tag>(t.index()); }

}  // namespace query

namespace query {

// What a run found: the matching node indices, largest allocated size first
// and cut to the limit, and how many matched before the cut.
struct Matches {
    std::vector<uint32_t> indices;
    uint64_t total = 0;
};

}  // namespace query

// One completion of the search box: what the list shows, and the whole text
// the box holds once it is chosen.
struct Suggestion {
    std::string label;
    std::string text;
    bool operator==(const Suggestion&) const = default;
};

// A parsed search: every term must hold for a node. `problems` holds one
// message per key whose value could not be read, in the order typed.
struct Query {
    std::vector<Term> terms;
    std::vector<std::string> problems;

    // Never fails and touches no file system; `home` (bytes) only serves to
    // build the paths of place words and "~".
    static Query parse(std::string_view text, std::string_view home);

    // The nodes below the root for which every term holds. `meanings` has one
    // entry per node index (a shorter list fails `Is` terms beyond its end);
    // `now` is in seconds since 1970. An empty query matches nothing. Equal
    // sizes keep index order.
    query::Matches run(const Tree& tree, std::span<const Meaning> meanings, int64_t now, size_t limit) const;

    // The query as key text, which parses back to the same terms.
    std::string text(std::string_view home) const;

    // One short chip per term, in term order; the file kind that goes with
    // an extension list has none of its own.
    std::vector<std::string> describe(std::string_view home) const;

    // The text of the query with the condition of chip `chip` (a position in
    // describe's list) taken out; past the chips, the text unchanged.
    std::string without(size_t chip, std::string_view home) const;

    // Up to six completions for the text being typed.
    static std::vector<Suggestion> suggest(std::string_view input);
};

namespace query {

// A file category named by plain words. Extensions are lower case, no dot.
struct Category {
    std::span<const std::string_view> aliases;
    std::string_view label;
    std::span<const std::string_view> extensions;
};

namespace detail {
inline constexpr std::string_view VIDEO_ALIASES[] = {"video", "videos", "movie", "movies", "clips"};
inline constexpr std::string_view VIDEO_EXTS[] = {"mov", "mp4", "m4v", "mkv", "avi", "webm", "mts", "hevc"};
inline constexpr std::string_view PHOTO_ALIASES[] = {"photo",   "photos",   "image", "images",
                                                     "picture", "pictures", "pics"};
inline constexpr std::string_view PHOTO_EXTS[] = {"jpg",  "jpeg", "png", "heic", "heif", "gif", "tif", "tiff",
                                                  "webp", "raw",  "dng", "cr2",  "cr3",  "nef", "arw", "psd"};
inline constexpr std::string_view AUDIO_ALIASES[] = {"audio", "music", "songs", "sound", "sounds", "podcasts"};
inline constexpr std::string_view AUDIO_EXTS[] = {"mp3", "m4a", "wav", "aiff", "aif", "flac", "aac", "ogg", "caf"};
inline constexpr std::string_view ARCHIVE_ALIASES[] = {"archive", "archives", "zip", "zips", "compressed"};
inline constexpr std::string_view ARCHIVE_EXTS[] = {"zip", "tar", "gz", "tgz", "bz2", "xz", "7z", "rar"};
inline constexpr std::string_view INSTALLER_ALIASES[] = {"installer", "installers", "dmg", "dmgs", "disk-images"};
inline constexpr std::string_view INSTALLER_EXTS[] = {"dmg", "pkg", "xip", "iso"};
inline constexpr std::string_view DOCUMENT_ALIASES[] = {"document", "documents", "docs", "pdf", "pdfs"};
inline constexpr std::string_view DOCUMENT_EXTS[] = {"pdf",  "doc", "docx", "pages",   "key", "keynote", "ppt",
                                                     "pptx", "xls", "xlsx", "numbers", "txt", "rtf"};
inline constexpr std::string_view CODE_ALIASES[] = {"code", "source"};
inline constexpr std::string_view CODE_EXTS[] = {"rs",   "ts", "tsx", "js",  "py", "go", "swift",
                                                 "java", "kt", "c",   "cpp", "h",  "rb"};
}  // namespace detail

inline constexpr std::array<Category, 7> CATEGORIES = {{
    {detail::VIDEO_ALIASES, "Videos", detail::VIDEO_EXTS},
    {detail::PHOTO_ALIASES, "Photos and images", detail::PHOTO_EXTS},
    {detail::AUDIO_ALIASES, "Audio", detail::AUDIO_EXTS},
    {detail::ARCHIVE_ALIASES, "Archives", detail::ARCHIVE_EXTS},
    {detail::INSTALLER_ALIASES, "Installers", detail::INSTALLER_EXTS},
    {detail::DOCUMENT_ALIASES, "Documents", detail::DOCUMENT_EXTS},
    {detail::CODE_ALIASES, "Code", detail::CODE_EXTS},
}};

// A place word and the folder it names under the home folder; an empty
// folder is the home folder itself.
struct FolderWord {
    std::string_view word;
    std::string_view folder;
};

inline constexpr std::array<FolderWord, 9> FOLDER_WORDS = {{
    {"downloads", "Downloads"},
    {"desktop", "Desktop"},
    {"documents", "Documents"},
    {"movies", "Movies"},
    {"pictures", "Pictures"},
    {"music", "Music"},
    {"home", ""},
    {"library", "Library"},
    {"code", "code"},
}};

// Filler words dropped when no other reading claims them ("at" is not one).
inline constexpr std::array<std::string_view, 26> STOP_WORDS = {
    "all", "the", "my",  "show",  "find", "me",    "that", "are", "is",    "than",   "and",        "with", "of",
    "a",   "an",  "any", "every", "for",  "which", "were", "was", "stuff", "things", "everything", "list", "search"};

// A size value such as "500m", "2gb" or "1.5t" in bytes (decimal units),
// saturating at the largest count; none when it cannot be read.
std::optional<uint64_t> parse_size(std::string_view value);

// An age value such as "30d", "6m" (30 days) or "1y" (365 days) in seconds,
// saturating when the product does not fit; none when it cannot be read.
std::optional<int64_t> parse_age(std::string_view value);

struct SizeAt {
    uint64_t bytes = 0;
    size_t used = 0;  // words taken
};
struct AgeAt {
    int64_t secs = 0;
    size_t used = 0;  // words taken
};

// A size that starts at words[i] ("2gb", or "2" followed by "gb"), read from
// lower-cased words.
std::optional<SizeAt> size_at(std::span<const std::string> words, size_t i);

// An age that starts at words[i] ("30d", or "a year", "3 days", "1.5 weeks").
std::optional<AgeAt> age_at(std::span<const std::string> words, size_t i);

// Name pattern match on bytes: '*' stands for any run of bytes, '?' for one
// byte. A pattern byte equal to the name byte is taken literally first, so a
// '*' in the pattern facing a '*' in the name is consumed as a literal.
bool like(std::string_view pattern, std::string_view name);

// An age in seconds as words: "1 year", "6 months", "3 days", "2 hours".
std::string age_words(int64_t secs);

}  // namespace query
