#pragma once
// Directory readers: the scan reaches the file system only through one.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

struct RawEntry {
    uint64_t dev = 0;
    uint64_t ino = 0;
    uint64_t logical = 0;
    uint64_t alloc = 0;
    uint64_t private_bytes = 0;  // `private` is a keyword
    int64_t mtime = 0;
    uint64_t clone_id = 0;
    uint32_t name_off = 0;
    uint32_t nlink = 0;
    uint32_t clone_refs = 0;
    uint16_t name_len = 0;
    uint16_t flags = 0;
    uint8_t kind = 0;
};

struct Batch {
    std::string names;
    std::vector<RawEntry> entries;
    bool incomplete = false;
    // Device and inode of the folder actually opened, so the scan can tell
    // when a folder was swapped between its parent's listing and its own.
    uint64_t dir_dev = 0;
    uint64_t dir_ino = 0;

    std::string_view name(const RawEntry& e) const;
    // Appends a name cut to 65535 bytes and sets e's offset and length.
    void add_name(RawEntry& e, std::string_view name);
};

class DirReader {
public:
    virtual ~DirReader() = default;
    virtual Status read_dir(const std::string& path, Batch& batch) const = 0;
    virtual Result<uint64_t> device(const std::string& path) const = 0;
    virtual std::string_view label() const = 0;
};

class PortableReader final : public DirReader {
public:
    // The command-line help names the reader by this text too.
    static constexpr std::string_view LABEL = "portable (readdir)";

    Status read_dir(const std::string& path, Batch& batch) const override;
    Result<uint64_t> device(const std::string& path) const override;
    std::string_view label() const override { return LABEL; }
};
static_assert(PortableReader::LABEL.size() == 18);

using SharedReader = std::shared_ptr<const DirReader>;
