#pragma once
// SipHash-1-3 with an all-zero 128-bit key: a well-mixed 64-bit hash for
// grouping file contents.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace siphash {

// Streaming form: feed bytes in pieces of any length, then read the hash.
// Feeding "ab" then "c" gives the same value as feeding "abc" at once.
class Hasher13 {
public:
    Hasher13();

    void write(const void* data, size_t len);
    void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
    // The hash of everything written so far; the hasher stays usable.
    uint64_t finish() const;

private:
    uint64_t v0_, v1_, v2_, v3_;
    uint64_t tail_ = 0;      // pending bytes, little-endian, not yet a whole word
    unsigned tail_len_ = 0;  // 0 to 7
    uint64_t length_ = 0;
};

uint64_t hash13(std::string_view bytes);

}  // namespace siphash
