/*
 * Implements SipHash-1-3, with one round per 8-byte little-endian word and three final rounds.
 * write keeps the running state in v0_ to v3_, and holds up to seven leftover bytes in tail_, so
 * input may arrive in pieces of any length. finish works on copies of that state, so more writes
 * may follow it.
 */
#include "base/siphash.h"

#include <bit>
#include <cstring>

namespace siphash {

namespace {

inline void round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

// Reads eight bytes as a little-endian word on any host; memcpy avoids unaligned loads.
inline uint64_t load_le(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

}  // namespace

// The initial state is the key halves xored with these constants.
Hasher13::Hasher13(Key key)
    : v0_(key.k0 ^ 0x736f6d6570736575ULL),
      v1_(key.k1 ^ 0x646f72616e646f6dULL),
      v2_(key.k0 ^ 0x6c7967656e657261ULL),
      v3_(key.k1 ^ 0x7465646279746573ULL) {}

void Hasher13::write(const void* data, size_t len) {
    const auto* p = static_cast<const unsigned char*>(data);
    length_ += len;
    // Complete a word left over from the previous write first.
    while (tail_len_ != 0 && len != 0) {
        tail_ |= uint64_t{*p} << (8 * tail_len_);
        ++p;
        --len;
        if (++tail_len_ == 8) {
            v3_ ^= tail_;
            round(v0_, v1_, v2_, v3_);
            v0_ ^= tail_;
            tail_ = 0;
            tail_len_ = 0;
        }
    }
    // The bulk loop works on locals, which are stored back once after it.
    uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    for (; len >= 8; p += 8, len -= 8) {
        uint64_t m = load_le(p);
        v3 ^= m;
        round(v0, v1, v2, v3);
        v0 ^= m;
    }
    v0_ = v0, v1_ = v1, v2_ = v2, v3_ = v3;
    // Either the first loop consumed all input or tail_ was empty, so tail_len_ ends at most 7.
    for (unsigned i = 0; i < len; ++i) tail_ |= uint64_t{p[i]} << (8 * tail_len_++);
}

uint64_t Hasher13::finish() const {
    uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    // The final block puts the total length mod 256 in its top byte above the pending bytes: 11
    // bytes written gives 0x0B in byte 7 and three tail bytes below it.
    uint64_t b = (length_ << 56) | tail_;
    v3 ^= b;
    round(v0, v1, v2, v3);
    v0 ^= b;
    // Xoring 0xff into v2 starts finalization.
    v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

uint64_t hash13(std::string_view bytes) { return hash13(bytes, Key{}); }

uint64_t hash13(std::string_view bytes, Key key) {
    Hasher13 h(key);
    h.write(bytes);
    return h.finish();
}

}  // namespace siphash
