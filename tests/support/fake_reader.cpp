/*
 * Builds a map from absolute folder path to a prepared listing out of a list of rows, and answers
 * read_dir and device from that map. The constructor fills every listing once; the fault setters
 * then mark single folders. read_dir may be called by several worker threads at once: it only
 * reads the map, and it records each call under the mutex. Each folder's device and inode come
 * from the entry its parent lists, so a listing reports the same pair its parent showed unless the
 * folder is swapped.
 */
#include "tests/support/fake_reader.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include "engine/scan.h"

namespace testing_support {

std::string FakeReader::absolute(std::string_view rel) const {
    // The empty relative path names the root itself.
    return rel.empty() ? root_ : scan::join(root_, rel);
}

// The fault setters work only after construction and only on folders that the rows made or
// implied.
FakeReader::Dir& FakeReader::dir(std::string_view rel) {
    auto it = dirs_.find(absolute(rel));
    if (it == dirs_.end()) std::abort();  // a fault on a folder the table does not hold
    return it->second;
}

FakeReader::FakeReader(std::string root, const std::vector<FakeEntry>& rows) : root_(std::move(root)) {
    // The root takes the first inode, 1000; rows without an inode of their own take 1001 onward,
    // in the order they are added.
    dirs_[root_].ino = next_ino_++;
    auto add = [&](const std::string& parent_rel, std::string_view name, const FakeEntry& row) {
        Dir& parent = dirs_.at(absolute(parent_rel));
        RawEntry e;
        e.dev = row.dev;
        e.ino = row.ino != 0 ? row.ino : next_ino_++;
        e.kind = row.kind;
        // Folders list with a logical size of 0 but keep the row's size as allocated; private
        // bytes default to the size.
        e.logical = row.kind == kind::FOLDER ? 0 : row.size;
        e.alloc = row.size;
        e.private_bytes = row.private_bytes.value_or(row.size);
        e.mtime = row.mtime;
        e.clone_id = row.clone_id;
        e.nlink = row.nlink;
        e.clone_refs = row.clone_refs;
        e.flags = row.flags;
        parent.batch.add_name(e, name);
        parent.batch.entries.push_back(e);
        if (row.kind == kind::FOLDER) {
            std::string rel = parent_rel.empty() ? std::string(name) : parent_rel + "/" + std::string(name);
            // References into a std::map survive insertion, so parent stays valid while the new
            // folder's listing is made here; that listing records the entry's device and inode for
            // read_dir to report.
            Dir& d = dirs_[absolute(rel)];
            d.dev = e.dev;
            d.ino = e.ino;
        }
    };
    // Makes sure every folder on the way to rel exists, implied ones as
    // plain folders of the fake device.
    auto folder = [&](const std::string& rel) {
        // For "a/b" it checks "a" and then "a/b", adding each missing one to its parent as a plain
        // folder with a fresh inode; an empty rel adds nothing, since the root already exists.
        size_t start = 0;
        std::string so_far;
        while (start < rel.size()) {
            size_t end = rel.find('/', start);
            if (end == std::string::npos) end = rel.size();
            std::string part = rel.substr(start, end - start);
            std::string next = so_far.empty() ? part : so_far + "/" + part;
            if (!dirs_.contains(absolute(next))) add(so_far, part, FakeEntry{next, kind::FOLDER});
            so_far = next;
            start = end + 1;
        }
    };
    // Rows are added in order, so each listing holds its entries in row order, with an implied
    // folder placed where its first descendant appears.
    for (const FakeEntry& row : rows) {
        std::string path = row.path;
        // A trailing slash only makes sure the folder exists, so it can stay empty.
        if (!path.empty() && path.back() == '/') {
            folder(path.substr(0, path.size() - 1));
            continue;
        }
        size_t slash = path.rfind('/');
        // A path without a slash lies in the root: "x.bin" has parent "" and name "x.bin".
        std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
        folder(parent);
        add(parent, slash == std::string::npos ? path : path.substr(slash + 1), row);
    }
}

void FakeReader::fail(std::string_view rel, int err) { dir(rel).error = err; }
void FakeReader::cut_short(std::string_view rel) { dir(rel).batch.incomplete = true; }
void FakeReader::swap(std::string_view rel) { dir(rel).swapped = true; }
void FakeReader::throw_on(std::string_view rel) { dir(rel).throws = true; }
void FakeReader::delay(std::string_view rel, std::chrono::milliseconds wait) { dir(rel).wait = wait; }
// A later answer for the same path replaces the earlier one.
void FakeReader::set_device(const std::string& path, Result<uint64_t> answer) { devices_.insert_or_assign(path, answer); }

std::vector<std::string> FakeReader::listed() const {
    // Copied under the lock because workers may be appending while a test reads.
    std::lock_guard lock(mutex_);
    return listed_;
}

size_t FakeReader::threads_used() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

Status FakeReader::read_dir(const std::string& path, Batch& batch) const {
    {
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so calls for paths outside the table are listed too.
        listed_.push_back(path);
        threads_.insert(std::this_thread::get_id());
    }
    auto it = dirs_.find(path);
    if (it == dirs_.end()) return fail_errno(ENOENT);
    const Dir& d = it->second;
    // The delay comes before the throw and the error, so a delayed folder that also fails still
    // waits first.
    if (d.wait.count() > 0) std::this_thread::sleep_for(d.wait);
    if (d.throws) throw std::bad_alloc();
    if (d.error) return fail_errno(*d.error);
    // Like a real reader: append to what the batch holds and only ever set
    // `incomplete`, so a batch handed over with leftovers shows them.
    const uint32_t base = static_cast<uint32_t>(batch.names.size());
    // Example: a batch already holding 10 bytes of names gets this folder's names after them, and
    // each copied entry's name offset moves up by 10.
    batch.names += d.batch.names;
    for (RawEntry e : d.batch.entries) {
        e.name_off += base;
        batch.entries.push_back(e);
    }
    if (d.batch.incomplete) batch.incomplete = true;
    batch.dir_dev = d.dev;
    // A swapped folder reports its inode moved up by a million, e.g. 1003 as 1001003, so it no
    // longer matches what its parent listed.
    batch.dir_ino = d.swapped ? d.ino + 1'000'000 : d.ino;
    return {};
}

Result<uint64_t> FakeReader::device(const std::string& path) const {
    // Answers set with set_device win over the table; after them, the root and each table folder
    // answer their device.
    if (auto it = devices_.find(path); it != devices_.end()) return it->second;
    if (auto it = dirs_.find(path); it != dirs_.end()) return it->second.dev;
    return fail_errno(ENOENT);
}

}  // namespace testing_support
