/*
 * Checks read_history_texts, which calls back with each string value of a history file decoded
 * from its JSON escapes; it reads the file itself when given an empty ReadFile, or goes through
 * the one supplied, and texts_of gathers what it hands out.
 */
#include "app/model/history_texts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/file.h"
#include "tests/support/fixtures.h"

namespace {

std::vector<std::string> texts_of(const std::string& file, const model::ReadFile& read) {
    std::vector<std::string> out;
    // stop stays false, so the read runs to the end of the text.
    const std::atomic<bool> stop{false};
    model::read_history_texts(file, read, stop, [&](std::string_view t) { out.emplace_back(t); });
    return out;
}

}  // namespace

// Every string value of the file, decoded, and none of its keys; read from
// the file a piece at a time or through the caller's reader alike.
TEST(HistoryTexts, EveryStringOfTheFileDecodedAndNoKey) {
    const std::string whole =
        R"({"scans":[{"root":"/home/\u7528\u6237","at":1,"folders":[{"path":"/home/用户/照片","alloc":5}]}],)"
        R"("receipts":[{"title":"Re\"claim\\","items":[{"original":"/a/写真✂","trashed":null}]}]})";
    const std::vector<std::string> all = {"/home/用户", "/home/用户/照片", "Re\"claim\\", "/a/写真✂"};
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> want;
    };
    // The cut falls just inside the title's opening quote, so only the two strings closed before
    // it come back; a leading byte order mark is skipped.
    const Case cases[] = {
        {"whole", whole, all},
        {"after a byte order mark", "\xEF\xBB\xBF" + whole, all},
        {"cut short: what came before", whole.substr(0, whole.find("Re\\\"")), {all[0], all[1]}},
        {"not JSON", "\x01\x02", {}},
    };
    const testing_support::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.write("history.json", c.text);
        EXPECT_EQ(texts_of(file, {}), c.want) << "read from the file";
        const model::ReadFile read = [](const std::string& path, size_t cap) { return file::read_small(path, cap); };
        EXPECT_EQ(texts_of(file, read), c.want) << "through the reader";
    }
    // A missing file yields no texts.
    EXPECT_TRUE(texts_of(dir / "missing.json", {}).empty());
}
