/*
 * Tests how the home, data and app data folders are worked out from HOME and XDG_DATA_HOME, and
 * that working them out makes no folder. It also tests how volume sizes are computed from block
 * counts, and the error text for paths that cannot be measured. Each table row sets or unsets both
 * variables through ScopedEnv for its own scope only.
 */
#include "system/folders.h"

#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "tests/support/fixtures.h"

using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(Folders, HomeXdgAndDataFromTheEnvironment) {
    struct Case {
        const char* name;
        std::optional<std::string> home;
        std::optional<std::string> data;
        const char* want_home;
        const char* want_xdg;
    };
    // HOME is used as given, even when empty, relative or ending in "/"; when unset it becomes
    // "/". XDG_DATA_HOME is used only when it is absolute; otherwise the home is joined with
    // "/.local/share", giving "/.local/share" for an empty home. data_dir always appends
    // "/Kestrane".
    const Case cases[] = {
        {"plain", "/home/u", std::nullopt, "/home/u", "/home/u/.local/share"},
        {"home unset", std::nullopt, std::nullopt, "/", "/.local/share"},
        {"home unset, absolute data", std::nullopt, "/tmp/x", "/", "/tmp/x"},
        {"relative data is ignored", "/home/u", "data", "/home/u", "/home/u/.local/share"},
        {"empty data is ignored", "/home/u", "", "/home/u", "/home/u/.local/share"},
        {"absolute data wins", "/home/u", "/tmp/x", "/home/u", "/tmp/x"},
        {"empty home stays empty", "", std::nullopt, "", "/.local/share"},
        {"relative home stays relative", "me", std::nullopt, "me", "me/.local/share"},
        {"home with a trailing slash", "/home/u/", std::nullopt, "/home/u/", "/home/u/.local/share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv home("HOME", c.home);
        ScopedEnv data("XDG_DATA_HOME", c.data);
        EXPECT_EQ(sys::home_dir(), c.want_home);
        EXPECT_EQ(sys::xdg(), c.want_xdg);
        EXPECT_EQ(sys::data_dir(), std::string(c.want_xdg) + "/Kestrane");
    }
}

TEST(Folders, NothingIsMade) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path());
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(sys::data_dir(), dir.path() + "/.local/share/Kestrane");
    struct stat st;
    // lstat must fail: the call only computes the path and makes no folder.
    EXPECT_NE(::lstat((dir / ".local").c_str(), &st), 0);
}

TEST(VolumeFacts, Arithmetic) {
    struct Case {
        const char* name;
        sys::VolumeBlocks in;
        sys::VolumeFacts want;
    };
    // In the first row, 1000 blocks of 4096 bytes give a total of 4096000. Its 1000 - 100 = 900
    // used blocks give 3686400. Its 50 blocks give 204800 for both of the next two values. When
    // more blocks are free than exist, the subtraction stops at 0, and products too large for 64
    // bits become UINT64_MAX.
    const Case cases[] = {
        // 5 % reserved: total - used - free is the reserved bytes.
        {"reserved blocks count as used, not free", {1000, 100, 50, 4096}, {4096000, 204800, 204800, 3686400}},
        {"empty volume", {0, 0, 0, 4096}, {0, 0, 0, 0}},
        {"more free than total", {10, 20, 20, 512}, {5120, 10240, 10240, 0}},
        {"products saturate", {UINT64_MAX / 2, 0, UINT64_MAX / 2, 4}, {UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sys::facts_of(c.in), c.want);
    }
}

TEST(VolumeFacts, RealVolumeAgreesWithStatvfs) {
    TempDir dir;
    // Measured through a link to the folder, so volume_facts must follow it to reach the same
    // volume that statvfs reads directly.
    std::string link = dir.symlink("link", dir.path());
    auto facts = sys::volume_facts(link);
    ASSERT_TRUE(facts.has_value()) << facts.error().text();
    struct statvfs sv;
    ASSERT_EQ(::statvfs(dir.path().c_str(), &sv), 0);
    EXPECT_EQ(facts->total, uint64_t(sv.f_blocks) * sv.f_frsize);
    EXPECT_EQ(facts->free, facts->available);
    EXPECT_LE(facts->used, facts->total);
    EXPECT_LE(facts->free, facts->total - facts->used);
}

TEST(VolumeFacts, Errors) {
    struct Case {
        const char* name;
        std::string path;
        const char* want;
    };
    TempDir dir;
    std::string file = dir.write("f", "x");
    // OS errors read as the system's text followed by "(os error N)". A path holding a NUL byte
    // gives "invalid input parameter" instead.
    const Case cases[] = {
        {"missing", dir / "missing", "No such file or directory (os error 2)"},
        {"through a file", file + "/below", "Not a directory (os error 20)"},
        {"NUL byte", dir.path() + std::string("\0x", 2), "invalid input parameter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto facts = sys::volume_facts(c.path);
        ASSERT_FALSE(facts.has_value());
        EXPECT_EQ(facts.error().text(), c.want);
    }
}
