/*
 * Rewrites user-facing wording through a fixed table of find and replace pairs, changing only
 * whole-word matches, and also draws such text as a label and reads the system's display name.
 * `say` scans the input once and uses a per-byte table to try pairs only where some pair's text
 * could begin. At each position the first pair in table order that matches wins. Word boundaries
 * are judged on the output already built before the match and on the input after it. `rich` wraps
 * `say`'s result for `label`, which lays it out as a Dear ImGui item.
 */
#include "app/kit/platform.h"

#include <imgui_internal.h>

#include "base/file.h"
#include "base/text.h"

namespace platform {

// Order matters because the first match wins: a longer phrase must come before any shorter find it
// starts with or contains at the same position. An empty replacement deletes the phrase.
const std::array<Pair, 20> WORDING = {{
    {"build output, iCloud downloads, removed apps' leftovers and files you can decide on",
     "build output and files you can decide on"},
    {"whole Mac", "whole computer"},
    {"macOS and System Data, in parts", "What the system keeps, in parts"},
    {"Storage settings shows one grey bar", "From this scan"},
    {"outside Library and project folders", "outside app data and project folders"},
    {" Copies that already share their space (APFS clones) give back nothing, and Kestrane says so.", ""},
    {"(APFS clones or hard links)", "(hard links)"},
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
}};

namespace {

bool alphanumeric(char32_t c) {
    // ASCII is decided inline; other code points go to the text library's classes.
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

struct Table {
    // Marks every byte that begins some find; each find in the table is non-empty, so find[0]
    // exists.
    bool first_byte[256] = {};
    bool replacement_ends_alphanumeric[WORDING.size()] = {};
};

const Table& table() {
    // Built once, on the first call, from the table as it stands.
    static const Table built = [] {
        Table t;
        for (size_t p = 0; p < WORDING.size(); ++p) {
            t.first_byte[static_cast<unsigned char>(WORDING[p].find[0])] = true;
            t.replacement_ends_alphanumeric[p] = ends_alphanumeric(WORDING[p].replace);
        }
        return t;
    }();
    return built;
}

}  // namespace

Said say(std::string_view in) {
    const Table& t = table();
    std::string out;
    bool replaced = false;
    size_t copied = 0;          // in[copied, pos) is yet to be appended to out
    bool last_alnum = false;    // of the output built so far; false while it is empty
    size_t pos = 0;
    while (pos < in.size()) {
        if (t.first_byte[static_cast<unsigned char>(in[pos])]) {
            const std::string_view rest = in.substr(pos);
            size_t hit = WORDING.size();
            for (size_t p = 0; p < WORDING.size(); ++p) {
                const std::string_view find = WORDING[p].find;
                // A match must not follow an alphanumeric character of the output, so it starts a
                // word.
                if (!rest.starts_with(find) || last_alnum) continue;
                // At the end of the input there is no next character to check; otherwise the
                // character after the match must not be alphanumeric.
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
                // An empty replacement leaves last_alnum as it was before the deleted phrase, so
                // the next word is judged against what precedes it.
                if (!WORDING[hit].replace.empty()) last_alnum = t.replacement_ends_alphanumeric[hit];
                pos += WORDING[hit].find.size();
                copied = pos;
                replaced = true;
                continue;
            }
        }
        // No pair matched here, so the position advances by one whole character, which then
        // becomes the last character of the output.
        last_alnum = alphanumeric(text::next_code_point(in, pos));
    }
    // With nothing replaced, out is never filled, and the input is handed back as it stands.
    if (!replaced) return Said(in);
    out.append(in.substr(copied));
    return Said(std::move(out));
}

Rich rich(std::string&& s) {
    Said said = say(s);
    // The moved-in string is reused only when nothing was replaced.
    if (said.replaced()) return Rich{std::string(said.view())};
    return Rich{std::move(s)};
}

Rich rich(const std::string& s) { return Rich{std::string(say(s).view())}; }

Rich rich(std::string_view s) { return Rich{std::string(say(s).view())}; }

void label(const Rich& r) {
    const theme::StyleSpec body = theme::TEXT_STYLES[static_cast<size_t>(theme::TextStyle::Body)];
    // The body style's family and size stand in for any left unset, a size of 0 or less counting
    // as unset.
    const theme::Font f = theme::font(r.family.value_or(body.family), r.size > 0 ? r.size : body.size);
    if (!f.face) return;
    const char* b = r.text.data();
    const char* e = b + r.text.size();
    // A wrap width of 0 lays the text out on its line breaks only.
    const ImVec2 extent = f.face->CalcTextSizeA(f.size, FLT_MAX, 0.0f, b, e);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The space is reserved even when the item is clipped, so the layout stays the same either
    // way.
    ImGui::ItemSize(extent);
    if (!ImGui::ItemAdd(ImRect(at, ImVec2(at.x + extent.x, at.y + extent.y)), 0)) return;
    const ImU32 colour = r.colour ? theme::im(*r.colour) : ImGui::GetColorU32(ImGuiCol_Text);
    ImGui::GetWindowDrawList()->AddText(f.face, f.size, at, colour, b, e);
}

std::string os_version(const std::string& os_release) {
    // Reads at most 1 MiB; a failed read gives "unknown".
    Result<std::string> read = file::read_small(os_release, 1u << 20);
    if (!read) return "unknown";
    std::string_view rest = *read;
    constexpr std::string_view KEY = "PRETTY_NAME=";
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        // A last line with no newline is still read, after which the rest is empty.
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.starts_with(KEY)) continue;
        // Every leading and trailing quote is stripped, so PRETTY_NAME="Example 1" yields Example
        // 1, and a value of only quotes yields "unknown".
        line.remove_prefix(KEY.size());
        while (!line.empty() && line.front() == '"') line.remove_prefix(1);
        while (!line.empty() && line.back() == '"') line.remove_suffix(1);
        return line.empty() ? "unknown" : text::lossy_utf8(line);
    }
    return "unknown";
}

}  // namespace platform
