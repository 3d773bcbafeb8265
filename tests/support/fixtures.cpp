/*
 * Gives tests a temporary folder with helpers to fill it, and "deep" helpers that reach a path one
 * component at a time through openat, so no single call is handed the whole path. Nest builds a
 * chain of same-named folders and removes it on destruction. ScopedEnv, run_as and
 * in_mount_namespace run code with a changed environment variable, user or mount namespace.
 * Swapper exchanges two paths over and over on a background thread until stopped. build_tree makes
 * a Tree straight from rows without touching the disk. Each deep helper opens the folder above the
 * last component and closes it before returning.
 */
#include "tests/support/fixtures.h"

#include "tests/support/run.h"

#include "base/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // TMPDIR is used when it is set and not empty; mkdtemp fills the trailing X's of tmpl in place
    // and creates the folder with owner-only access.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kestrane-test-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    // Resolve so tests compare against the canonical path a scan reports.
    path_ = paths::resolved_or_given(tmpl);
}

// Destruction removes the whole tree through remove_all, locked folders included.
TempDir::~TempDir() { remove_all(path_); }

// Joins with a slash and does not normalise: "a/b" gives path_ + "/a/b", and an empty rel leaves a
// trailing slash.
std::string TempDir::operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

void make_dirs(const std::string& path) {
    std::error_code ec;
    // Errors are dropped, so an existing folder, or one that cannot be made, raises nothing here.
    std::filesystem::create_directories(path, ec);
}

void remove_all(const std::string& path) {
    // Make every folder writable and searchable again first, so tests that
    // lock folders still clean up.
    std::error_code ec;
    // The iterator yields a folder before stepping into it, so a chmod on that entry opens a
    // locked folder in time for its descent; folders that stay unreadable are skipped, and any
    // error ends the walk.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinks to folders are left alone, so chmod, which follows links, cannot change a
        // folder outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(path.c_str(), 0755);
    // The root is opened up separately just above because the walk never yields it; errors from
    // the removal are dropped.
    std::filesystem::remove_all(path, ec);
}

std::string read_text(const std::string& path) {
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        ::closedir(d);
    }
    // Sorted so the result does not depend on readdir's order; a folder that cannot be opened
    // gives an empty list.
    std::sort(out.begin(), out.end());
    return out;
}

std::string TempDir::write(std::string_view rel, std::string_view content) const {
    std::string full = *this / rel;
    // Missing parent folders are made first, and an existing file is truncated.
    make_dirs(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return full;
}

// The content is size copies of 'x', e.g. 3 gives "xxx".
std::string TempDir::write_size(std::string_view rel, size_t size) const { return write(rel, std::string(size, 'x')); }

std::string TempDir::mkdir(std::string_view rel) const {
    std::string full = *this / rel;
    make_dirs(full);
    return full;
}

std::string TempDir::symlink(std::string_view rel, std::string_view target) const {
    std::string full = *this / rel;
    make_dirs(std::filesystem::path(full).parent_path());
    // The target is stored as given, so a relative target resolves from the link's folder.
    if (::symlink(std::string(target).c_str(), full.c_str()) != 0) throw std::runtime_error("symlink failed");
    return full;
}

std::string TempDir::hardlink(std::string_view rel, std::string_view existing_rel) const {
    std::string full = *this / rel;
    make_dirs(std::filesystem::path(full).parent_path());
    // existing_rel is relative to this folder as well.
    if (::link((*this / existing_rel).c_str(), full.c_str()) != 0) throw std::runtime_error("link failed");
    return full;
}

namespace {

// The folder holding the last component of `path`, reached one component
// at a time (-1 when it cannot be), and that component.
std::pair<int, std::string> deep_parent(const std::string& path) {
    // Example: "/a/b/c" opens "/", then "a", then "b", and returns that last descriptor with "c".
    // Empty components from doubled slashes are dropped, a relative path starts at ".", a failed
    // step leaves -1 and ends the walk, and the caller closes any descriptor it gets.
    std::vector<std::string> parts;
    std::stringstream ss(path);
    for (std::string part; std::getline(ss, part, '/');)
        if (!part.empty()) parts.push_back(part);
    // A path with no component, such as "/" or "", has no last name to return.
    if (parts.empty()) throw std::runtime_error("no name in " + path);
    // O_PATH descriptors only serve as starting points for the next openat, never for reading.
    int at = ::open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t k = 0; k + 1 < parts.size() && at >= 0; ++k) {
        int next = ::openat(at, parts[k].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
    }
    return {at, parts.back()};
}

// The folder at `path`, opened for listing; -1 when it cannot be.
int open_deep_dir(const std::string& path) {
    auto [above, last] = deep_parent(path);
    // The last step opens for reading because fdopendir cannot list an O_PATH descriptor.
    int at = above < 0 ? -1 : ::openat(above, last.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (above >= 0) ::close(above);
    return at;
}

// Removes everything in the folder `dir` (short of nests of its own).
void empty_folder(int dir) {
    // closedir closes the descriptor that fdopendir took, so a duplicate is handed over and dir
    // stays open for the unlinkat calls.
    DIR* d = ::fdopendir(::dup(dir));
    if (!d) return;
    // Names are gathered before anything is removed, so the folder is not changed while it is
    // being read.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
    for (const std::string& n : names) {
        // unlinkat without AT_REMOVEDIR fails on folders; those are emptied in turn and then
        // removed, with O_NOFOLLOW keeping the descent off symlinks, and every failure is skipped
        // silently.
        if (::unlinkat(dir, n.c_str(), 0) == 0) continue;
        int sub = ::openat(dir, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        empty_folder(sub);
        ::close(sub);
        (void)::unlinkat(dir, n.c_str(), AT_REMOVEDIR);
    }
}

}  // namespace

Nest::Nest(const std::string& root, std::string_view name, int levels)
    : root_(root), name_(name), deepest_(root), levels_(levels) {
    // Example: root "/t", name "n" and levels 3 make /t/n/n/n and leave deepest_ at that path. An
    // existing folder at a level is reused because mkdirat's result is ignored, and a level that
    // cannot be opened throws.
    int at = open_deep_dir(root);
    for (int k = 0; k < levels && at >= 0; ++k) {
        (void)::mkdirat(at, name_.c_str(), 0755);
        int next = ::openat(at, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
        deepest_ += "/" + name_;
    }
    if (at < 0) throw std::runtime_error("cannot nest folders in " + root);
    ::close(at);
}

Nest::~Nest() {
    int at = open_deep_dir(root_);
    int depth = 0;
    // Walks down without following symlinks, so a level the test replaced with a link stops the
    // walk.
    for (; depth < levels_ && at >= 0; ++depth) {
        int next = ::openat(at, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(at);
        at = next;
    }
    if (at < 0) return;  // changed by the test: left to the general removal
    // From the deepest level up, each folder is emptied, its parent is opened through "..", and
    // the emptied folder is removed by name from that parent; with three levels the innermost goes
    // first, and the loop ends holding root, which is then closed.
    for (; depth > 0; --depth) {
        empty_folder(at);
        int up = ::openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        if (up < 0) return;
        (void)::unlinkat(up, name_.c_str(), AT_REMOVEDIR);
        at = up;
    }
    ::close(at);
}

void write_deep(const std::string& path, std::string_view content) {
    auto [dir, name] = deep_parent(path);
    if (dir < 0) throw std::runtime_error("cannot reach the folder of " + name);
    // O_TRUNC replaces any content; a new file gets mode 0644 less the umask.
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::close(dir);
    if (fd < 0) throw std::runtime_error("cannot write " + name);
    for (size_t at = 0; at < content.size();) {
        ssize_t n = ::write(fd, content.data() + at, content.size() - at);
        // A write that fails part way stops without an error, leaving a shorter file.
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ::close(fd);
}

std::string read_deep(const std::string& path) {
    auto [dir, name] = deep_parent(path);
    std::string out;
    // Every failure gives an empty string, as an empty file does.
    if (dir < 0) return out;
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC);
    ::close(dir);
    if (fd < 0) return out;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

void symlink_deep(const std::string& path, const std::string& target) {
    auto [dir, name] = deep_parent(path);
    if (dir < 0) throw std::runtime_error("cannot reach the folder of " + name);
    // Like symlink, symlinkat fails when the name already exists.
    int rc = ::symlinkat(target.c_str(), dir, name.c_str());
    ::close(dir);
    if (rc != 0) throw std::runtime_error("cannot make the link " + name);
}

void unlink_deep(const std::string& path) {
    auto [dir, name] = deep_parent(path);
    if (dir < 0) throw std::runtime_error("cannot reach the folder of " + name);
    int rc = ::unlinkat(dir, name.c_str(), 0);
    // The first call removes a file or link; only a folder is left for the second call, which
    // removes it only when it is empty.
    if (rc != 0) rc = ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    ::close(dir);
    if (rc != 0) throw std::runtime_error("cannot remove " + name);
}

std::optional<struct stat> lstat_deep(const std::string& path) {
    auto [dir, name] = deep_parent(path);
    if (dir < 0) return std::nullopt;
    struct stat st;
    // AT_SYMLINK_NOFOLLOW describes a link itself, not its target.
    int rc = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    ::close(dir);
    if (rc != 0) return std::nullopt;
    return st;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The previous value is kept so the destructor can put it back, or unset the name if there was
    // none; a nullopt value unsets the variable for the scope.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

int run_as(uid_t uid, gid_t gid, const std::function<int()>& fn) {
    pid_t pid = ::fork();
    // A failed fork gives -1.
    if (pid < 0) return -1;
    if (pid == 0) {
        // The group is changed first because a process that has given up root can no longer change
        // it; exit 126 marks a failed switch, and fn's result becomes the exit status, cut to its
        // low eight bits.
        if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
        ::_exit(fn());
    }
    return wait_exit(pid);
}

Swapper::Swapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {
    // The thread uses this object's members, so the Swapper must not move until stop. Each
    // successful RENAME_EXCHANGE trades the two names atomically and is counted; while either path
    // is missing, every exchange fails and nothing is counted.
    thread_ = std::thread([this] {
        while (!stop_.load())
            if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
    });
}

long Swapper::stop() {
    stop_ = true;
    // Joining only when joinable lets stop run more than once; it returns the number of exchanges
    // made.
    if (thread_.joinable()) thread_.join();
    return swaps_.load();
}

std::optional<std::string> in_mount_namespace(const std::function<std::string()>& fn) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // The child takes a mount namespace of its own and marks every mount private, so mounts
        // that fn makes never reach the parent's namespace. Exit code 77 reports that this could
        // not be done, and the parent turns it into nullopt.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        std::string out = fn();
        for (size_t at = 0; at < out.size();) {
            ssize_t n = ::write(pipe_fds[1], out.data() + at, out.size() - at);
            if (n <= 0) ::_exit(1);
            at += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // Reads until end of file, which comes once the child exits and its write end closes; an
    // interrupted read is retried.
    while ((n = ::read(pipe_fds[0], buf, sizeof buf)) != 0) {
        if (n > 0) out.append(buf, static_cast<size_t>(n));
        else if (errno != EINTR) break;
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Any other unclean end still returns the output, with a note appended, so the test sees what
    // was written before the failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "\n(the child ended abnormally)";
    return out;
}

Tree build_tree(std::string_view root, const std::vector<TreeRow>& rows) {
    // Collect folders and their children in row order, then lay the nodes
    // out breadth first so each folder's children are contiguous.
    struct Entry {
        std::string name;
        bool folder = false;
        uint64_t size = 0;
        int64_t mtime = 0;
        uint8_t kind = kind::FILE;
        std::vector<size_t> children;
    };
    // Index 0 is the root; folders maps each folder's relative path to its entry so later rows can
    // find it.
    std::vector<Entry> entries(1);
    entries[0].folder = true;
    std::map<std::string, size_t> folders{{"", 0}};
    // Returns the entry of the folder at rel, creating each missing level as a child of the one
    // above; e.g. "a/b" with neither folder known adds "a" to the root and "b" to "a".
    auto folder_of = [&](const std::string& rel) {
        size_t at = 0;
        std::string so_far;
        size_t start = 0;
        while (start < rel.size()) {
            size_t end = rel.find('/', start);
            if (end == std::string::npos) end = rel.size();
            std::string part = rel.substr(start, end - start);
            so_far += (so_far.empty() ? "" : "/") + part;
            auto it = folders.find(so_far);
            if (it == folders.end()) {
                entries.push_back(Entry{part, true});
                size_t idx = entries.size() - 1;
                entries[at].children.push_back(idx);
                it = folders.emplace(so_far, idx).first;
            }
            at = it->second;
            start = end + 1;
        }
        return at;
    };
    for (const TreeRow& r : rows) {
        // A trailing slash only makes the folder, which can stay empty.
        if (!r.path.empty() && r.path.back() == '/') {
            folder_of(r.path.substr(0, r.path.size() - 1));
            continue;
        }
        size_t slash = r.path.rfind('/');
        size_t parent = slash == std::string::npos ? 0 : folder_of(r.path.substr(0, slash));
        entries.push_back(Entry{slash == std::string::npos ? r.path : r.path.substr(slash + 1), r.kind == kind::FOLDER,
                                r.size, r.mtime, r.kind});
        // An explicit folder row is registered so that later rows beneath it nest under this
        // entry; emplace keeps any entry already registered for that path.
        if (r.kind == kind::FOLDER) folders.emplace(r.path, entries.size() - 1);
        entries[parent].children.push_back(entries.size() - 1);
    }

    Tree t = Tree::with_root(root, 0);
    // The root counts as the one folder present before any row.
    t.dirs = 1;
    // Going breadth-first from the root, each node's first_child is the node count just before its
    // children are pushed, which keeps siblings contiguous.
    std::vector<std::pair<size_t, uint32_t>> queue{{0, 0}};
    for (size_t q = 0; q < queue.size(); ++q) {
        auto [e, idx] = queue[q];
        Node& n = t.nodes[idx];
        n.first_child = t.size();
        n.child_count = static_cast<uint32_t>(entries[e].children.size());
        for (size_t c : entries[e].children) {
            const Entry& ch = entries[c];
            // An entry made for an implied folder keeps the default kind FILE, so the folder flag
            // is what decides.
            uint8_t k = ch.folder ? kind::FOLDER : ch.kind;
            // The entry's size fills all three size arguments at once; folders made only by
            // implication carry 0.
            uint32_t ci = t.push(idx, ch.name, k, 0, ch.size, ch.size, ch.size, ch.mtime);
            if (k == kind::FOLDER) t.dirs++;
            else if (k == kind::FILE) t.files++;
            else if (k == kind::SYMLINK) t.symlinks++;
            else t.others++;
            queue.emplace_back(c, ci);
        }
    }
    // Roll sizes and descendant counts up: parents come before children.
    for (uint32_t i = t.size(); i-- > 1;) {
        // Example: a root, a folder a, and a 5-byte file in a. The file adds 5 and one descendant
        // to a, then a adds 5 and two descendants to the root.
        Node& c = t.nodes[i];
        Node& p = t.nodes[c.parent];
        p.logical += c.logical;
        p.alloc += c.alloc;
        p.reclaim += c.reclaim;
        p.descendants += c.descendants + 1;
    }
    return t;
}

}  // namespace testing_support
