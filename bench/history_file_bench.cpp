// What history.json costs at scale. A history of about 60 MB (60 scans of
// 200 big folders, 260 receipts of 1,000 items) is read (History::load_from)
// and saved (History::save_to: serialised, written, synced, renamed) again
// and again in a folder on disk; and a file of unknown keys one byte under
// the reader's cap is read once in a child process, whose peak resident
// memory above what it held before is set beside the file's size.
//
//   history_file_bench [RUNS] [FOLDER] [PART]
//
// RUNS defaults to 15, FOLDER to a new folder in /var/tmp (a given one is
// kept); PART, when given, is the one part to run: read, save or keys.
//
//   history_file_bench --write FILE TRASH
//
// only writes that history to FILE, its items moved into the Trash folder
// TRASH today (entries it does not hold: as after the Trash was emptied),
// for bench/idle_cpu.sh.
// Prints the median and the 99th percentile of each (wall time), the median
// CPU time and minor page faults of the thread, and the peak. Where the
// first touch of memory is dear (as in some virtual machines), the faults
// of the records' own memory can cost more than the reading itself.

#include <sys/resource.h>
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
#include <vector>

#include "app/model/history.h"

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

Figures measure(int runs, const std::function<void()>& run) {
    std::vector<double> ms;
    std::vector<double> cpu;
    std::vector<long> faults;
    for (int i = 0; i < runs; ++i) {
        timespec w0, c0, w1, c1;
        rusage u0, u1;
        ::getrusage(RUSAGE_THREAD, &u0);
        ::clock_gettime(CLOCK_MONOTONIC, &w0);
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        run();
        ::clock_gettime(CLOCK_MONOTONIC, &w1);
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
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

model::History large_history(const std::string& trash = "/home/ann/.local/share/Trash", int64_t at = 1'700'000'000) {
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
    for (int64_t k = 0; k < 260; ++k) {
        model::Receipt receipt{at + k * 60, "Reclaim", {}};
        for (int i = 0; i < 1'000; ++i) {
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

// What reading the file of unknown keys costs, in a child process so that
// its peak is its own.
struct Peak {
    long grew_kb = -1;  // peak resident memory above the start
    double ms = 0;
    int empty = 0;      // read as a valid empty history
    double mib = 0;     // the file's size
};

Peak unknown_keys_peak(const std::string& odd) {
    {
        const std::string keys = unknown_keys(model::MAX_HISTORY_BYTES - 1);
        std::ofstream(odd, std::ios::binary) << keys;
    }
    Peak out;
    out.mib = static_cast<double>(std::filesystem::file_size(odd)) / (1 << 20);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return out;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const long before = status_kb("VmRSS");
        const auto t0 = std::chrono::steady_clock::now();
        const model::History h = model::History::load_from(odd);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const long peak = status_kb("VmHWM");
        char line[128];
        const int n = std::snprintf(line, sizeof line, "%ld %.0f %d\n", peak - before, ms,
                                    h.scans.empty() && h.receipts.empty() && !h.keep_aside ? 1 : 0);
        (void)!::write(pipe_fds[1], line, static_cast<size_t>(n));
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    char buf[128] = {};
    (void)!::read(pipe_fds[0], buf, sizeof buf - 1);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::sscanf(buf, "%ld %lf %d", &out.grew_kb, &out.ms, &out.empty);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--write") {
        model::History h = large_history(argv[3], static_cast<int64_t>(::time(nullptr)) - 86'400);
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

    Peak odd{};
    if (runs_part("keys")) odd = unknown_keys_peak(dir + "/unknown.json");

    std::printf("history.json of %.1f MB (60 scans, 260 receipts of 1,000 items), %d runs, in %s\n", mb, runs,
                dir.c_str());
    std::printf("%-34s %10s %10s %10s %10s\n", "", "median ms", "p99 ms", "CPU ms", "faults");
    const auto row = [](const char* name, const Figures& f, const char* note = "") {
        std::printf("%-34s %10.1f %10.1f %10.1f %10ld%s\n", name, f.median_ms, f.p99_ms, f.cpu_median_ms,
                    f.faults_median, note);
    };
    row("read", read, same ? "" : "  (READ BACK DIFFERS)");
    row("  of which parsing text in memory", parse);
    row("save (serialise, write, sync)", save);
    std::printf("unknown keys, %.1f MiB: read in %.0f ms, peak %.1f MiB above the start (%.1f MiB over the file)%s\n",
                odd.mib, odd.ms, static_cast<double>(odd.grew_kb) / 1024, static_cast<double>(odd.grew_kb) / 1024 - odd.mib,
                odd.empty ? ", an empty history" : ", NOT read as an empty history");

    if (argc <= 2) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    return 0;
}
