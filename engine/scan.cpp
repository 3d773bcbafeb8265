#include "engine/scan.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/numbers.h"
#include "base/paths.h"

namespace {

size_t processors() {
    // Grow the set until the kernel accepts its size (machines with more
    // than 1024 processors need a bigger one than cpu_set_t).
    for (int n = 1024; n <= (1 << 16); n *= 2) {
        cpu_set_t* set = CPU_ALLOC(n);
        if (!set) break;
        size_t size = CPU_ALLOC_SIZE(n);
        CPU_ZERO_S(size, set);
        int rc = ::sched_getaffinity(0, size, set);
        int err = errno;
        int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (rc == 0) return count > 0 ? static_cast<size_t>(count) : 1;
        if (err != EINVAL) break;
    }
    return 4;
}

}  // namespace

ScanOptions ScanOptions::defaults() {
    ScanOptions o;
    o.threads = processors();
    o.stay_on_device = true;
    return o;
}

size_t ScanOptions::max_threads() { return std::max<size_t>(64, 4 * processors()); }

namespace scan {

std::string join(std::string_view dir, std::string_view name) { return paths::join(dir, name); }

namespace {

using Clock = std::chrono::steady_clock;

// Marks a folder handed to a worker and not answered yet. A bit that never
// survives a scan: it is cleared when the answer arrives, and stripped from
// whatever a reader reports.
constexpr uint16_t WAITING = 0x8000;

constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(100);

using numbers::add_sat;

// One folder to list. The root is listed unchecked; every other folder must
// turn out to be the one its parent listed (same device and inode), or it
// was swapped in between.
struct Job {
    std::string path;
    uint32_t node = 0;
    bool check = false;
    uint64_t dev = 0;
    uint64_t ino = 0;
};

struct Answer {
    Job job;
    Batch batch;
    std::optional<IoError> error;
};

// The jobs channel: many receivers, closed by the scan. Jobs are taken
// newest first, so the walk goes deep before wide and the set of folders
// waiting to be listed stays small.
class JobStack {
public:
    void push(Job&& job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

    // Hands over a whole listing's folders at once; empties `more`.
    void push_all(std::vector<Job>& more) {
        if (more.empty()) return;
        {
            std::lock_guard lock(mutex_);
            for (Job& j : more) jobs_.push_back(std::move(j));
        }
        if (more.size() == 1) ready_.notify_one();
        else ready_.notify_all();
        more.clear();
    }

    // The next job; nothing once the channel is closed and empty.
    std::optional<Job> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
        if (jobs_.empty()) return std::nullopt;
        std::optional<Job> job(std::move(jobs_.back()));
        jobs_.pop_back();
        return job;
    }

    // Closes the channel; jobs nobody took are dropped.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            jobs_.clear();
        }
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Job> jobs_;
    bool closed_ = false;
};

// The results channel: many senders, one receiver. It also knows how many
// workers still run, so the receiver never waits for answers that cannot
// come; carries emptied batches back to the workers, so listings reuse
// memory that is already mapped; and holds workers back from new folders
// while the receiver has many entries still to take, so a calling thread
// that falls behind (a loaded machine) does not let listings pile up.
class Answers {
public:
    // Entries sent and not yet taken past which workers wait before
    // listing another folder. Sending itself never waits.
    static constexpr size_t BACKLOG = size_t{1} << 14;

    void worker_starting() {
        std::lock_guard lock(mutex_);
        ++running_;
    }

    void worker_ended() {
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        ready_.notify_all();
    }

    // Waits while the receiver is far behind.
    void wait_for_room() {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return backlog_ < BACKLOG || hung_up_; });
    }

    // False once the receiver has hung up. `next` gets an emptied batch
    // when one is spare.
    bool send(Answer&& answer, Batch& next) {
        {
            std::lock_guard lock(mutex_);
            if (hung_up_) return false;
            backlog_ += answer.batch.entries.size();
            queue_.push_back(std::move(answer));
            if (!spares_.empty()) {
                next = std::move(spares_.back());
                spares_.pop_back();
            }
        }
        ready_.notify_one();
        return true;
    }

    // Hands the emptied batches in `spare` over, waits for answers and
    // moves every queued one into out; leaves out empty only when every
    // worker has ended and nothing is queued.
    void take(std::vector<Answer>& out, std::vector<Batch>& spare) {
        {
            std::unique_lock lock(mutex_);
            for (Batch& b : spare) spares_.push_back(std::move(b));
            spare.clear();
            ready_.wait(lock, [&] { return !queue_.empty() || running_ == 0; });
            out.swap(queue_);
            backlog_ = 0;
        }
        room_.notify_all();
    }

    void hang_up() {
        {
            std::lock_guard lock(mutex_);
            hung_up_ = true;
            queue_.clear();
            spares_.clear();
        }
        room_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::vector<Answer> queue_;
    std::vector<Batch> spares_;
    size_t backlog_ = 0;
    size_t running_ = 0;
    bool hung_up_ = false;
};

// Empties a batch that was taken, keeping its memory when it is of a usual
// size (a huge folder's listing is let go).
bool recycle(Batch& b) {
    constexpr size_t MAX_ENTRIES = 256;
    constexpr size_t MAX_NAMES = 8192;
    if (b.entries.capacity() > MAX_ENTRIES || b.names.capacity() > MAX_NAMES) return false;
    b.entries.clear();
    b.names.clear();
    b.incomplete = false;
    b.dir_dev = 0;
    b.dir_ino = 0;
    return true;
}

void work(const DirReader& reader, JobStack& jobs, Answers& answers) {
    struct Leave {
        Answers& answers;
        ~Leave() { answers.worker_ended(); }
    } leave{answers};
    Batch next;
    while (true) {
        answers.wait_for_room();
        std::optional<Job> job = jobs.pop();
        if (!job) return;
        Answer a;
        a.job = std::move(*job);
        a.batch = std::move(next);
        next = Batch{};
        // A worker answers every job it takes: a reader that throws gives a
        // failed listing rather than a folder nobody ever answers for.
        try {
            Status listed = reader.read_dir(a.job.path, a.batch);
            if (!listed) a.error = listed.error();
        } catch (const std::bad_alloc&) {
            a.batch = Batch{};
            a.error = IoError::os(ENOMEM);
        } catch (...) {
            a.batch = Batch{};
            a.error = IoError::os(EIO);
        }
        if (!answers.send(std::move(a), next)) return;
    }
}

// The workers; stopping closes both channels and joins every thread, on
// every way out of the scan.
class Pool {
public:
    Pool(JobStack& jobs, Answers& answers) : jobs_(jobs), answers_(answers) {}
    ~Pool() { stop(); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Starts up to `count` workers; returns the error of the first start
    // that failed, if any.
    std::optional<int> start(size_t count, const DirReader& reader) {
        for (size_t i = 0; i < count; ++i) {
            answers_.worker_starting();
            try {
                threads_.emplace_back(work, std::cref(reader), std::ref(jobs_), std::ref(answers_));
            } catch (const std::system_error& e) {
                answers_.worker_ended();
                return e.code().value() != 0 ? e.code().value() : EAGAIN;
            } catch (...) {
                answers_.worker_ended();
                return ENOMEM;
            }
        }
        return std::nullopt;
    }

    size_t size() const { return threads_.size(); }

    void stop() {
        jobs_.close();
        answers_.hang_up();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

private:
    JobStack& jobs_;
    Answers& answers_;
    std::vector<std::thread> threads_;
};

struct Key {
    uint64_t dev;
    uint64_t id;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    size_t operator()(const Key& k) const {
        // splitmix64 finaliser over both halves
        uint64_t x = k.id ^ (k.dev * 0x9e3779b97f4a7c15ULL);
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebULL;
        x ^= x >> 31;
        return static_cast<size_t>(x);
    }
};

// Nodes that share storage: their bytes come back only when every member
// goes, so they are credited to the deepest folder holding all of them.
struct Group {
    std::vector<uint32_t> members;
    uint64_t bytes = 0;
    uint32_t expected = 0;
};

struct GroupMap {
    std::unordered_map<Key, uint32_t, KeyHash> index;
    std::vector<Group> groups;

    // The group of key, created with bytes and expected when new; `fresh`
    // tells whether it was.
    Group& find_or_add(Key key, uint64_t bytes, uint32_t expected, bool& fresh) {
        auto [it, inserted] = index.try_emplace(key, static_cast<uint32_t>(groups.size()));
        fresh = inserted;
        if (inserted) groups.push_back(Group{{}, bytes, expected});
        return groups[it->second];
    }
};

class Scanner {
public:
    Scanner(Tree& tree, const ScanOptions& options, uint64_t max_nodes, uint64_t max_name_bytes)
        : tree_(tree), options_(options), max_nodes_(max_nodes), max_name_bytes_(max_name_bytes) {}

    std::vector<uint64_t> devices;
    std::vector<std::string> skip;
    uint64_t pending = 0;
    Progress progress;

    // Adds one folder's answer to the tree; new folders to enter go to jobs.
    void absorb(Answer& a, JobStack& jobs);
    // Marks folders that never got an answer as failed listings.
    void fail_unanswered();
    void finish();

private:
    void add_entry(const Answer& a, const RawEntry& e, uint32_t name_off);
    // Commits storage for `nodes` more nodes and `name_bytes` more name
    // bytes; false when the system will not give it.
    bool make_room(size_t nodes, size_t name_bytes) {
        return tree_.nodes.reserve(tree_.nodes.size() + nodes) && tree_.names.reserve(tree_.names.size() + name_bytes);
    }
    bool on_device(uint64_t dev) const { return std::find(devices.begin(), devices.end(), dev) != devices.end(); }
    bool skipped(std::string_view path) const { return std::find(skip.begin(), skip.end(), path) != skip.end(); }

    Tree& tree_;
    const ScanOptions& options_;
    uint64_t max_nodes_;
    uint64_t max_name_bytes_;
    bool full_ = false;  // the tree reached its ceiling: no folder is entered any more
    GroupMap links_;
    GroupMap clones_;
    std::vector<Job> outbox_;  // folders of the current listing to enter
};

void Scanner::absorb(Answer& a, JobStack& jobs) {
    const uint32_t at = a.job.node;
    Batch& batch = a.batch;
    tree_.nodes[at].flags &= ~WAITING;
    --pending;
    progress.items += batch.entries.size();

    bool swapped = a.job.check && !a.error && (batch.dir_dev != a.job.dev || batch.dir_ino != a.job.ino);
    if (a.error || swapped) {
        tree_.nodes[at].flags |= flags::UNREADABLE;
        tree_.unreadable++;
    }
    if (swapped) {
        // What was listed is some other folder: none of it belongs here.
        batch.entries.clear();
        batch.names.clear();
    }
    if (batch.incomplete) tree_.nodes[at].flags |= flags::INCOMPLETE;

    size_t count = batch.entries.size();
    const uint64_t room_nodes = max_nodes_ > tree_.nodes.size() ? max_nodes_ - tree_.nodes.size() : 0;
    const uint64_t room_names = max_name_bytes_ > tree_.names.size() ? max_name_bytes_ - tree_.names.size() : 0;
    tree_.nodes[at].first_child = static_cast<uint32_t>(tree_.nodes.size());
    if (count <= room_nodes && batch.names.size() <= room_names && make_room(count, batch.names.size())) {
        // The whole listing fits: its names go into the arena in one go.
        const uint32_t base = static_cast<uint32_t>(tree_.names.size());
        tree_.names.append(batch.names);
        tree_.nodes[at].child_count = static_cast<uint32_t>(count);
        for (const RawEntry& e : batch.entries) {
            must(static_cast<uint64_t>(e.name_off) + e.name_len <= batch.names.size());
            add_entry(a, e, base + e.name_off);
        }
        jobs.push_all(outbox_);
        return;
    }
    // The tree is at its ceiling (its 32-bit indices, or the memory the
    // system will give it): keep what fits, lose the rest, and enter no
    // further folder.
    full_ = true;
    uint32_t kept = 0;
    for (const RawEntry& e : batch.entries) {
        if (tree_.nodes.size() >= max_nodes_ || tree_.names.size() + e.name_len > max_name_bytes_) break;
        if (!make_room(1, e.name_len)) break;
        const uint32_t off = static_cast<uint32_t>(tree_.names.size());
        tree_.names.append(batch.name(e));
        tree_.nodes[at].child_count = ++kept;
        add_entry(a, e, off);
    }
    if (kept < count) tree_.nodes[at].flags |= flags::INCOMPLETE;
    jobs.push_all(outbox_);
}

void Scanner::add_entry(const Answer& a, const RawEntry& e, uint32_t name_off) {
    Node n;
    n.logical = e.logical;
    n.alloc = e.alloc;
    n.reclaim = e.private_bytes;
    n.mtime = e.mtime;
    n.parent = a.job.node;
    n.name_off = name_off;
    n.name_len = e.name_len;
    n.flags = static_cast<uint16_t>(e.flags & ~WAITING);
    n.kind = e.kind <= kind::OTHER ? e.kind : kind::OTHER;
    const uint32_t index = static_cast<uint32_t>(tree_.nodes.size());

    Group* link = nullptr;
    Group* clone = nullptr;
    bool enter = false;
    std::string path;
    switch (n.kind) {
        case kind::FILE: {
            tree_.files++;
            bool further = false;
            if (e.nlink >= 2) {
                bool fresh = false;
                link = &links_.find_or_add(Key{e.dev, e.ino}, e.private_bytes, e.nlink, fresh);
                if (fresh) {
                    n.reclaim = 0;
                } else {
                    further = true;
                    n.flags |= flags::EXTRA_LINK;
                    tree_.hardlink_dups++;
                    n.logical = n.alloc = n.reclaim = 0;
                }
            }
            if (further) break;
            if (n.flags & flags::CLONED) {
                tree_.shared_files++;
                tree_.shared_alloc = add_sat(tree_.shared_alloc, n.alloc);
                tree_.shared_private = add_sat(tree_.shared_private, e.private_bytes);
                if ((n.flags & flags::CLONE_KNOWN) && e.clone_refs >= 2) {
                    bool fresh = false;
                    uint64_t shared = n.alloc > e.private_bytes ? n.alloc - e.private_bytes : 0;
                    clone = &clones_.find_or_add(Key{e.dev, e.clone_id}, shared, e.clone_refs, fresh);
                } else {
                    n.flags |= flags::LOWER_BOUND;
                }
            }
            if (n.flags & flags::PURGEABLE) {
                tree_.purgeable_files++;
                tree_.purgeable_alloc = add_sat(tree_.purgeable_alloc, n.alloc);
            }
            if (n.flags & flags::DATALESS) {
                tree_.dataless_files++;
                tree_.dataless_logical = add_sat(tree_.dataless_logical, n.logical);
            }
            if (n.flags & flags::PRIVATE_KNOWN) tree_.private_known_files++;
            break;
        }
        case kind::FOLDER:
            tree_.dirs++;
            if (n.flags & flags::UNREADABLE) break;
            if (options_.stay_on_device && !on_device(e.dev)) {
                n.flags |= flags::OTHER_DEVICE;
                tree_.other_device++;
                break;
            }
            path = join(a.job.path, tree_.names.view().substr(name_off, e.name_len));
            if (!skip.empty() && skipped(path)) {
                n.flags |= flags::SKIPPED;
                tree_.skipped++;
                break;
            }
            if (full_) {
                n.flags |= flags::INCOMPLETE;
                break;
            }
            enter = true;
            break;
        case kind::SYMLINK: tree_.symlinks++; break;
        default: tree_.others++; break;
    }
    if (n.flags & flags::UNREADABLE) tree_.unreadable++;
    if (enter) n.flags |= WAITING;
    progress.bytes = add_sat(progress.bytes, n.alloc);
    tree_.nodes.push_back(n);
    if (link) link->members.push_back(index);
    if (clone) clone->members.push_back(index);
    if (enter) {
        outbox_.push_back(Job{std::move(path), index, true, e.dev, e.ino});
        ++pending;
    }
}

void Scanner::fail_unanswered() {
    for (Node& n : tree_.nodes) {
        if (!(n.flags & WAITING)) continue;
        n.flags = static_cast<uint16_t>((n.flags & ~WAITING) | flags::UNREADABLE);
        tree_.unreadable++;
    }
    pending = 0;
}

void Scanner::finish() {
    auto& nodes = tree_.nodes;
    for (GroupMap* map : {&links_, &clones_}) {
        for (const Group& g : map->groups) {
            if (g.members.size() != g.expected || g.bytes == 0) continue;
            uint32_t to = tree_.common_ancestor(g.members);
            nodes[to].reclaim = add_sat(nodes[to].reclaim, g.bytes);
            tree_.whole_groups++;
            tree_.whole_group_bytes = add_sat(tree_.whole_group_bytes, g.bytes);
        }
    }
    // Parents come before children, so one pass from the end completes
    // every sum.
    for (size_t i = nodes.size(); i-- > 1;) {
        const Node& c = nodes[i];
        Node& p = nodes[c.parent];
        p.logical = add_sat(p.logical, c.logical);
        p.alloc = add_sat(p.alloc, c.alloc);
        p.reclaim = add_sat(p.reclaim, c.reclaim);
        p.descendants += c.descendants + 1;
        p.flags |= c.flags & flags::LOWER_BOUND;
    }
}

Result<Tree> run(std::string_view root, const SharedReader& reader, const ScanOptions& options,
                 const ProgressFn& on_progress, uint64_t max_nodes, uint64_t max_name_bytes) {
    const Clock::time_point started = Clock::now();
    must(reader != nullptr);
    if (root.find('\0') != std::string_view::npos) return fail_errno(EINVAL);
    Result<std::string> real = paths::resolve(root);
    if (!real) return fail(real.error());
    const std::string canonical = std::move(*real);
    struct stat st;
    if (::stat(canonical.c_str(), &st) != 0) return fail(IoError::last());
    if (!S_ISDIR(st.st_mode)) return fail(IoError::not_a_folder());
    Result<uint64_t> dev = reader->device(canonical);
    if (!dev) return fail(dev.error());

    Tree tree = Tree::with_root(canonical, st.st_mtim.tv_sec >= 0 ? st.st_mtim.tv_sec : 0);
    tree.dirs = 1;
    Scanner scanner(tree, options, max_nodes, max_name_bytes);
    scanner.devices.push_back(*dev);
    if (canonical == "/") {
        if (Result<uint64_t> data = reader->device("/System/Volumes/Data")) scanner.devices.push_back(*data);
        scanner.skip.push_back("/System/Volumes");
    }

    JobStack jobs;
    Answers answers;
    Pool pool(jobs, answers);
    const size_t workers = std::clamp<size_t>(options.threads, 1, ScanOptions::max_threads());
    std::optional<int> start_error = pool.start(workers, *reader);
    if (pool.size() == 0) return fail_errno(start_error.value_or(EAGAIN));

    tree.nodes[0].flags |= WAITING;
    jobs.push(Job{canonical, 0, false, 0, 0});
    scanner.pending = 1;
    Clock::time_point clock = Clock::now();

    std::vector<Answer> inbox;
    std::vector<Batch> spare;
    const size_t keep = 2 * pool.size() + 8;
    while (scanner.pending > 0) {
        inbox.clear();
        answers.take(inbox, spare);
        if (inbox.empty()) break;  // every worker has ended
        for (Answer& a : inbox) {
            if (a.job.node == 0 && a.error) {
                pool.stop();
                return fail(*a.error);
            }
            scanner.absorb(a, jobs);
            if (spare.size() < keep && recycle(a.batch)) spare.push_back(std::move(a.batch));
            const Clock::time_point now = Clock::now();
            if (on_progress && now - clock >= PROGRESS_EVERY) {
                scanner.progress.pending = scanner.pending;
                scanner.progress.secs = std::chrono::duration<double>(now - started).count();
                on_progress(scanner.progress);
                clock = Clock::now();
            }
        }
    }
    pool.stop();
    if (scanner.pending > 0) {
        // Only if no worker is left to answer: the root itself unanswered
        // means there is no listing at all.
        if (tree.nodes[0].flags & WAITING) return fail_errno(EIO);
        scanner.fail_unanswered();
    }
    scanner.finish();
    tree.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return tree;
}

}  // namespace

Result<Tree> scan(std::string_view root, SharedReader reader, const ScanOptions& options,
                  const ProgressFn& on_progress) {
    constexpr uint64_t LIMIT = TREE_LIMIT;
    return run(root, reader, options, on_progress, LIMIT, LIMIT);
}

namespace detail {
Result<Tree> scan_limited(std::string_view root, SharedReader reader, const ScanOptions& options,
                          const ProgressFn& on_progress, uint64_t max_nodes, uint64_t max_name_bytes) {
    constexpr uint64_t LIMIT = TREE_LIMIT;
    return run(root, reader, options, on_progress, std::min(max_nodes, LIMIT), std::min(max_name_bytes, LIMIT));
}
}  // namespace detail

}  // namespace scan
