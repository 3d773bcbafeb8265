#include "app/kit/wording.h"

#include <vector>

#include "base/text.h"

namespace platform {

const std::array<Pair, 25> WORDING = {{
    {"build output, iCloud downloads, removed apps' leftovers and files you can decide on",
     "build output and files you can decide on"},
    {"whole Mac", "whole computer"},
    {"macOS and System Data, in parts", "What the system keeps, in parts"},
    {"Storage settings shows one grey bar", "From this scan"},
    {"outside Library and project folders", "outside app data and project folders"},
    {" Copies that already share their space (APFS clones) give back nothing, and Kestrane says so.", ""},
    {"(APFS clones or hard links)", "(hard links)"},
    // Contains "macOS", so it comes before both pairs that find it.
    {"Apple's apps are part of macOS and are not offered.", "Apps that came with the system are not offered."},
    {"Show in Finder", "Show in Files"},
    {"Finder", "your file manager"},
    {"Match macOS", "Match the system"},
    {"macOS", "Linux"},
    {"this Mac", "this computer"},
    {"your Mac", "your computer"},
    {"the Mac", "the computer"},
    {"a Mac", "a computer"},
    {"your Library", "your home folder"},
    {"Spotlight", "search"},
    {"App Store", "software store"},
    {"Apple silicon", "Arm"},
    // The share picture's captions say "my Mac", which no pair above covers.
    {"my Mac", "my computer"},
    // Texts of the pages that name things this system does not have.
    {"Macintosh HD", "the whole disk"},
    {"the way APFS counts it", "the way the file system counts it"},
    {"Full Disk Access may let it in.", "Its permissions may keep you out."},
    {"Quick Look", "Open in default app"},
}};

namespace {

bool alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return text::is_alphabetic(c) || text::is_numeric(c);
}

// Whether the last character of s is alphanumeric (false for empty s).
bool ends_alphanumeric(std::string_view s) {
    if (s.empty()) return false;
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t i = start;
    char32_t c = text::next_code_point(s, i);
    // A broken sequence decodes in pieces; what ends the text is its last piece.
    while (i < s.size()) c = text::next_code_point(s, i);
    return alphanumeric(c);
}

// The pairs to try at a position, by the byte found there, in table order.
struct Table {
    std::vector<uint8_t> by_first_byte[256];
    bool replacement_ends_alphanumeric[WORDING.size()] = {};
};

const Table& table() {
    static const Table& built = *[] {
        auto* t = new Table;  // never destroyed: a job thread may still say things at exit
        for (size_t p = 0; p < WORDING.size(); ++p) {
            t->by_first_byte[static_cast<unsigned char>(WORDING[p].find[0])].push_back(static_cast<uint8_t>(p));
            t->replacement_ends_alphanumeric[p] = ends_alphanumeric(WORDING[p].replace);
        }
        return t;
    }();
    return built;
}

Said rewrite(std::string_view in, size_t* comparisons) {
    const Table& t = table();
    std::string out;
    bool replaced = false;
    size_t copied = 0;          // in[copied, pos) is yet to be appended to out
    bool last_alnum = false;    // of the output built so far; false while it is empty
    size_t pos = 0;
    while (pos < in.size()) {
        const std::vector<uint8_t>& candidates = t.by_first_byte[static_cast<unsigned char>(in[pos])];
        if (!candidates.empty() && !last_alnum) {
            const std::string_view rest = in.substr(pos);
            size_t hit = WORDING.size();
            for (const uint8_t p : candidates) {
                const std::string_view find = WORDING[p].find;
                if (comparisons) ++*comparisons;
                if (!rest.starts_with(find)) continue;
                if (find.size() < rest.size()) {
                    size_t after = pos + find.size();
                    if (alphanumeric(text::next_code_point(in, after))) continue;
                }
                hit = p;
                break;
            }
            if (hit < WORDING.size()) {
                out.append(in.substr(copied, pos - copied));
                out.append(WORDING[hit].replace);
                if (!WORDING[hit].replace.empty()) last_alnum = t.replacement_ends_alphanumeric[hit];
                pos += WORDING[hit].find.size();
                copied = pos;
                replaced = true;
                continue;
            }
        }
        last_alnum = alphanumeric(text::next_code_point(in, pos));
    }
    if (!replaced) return Said(in);
    out.append(in.substr(copied));
    return Said(std::move(out));
}

}  // namespace

Said say(std::string_view in) { return rewrite(in, nullptr); }

namespace detail {
size_t comparisons(std::string_view text) {
    size_t n = 0;
    rewrite(text, &n);
    return n;
}
}  // namespace detail

}  // namespace platform
