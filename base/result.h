#pragma once
// Errors as values: every fallible call returns Result<T>.

#include <cstdint>
#include <expected>
#include <string>

namespace kestrane_base {}

// An I/O error: the errno of a failed system call, the scan's own
// "not a folder", or an argument no system call can take (a path holding a
// NUL byte). Its text never depends on the locale.
struct IoError {
    enum class Kind : uint8_t { Os, NotAFolder, InvalidInput };

    Kind kind = Kind::Os;
    int code = 0;  // errno when kind is Os

    static IoError os(int errnum) { return IoError{Kind::Os, errnum}; }
    static IoError not_a_folder() { return IoError{Kind::NotAFolder, 0}; }
    static IoError invalid_input() { return IoError{Kind::InvalidInput, 0}; }
    // The errno left by the last failed call.
    static IoError last();

    // "No such file or directory (os error 2)", "not a folder", or
    // "invalid input parameter".
    std::string text() const;

    bool operator==(const IoError&) const = default;
};

template <class T>
using Result = std::expected<T, IoError>;

// For calls that return nothing on success.
using Status = std::expected<void, IoError>;

inline std::unexpected<IoError> fail(IoError e) { return std::unexpected<IoError>(e); }
inline std::unexpected<IoError> fail_errno(int errnum) { return std::unexpected<IoError>(IoError::os(errnum)); }
