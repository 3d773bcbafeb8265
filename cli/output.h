#pragma once
// The small helpers every subcommand writes its output with.

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/portable.h"
#include "engine/tree.h"

namespace kestrane {

// A size in decimal units: "999 bytes", "1.00 KB", "10.0 KB" ... up to PB.
std::string bytes(uint64_t n);
// An integer with "," between groups of three digits.
std::string count(uint64_t n);
// The body of a JSON string for s (without the quotes).
std::string esc(std::string_view s);
// The home folder as text, canonical when it resolves, invalid UTF-8 replaced.
std::string home(std::string_view home_dir);

// `value` right-aligned in `width` characters (not bytes); never cut.
std::string pad_left(std::string_view value, size_t width);
// `value` padded with blanks on the right to `width` characters.
std::string pad_right(std::string_view value, size_t width);

// One row of a listing: the size, the name or full path, and notes.
void line(std::ostream& out, const Tree& tree, uint32_t i, bool full_path);

// The n files with the largest allocation, largest first; among equal
// sizes the later node first. Only the tool needs this, so it lives here
// rather than on the tree.
std::vector<uint32_t> top_files(const Tree& tree, uint64_t n);

// Standard output of the tool: a buffer over a file descriptor that keeps the
// error of the first write that failed (a full disk, a closed pipe), so the
// failure can be reported rather than taken for success. Once a write has
// failed, nothing more is written.
class FdWriter final : public std::streambuf {
public:
    explicit FdWriter(int fd);
    ~FdWriter() override;
    FdWriter(const FdWriter&) = delete;
    FdWriter& operator=(const FdWriter&) = delete;

    std::optional<IoError> error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool drain();

    int fd_;
    std::optional<IoError> error_;
    std::array<char, 1 << 16> buf_{};
};

// Flushes out and tells why writing to it failed, or nothing when every
// write went through. A failed stream other than an FdWriter's reports an
// input/output error.
std::optional<IoError> write_error(std::ostream& out);

// Scans root with the reader, the default options and no progress. On
// failure writes "kestrane: could not scan ROOT: ERROR" to err and returns
// nothing; the caller then exits with status 1.
std::optional<Tree> quiet_scan(const std::string& root, const SharedReader& reader, std::ostream& err);

}  // namespace kestrane
