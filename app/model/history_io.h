#pragma once
// What the three parts of history.json's code share, and only they include:
// the writer (history_write.cpp), the strict reader (history_read.cpp) and
// the file's loading, setting aside and saving (history_file.cpp). Callers
// include history.h.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/history.h"
#include "base/result.h"

namespace model::history_io {

// ---- writing ----

// The history in the file format, into `out`; `done` is called after each
// record, so that the caller can hand what is there over, and stops the
// writing when it returns false.
void put_history(std::string& out, const History& h, const std::function<bool()>& done);

// ---- reading ----

// A leading byte order mark is allowed (and skipped), as before.
inline constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Parts of the parser's stream interface it needs only when parsing in
// place, which these streams never do.
struct NoWriting {
    char* PutBegin() { std::abort(); }
    void Put(char) { std::abort(); }
    void Flush() { std::abort(); }
    size_t PutEnd(char*) { std::abort(); }
};

// A text in memory for the parser, ending at its last byte (the parser
// takes a NUL for the end, so the caller refuses texts holding one).
class Text : public NoWriting {
public:
    using Ch = char;
    explicit Text(std::string_view text) : at_(text.data()), first_(text.data()), last_(text.data() + text.size()) {
        if (text.starts_with(BOM)) at_ += BOM.size();
    }
    char Peek() const { return at_ == last_ ? '\0' : *at_; }
    char Take() { return at_ == last_ ? '\0' : *at_++; }
    size_t Tell() const { return static_cast<size_t>(at_ - first_); }

private:
    const char* at_;
    const char* first_;
    const char* last_;
};

// Reads a whole file piece by piece for the parser, so a large file never
// lies in memory at once. A failed read ends the input and is kept, as is
// a file that grows past the cap; a NUL byte (no JSON text holds one) ends
// the input too, which the parser then refuses.
class Pieces : public NoWriting {
public:
    using Ch = char;
    Pieces(int fd, size_t cap) : fd_(fd), cap_(cap), buf_(PIECE + 1) {
        at_ = last_ = first();
        fill();
        if (std::string_view(at_, static_cast<size_t>(last_ - at_)).starts_with(BOM)) at_ += BOM.size();
        if (at_ == last_ && last_ != first()) fill();
    }

    // The byte in hand, a NUL past the end.
    char Peek() const { return *at_; }
    char Take() {
        const char c = *at_;
        if (at_ != last_ && ++at_ == last_) fill();
        return c;
    }
    size_t Tell() const { return before_ + static_cast<size_t>(at_ - first()); }

    std::optional<IoError> error;  // the read failed, or the file passed the cap
    bool nul = false;

private:
    static constexpr size_t PIECE = size_t{1} << 20;

    char* first() { return buf_.data(); }
    const char* first() const { return buf_.data(); }

    // The next piece in buf_, with a NUL after its last byte; none (at_ ==
    // last_ at a NUL) once the input has ended.
    void fill();

    int fd_;
    size_t cap_;
    std::vector<char> buf_;  // a piece and the NUL after it
    char* at_ = nullptr;
    char* last_ = nullptr;
    size_t before_ = 0;  // bytes of the pieces before this one
    size_t total_ = 0;   // bytes read
};

// What a parse came to. Running out of memory says nothing about the file:
// the same file may read once there is memory again.
enum class Parsed : uint8_t { History, NotAHistory, OutOfMemory };

// Runs the parser over `input` into `h`: whether it read one valid history
// and nothing after it but white space.
Parsed parse_into(History& h, Text& input);
Parsed parse_into(History& h, Pieces& input);

// The history in a text; none when it breaks a reading rule; ENOMEM when
// memory ran out.
Result<std::optional<History>> parse_text(std::string_view text);

// For tests: the keys the reader has stepped over in its sets of an
// object's keys, over every read since the process began. A file's keys
// cost it time in proportion.
uint64_t key_probes();

}  // namespace model::history_io
