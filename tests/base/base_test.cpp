#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>

#include "base/file.h"
#include "base/paths.h"
#include "base/result.h"
#include "base/text.h"
#include "tests/support/fixtures.h"

using testing_support::TempDir;

TEST(IoError, TextIsEnglishWhateverTheLocale) {
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // may not exist; the text must not care
    EXPECT_EQ(IoError::os(ENOENT).text(), "No such file or directory (os error 2)");
    EXPECT_EQ(IoError::os(EACCES).text(), "Permission denied (os error 13)");
    EXPECT_EQ(IoError::not_a_folder().text(), "not a folder");
    std::setlocale(LC_ALL, "C");
}

TEST(Paths, JoinLastComponentParent) {
    struct Case {
        const char* dir;
        const char* name;
        const char* joined;
    };
    for (const Case& c : std::vector<Case>{{"/", "etc", "/etc"}, {"/home", "etc", "/home/etc"}, {"", "etc", "/etc"},
                                           {"/home/", "ana", "/home/ana"}, {"a", "b", "a/b"}}) {
        SCOPED_TRACE(std::string(c.dir) + " + " + c.name);
        EXPECT_EQ(paths::join(c.dir, c.name), c.joined);
    }

    struct Split {
        const char* path;
        const char* last;
        const char* parent;
    };
    for (const Split& c : std::vector<Split>{{"/a/b", "b", "/a"},
                                             {"/a/b/", "b", "/a"},
                                             {"/a", "a", "/"},
                                             {"/", "", ""},
                                             {"a", "a", ""},
                                             {"a/b", "b", "a"},
                                             {"/a//b", "b", "/a"},
                                             {"", "", ""}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(paths::last_component(c.path), c.last);
        EXPECT_EQ(paths::parent(c.path), c.parent);
    }
}

TEST(Paths, CompareByComponents) {
    struct Case {
        const char* a;
        const char* b;
        int want;
    };
    for (const Case& c : std::vector<Case>{{"/a/b", "/a-b", -1},
                                           {"/a//b", "/a/b", 0},
                                           {"/a/b/", "/a/b", 0},
                                           {"/a/./b", "/a/b", 0},
                                           {"/a", "/a/b", -1},
                                           {"/z", "a", -1},
                                           {"/a b", "/a/b", 1},
                                           {"/", "/", 0},
                                           {"/", "/a", -1}}) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(paths::compare(c.a, c.b), c.want);
        EXPECT_EQ(paths::compare(c.b, c.a), -c.want);
    }

    std::vector<std::string> list{"/a-b", "/a/b", "/a//b", "/a", "/a/b/"};
    paths::sort_unique(list);
    EXPECT_EQ(list, (std::vector<std::string>{"/a", "/a/b", "/a-b"}));

    EXPECT_TRUE(paths::within("/a/b", "/a"));
    EXPECT_TRUE(paths::within("/a", "/a/"));
    EXPECT_FALSE(paths::within("/a-b", "/a"));
    EXPECT_FALSE(paths::within("/ab", "/a"));
    EXPECT_TRUE(paths::within("/anything", "/"));
}

TEST(Text, LossyUtf8AndLowerCase) {
    EXPECT_EQ(text::lossy_utf8("plain"), "plain");
    EXPECT_EQ(text::lossy_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
    // One replacement per maximal invalid subpart.
    EXPECT_EQ(text::lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(text::lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD");
    EXPECT_EQ(text::lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
    EXPECT_FALSE(text::valid_utf8("\xC0\x80"));

    EXPECT_EQ(text::lower("README.TXT"), "readme.txt");
    EXPECT_EQ(text::lower("\xC3\x89" "COLE"), "\xC3\xA9" "cole");  // ÉCOLE
    EXPECT_EQ(text::lower("\xC4\xB0"), "i\xCC\x87");               // İ lowers to two code points
    EXPECT_EQ(text::lower("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");  // ΣΑ

    EXPECT_TRUE(text::is_white_space(U' '));
    EXPECT_TRUE(text::is_white_space(U'\u3000'));
    EXPECT_TRUE(text::is_white_space(U'\u0085'));
    EXPECT_FALSE(text::is_white_space(U'\u200B'));  // zero-width space is not White_Space
    EXPECT_EQ(text::char_count("\xC3\xA9t\xC3\xA9"), 3u);

    EXPECT_EQ(text::trim("  a b\t\n"), "a b");
    EXPECT_EQ(text::trim("\xE3\x80\x80x\xC2\x85"), "x");  // ideographic space, NEL
    EXPECT_EQ(text::trim(" \t "), "");
    EXPECT_EQ(text::trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space stays
}

TEST(SmallFile, ReadsRegularFilesOnlyWithinTheCap) {
    TempDir dir;
    std::string ok = dir.write("pin", "3.12.1\n");
    EXPECT_EQ(file::read_small(ok).value(), "3.12.1\n");
    EXPECT_EQ(file::read_small(dir.write("empty")).value(), "");

    std::string big = dir.write_size("big", 100);
    EXPECT_EQ(file::read_small(big, 99).error(), IoError::os(EFBIG));
    EXPECT_EQ(file::read_small(big, 100).value().size(), 100u);

    EXPECT_EQ(file::read_small(dir.path()).error(), IoError::os(EINVAL));
    EXPECT_EQ(file::read_small(dir / "missing").error(), IoError::os(ENOENT));

    // A FIFO must be refused at once, never waited on.
    std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(file::read_small(fifo).error(), IoError::os(EINVAL));

    // /dev/zero would never end.
    EXPECT_FALSE(file::read_small("/dev/zero").has_value());

    // A link to a regular file is followed, unless the caller says not to.
    dir.symlink("link", "pin");
    EXPECT_EQ(file::read_small(dir / "link").value(), "3.12.1\n");
    const file::Fd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    EXPECT_EQ(file::read_small_at_nofollow(folder.get(), "link").error(), IoError::os(ELOOP));
    EXPECT_EQ(file::read_small_at_nofollow(folder.get(), "pin").value(), "3.12.1\n");
    EXPECT_EQ(file::read_small_at_nofollow(folder.get(), "fifo").error(), IoError::os(EINVAL));
}
