/*
 * Builds what the sidebar sends and sizes without drawing. feedback_link writes a subject and a
 * body for a feedback note or a bug report and percent-encodes both with mailto_escape before
 * joining them to the mailbox. pill_width turns a count's digits into a width.
 */
#include "app/shell/sidebar_view.h"

#include <algorithm>

#include "base/version.h"

namespace app {

// Works byte by byte, so "a b" becomes "a%20b" and a two-byte UTF-8 "é" becomes "%C3%A9".
std::string mailto_escape(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (kept) {
            out += ch;
        } else {
            out += '%';
            // The high nibble comes first, then the low one.
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    return out;
}

std::string feedback_link(bool bug_report, std::string_view os, std::string_view page) {
    const std::string_view subject = bug_report ? "Kestrane bug report" : "Kestrane feedback";
    std::string body = bug_report ? "What happened:\n\n\nWhat you expected instead:\n\n\nHow to see it again:\n\n\n"
                                  : "Your feedback:\n\n\n";
    body += "A screenshot helps: press Print Screen, then select the Kestrane window.";
    body += "\n\n--\n";
    body += std::string("Kestrane ") + kestrane::VERSION + " on Linux ";
    body += os;
    body += ", x64. Screen: ";
    body += page;
    body += ".";
    // Only the subject and body are escaped; the mailbox goes in as it stands.
    return std::string("mailto:") + std::string(SUPPORT_MAILBOX) + "?subject=" + mailto_escape(subject) +
           "&body=" + mailto_escape(body);
}

float pill_width(size_t count) {
    const size_t digits = std::to_string(count).size();
    // Seven per digit plus 12, with a floor of 22: up to one digit the floor wins, and 1234 gives
    // 40.
    return std::max(static_cast<float>(digits) * 7 + 12, 22.0f);
}

}  // namespace app
