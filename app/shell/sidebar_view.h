#pragma once
// What the sidebar shows and sends that needs no drawing: the mail link of
// a feedback note or a bug report, and the width of a count pill.

#include <cstddef>
#include <string>
#include <string_view>

namespace app {

// Where feedback and bug reports go. A reserved domain until the maker has
// a mailbox of its own, so that no report can reach a stranger.
inline constexpr std::string_view SUPPORT_MAILBOX = "support@kestrane.invalid";

// The text percent-encoded for a mail link: ASCII letters, digits, "-",
// ".", "_" and "~" stay; every other byte becomes "%" and two upper-case
// hexadecimal digits.
std::string mailto_escape(std::string_view text);

// The mailto: link of a draft to SUPPORT_MAILBOX: a feedback note or a bug
// report, its body ending with the release, the system's name (`os`, as
// /etc/os-release has it) and the page shown.
std::string feedback_link(bool bug_report, std::string_view os, std::string_view page);

// The width of a count pill: 7 a digit and 12 more, at least 22.
float pill_width(size_t count);

}  // namespace app
