#pragma once
// SipHash-1-3: a well-mixed 64-bit hash. With the all-zero 128-bit key it
// is the same in every run, for grouping file contents and naming cached
// files; with a key nobody else knows it also keeps a table's slots spread
// where whoever wrote the bytes chose them to collide.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace siphash {

// A 128-bit key as its two 64-bit halves: k0 holds its first eight bytes,
// little-endian, k1 the last eight.
struct Key {
    uint64_t k0 = 0;
    uint64_t k1 = 0;
};

// Streaming form: feed bytes in pieces of any length, then read the hash.
// Feeding "ab" then "c" gives the same value as feeding "abc" at once.
class Hasher13 {
public:
    Hasher13() : Hasher13(Key{}) {}
    explicit Hasher13(Key key);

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

uint64_t hash13(std::string_view bytes);               // the all-zero key
uint64_t hash13(std::string_view bytes, Key key);

}  // namespace siphash
