/*
 * Turns decimal text into integers that clamp at the type's limits instead of wrapping. Both
 * parsers share one scanner, which gathers an unsigned magnitude up to a cap and reports the sign
 * apart; each parser then applies the sign and picks the limit. The cap is one more than the
 * largest positive value, which is exactly the magnitude of the lowest negative one.
 */
#include "datafiles/DataValues.h"

#include <limits>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Magnitude of the leading digits, saturated at `limit`; `negative` tells the sign.
uint64_t ScanDigits(std::string_view text, uint64_t limit, bool& negative) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tests before multiplying, so nothing overflows; limit must be at least 9. With limit
        // 2147483648 and value 214748364, digit 8 gives exactly the limit, while digit 9 exceeds
        // (limit - 9) / 10 = 214748363 and saturates.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return value;
}

}  // namespace

int32_t ParseInt32Value(std::string_view text) {
    bool negative = false;
    constexpr uint64_t kMaxMagnitude = uint64_t{1} << 31;
    const uint64_t magnitude = ScanDigits(text, kMaxMagnitude, negative);
    // Negated in 64 bits, because 2147483648 does not fit int32_t although -2147483648 does.
    if (negative)
        return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
    return magnitude >= kMaxMagnitude ? std::numeric_limits<int32_t>::max()
                                      : static_cast<int32_t>(magnitude);
}

int64_t ParseInt64Value(std::string_view text) {
    bool negative = false;
    constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;
    const uint64_t magnitude = ScanDigits(text, kMaxMagnitude, negative);
    if (negative) {
        return magnitude >= kMaxMagnitude ? std::numeric_limits<int64_t>::min()
                                          : -static_cast<int64_t>(magnitude);
    }
    return magnitude >= kMaxMagnitude ? std::numeric_limits<int64_t>::max()
                                      : static_cast<int64_t>(magnitude);
}

std::string FormatInt32Value(int32_t value) {
    return std::to_string(value);
}
std::string FormatInt64Value(int64_t value) {
    return std::to_string(value);
}
std::string FormatUInt64Value(uint64_t value) {
    return std::to_string(value);
}
