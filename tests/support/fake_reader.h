#pragma once
// A directory reader that serves listings from a table, so scans can be
// driven through devices, clones, failures and swapped folders that a real
// temporary folder cannot show.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/portable.h"
#include "engine/tree.h"

namespace testing_support {

inline constexpr uint64_t FAKE_DEV = 100;

// One listed entry, by its path relative to the fake root. Folders are
// implied by their children; a trailing "/" makes an empty folder.
struct FakeEntry {
    std::string path;
    uint8_t kind = kind::FILE;
    uint64_t size = 0;  // a file's logical size; alloc for every kind
    uint64_t dev = FAKE_DEV;
    uint64_t ino = 0;  // 0: a number of its own
    uint32_t nlink = 1;
    uint16_t flags = 0;
    std::optional<uint64_t> private_bytes;  // default: the size
    uint64_t clone_id = 0;
    uint32_t clone_refs = 0;
    int64_t mtime = 0;
};

class FakeReader final : public DirReader {
public:
    // root is a real folder (the scan resolves it); everything below it
    // exists only in the table.
    FakeReader(std::string root, const std::vector<FakeEntry>& rows);

    // Faults of the listing of the folder at rel ("" is the root).
    void fail(std::string_view rel, int err);
    void cut_short(std::string_view rel);  // the listing lost entries
    void swap(std::string_view rel);       // what opens is not the folder its parent listed
    void throw_on(std::string_view rel);   // the reader throws std::bad_alloc
    void delay(std::string_view rel, std::chrono::milliseconds wait);
    // What device() answers for an absolute path (default: the root and
    // table folders answer their device, anything else ENOENT).
    void set_device(const std::string& path, Result<uint64_t> answer);

    // Absolute paths listed so far, in the order the workers took them.
    std::vector<std::string> listed() const;
    size_t threads_used() const;

    Status read_dir(const std::string& path, Batch& batch) const override;
    Result<uint64_t> device(const std::string& path) const override;
    std::string_view label() const override { return "fake"; }

private:
    struct Dir {
        Batch batch;
        uint64_t dev = FAKE_DEV;
        uint64_t ino = 0;
        std::optional<int> error;
        bool swapped = false;
        bool throws = false;
        std::chrono::milliseconds wait{0};
    };
    Dir& dir(std::string_view rel);
    std::string absolute(std::string_view rel) const;

    std::string root_;
    std::map<std::string, Dir> dirs_;  // by absolute path
    std::map<std::string, Result<uint64_t>> devices_;
    uint64_t next_ino_ = 1000;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> listed_;
    mutable std::set<std::thread::id> threads_;
};

}  // namespace testing_support
