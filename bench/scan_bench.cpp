// Times the scan on one folder and prints its totals on one line, with the
// bytes the tree's storage committed (tree_bytes).
//
//   scan_bench [--threads N] [--walk] FOLDER
//
// --walk runs a bare parallel walk instead: the same threads open, list and
// stat every entry and build nothing. It is the floor a scan can approach.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/portable.h"
#include "engine/scan.h"
#include "engine/tree.h"

namespace {

struct WalkTotals {
    std::atomic<uint64_t> entries{0};
    std::atomic<uint64_t> alloc{0};
};

// A shared stack of folders and a count of folders still being listed, so
// the workers know when the walk is over.
class Walk {
public:
    explicit Walk(std::string root) { stack_.push_back(std::move(root)); }

    void run(size_t threads) {
        std::vector<std::thread> pool;
        for (size_t i = 0; i < threads; ++i) pool.emplace_back([this] { work(); });
        for (auto& t : pool) t.join();
    }

    WalkTotals totals;

private:
    void work() {
        std::vector<std::string> found;
        uint64_t entries = 0, alloc = 0;
        while (true) {
            std::string path;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !stack_.empty() || busy_ == 0; });
                if (stack_.empty()) break;
                path = std::move(stack_.back());
                stack_.pop_back();
                ++busy_;
            }
            found.clear();
            list(path, found, entries, alloc);
            {
                std::lock_guard lock(mutex_);
                for (auto& f : found) stack_.push_back(std::move(f));
                --busy_;
            }
            ready_.notify_all();
        }
        totals.entries += entries;
        totals.alloc += alloc;
    }

    static void list(const std::string& path, std::vector<std::string>& found, uint64_t& entries, uint64_t& alloc) {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        while (struct dirent* d = ::readdir(dir)) {
            if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
            struct stat st;
            if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            ++entries;
            alloc += static_cast<uint64_t>(st.st_blocks) * 512;
            if (S_ISDIR(st.st_mode)) found.push_back(path + "/" + d->d_name);
        }
        ::closedir(dir);
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::string> stack_;
    size_t busy_ = 0;
};

int usage() {
    std::fprintf(stderr, "usage: scan_bench [--threads N] [--walk] FOLDER\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    ScanOptions options = ScanOptions::defaults();
    bool walk = false;
    const char* root = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--walk") walk = true;
        else if (a == "--threads" && i + 1 < argc) options.threads = std::strtoul(argv[++i], nullptr, 10);
        else if (!a.empty() && a[0] != '-' && !root) root = argv[i];
        else return usage();
    }
    if (!root) return usage();

    auto start = std::chrono::steady_clock::now();
    if (walk) {
        Walk w(root);
        w.run(std::max<size_t>(options.threads, 1));
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("walk entries=%llu alloc=%llu secs=%.3f\n",
                    static_cast<unsigned long long>(w.totals.entries.load()),
                    static_cast<unsigned long long>(w.totals.alloc.load()), secs);
        return 0;
    }
    Result<Tree> t = scan::scan(root, std::make_shared<PortableReader>(), options);
    // The calling thread builds the tree: its own CPU time shows how close
    // it comes to holding the workers up.
    struct rusage self;
    ::getrusage(RUSAGE_THREAD, &self);
    double builder = static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                     static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
    if (!t) {
        std::fprintf(stderr, "scan_bench: %s\n", t.error().text().c_str());
        return 1;
    }
    std::printf(
        "scan nodes=%u files=%llu dirs=%llu symlinks=%llu hardlink_dups=%llu alloc=%llu reclaim=%llu "
        "unreadable=%llu secs=%.3f builder_cpu=%.3f tree_bytes=%llu\n",
        t->size(), static_cast<unsigned long long>(t->files), static_cast<unsigned long long>(t->dirs),
        static_cast<unsigned long long>(t->symlinks), static_cast<unsigned long long>(t->hardlink_dups),
        static_cast<unsigned long long>(t->node(0).alloc), static_cast<unsigned long long>(t->node(0).reclaim),
        static_cast<unsigned long long>(t->unreadable), t->seconds, builder,
        static_cast<unsigned long long>(t->nodes.capacity() * sizeof(Node) + t->names.capacity()));
    return 0;
}
