#pragma once
// The hot loop of the SQL scanners: skipping a run of bytes that mean nothing in the state the
// scanner is in, up to the next byte that may (a quote, a comment start, a line end, ...).
// Thread safety: values and pure functions.
#include <array>
#include <cstddef>
#include <cstdint>

// Which bytes end a run of plain text: nonzero entries.
using ByteStopTable = std::array<uint8_t, 256>;

// The table that stops at each byte of the string literal `chars` (its terminating NUL does
// not count; write "\0" inside it to stop at NUL bytes).
template <size_t N>
constexpr ByteStopTable StopTable(const char (&chars)[N]) {
    ByteStopTable t{};
    for (size_t i = 0; i + 1 < N; ++i)
        t[static_cast<unsigned char>(chars[i])] = 1;
    return t;
}

// The first position in [p, end) whose byte `stops` stops at, or end.
inline const char* SkipPlain(const char* p, const char* end, const ByteStopTable& stops) {
    while (end - p >= 4) {
        if (stops[static_cast<unsigned char>(p[0])])
            return p;
        if (stops[static_cast<unsigned char>(p[1])])
            return p + 1;
        if (stops[static_cast<unsigned char>(p[2])])
            return p + 2;
        if (stops[static_cast<unsigned char>(p[3])])
            return p + 3;
        p += 4;
    }
    while (p < end && !stops[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}
