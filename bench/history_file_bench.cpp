// What history.json costs at scale. A history of about 60 MB (60 scans of
// 200 big folders, 260 receipts of 1,000 items) is read (History::load_from)
// and saved (History::save_to: serialised, written, synced, renamed) again
// and again in a folder on disk. Then files as large as a history gets
// (MAX_HISTORY_BYTES, the bound the writer keeps to) are each read once in
// a child process, whose peak resident memory above what it held before is
// set beside the file's size: receipts of 9,000 items with paths of 3,000
// bytes, the same with paths of 40 bytes (many small records), and a file
// of unknown keys one byte under the bound. Last, a file of 1.6 MB of
// unknown keys chosen to pile up in the reader's table of keys were it
// hashed with SipHash's all-zero key, read beside one of as many ordinary
// keys of the same lengths.
//
//   history_file_bench [RUNS] [FOLDER] [PART [ITEMS]]
//
// RUNS defaults to 15, FOLDER to a new folder in /var/tmp (a given one is
// kept); PART, when given, is the one part to run: read, save, bound (the
// files at the bound), keys (the unknown keys at the bound, and the
// colliding ones), or count: the Trash figure over that history
// (a TrashCount's copies and count) with every item not put back still in a Trash in
// FOLDER, its wall time and the CPU time of all its threads; ITEMS receipt
// items there instead of 260,000 (FOLDER may be on a FUSE volume).
//
//   history_file_bench --write FILE TRASH [emptied|full|missing [ITEMS [as-fuse]]]
//
// only writes that history to FILE, its items moved into the Trash folder
// TRASH today, for bench/idle_cpu.sh and bench/first_frame.sh: a Trash that
// holds none of them (emptied since, the default), one that holds every item
// not put back, each with its record and its identity in the receipt
// (full), or no Trash folder at all (missing, as with its volume
// unplugged). ITEMS receipt items instead of 260,000; with as-fuse their
// identities hold no birth time, as moves on a FUSE volume record none.
// Prints the median and the 99th percentile of each (wall time), the median
// CPU time and minor page faults of the thread, and the peak. Where the
// first touch of memory is dear (as in some virtual machines), the faults
// of the records' own memory can cost more than the reading itself.

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/model/history.h"
#include "app/model/trash_count.h"
#include "base/siphash.h"
#include "system/trash.h"

namespace {

struct Figures {
    double median_ms;
    double p99_ms;
    double cpu_median_ms;  // of this thread: what the work costs on a busy machine
    long faults_median;    // minor page faults of this thread: memory touched for the first time
};

double ms_of(const timespec& a, const timespec& b) {
    return static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e6;
}

Figures measure(int runs, const std::function<void()>& run, clockid_t cpu_clock = CLOCK_THREAD_CPUTIME_ID) {
    std::vector<double> ms;
    std::vector<double> cpu;
    std::vector<long> faults;
    for (int i = 0; i < runs; ++i) {
        timespec w0, c0, w1, c1;
        rusage u0, u1;
        ::getrusage(RUSAGE_THREAD, &u0);
        ::clock_gettime(CLOCK_MONOTONIC, &w0);
        ::clock_gettime(cpu_clock, &c0);
        run();
        ::clock_gettime(CLOCK_MONOTONIC, &w1);
        ::clock_gettime(cpu_clock, &c1);
        ::getrusage(RUSAGE_THREAD, &u1);
        ms.push_back(ms_of(w0, w1));
        cpu.push_back(ms_of(c0, c1));
        faults.push_back(u1.ru_minflt - u0.ru_minflt);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    std::sort(faults.begin(), faults.end());
    const size_t p99 = std::min(ms.size() - 1, static_cast<size_t>(static_cast<double>(ms.size()) * 0.99));
    return {ms[ms.size() / 2], ms[p99], cpu[cpu.size() / 2], faults[faults.size() / 2]};
}

// A field of /proc/self/status in kilobytes, or -1.
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.starts_with(key)) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return -1;
}

// 60 scans and `items` receipt items (260 receipts of 1,000 by default),
// in receipts of at most 1,000.
model::History large_history(const std::string& trash = "/home/ann/.local/share/Trash", int64_t at = 1'700'000'000,
                             int64_t items = 260'000) {
    const std::string home = "/home/ann";
    model::History h;
    for (int64_t s = 0; s < 60; ++s) {
        model::ScanRecord r;
        r.at = 1'700'000'000 + s * 86'400;
        r.root = home;
        r.alloc = 500'000'000'000 + static_cast<uint64_t>(s) * 1'000'000;
        r.reclaim = 80'000'000'000;
        r.items = 4'000'000;
        r.seconds = 12.5 + static_cast<double>(s) / 7;
        for (int f = 0; f < 200; ++f) {
            r.folders.push_back({home + "/work/project-" + std::to_string(f) + "/node_modules",
                                 30'000'000 + static_cast<uint64_t>(f) * 1'000'003, 20'000'000});
        }
        h.scans.push_back(std::move(r));
    }
    for (int64_t k = 0; k * 1'000 < items; ++k) {
        model::Receipt receipt{at + k * 60, "Reclaim", {}};
        for (int i = 0; i < 1'000 && k * 1'000 + i < items; ++i) {
            std::string name = "p";
            name += std::to_string(k);
            name += '-';
            name += std::to_string(i);
            model::ReceiptItem item;
            item.original = home + "/w/" + name + "/nm";
            item.trashed = trash + "/files/nm." + std::to_string(k * 1'000 + i);
            item.reclaim = 123'456'789 + static_cast<uint64_t>(i);
            item.alloc = 123'457'000 + static_cast<uint64_t>(i);
            item.outcome = i % 10 == 0 ? "Stayed: it changed since the scan" : "Moved to the Trash";
            item.rule = "RX-170";
            item.put_back = i % 7 == 0;
            item.ident = std::pair<uint64_t, uint64_t>{2049, 5'000'000 + static_cast<uint64_t>(k * 1'000 + i)};
            receipt.items.push_back(std::move(item));
        }
        h.receipts.push_back(std::move(receipt));
    }
    return h;
}

// A valid empty history followed by unknown keys, each with a small value of
// every kind, to exactly `size` bytes.
std::string unknown_keys(size_t size) {
    std::string out = R"({"scans":[],"receipts":[])";
    out.reserve(size);
    char entry[160];
    for (uint64_t k = 0;; ++k) {
        const int n = std::snprintf(entry, sizeof entry,
                                    R"(,"unknown-%09llu":{"a":[1,2.5,"text",null,true],"b":{},"c":-7})",
                                    static_cast<unsigned long long>(k));
        if (out.size() + static_cast<size_t>(n) + 1 + 40 > size) break;
        out.append(entry, static_cast<size_t>(n));
    }
    // One last key whose string fills the rest exactly.
    const std::string head = R"(,"pad":")";
    out += head;
    out.append(size - out.size() - 2, 'x');
    out += "\"}";
    return out;
}

// A valid empty history followed by unknown keys of seven letters, each
// with the value 0, to about `size` bytes. Colliding, only keys whose
// SipHash-1-3 under the all-zero key falls in the first 4,096 places of a
// table of 2^20 (and so of any smaller table of at least as many places):
// a table probed linearly over that hash holds them as one run, which each
// new key walks to its end. Otherwise every key, in the same order.
std::string unknown_keys_of_seven_letters(size_t size, bool colliding) {
    constexpr uint64_t SPREAD = uint64_t{1} << 20, FIRST = 4'096;
    std::string out = R"({"scans":[],"receipts":[])";
    out.reserve(size + 16);
    char key[8] = {};
    for (uint64_t k = 0; out.size() + 12 + 1 <= size; ++k) {
        uint64_t n = k;
        for (int i = 6; i >= 0; --i, n /= 26) key[i] = static_cast<char>('a' + n % 26);
        if (colliding && (siphash::hash13(std::string_view(key, 7)) & (SPREAD - 1)) >= FIRST) continue;
        out += ",\"";
        out.append(key, 7);
        out += "\":0";
    }
    out += '}';
    return out;
}

// Receipts of 9,000 items whose original and Trash paths are each `path`
// bytes long, written by the writer to exactly `size` bytes: every item's
// text is as long as every other's, and the last receipt's title takes up
// what is left.
struct AtTheBound {
    model::History history;
    size_t items = 0;
};

AtTheBound at_the_bound(size_t size, size_t path) {
    constexpr size_t PER_RECEIPT = 9'000;
    const auto item = [path](size_t n) {
        char number[16];
        std::snprintf(number, sizeof number, "%09zu", n);
        const auto padded = [&](std::string head, char fill) {
            head += number;
            head += '/';
            if (head.size() < path) head.append(path - head.size(), fill);
            return head;
        };
        model::ReceiptItem it;
        it.original = padded("/home/ann/w/", 'p');
        it.trashed = padded("/home/ann/.local/share/Trash/files/", 'q');
        it.reclaim = 123'456'789;
        it.alloc = 123'457'000;
        it.outcome = "Moved to the Trash";
        it.rule = "RX-170";
        it.ident = std::pair<uint64_t, uint64_t>{2049, 1'000'000'000 + n};
        return it;
    };
    const auto text_of = [&](size_t receipts, size_t items) {
        model::History h;
        for (size_t r = 0; r < receipts; ++r) {
            h.receipts.push_back({1'700'000'000, "Reclaim", {}});
            for (size_t i = 0; i < items; ++i) h.receipts.back().items.push_back(item(i));
        }
        return model::to_json(h).size();
    };
    // The text of one receipt of one item, what each further item adds, and
    // what each further receipt of one item adds.
    const size_t first = text_of(1, 1);
    const size_t per_item = text_of(1, 2) - first;
    const size_t per_receipt = text_of(2, 1) - first;
    AtTheBound out;
    size_t total = first;
    out.history.receipts.push_back({1'700'000'000, "Reclaim", {item(0)}});
    out.items = 1;
    while (true) {
        if (out.history.receipts.back().items.size() < PER_RECEIPT) {
            if (total + per_item > size) break;
            total += per_item;
            out.history.receipts.back().items.push_back(item(out.items++));
        } else {
            if (total + per_receipt > size) break;
            total += per_receipt;
            out.history.receipts.push_back({1'700'000'000, "Reclaim", {item(out.items++)}});
        }
    }
    out.history.receipts.back().title.append(size - total, 'x');
    return out;
}

// What reading a file costs, in a child process so that its peak is its
// own.
struct Peak {
    long grew_kb = -1;  // peak resident memory above the start
    double ms = 0;
    int as_expected = 0;  // read, and holding what it should
    double mib = 0;       // the file's size
};

Peak reading_peak(const std::string& file, const std::function<bool(const model::History&)>& expected) {
    Peak out;
    out.mib = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return out;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        // Memory the parent freed but the allocator kept is resident here
        // too: reused by the read, it would not count towards its peak.
        ::malloc_trim(0);
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const long before = status_kb("VmRSS");
        const auto t0 = std::chrono::steady_clock::now();
        const model::History h = model::History::load_from(file);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const long peak = status_kb("VmHWM");
        char line[128];
        const int n = std::snprintf(line, sizeof line, "%ld %.0f %d\n", peak - before, ms,
                                    !h.keep_aside && !h.unread && expected(h) ? 1 : 0);
        (void)!::write(pipe_fds[1], line, static_cast<size_t>(n));
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    char buf[128] = {};
    (void)!::read(pipe_fds[0], buf, sizeof buf - 1);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::sscanf(buf, "%ld %lf %d", &out.grew_kb, &out.ms, &out.as_expected);
    return out;
}

Peak unknown_keys_peak(const std::string& odd) {
    {
        const std::string keys = unknown_keys(model::MAX_HISTORY_BYTES - 1);
        std::ofstream(odd, std::ios::binary) << keys;
    }
    return reading_peak(odd, [](const model::History& h) { return h.scans.empty() && h.receipts.empty(); });
}

// Writes receipts with paths of `path` bytes to exactly the bound (through
// the writer, which refuses a byte more) and reads them back. The history
// is made and written in a child process of its own: memory the allocator
// kept from it would be reused by the reading child without counting
// towards its peak.
Peak at_the_bound_peak(const std::string& file, size_t path) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return Peak{};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        AtTheBound made = at_the_bound(model::MAX_HISTORY_BYTES, path);
        const bool whole = made.history.save_to(file) && std::filesystem::file_size(file) == model::MAX_HISTORY_BYTES;
        (void)!::write(pipe_fds[1], &made.items, sizeof made.items);
        ::_exit(whole ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    size_t items = 0;
    (void)!::read(pipe_fds[0], &items, sizeof items);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "history_file_bench: the history at the bound was not written whole\n");
        return Peak{};
    }
    return reading_peak(file, [items](const model::History& h) {
        size_t n = 0;
        for (const model::Receipt& r : h.receipts) n += r.items.size();
        return n == items;
    });
}

// Puts an entry and its record in the Trash for every moved item not put
// back, and gives the receipt item the entry's identity, as a move does.
// Puts every item not put back in its Trash, with its record, and records
// its identity; with `birth` its birth time too, where the volume keeps one
// (a move on a FUSE volume records none).
bool fill_trash(model::History& h, bool birth = true) {
    for (model::Receipt& r : h.receipts) {
        for (model::ReceiptItem& item : r.items) {
            if (!item.trashed || item.put_back) continue;
            const std::string& entry = *item.trashed;
            const std::string name = entry.substr(entry.rfind('/') + 1);
            const std::string trash = entry.substr(0, entry.rfind("/files/"));
            std::ofstream(entry, std::ios::binary) << "x";
            std::ofstream(trash + "/info/" + name + ".trashinfo", std::ios::binary)
                << sys::info_text(item.original, sys::local_date(r.at));
            struct statx sx {};
            if (::statx(AT_FDCWD, entry.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
                return false;
            const sys::Ident id = sys::ident_of(sx);
            item.ident = std::pair<uint64_t, uint64_t>{id.dev, id.ino};
            item.birth = birth ? id.birth : std::nullopt;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && argc <= 7 && std::string(argv[1]) == "--write") {
        const std::string trash = argv[3], state = argc >= 5 ? argv[4] : "emptied";
        const int64_t items = argc >= 6 ? std::max<int64_t>(1, std::atoll(argv[5])) : 260'000;
        const bool as_fuse = argc == 7 && std::string(argv[6]) == "as-fuse";
        model::History h = large_history(trash, static_cast<int64_t>(::time(nullptr)) - 86'400, items);
        std::error_code ignored;
        std::filesystem::remove_all(trash, ignored);
        if (state != "missing") {
            std::filesystem::create_directories(trash + "/files");
            std::filesystem::create_directories(trash + "/info");
        }
        if (state == "full" && !fill_trash(h, !as_fuse)) return 1;
        return h.save_to(argv[2]) ? 0 : 1;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::string dir;
    if (argc > 2) {
        dir = argv[2];
    } else {
        char tmpl[] = "/var/tmp/kestrane-history-file-bench-XXXXXX";
        if (!::mkdtemp(tmpl)) return 1;
        dir = tmpl;
    }
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/history.json";
    const std::string part = argc > 3 ? argv[3] : "";
    const auto runs_part = [&](const char* name) { return part.empty() || part == name; };

    model::History big = large_history();
    if (!big.save_to(file)) {
        std::fprintf(stderr, "history_file_bench: cannot write %s\n", file.c_str());
        return 1;
    }
    const double mb = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    bool same = true;
    Figures read{}, parse{}, save{};
    if (runs_part("read")) {
        same = model::History::load_from(file) == big;
        read = measure(runs, [&] { (void)model::History::load_from(file); });
        const std::string text = model::to_json(big);
        parse = measure(runs, [&] { (void)model::from_json(text); });
    }
    if (runs_part("save")) {
        model::History copy = big;
        save = measure(runs, [&] { (void)copy.save_to(file); });
    }

    Peak long_paths{}, short_paths{}, odd{};
    if (runs_part("bound")) {
        long_paths = at_the_bound_peak(dir + "/long-paths.json", 3'000);
        short_paths = at_the_bound_peak(dir + "/short-paths.json", 40);
    }
    Figures colliding{}, ordinary{};
    double keys_mb = 0;
    bool keys_read = true;
    if (runs_part("keys")) {
        odd = unknown_keys_peak(dir + "/unknown.json");
        constexpr size_t KEYS_BYTES = 1'600'000;
        const std::string keys_file = dir + "/keys.json";
        const auto read_keys = [&](bool collide) {
            {
                const std::string text = unknown_keys_of_seven_letters(KEYS_BYTES, collide);
                keys_mb = static_cast<double>(text.size()) / 1e6;
                std::ofstream(keys_file, std::ios::binary) << text;
            }
            const model::History h = model::History::load_from(keys_file);
            keys_read = keys_read && !h.keep_aside && !h.unread && h.scans.empty() && h.receipts.empty();
            return measure(runs, [&] { (void)model::History::load_from(keys_file); });
        };
        colliding = read_keys(true);
        ordinary = read_keys(false);
    }
    Figures count{};
    uint64_t counted = 0;
    if (runs_part("count")) {
        const std::string trash = dir + "/Trash";
        const int64_t items = argc > 4 ? std::max<int64_t>(1, std::atoll(argv[4])) : 260'000;
        model::History h = large_history(trash, static_cast<int64_t>(::time(nullptr)) - 86'400, items);
        std::error_code ignored;
        std::filesystem::remove_all(trash, ignored);
        std::filesystem::create_directories(trash + "/files");
        std::filesystem::create_directories(trash + "/info");
        if (!fill_trash(h)) {
            std::fprintf(stderr, "history_file_bench: cannot fill %s\n", trash.c_str());
            return 1;
        }
        count = measure(
            runs,
            [&] {
                // Its copies of the items, then a count on threads of its own.
                model::TrashCount c;
                c.follow(h);
                c.recount();
                (void)c.wait_idle(std::chrono::minutes(10));
                c.collect_answers();
                counted = c.bytes();
            },
            CLOCK_PROCESS_CPUTIME_ID);
        std::filesystem::remove_all(trash, ignored);
    }

    std::printf("history.json of %.1f MB (60 scans, 260 receipts of 1,000 items), %d runs, in %s\n", mb, runs,
                dir.c_str());
    std::printf("%-50s %10s %10s %10s %10s\n", "", "median ms", "p99 ms", "CPU ms", "faults");
    const auto row = [](const char* name, const Figures& f, const char* note = "") {
        std::printf("%-50s %10.1f %10.1f %10.1f %10ld%s\n", name, f.median_ms, f.p99_ms, f.cpu_median_ms,
                    f.faults_median, note);
    };
    row("read", read, same ? "" : "  (READ BACK DIFFERS)");
    row("  of which parsing text in memory", parse);
    row("save (serialise, write, sync)", save);
    if (runs_part("keys")) {
        char name[64];
        std::snprintf(name, sizeof name, "read %.1f MB of colliding keys", keys_mb);
        row(name, colliding, keys_read ? "" : "  (NOT AN EMPTY HISTORY)");
        row("  as many ordinary keys", ordinary);
    }
    if (runs_part("count")) {
        char name[64];
        std::snprintf(name, sizeof name, "count a full Trash of %s items (CPU: all threads)",
                      argc > 4 ? argv[4] : "260000");
        row(name, count, counted == 0 ? "  (NOTHING COUNTED)" : "");
    }
    std::printf("\nreading a file as large as a history gets, once, in a child process\n");
    std::printf("%-40s %10s %10s %14s %8s\n", "", "file MiB", "read ms", "peak MiB above", "ratio");
    const auto peak_row = [](const char* name, const Peak& p, const char* unexpected) {
        const double grew = static_cast<double>(p.grew_kb) / 1024;
        std::printf("%-40s %10.1f %10.0f %14.1f %8.2f%s\n", name, p.mib, p.ms, grew, p.mib > 0 ? grew / p.mib : 0.0,
                    p.as_expected ? "" : unexpected);
    };
    if (runs_part("bound")) {
        peak_row("receipts, paths of 3,000 bytes", long_paths, "  (NOT READ BACK)");
        peak_row("receipts, paths of 40 bytes", short_paths, "  (NOT READ BACK)");
    }
    if (runs_part("keys")) peak_row("unknown keys, a byte under the bound", odd, "  (NOT AN EMPTY HISTORY)");

    if (argc <= 2) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    return 0;
}
