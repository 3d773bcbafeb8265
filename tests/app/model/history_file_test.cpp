// history.json on disk: loading it (in pieces), setting an unreadable one
// aside, and saving without ever tearing or silently replacing it.

#include "app/model/history.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/model/history_io.h"
#include "base/file.h"
#include "system/dir.h"
#include "system/trash.h"
#include "tests/app/model/history_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/home.h"
#include "tests/system/trash_support.h"

// Allocations of this test program go through here, so that a test can
// make them fail: on the thread that armed it, every allocation from the
// n-th on (counted from 0) throws std::bad_alloc, as when memory runs out.
// Unarmed, they only count. The forms not replaced (the aligned ones) keep
// the runtime's, which pairs them among themselves.
namespace {

thread_local bool counting = false;
thread_local size_t allocations = 0;
thread_local std::optional<size_t> fail_from;

void* allocate(std::size_t n) {
    if (counting) {
        if (fail_from && allocations >= *fail_from) throw std::bad_alloc();
        ++allocations;
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

// Counts this thread's allocations while alive, failing from the n-th on
// when given one.
class Allocations {
public:
    explicit Allocations(std::optional<size_t> fail = std::nullopt) {
        allocations = 0;
        fail_from = fail;
        counting = true;
    }
    ~Allocations() {
        counting = false;
        fail_from.reset();
    }
    Allocations(const Allocations&) = delete;
    Allocations& operator=(const Allocations&) = delete;

    size_t made() const { return allocations; }
};

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

using testing_support::read_text;
using testing_support::Home;
using testing_support::TempDir;
using namespace history_test;

namespace {

// A file system whose writes fail after the first few bytes, as a full disk
// would; or whose rename fails; or which has no files without a name; or
// whose looks miss a name that is there, as a volume may answer from what
// it held before.
class FailingFs : public sys::Fs {
public:
    bool fail_write = false;
    bool fail_rename = false;
    bool no_unnamed = false;
    std::string unseen;
    Result<struct stat> stat_at(int dir, const std::string& name, bool follow) override {
        if (name == unseen) return fail_errno(ENOENT);
        return Fs::stat_at(dir, name, follow);
    }
    Result<file::Fd> create_unnamed_at(int dir, mode_t mode) override {
        if (no_unnamed) return fail_errno(EOPNOTSUPP);
        return Fs::create_unnamed_at(dir, mode);
    }
    Result<size_t> write_some(int fd, std::string_view data) override {
        if (!fail_write) return Fs::write_some(fd, data);
        if (!wrote_) {
            wrote_ = true;
            return Fs::write_some(fd, data.substr(0, std::min<size_t>(data.size(), 10)));
        }
        return fail_errno(ENOSPC);
    }
    Status rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to,
                     unsigned flags) override {
        if (fail_rename && to == "history.json") return fail_errno(EIO);
        return Fs::rename_at(from_dir, from, to_dir, to, flags);
    }

private:
    bool wrote_ = false;
};

// A reader of history.json that fails with `error` the next `failures`
// times it is asked, then reads the file.
model::ReadFile failing_read(int error, int& failures) {
    return [error, &failures](const std::string& path, size_t cap) -> Result<std::string> {
        if (failures > 0) {
            --failures;
            return fail_errno(error);
        }
        return file::read_small(path, cap);
    };
}

// A field of /proc/self/status in kilobytes, or -1.
long status_kb(const char* field) {
    std::string text = read_text("/proc/self/status");
    size_t at = text.find(std::string(field) + ":");
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + std::strlen(field) + 1, nullptr, 10);
}

}  // namespace

// The file is read in pieces, by a reader of its own: it takes a text as
// from_json does.
TEST(History, AFileIsReadByTheSameRules) {
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    const std::string whole = model::to_json(sample());
    const Case cases[] = {
        {"as written", whole, true},
        {"white space after", whole + " \n\t", true},
        {"a byte order mark first", "\xEF\xBB\xBF" + whole, true},
        {"a byte order mark after white space", " \xEF\xBB\xBF" + whole, false},
        {"only a byte order mark", "\xEF\xBB\xBF", false},
        {"empty", "", false},
        {"cut short by one byte", whole.substr(0, whole.size() - 1), false},
        {"a lone low surrogate", whole.substr(0, whole.size() - 1) + R"(,"x":"\udc00"})", false},
        {"invalid UTF-8", whole.substr(0, whole.size() - 1) + ",\"x\":\"\xed\xa0\x80\"}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        home.write(HISTORY, c.text);
        const History h = History::load(home.data());
        EXPECT_EQ(h.keep_aside, !c.readable);
        EXPECT_FALSE(h.unread);
        EXPECT_EQ(h, c.readable ? sample() : History{.keep_aside = true});
    }
}

namespace {

// The history in `text`, read from a socket of packets, which hands over
// one packet a read however much room the reader gives: the bytes come `n`
// at a time, as reads of a file may return them.
Result<std::optional<History>> read_in_reads_of(const std::string& text, size_t n) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return fail(IoError::last());
    std::thread writer([&] {
        for (size_t at = 0; at < text.size(); at += n) {
            if (::send(fds[1], text.data() + at, std::min(n, text.size() - at), MSG_NOSIGNAL) < 0) break;
        }
        ::shutdown(fds[1], SHUT_WR);
    });
    Result<std::optional<History>> got = model::history_io::parse_file(fds[0], model::MAX_HISTORY_BYTES);
    ::close(fds[0]);  // a writer still sending stops
    writer.join();
    ::close(fds[1]);
    return got;
}

}  // namespace

// However few bytes each read hands over, the file reads as its whole text
// does: a byte order mark is found split over reads as well.
TEST(History, AFileReadAFewBytesAtATimeReadsAsItsWholeText) {
    const std::string whole = model::to_json(sample());
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    const Case cases[] = {
        {"as written", whole, true},
        {"a byte order mark first", "\xEF\xBB\xBF" + whole, true},
        {"a byte order mark, white space", "\xEF\xBB\xBF \n" + whole, true},
        {"two bytes of a byte order mark", "\xEF\xBB" + whole, false},
        {"only a byte order mark", "\xEF\xBB\xBF", false},
        {"a byte order mark, cut short", "\xEF\xBB\xBF" + whole.substr(0, whole.size() - 1), false},
    };
    for (const Case& c : cases) {
        for (size_t n = 1; n <= 8; ++n) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(n));
            const Result<std::optional<History>> got = read_in_reads_of(c.text, n);
            ASSERT_TRUE(got.has_value()) << got.error().text();
            EXPECT_EQ(got->has_value(), c.readable);
            EXPECT_EQ(*got, model::from_json(c.text));
            if (c.readable && *got) {
                EXPECT_EQ(**got, sample());
            }
        }
    }
}

// A history of several megabytes is read from its file in pieces: records
// and texts that straddle the pieces read back as they were written.
TEST(History, ALargeFileReadsBackWhole) {
    Home home;
    History h = sample();
    Receipt& r = h.receipts[0];
    for (int i = 0; i < 6000; ++i) {
        ReceiptItem item = r.items[0];
        item.original = "/home/ann/" + std::string(static_cast<size_t>(300 + i % 97), 'a' + static_cast<char>(i % 26)) +
                        "/\"é\"\n" + std::to_string(i);
        item.ident = std::pair<uint64_t, uint64_t>{2049, static_cast<uint64_t>(i)};
        r.items.push_back(item);
    }
    ASSERT_TRUE(h.save(home.data()));
    ASSERT_GT(read_text(model::history_path(home.data())).size(), size_t{2} << 20);
    EXPECT_EQ(History::load(home.data()), h);
}

TEST(History, UnreadableFileLoadsEmptyAndIsKeptAsideOnTheNextSave) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"receipts missing", R"({"scans":[]})"},
        {"duplicate key", R"({"scans":[],"receipts":[],"receipts":[]})"},
        {"ident of three", file_with_item(R"({"original":"/a","reclaim":1,"alloc":2,"outcome":"o","ident":[1,2,3]})")},
        {"fractional alloc", R"({"scans":[{"at":1,"root":"/r","alloc":1.5,"reclaim":3,"items":4,"seconds":1,"folders":[]}],"receipts":[]})"},
        {"trailing junk", R"({"scans":[],"receipts":[]}])"},
        {"a NUL byte, then junk", std::string(R"({"scans":[],"receipts":[]})") + '\0' + "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        home.write(HISTORY, c.text);
        History h = History::load(home.data());
        EXPECT_TRUE(h.scans.empty());
        EXPECT_TRUE(h.receipts.empty());
        EXPECT_TRUE(h.keep_aside);

        h.add_scan(scan_at(7));
        h.save(home.data());
        EXPECT_EQ(read_text(home.data() + "/history.json.bad"), c.text);
        History again = History::load(home.data());
        EXPECT_FALSE(again.keep_aside);
        EXPECT_EQ(again.scans, h.scans);

        // Only the first save moves anything aside.
        again.add_scan(scan_at(8));
        again.save(home.data());
        EXPECT_EQ(testing_support::names_in(home.data()), (std::vector<std::string>{"history.json", "history.json.bad"}));
    }
}

// Only a file that will never read is kept aside; a read that may pass
// leaves the file to be read again, and a missing file is no history yet.
TEST(History, HowAFileThatDoesNotReadIsTaken) {
    enum class Taken { Read, Nothing, KeptAside, Unread };
    struct Case {
        const char* name;
        std::function<void(Home&)> make;
        int read_error;  // made by the reader; 0: the real read
        Taken taken;
    };
    const std::string whole = model::to_json(sample());
    const Case cases[] = {
        {"a valid history", [&](Home& h) { h.write(HISTORY, whole); }, 0, Taken::Read},
        {"missing", [](Home&) {}, 0, Taken::Nothing},
        {"cut short", [&](Home& h) { h.write(HISTORY, whole.substr(0, whole.size() / 2)); }, 0, Taken::KeptAside},
        {"larger than the reader takes",
         [](Home& h) {
             const std::string file = h.write(HISTORY, "{");
             ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(model::MAX_HISTORY_BYTES + 1)), 0);
         },
         0, Taken::KeptAside},
        {"a folder in its place", [](Home& h) { h.mkdir(std::string(HISTORY)); }, 0, Taken::Unread},
        {"no file descriptors left", [&](Home& h) { h.write(HISTORY, whole); }, EMFILE, Taken::Unread},
        {"an I/O error", [&](Home& h) { h.write(HISTORY, whole); }, EIO, Taken::Unread},
        {"no permission", [&](Home& h) { h.write(HISTORY, whole); }, EACCES, Taken::Unread},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        c.make(home);
        int failures = c.read_error ? 1 : 0;
        const History h = History::load_from(model::history_path(home.data()), failing_read(c.read_error, failures));
        EXPECT_EQ(h.keep_aside, c.taken == Taken::KeptAside);
        EXPECT_EQ(h.unread.has_value(), c.taken == Taken::Unread);
        if (c.read_error) {
            EXPECT_EQ(h.unread, IoError::os(c.read_error));
        }
        EXPECT_EQ(h.receipts.empty(), c.taken != Taken::Read);
    }
}

// A read that fails for a passing reason never costs the records in the
// file: saves write nothing while it fails, and the first that reads it
// puts them before this run's.
TEST(History, AFileThatFailedToReadIsNeverWrittenOverAndIsJoinedOnceItReads) {
    struct Case {
        const char* name;
        int error;
    };
    const Case cases[] = {{"no file descriptors left", EMFILE}, {"an I/O error", EIO}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        const std::string path = model::history_path(home.data());
        const std::string old = model::to_json(sample());
        home.write(HISTORY, old);
        int failures = 3;  // at start and at two saves
        const model::ReadFile read = failing_read(c.error, failures);
        History h = History::load_from(path, read);
        ASSERT_EQ(h.unread, IoError::os(c.error));

        // This run's records.
        h.add_scan(scan_at(300));
        Receipt mine{400, "Reclaim", {sample().receipts[0].items[1]}};
        h.receipts.push_back(mine);
        for (int i = 0; i < 2; ++i) {
            const Status skipped = h.save_to(path, sys::Fs::real(), read);
            ASSERT_FALSE(skipped);
            EXPECT_EQ(skipped.error(), IoError::os(c.error));
            EXPECT_EQ(read_text(path), old) << "byte for byte";
            EXPECT_EQ(testing_support::names_in(home.data()), std::vector<std::string>{"history.json"});
        }
        h.add_scan(scan_at(500));

        ASSERT_TRUE(h.save_to(path, sys::Fs::real(), read));
        History want = sample();
        want.add_scan(scan_at(300));
        want.add_scan(scan_at(500));
        want.receipts.push_back(mine);
        EXPECT_EQ(h, want);
        EXPECT_EQ(History::load(home.data()), want);
        EXPECT_EQ(testing_support::names_in(home.data()), std::vector<std::string>{"history.json"});
    }
}

// A file that failed to read at start and reads at a save as no history is
// kept aside then, and this run's records are written.
TEST(History, AFileThatFailedToReadAndThenReadsAsNoHistoryIsKeptAsideAtTheSave) {
    Home home;
    const std::string path = model::history_path(home.data());
    home.write(HISTORY, "{\"scans\":[");
    int failures = 1;
    History h = History::load_from(path, failing_read(EIO, failures));
    ASSERT_TRUE(h.unread);
    h.add_scan(scan_at(300));
    ASSERT_TRUE(h.save_to(path, sys::Fs::real(), failing_read(EIO, failures)));
    EXPECT_EQ(h.set_aside_as, home.data() + "/history.json.bad");
    EXPECT_EQ(read_text(home.data() + "/history.json.bad"), "{\"scans\":[");
    EXPECT_EQ(History::load(home.data()).scans, std::vector<ScanRecord>{scan_at(300)});
}

TEST(History, AsideNamesAreNumberedWhenTaken) {
    Home home;
    home.write(".local/share/Kestrane/history.json.bad", "first");
    home.write(".local/share/Kestrane/history.json.bad.2", "second");
    home.write(HISTORY, "not json");
    History h = History::load(home.data());
    h.save(home.data());
    EXPECT_EQ(read_text(home.data() + "/history.json.bad"), "first");
    EXPECT_EQ(read_text(home.data() + "/history.json.bad.2"), "second");
    EXPECT_EQ(read_text(home.data() + "/history.json.bad.3"), "not json");
    EXPECT_EQ(read_text(model::history_path(home.data())), R"({"scans":[],"receipts":[]})");
}

TEST(History, MissingFileIsEmptyAndSaveMakesTheFolders) {
    TempDir dir;
    const std::string data = dir / "deep/er/Kestrane";
    History h = History::load(data);
    EXPECT_EQ(h, History{});
    h = sample();
    EXPECT_TRUE(h.save(data));
    EXPECT_EQ(History::load(data), h);
    EXPECT_EQ(testing_support::names_in(dir / "deep/er/Kestrane"), std::vector<std::string>{"history.json"});
}

TEST(History, FailedSaveLeavesTheOldFileByteForByte) {
    struct Case {
        const char* name;
        bool fail_write;
        bool fail_rename;
        bool no_unnamed;
        const char* error;  // what the save says
        int receipts = 0;   // added, of 1,000 items each: a text of several pieces
    };
    const Case cases[] = {
        {"write fails after a few bytes", true, false, false, "No space left on device (os error 28)"},
        {"rename fails", false, true, false, "Input/output error (os error 5)"},
        {"write fails, written under a name", true, false, true, "No space left on device (os error 28)"},
        {"rename fails, written under a name", false, true, true, "Input/output error (os error 5)"},
        {"write fails in a long history", true, false, false, "No space left on device (os error 28)", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        const std::string old = model::to_json(sample());
        home.write(HISTORY, old);
        History h = History::load(home.data());
        ASSERT_EQ(h, sample());
        for (int i = 0; i < 5; ++i) h.add_scan(scan_at(1000 + i));
        for (int i = 0; i < c.receipts; ++i) {
            Receipt r = sample().receipts[0];
            r.items.resize(1000, r.items[0]);
            h.receipts.push_back(r);
        }
        FailingFs fs;
        fs.fail_write = c.fail_write;
        fs.fail_rename = c.fail_rename;
        fs.no_unnamed = c.no_unnamed;
        const Status saved = h.save_to(model::history_path(home.data()), fs);
        ASSERT_FALSE(saved) << "a failed save says so";
        EXPECT_EQ(saved.error().text(), c.error);
        EXPECT_EQ(read_text(model::history_path(home.data())), old);
        EXPECT_EQ(testing_support::names_in(home.data()), std::vector<std::string>{"history.json"});
    }
}

// A save keeps to the bound the reader reads by: one whose text would pass
// it writes nothing, however far into the text it got, and leaves the file
// as it was with nothing beside it; one that reaches it exactly reads back
// whole under the same bound, which a byte less would refuse.
TEST(History, ASaveKeepsToTheBoundItIsReadBy) {
    History pieces = sample();  // a text of several pieces: some are handed over before the bound is passed
    for (int i = 0; i < 3; ++i) {
        Receipt r = sample().receipts[0];
        r.items.resize(4000, r.items[0]);
        pieces.receipts.push_back(r);
    }
    ASSERT_GT(model::to_json(pieces).size(), size_t{2} << 20);
    struct Case {
        const char* name;
        History h;
        size_t short_by;  // how much the bound falls short of the text
        bool no_unnamed = false;
    };
    const size_t half = model::to_json(pieces).size() / 2;
    const Case cases[] = {
        {"the bound the text's size", sample(), 0},
        {"a byte short", sample(), 1},
        {"several pieces, the bound their size", pieces, 0},
        {"several pieces, a byte short", pieces, 1},
        {"several pieces, half of them", pieces, half},
        {"several pieces, a byte short, written under a name", pieces, 1, true},
    };
    History before;
    before.add_scan(scan_at(1));
    const std::string old = model::to_json(before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        const std::string path = model::history_path(home.data());
        home.write(HISTORY, old);
        const std::string text = model::to_json(c.h);
        const size_t bound = text.size() - c.short_by;
        FailingFs fs;
        fs.no_unnamed = c.no_unnamed;
        History h = c.h;
        const Status saved = h.save_to(path, fs, {}, bound);
        EXPECT_EQ(testing_support::names_in(home.data()), std::vector<std::string>{"history.json"});
        if (c.short_by == 0) {
            ASSERT_TRUE(saved);
            EXPECT_FALSE(h.full);
            EXPECT_EQ(read_text(path), text);
            EXPECT_EQ(History::load_from(path, {}, bound), c.h);
            EXPECT_TRUE(History::load_from(path, {}, bound - 1).keep_aside);
            continue;
        }
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), IoError::os(EFBIG));
        EXPECT_TRUE(h.full);
        EXPECT_EQ(read_text(path), old) << "byte for byte";
        // With room for it the next save writes, and the history is no
        // longer full.
        ASSERT_TRUE(h.save_to(path, fs, {}, text.size()));
        EXPECT_FALSE(h.full);
        EXPECT_EQ(History::load_from(path, {}, text.size()), c.h);
    }
}

// Memory running out while the file is read says nothing about the file:
// it is left where it is, byte for byte, and unread (not kept aside), so
// the next save reads it again and keeps its records.
TEST(History, RunningOutOfMemoryWhileReadingLeavesTheFileUnread) {
    Home home;
    const std::string path = model::history_path(home.data());
    History in_file = sample();
    Receipt r = sample().receipts[0];
    r.items.resize(200, r.items[0]);
    in_file.receipts.push_back(r);
    const std::string old = model::to_json(in_file);
    home.write(HISTORY, old);
    size_t all = 0;  // the allocations of a whole read
    {
        const Allocations count;
        const History read = History::load_from(path);
        all = count.made();
        ASSERT_EQ(read, in_file);
    }
    ASSERT_GT(all, 200u);
    struct Case {
        const char* name;
        size_t fail_from;
    };
    const Case cases[] = {
        {"the first allocation", 0},
        {"amid the records", all / 2},
        {"the last allocation", all - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        History h = [&] {
            const Allocations failing(c.fail_from);
            return History::load_from(path);
        }();
        EXPECT_EQ(h.unread, IoError::os(ENOMEM));
        EXPECT_FALSE(h.keep_aside);
        EXPECT_TRUE(h.scans.empty());
        EXPECT_TRUE(h.receipts.empty());
        EXPECT_EQ(read_text(path), old) << "byte for byte";
        EXPECT_EQ(testing_support::names_in(home.data()), std::vector<std::string>{"history.json"});

        h.add_scan(scan_at(900));
        ASSERT_TRUE(h.save_to(path));
        History want = in_file;
        want.add_scan(scan_at(900));
        EXPECT_EQ(h, want);
        EXPECT_EQ(History::load(home.data()), want);
        home.write(HISTORY, old);
    }
}

TEST(History, SaveNeverWritesThroughSomethingAtTheOldTemporaryName) {
    Home home;
    TempDir elsewhere;
    std::string victim = elsewhere.write("victim", "untouched");
    home.mkdir(".local/share/Kestrane");
    ASSERT_EQ(::symlink(victim.c_str(), (home.data() + "/history.json.tmp").c_str()), 0);
    History h = sample();
    h.save(home.data());
    EXPECT_EQ(read_text(victim), "untouched");
    EXPECT_EQ(History::load(home.data()), h);
}

TEST(History, DeeplyNestedFileIsRefusedWithinLittleMemory) {
    Home home;
    home.write(HISTORY, std::string(4 << 20, '['));
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        if (!clear.flush()) GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    }
    const long before = status_kb("VmRSS");
    History h = History::load(home.data());
    const long peak = status_kb("VmHWM");
    ASSERT_GT(before, 0);
    EXPECT_TRUE(h.keep_aside);
    EXPECT_TRUE(h.receipts.empty());
    // The file itself is read whole (4 MiB); a tree of 4 million nested
    // arrays would take hundreds of megabytes.
    EXPECT_LT(peak - before, 64 * 1024) << "peak grew by " << (peak - before) << " kB";
}

TEST(History, SavedFileAndTheFolderMadeForItArePrivate) {
    struct Case {
        const char* name;
        bool folder_there;
        bool file_there;
        mode_t folder_mode;  // after the save
    };
    const Case cases[] = {
        {"folder made by the save", false, false, 0700},
        {"an open folder is left as it is", true, false, 0755},
        {"a file readable by all is replaced by a private one", true, true, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        mode_t old = ::umask(022);
        if (c.folder_there) {
            testing_support::make_dirs(home.xdg());
            ASSERT_EQ(::mkdir(home.data().c_str(), 0755), 0);
        }
        if (c.file_there) home.write(HISTORY, model::to_json(History{}));
        History h = sample();
        h.save(home.data());
        ::umask(old);
        struct stat st;
        ASSERT_EQ(::lstat(home.data().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.folder_mode);
        ASSERT_EQ(::lstat(model::history_path(home.data()).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(History::load(home.data()), h);
    }
    // Only the last folder is the program's own; the ones above it are the
    // user's and get the usual mode.
    TempDir dir;
    mode_t old = ::umask(022);
    sample().save(dir / "share/Kestrane");
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::lstat((dir / "share").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(History, KilledSavesLeaveNoTemporaryFileBehind) {
    struct Case {
        const char* name;
        bool no_unnamed;
    };
    const Case cases[] = {{"file named once complete", false}, {"file named from the start", true}};
    History big;
    for (int i = 0; i < 20; ++i) {
        Receipt r = sample().receipts[0];
        r.items.resize(40, r.items[0]);
        big.receipts.push_back(r);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        FailingFs fs;
        fs.no_unnamed = c.no_unnamed;
        // Saves killed at every stage: before, during and after the write.
        for (int round = 0; round < 20; ++round) {
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                while (true) big.save_to(model::history_path(home.data()), fs);
            }
            ::usleep(static_cast<useconds_t>(2000 + round * 6000));
            ::kill(pid, SIGKILL);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        }
        // The file of a save killed midway, and names that only look alike,
        // which are not ours to touch.
        const std::vector<std::string> others = {"history.json.tmp", "history.json.0123456789abcdeg.tmp",
                                                 "settings.json.0123456789abcdef.tmp",
                                                 "history.json.0123456789abcdef.tmp.x"};
        home.write(".local/share/Kestrane/history.json.0123456789abcdef.tmp", "stale");
        for (const std::string& n : others) home.write(".local/share/Kestrane/" + n, "other");
        // A save in progress in another process holds its temporary file.
        std::string live = home.write(".local/share/Kestrane/history.json.fedcba9876543210.tmp", "live");
        int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);

        History h = sample();
        h.save_to(model::history_path(home.data()), fs);
        ::close(held);

        std::vector<std::string> want = others;
        want.push_back("history.json");
        want.push_back("history.json.fedcba9876543210.tmp");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(testing_support::names_in(home.data()), want);
        EXPECT_EQ(History::load(home.data()), h);
    }
}

namespace {

// The stages of set-asides in the folder (history.json.bad.<tag>.tmp).
std::vector<std::string> stages_in(const std::string& folder) {
    std::vector<std::string> stages;
    for (const std::string& name : testing_support::names_in(folder))
        if (sys::is_temp_name(name, "history.json.bad")) stages.push_back(folder + "/" + name);
    return stages;
}

}  // namespace

// Setting an unreadable file aside on a volume without the no-replace flag,
// where the rename onto the placeholder was done but its answer was lost
// (and looks still show the names as they were): the file may have moved,
// so nothing is written at its name or beside it, it stays to be set aside,
// and the words say where it is, for as long as the volume answers so.
// Once it answers, the next save finds the file at the stage and keeps it
// as history.json.bad, names that, and writes. An answer that settles that
// nothing was done leaves it to be set aside as well, with nothing of the
// move's own left, and the next save sets it aside.
TEST(History, SettingAsideWhoseAnswerWasLostNeverWritesOverTheFile) {
    for (const trash_test::RenameAnswer& answer : trash_test::RENAME_ANSWERS) {
        SCOPED_TRACE(answer.name);
        Home home;
        const std::string path = model::history_path(home.data());
        home.write(HISTORY, "not json");
        History h = History::load(home.data());
        ASSERT_TRUE(h.keep_aside);
        h.add_scan(scan_at(7));
        trash_test::FailingFs fs;
        fs.no_noreplace = true;
        answer.given_by(fs);

        const Status saved = h.save_to(path, fs);

        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), IoError::os(answer.error));
        EXPECT_TRUE(h.keep_aside);
        EXPECT_FALSE(h.set_aside_as);
        const std::vector<std::string> stages = stages_in(home.data());
        std::optional<std::string> words;
        if (answer.unsettled()) {
            // Done, or on NFS not done with nothing to tell it: the stage
            // holds the file, or the empty placeholder made for it.
            ASSERT_EQ(stages.size(), 1u);
            EXPECT_EQ(read_text(stages[0]), answer.done ? "not json" : "");
            words = "could not tell whether it moved (" + IoError::os(answer.error).text() + "): it is at " + path +
                    " or at " + stages[0];
        } else {
            EXPECT_TRUE(stages.empty());
            EXPECT_EQ(read_text(path), "not json");
        }
        EXPECT_EQ(h.aside_unsettled, words);
        const std::vector<std::string> names = testing_support::names_in(home.data());

        // The volume still answers looks from what it held before, or
        // (on NFS, nothing done) answers the next try the same way: a save
        // writes nothing, neither at the file's name nor beside it, and
        // words that say where it is stay. The next try may leave another
        // placeholder of its own.
        const bool again = answer.unsettled() && !answer.done;
        EXPECT_FALSE(h.save_to(path, fs).has_value());
        if (again) {
            EXPECT_EQ(read_text(path), "not json");
            EXPECT_EQ(stages_in(home.data()).size(), 2u);
            EXPECT_TRUE(h.aside_unsettled);
        } else {
            EXPECT_EQ(testing_support::names_in(home.data()), names);
            EXPECT_EQ(h.aside_unsettled, words);
        }
        EXPECT_FALSE(h.set_aside_as);

        // It answers: the file is kept as history.json.bad, and named.
        ASSERT_TRUE(h.save(home.data()));
        EXPECT_FALSE(h.keep_aside);
        EXPECT_FALSE(h.aside_unsettled);
        EXPECT_EQ(h.set_aside_as, home.data() + "/history.json.bad");
        EXPECT_EQ(read_text(home.data() + "/history.json.bad"), "not json");
        if (again) {
            // The empty placeholders the tries left are kept under names of
            // their own, and named: nothing tells one from an empty file.
            EXPECT_EQ(h.also_set_aside_as.size(), 2u);
            EXPECT_EQ(testing_support::names_in(home.data()),
                      (std::vector<std::string>{"history.json", "history.json.bad", "history.json.bad.2",
                                                "history.json.bad.3"}));
        } else {
            EXPECT_TRUE(h.also_set_aside_as.empty());
            EXPECT_EQ(testing_support::names_in(home.data()),
                      (std::vector<std::string>{"history.json", "history.json.bad"}));
        }
        EXPECT_EQ(History::load(home.data()).scans, std::vector<ScanRecord>{scan_at(7)});
    }
}

// Setting the file aside on such a volume, where the placeholder it passes
// through was made but the answer to making it was lost: the file stays
// where it was, to be set aside, and the words name the placeholder that
// may be there. Once the volume answers, the file is kept as
// history.json.bad and the empty placeholder under a set-aside name of its
// own, and both are named: nothing tells it from an empty file.
TEST(History, ASetAsideWhosePlaceholderWasMadeWithoutAnAnswerNamesIt) {
    Home home;
    const std::string path = model::history_path(home.data());
    home.write(HISTORY, "not json");
    History h = History::load(home.data());
    ASSERT_TRUE(h.keep_aside);
    trash_test::FailingFs fs;
    fs.no_noreplace = true;
    fs.fail_op = trash_test::Op::Create;
    fs.fail_suffix = ".tmp";
    fs.fail_errno = EIO;
    fs.answer_lost = true;

    ASSERT_FALSE(h.save_to(path, fs).has_value());

    const std::vector<std::string> stages = stages_in(home.data());
    ASSERT_EQ(stages.size(), 1u);
    EXPECT_EQ(read_text(stages[0]), "");
    EXPECT_EQ(read_text(path), "not json");
    EXPECT_EQ(h.aside_unsettled, "Input/output error (os error 5); " + stages[0] + " may be an empty file made for it");

    ASSERT_TRUE(h.save(home.data()));
    EXPECT_FALSE(h.aside_unsettled);
    EXPECT_EQ(h.set_aside_as, home.data() + "/history.json.bad");
    EXPECT_EQ(read_text(home.data() + "/history.json.bad"), "not json");
    EXPECT_EQ(h.also_set_aside_as, std::vector<std::string>{home.data() + "/history.json.bad.2"});
    EXPECT_EQ(read_text(home.data() + "/history.json.bad.2"), "");
}

// The last step of a set-aside on such a volume, the link from the stage
// to history.json.bad, was done and its answer lost: the file has both
// names, and may have only the stage's. The next save finds the two holding
// the same bytes: history.json.bad is the name given, and the stage, only
// a second name, is removed.
TEST(History, ASetAsideWhoseFinalLinkWasNotAnsweredKeepsTheNameItGave) {
    struct Case {
        const char* name;
        int error;
        bool resent;
    };
    const Case cases[] = {{"EIO after the link was done", EIO, false},
                          {"EEXIST after the link was done, on NFS", EEXIST, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        const std::string path = model::history_path(home.data());
        const std::string bad = home.data() + "/history.json.bad";
        home.write(HISTORY, "not json");
        History h = History::load(home.data());
        h.add_scan(scan_at(7));
        trash_test::FailingFs fs;
        fs.no_noreplace = true;
        fs.fail_op = trash_test::Op::Link;
        fs.fail_suffix = ".tmp";  // the stage's link, not the probe's
        fs.fail_errno = c.error;
        fs.answer_lost = true;
        fs.resends = c.resent;

        ASSERT_FALSE(h.save_to(path, fs).has_value());
        const std::vector<std::string> stages = stages_in(home.data());
        ASSERT_EQ(stages.size(), 1u);
        EXPECT_EQ(h.aside_unsettled, "could not tell whether it moved (" + IoError::os(c.error).text() +
                                         "): it is at " + stages[0] + ", and may also be named " + bad);
        EXPECT_FALSE(trash_test::exists(path));

        ASSERT_TRUE(h.save(home.data()));
        EXPECT_FALSE(h.aside_unsettled);
        EXPECT_EQ(h.set_aside_as, bad);
        EXPECT_TRUE(h.set_aside_second_names.empty());
        EXPECT_EQ(read_text(bad), "not json");
        EXPECT_EQ(testing_support::names_in(home.data()),
                  (std::vector<std::string>{"history.json", "history.json.bad"}));
    }
}

// A look that misses the file while the folder's listing still shows it
// (a volume answering from what it held before) never lets a save take it
// as gone: nothing is written over it, and it stays to be set aside.
TEST(History, AFileALookMissesButTheListingShowsIsNeverWrittenOver) {
    Home home;
    const std::string path = model::history_path(home.data());
    home.write(HISTORY, "not json");
    History h = History::load(home.data());
    h.add_scan(scan_at(7));
    FailingFs fs;
    fs.unseen = "history.json";
    EXPECT_FALSE(h.save_to(path, fs).has_value());
    EXPECT_TRUE(h.keep_aside);
    EXPECT_EQ(read_text(path), "not json");
    EXPECT_EQ(testing_support::names_in(home.data()), std::vector<std::string>{"history.json"});
}

namespace {

// Files of a data folder, by name, and what each holds.
using Files = std::map<std::string, std::string>;

Files files_in(const std::string& folder) {
    Files files;
    for (const std::string& name : testing_support::names_in(folder)) files[name] = read_text(folder + "/" + name);
    return files;
}

}  // namespace

// A stage an earlier set-aside left in the data folder is named at load, as
// where the file is kept, and settled by the next save: where the set-aside
// name it was made for holds the same bytes it is only a second name and is
// removed (named where its removal fails); anything else is moved aside
// under the first free set-aside name, as it may be the only copy, also
// beside a file that is there (an empty placeholder whose making was not
// answered is never told from the file). Names that only look like a stage
// are not ours.
TEST(History, AStageFoundAtLoadIsNamedAndSettledByTheNextSave) {
    const std::string stage = "history.json.bad.0123456789abcdef.tmp";
    const std::string stage2 = "history.json.bad.2.fedcba9876543210.tmp";
    const std::string valid = model::to_json(sample());
    const Files others = {{"history.json.bad.0123456789abcdeg.tmp", "other"},
                          {"history.json.bad.1.0123456789abcdef.tmp", "other"},
                          {"history.json.bad.0123456789abcdef.tmp.x", "other"},
                          {"settings.json.bad.0123456789abcdef.tmp", "other"}};
    struct Case {
        const char* name;
        Files before;                   // besides history.json
        std::optional<std::string> file;  // history.json's text
        std::vector<std::string> named;   // at load: set_aside_as, then also_set_aside_as
        std::vector<std::string> kept;    // after the save: the same
        std::vector<std::string> second;  // set_aside_second_names
        Files after;                      // besides history.json
        bool stage_stays = false;         // its removal is refused
    };
    const Case cases[] = {
        {"a stage alone", {{stage, "old"}}, std::nullopt, {stage}, {"history.json.bad"}, {},
         {{"history.json.bad", "old"}}},
        {"beside a history that reads", {{stage, "old"}}, valid, {stage}, {"history.json.bad"}, {},
         {{"history.json.bad", "old"}}},
        {"the final link was done", {{stage, "old"}, {"history.json.bad", "old"}}, std::nullopt, {stage},
         {"history.json.bad"}, {}, {{"history.json.bad", "old"}}},
        {"the final link was done, the stage cannot be removed", {{stage, "old"}, {"history.json.bad", "old"}},
         std::nullopt, {stage}, {"history.json.bad"}, {stage}, {{stage, "old"}, {"history.json.bad", "old"}}, true},
        {"its set-aside name holds other bytes", {{stage, "old"}, {"history.json.bad", "earlier"}}, std::nullopt,
         {stage}, {"history.json.bad.2"}, {}, {{"history.json.bad", "earlier"}, {"history.json.bad.2", "old"}}},
        {"made for .bad.2, which holds the same bytes",
         {{stage2, "old"}, {"history.json.bad", "earlier"}, {"history.json.bad.2", "old"}}, std::nullopt, {stage2},
         {"history.json.bad.2"}, {}, {{"history.json.bad", "earlier"}, {"history.json.bad.2", "old"}}},
        {"an empty placeholder beside a file that will never read", {{stage, ""}}, "not json", {stage},
         {"history.json.bad", "history.json.bad.2"}, {}, {{"history.json.bad", "not json"}, {"history.json.bad.2", ""}}},
        {"two stages", {{stage, "old"}, {stage2, "older"}}, std::nullopt, {stage, stage2},
         {"history.json.bad", "history.json.bad.2"}, {}, {{"history.json.bad", "old"}, {"history.json.bad.2", "older"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        const std::string data = home.data();
        const auto paths = [&](const std::vector<std::string>& names) {
            std::vector<std::string> out;
            for (const std::string& n : names) out.push_back(data + "/" + n);
            return out;
        };
        const auto told = [](const History& h) {
            std::vector<std::string> out;
            if (h.set_aside_as) out.push_back(*h.set_aside_as);
            out.insert(out.end(), h.also_set_aside_as.begin(), h.also_set_aside_as.end());
            return out;
        };
        home.mkdir(".local/share/Kestrane");
        for (const auto& [name, text] : c.before) home.write(".local/share/Kestrane/" + name, text);
        for (const auto& [name, text] : others) home.write(".local/share/Kestrane/" + name, text);
        if (c.file) home.write(HISTORY, *c.file);

        History h = History::load(data);
        EXPECT_TRUE(h.aside_stage);
        std::vector<std::string> named = paths(c.named);
        std::ranges::sort(named);
        std::vector<std::string> at_load = told(h);
        std::ranges::sort(at_load);
        EXPECT_EQ(at_load, named);
        EXPECT_EQ(h.scans, c.file == valid ? sample().scans : std::vector<ScanRecord>{});

        h.add_scan(scan_at(7));
        trash_test::FailingFs fs;
        if (c.stage_stays) {
            fs.fail_op = trash_test::Op::Unlink;
            fs.fail_errno = EACCES;
            fs.fail_suffix = ".tmp";
        }
        ASSERT_TRUE(h.save_to(model::history_path(data), fs));
        EXPECT_FALSE(h.aside_stage);
        EXPECT_EQ(told(h), paths(c.kept));
        EXPECT_EQ(h.set_aside_second_names, paths(c.second));
        Files want = c.after;
        want.insert(others.begin(), others.end());
        Files now = files_in(data);
        ASSERT_EQ(now.erase("history.json"), 1u);
        EXPECT_EQ(now, want);
        History written = History::load(data);
        EXPECT_EQ(written.aside_stage, c.stage_stays);
        if (c.file == valid) {
            History expected = sample();
            expected.add_scan(scan_at(7));
            EXPECT_EQ(written.scans, expected.scans);
            EXPECT_EQ(written.receipts, expected.receipts);
        } else {
            EXPECT_EQ(written.scans, std::vector<ScanRecord>{scan_at(7)});
        }
    }
}
