// Against a Trash implementation written elsewhere (trash-cli): it lists and
// restores what we move, and we put back what it moved. Slow tier: these
// start other programs.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/trash.h"
#include "tests/system/trash_support.h"

using namespace trash_test;

namespace {

// A missing trash-cli command turns these tests into skips rather than failures.
bool have_trash_cli() {
    return ::access("/usr/bin/trash-list", X_OK) == 0 && ::access("/usr/bin/trash-put", X_OK) == 0 &&
           ::access("/usr/bin/trash-restore", X_OK) == 0;
}

// The per-user trash folder at the top of a mounted folder, named with the real uid; these tests
// expect items on the second device to land there.
const std::string OWN = ".Trash-" + std::to_string(::getuid());

void touch(const std::string& path, const std::string& content) {
    // Parent folders are made first; O_EXCL then makes a leftover file from an earlier case fail
    // instead of being reused.
    testing_support::make_dirs(path.substr(0, path.rfind('/')));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
}

// Where a test's items live: in the home folder, or on a second device.
enum class Where { Home, Volume };

}  // namespace

TEST(TrashInterop, TrashCliListsAndRestoresWhatWeMove) {
    if (!have_trash_cli()) GTEST_SKIP() << "trash-cli is not installed";
    for (Where where : {Where::Home, Where::Volume}) {
        SCOPED_TRACE(where == Where::Home ? "home trash" : "top-folder trash");
        Home h;
        Mount m;
        // GTEST_SKIP ends the whole test, after the home case has already run.
        if (where == Where::Volume && !m.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
        std::string base = where == Where::Home ? h.home() : m.path();
        // The name holds spaces, a two-byte UTF-8 character, '%' and '+', which the record must
        // carry so that trash-list prints the original path unchanged.
        std::string item = base + "/docs/a b \xc3\xa9 50%+1.txt";
        touch(item, "content");
        auto moved = sys::move_to_trash(item, h.env());
        ASSERT_TRUE(moved.has_value()) << moved.error();

        Ran list = run({"trash-list"});
        EXPECT_EQ(list.status, 0);
        // trash-list prints one line per record: the deletion time, a space, then the original
        // path.
        EXPECT_NE(list.out.find("2025-03-07 09:05:00 " + item + "\n"), std::string::npos) << list.out;

        // Run from base with base/docs as the folder to restore into; "0\n" on input picks the
        // first listed item, the only one here.
        Ran restore = run({"trash-restore", base + "/docs"}, "0\n", base);
        EXPECT_EQ(restore.status, 0) << restore.out;
        EXPECT_EQ(read_text(item), "content") << restore.out;
        EXPECT_FALSE(exists(*moved));
        std::string info = where == Where::Home ? h.info() : m / (OWN + "/info");
        // Restoring must remove the record as well as the file, leaving info empty.
        EXPECT_EQ(testing_support::names_in(info), std::vector<std::string>{});
    }
}

// The reverse direction: trash-put leaves one file and a matching record, and sys::put_back must
// move the file home and remove both.
TEST(TrashInterop, WePutBackWhatTrashCliMoved) {
    if (!have_trash_cli()) GTEST_SKIP() << "trash-cli is not installed";
    struct Case {
        const char* name;
        Where where;
        std::string rel;
    };
    const Case cases[] = {
        {"home trash", Where::Home, "docs/x y \xc3\xa9.txt"},
        {"top-folder trash", Where::Volume, "docs/x y \xc3\xa9.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        Mount m;
        if (c.where == Where::Volume && !m.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
        std::string base = c.where == Where::Home ? h.home() : m.path();
        std::string trash = c.where == Where::Home ? h.trash() : m / OWN;
        std::string item = base + "/" + c.rel;
        touch(item, "content");
        Ran put = run({"trash-put", item});
        ASSERT_EQ(put.status, 0);
        ASSERT_FALSE(exists(item));
        std::vector<std::string> files = testing_support::names_in(trash + "/files");
        ASSERT_EQ(files.size(), 1u);
        // The record is named after the trashed file plus ".trashinfo".
        ASSERT_EQ(testing_support::names_in(trash + "/info"), std::vector<std::string>{files[0] + ".trashinfo"});

        // docs is removed first, so put_back must recreate the missing parent folder.
        testing_support::remove_all(base + "/docs");
        auto back = sys::put_back(trash + "/files/" + files[0], item);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(read_text(item), "content");
        EXPECT_EQ(testing_support::names_in(trash + "/files"), std::vector<std::string>{});
        EXPECT_EQ(testing_support::names_in(trash + "/info"), std::vector<std::string>{});
        Ran list = run({"trash-list"});
        // Once the item is put back, trash-list must not show it any more.
        EXPECT_EQ(list.out.find(item), std::string::npos) << list.out;
    }
}

TEST(TrashInterop, TrashCliListsAndRestoresLongNamesWeShortened) {
    if (!have_trash_cli()) GTEST_SKIP() << "trash-cli is not installed";
    std::string fffd;
    // 84 copies of a three-byte sequence: 252 bytes, still within the 255-byte name limit.
    for (int i = 0; i < 84; ++i) fffd += "\xef\xbf\xbd";
    struct Case {
        const char* name;
        Where where;
        std::string item;       // its own name
        std::string listed_as;  // trash-cli reads the record as text, invalid bytes replaced
        bool restorable;        // by trash-restore, under `listed_as`
    };
    // 251 bytes plus ".txt" is exactly 255 bytes. The 84-byte name triples to 252 bytes when
    // trash-cli reads it, while 90 bytes would become 270.
    const Case cases[] = {
        {"255 bytes, home trash", Where::Home, std::string(251, 'n') + ".txt", std::string(251, 'n') + ".txt", true},
        {"255 bytes, top-folder trash", Where::Volume, std::string(251, 'n') + ".txt",
         std::string(251, 'n') + ".txt", true},
        {"84 invalid bytes, tripled past the limit", Where::Home, std::string(84, '\xfe'), fffd, true},
        // Tripled by trash-cli's own reading to 270 bytes, a name no file
        // system takes: it lists the item but cannot restore it.
        {"90 invalid bytes", Where::Home, std::string(90, '\xfe'), fffd + "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        Mount m;
        if (c.where == Where::Volume && !m.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
        std::string base = c.where == Where::Home ? h.home() : m.path();
        std::string item = base + "/docs/" + c.item;
        touch(item, "content");
        auto moved = sys::move_to_trash(item, h.env());
        ASSERT_TRUE(moved.has_value()) << moved.error();

        Ran list = run({"trash-list"});
        // The leading space anchors the match at the path column, not the time before it.
        EXPECT_NE(list.out.find(" " + base + "/docs/" + c.listed_as + "\n"), std::string::npos) << list.out;
        // The 90-byte case lists a name too long to create, so only put_back, which works from the
        // stored bytes, is checked.
        if (!c.restorable) {
            // Ours puts it back under its own bytes.
            auto back = sys::put_back(*moved, item);
            ASSERT_TRUE(back.has_value()) << back.error();
            EXPECT_EQ(read_text(item), "content");
            continue;
        }
        Ran restore = run({"trash-restore", base + "/docs"}, "0\n", base);
        EXPECT_EQ(restore.status, 0) << restore.out;
        // trash-restore recreates the name it listed, which for invalid bytes is the replaced
        // text, not the original name.
        EXPECT_EQ(read_text(base + "/docs/" + c.listed_as), "content") << restore.out;
        EXPECT_FALSE(exists(*moved));
        std::string info = c.where == Where::Home ? h.info() : m / (OWN + "/info");
        EXPECT_EQ(testing_support::names_in(info), std::vector<std::string>{});
    }
}
