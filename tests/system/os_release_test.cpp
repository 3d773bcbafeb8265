/*
 * Checks sys::os_version on os-release files written into a temporary folder. It expects the
 * PRETTY_NAME value from the first line that begins with exactly that key, and "unknown" when no
 * usable value exists.
 */
#include "system/os_release.h"

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

using testing_support::TempDir;

TEST(OsVersion, PrettyNameOfTheFile) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* content;
        const char* want;
    };
    // Double quotes are stripped from both ends in any number, while single quotes and inner
    // spaces stay. A CR before the LF is dropped, and a value left empty after stripping counts as
    // missing.
    const Case cases[] = {
        {"quoted", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"unquoted", "PRETTY_NAME=Arch Linux\n", "Arch Linux"},
        {"only two quotes", "PRETTY_NAME=\"\"\n", "unknown"},
        {"empty value", "PRETTY_NAME=\n", "unknown"},
        {"no key", "NAME=Debian\nID=debian\n", "unknown"},
        {"first one counts", "PRETTY_NAME=\"First\"\nPRETTY_NAME=\"Second\"\n", "First"},
        {"carriage returns", "ID=x\r\nPRETTY_NAME=\"Fedora Linux 40\"\r\n", "Fedora Linux 40"},
        {"many quotes, single quotes kept", "PRETTY_NAME=\"\"'Odd' name\"\"\"\n", "'Odd' name"},
        {"spaces kept", "PRETTY_NAME=\" Spaced \"\n", " Spaced "},
        {"key must start the line", " PRETTY_NAME=\"Indented\"\nPRETTY_NAMES=x\n", "unknown"},
        {"no final newline", "PRETTY_NAME=\"Last\"", "Last"},
        {"empty file", "", "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sys::os_version(dir.write("os-release", c.content)), c.want);
    }
    // A missing path and a folder both read as having no file.
    EXPECT_EQ(sys::os_version(dir / "missing"), "unknown");
    EXPECT_EQ(sys::os_version(dir.path()), "unknown");  // a folder
}
