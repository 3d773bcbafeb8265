/*
 * Works out, without drawing, what the confirm dialog shows and whether a press on it may act.
 * deliberate compares the press time with the first frame's time against SETTLE; visible rewrites
 * a path byte by byte into one printable line; summary totals the rows' reclaim and words the
 * count and the bytes.
 */
#include "app/shell/confirm_view.h"

#include <cstdint>
#include <cstdio>

#include "app/model/format.h"
#include "app/shell/words.h"
#include "base/text.h"

namespace app::confirm_view {

namespace {

// The length of the UTF-8 sequence its lead byte announces; 1 for a byte
// that cannot start one.
size_t sequence_length(unsigned char lead) {
    // Bytes 0x80 to 0xBF are continuation bytes and fall through to 1, which visible escapes; for
    // example, 0xE2 announces 3 bytes and 0xC3 announces 2.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

std::string hex_byte(unsigned char b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", b);
    return buf;
}

}  // namespace

// A press exactly SETTLE after the first frame counts; one at 499 ms does not.
bool deliberate(model::Instant shown, model::Instant pressed) { return pressed - shown >= SETTLE; }

std::string visible(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    size_t i = 0;
    while (i < path.size()) {
        const auto b = static_cast<unsigned char>(path[i]);
        if (b < 0x80) {
            switch (b) {
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                default:
                    if (b < 0x20 || b == 0x7F) {
                        out += hex_byte(b);
                    } else {
                        out += static_cast<char>(b);
                    }
            }
            ++i;
            continue;
        }
        const size_t n = sequence_length(b);
        const std::string_view seq = path.substr(i, n);
        // A sequence cut short by the end of the path, a stray continuation byte or invalid UTF-8
        // escapes only its lead byte and resumes at the next byte, so valid characters after it
        // still show; "\xff" becomes the text \xff.
        if (seq.size() != n || n == 1 || !text::valid_utf8(seq)) {
            out += hex_byte(b);
            ++i;
            continue;
        }
        // The C1 controls, U+0080 to U+009F.
        if (n == 2 && b == 0xC2 && static_cast<unsigned char>(seq[1]) < 0xA0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(seq[1])));
            out += buf;
        } else {
            out += seq;
        }
        i += n;
    }
    return out;
}

Summary summary(std::span<const model::PlanItem> rows) {
    uint64_t sum = 0;
    for (const model::PlanItem& row : rows) sum += row.reclaim;
    return Summary{items(rows.size()), model::bytes(sum)};
}

}  // namespace app::confirm_view
