#pragma once
// Fixed-size integers of binary-log bytes. The Get forms take the read position and the end of
// the buffer and fail on short input; the Decode forms are for bytes the caller has checked.
// Thread safety: pure functions.
#include <cstdint>
#include <cstring>

namespace binlog {

inline uint64_t DecodeLE(const unsigned char* p, uint32_t bytes) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (bytes <= 8) {
        uint64_t v = 0;
        std::memcpy(&v, p, bytes);
        return v;
    }
#endif
    uint64_t v = 0;
    for (uint32_t i = bytes; i > 0; --i)
        v = (v << 8) | p[i - 1];
    return v;
}

inline uint64_t DecodeBE(const unsigned char* p, uint32_t bytes) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The position after a little-endian value of `bytes` (at most 8) bytes stored in `value`;
// nullptr, with `value` untouched, when the value does not lie before `end`.
inline const unsigned char* GetLE(const unsigned char* p, const unsigned char* end, uint32_t bytes,
                                  uint64_t* value) {
    if (p == nullptr || p > end || static_cast<uint64_t>(end - p) < bytes)
        return nullptr;
    *value = DecodeLE(p, bytes);
    return p + bytes;
}

// Reads a little-endian value of `size` bytes (at most 8) at offset `at` of `bytes`, whose end
// is offset `end`, and moves `at` past it; false, with nothing changed, when it runs past `end`.
inline bool TakeLE(const unsigned char* bytes, uint32_t& at, uint32_t end, uint32_t size,
                   uint64_t& value) {
    if (at > end || end - at < size)
        return false;
    value = DecodeLE(bytes + at, size);
    at += size;
    return true;
}

// A length-encoded integer at `p`: a first byte below 251 is the value; 251 (the NULL marker)
// gives 0; 252, 253 and 254 are followed by 2, 3 and 8 bytes holding it. The position after
// it; nullptr, with `value` untouched, when it runs past `end` or starts with 255.
inline const unsigned char* GetPackedLength(const unsigned char* p, const unsigned char* end,
                                            uint64_t* value) {
    if (p == nullptr || p >= end)
        return nullptr;
    switch (*p) {
        case 251:
            *value = 0;
            return p + 1;
        case 252:
            return GetLE(p + 1, end, 2, value);
        case 253:
            return GetLE(p + 1, end, 3, value);
        case 254:
            return GetLE(p + 1, end, 8, value);
        case 255:
            return nullptr;
        default:
            *value = *p;
            return p + 1;
    }
}

// Sign-extends the low `bits` bits of `v`.
inline int64_t SignExtend(uint64_t v, uint32_t bits) {
    if (bits >= 64)
        return static_cast<int64_t>(v);
    const uint64_t sign = uint64_t{1} << (bits - 1);
    v &= (sign << 1) - 1;
    return static_cast<int64_t>((v ^ sign) - sign);
}

}  // namespace binlog
