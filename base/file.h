#pragma once
// Reading small text files that other programs or users control (version
// pins, Steam manifests, desktop entries): never blocks, never grows without
// bound, never follows into a device or a FIFO.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace file {

inline constexpr size_t SMALL_FILE_CAP = 16u << 20;

// Reads a whole regular file of at most `cap` bytes. Anything else (a FIFO,
// a device, a folder, a larger file, a read error) is an error; a larger
// file reports EFBIG and a non-regular one EINVAL. The final component is
// followed when it is a symbolic link.
Result<std::string> read_small(const std::string& path, size_t cap = SMALL_FILE_CAP);

// The same, relative to an open folder descriptor.
Result<std::string> read_small_at(int dirfd, const std::string& name, size_t cap = SMALL_FILE_CAP);

// The same again, without following a symbolic link as the final component
// (ELOOP): for folders where another user may have planted one.
Result<std::string> read_small_at_nofollow(int dirfd, const std::string& name, size_t cap = SMALL_FILE_CAP);

// Owns one file descriptor; closes it on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_ = -1;
};

}  // namespace file
