/*
 * Turns the binary column values of row events into SQL text: packed decimals, temporal values
 * with fractions, binary JSON, doubles and byte strings. The decoders read between `p` and `end`,
 * return -1 for a value that is cut short or out of range, and most report the bytes consumed in
 * `used`, so that a caller can step to the next value. Temporal decoders fill a CTemporal, which
 * the literal writers then format. The JSON reader walks its containers recursively and reuses the
 * decimal, temporal and double code for its scalars. No state is kept between calls.
 */
#include "engine/binlog/BinlogValues.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/binlog/BinlogCoding.h"
#include "engine/session/FragmentStatements.h"
#include "platform/HexDigits.h"

namespace binlog {

namespace {

// Bytes that 0 to 9 decimal digits take in a packed decimal: a full group of nine takes 4, a
// leftover group of five takes 3.
constexpr int kDigitBytes[10] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
// Indexed by a number of digits: a group of n digits must hold a value below entry n.
constexpr uint32_t kPowersOfTen[10] = {1,      10,      100,      1000,      10000,
                                       100000, 1000000, 10000000, 100000000, 1000000000};
constexpr int kMaxPrecision = 65;
constexpr int kMaxScale = 30;
constexpr uint32_t kMicrosecondsPerSecond = 1000000;

// The packed fields are wider than their ranges (6 bits hold up to 63, 24 bits up to 16777215), so
// damaged data can exceed them. The hour is left to the callers, as its limit differs between a
// time of day and a TIME.
bool ValidClock(const CTemporal& v) {
    return v.minute < 60 && v.second < 60 && v.microsecond < kMicrosecondsPerSecond;
}

// The fraction of TIMESTAMP2 and DATETIME2: signed big-endian, scaled to microseconds.
int64_t DecodeFraction(const unsigned char* p, uint32_t digits) {
    // One byte counts hundredths of a second, two bytes ten-thousandths, three bytes microseconds.
    // Two bytes holding 1234 give 123400 microseconds. The result may be negative, which callers
    // have to deal with.
    switch (FractionBytes(digits)) {
        case 1:
            return SignExtend(DecodeBE(p, 1), 8) * 10000;
        case 2:
            return SignExtend(DecodeBE(p, 2), 16) * 100;
        case 3:
            return SignExtend(DecodeBE(p, 3), 24);
        default:
            return 0;
    }
}

// The sign and the microseconds of a packed datetime or time (its integer part times 2^24 plus
// microseconds) into `v`; returns the integer part of its magnitude.
uint64_t SplitPackedSign(int64_t packed, CTemporal& v) {
    v.negative = packed < 0;
    // The negation is done unsigned, as the smallest int64_t has no positive counterpart. A packed
    // -(2^24 + 500000) gives negative, 500000 microseconds and an integer part of 1, that is -1.5
    // seconds.
    const uint64_t magnitude =
        v.negative ? uint64_t{0} - static_cast<uint64_t>(packed) : static_cast<uint64_t>(packed);
    v.microsecond = static_cast<uint32_t>(magnitude % (uint64_t{1} << 24));
    return magnitude >> 24;
}

// The size of a TIME2, DATETIME2 or TIMESTAMP2 value of `whole` bytes and a fraction of
// `digits` digits at `p`; 0 when `digits` is out of range or the value runs past `end`.
uint32_t Temporal2Size(const unsigned char* p, const unsigned char* end, uint32_t whole,
                       uint32_t digits) {
    // No caller passes a `whole` of 0, so a size of 0 can only mean failure.
    if (digits > 6)
        return 0;
    const uint32_t size = whole + FractionBytes(digits);
    if (p == nullptr || p > end || static_cast<uint32_t>(end - p) < size)
        return 0;
    return size;
}

// Splits a packed datetime into its fields.
void SplitPackedDatetime(int64_t packed, CTemporal& v) {
    // From the top the integer part holds year * 13 + month, then 5 bits each of day and hour and
    // 6 bits each of minute and second. The factor is 13 because month 0 is a legal value. For
    // 2024-03-15 10:20:30, ym is 26315, which splits into 2024 and 3, and hms is 42270, which
    // splits into 10, 20 and 30.
    const uint64_t whole = SplitPackedSign(packed, v);
    const uint64_t ymd = whole >> 17;
    const uint64_t ym = ymd >> 5;
    const uint64_t hms = whole % (uint64_t{1} << 17);
    v.day = static_cast<uint32_t>(ymd % 32);
    v.month = static_cast<uint32_t>(ym % 13);
    v.year = static_cast<uint32_t>(ym / 13);
    v.second = static_cast<uint32_t>(hms % 64);
    v.minute = static_cast<uint32_t>((hms >> 6) % 64);
    v.hour = static_cast<uint32_t>(hms >> 12);
}

// Splits a packed time (its integer part holds the hour, minute and second bits).
void SplitPackedTime(int64_t packed, CTemporal& v) {
    const uint64_t hms = SplitPackedSign(packed, v);
    // Ten bits of hour, as a TIME can exceed 24 hours: an integer part of 8388 is 02:03:04.
    v.hour = static_cast<uint32_t>((hms >> 12) % 1024);
    v.minute = static_cast<uint32_t>((hms >> 6) % 64);
    v.second = static_cast<uint32_t>(hms % 64);
}

void AppendJsonString(std::string& out, const unsigned char* s, size_t n) {
    out += '"';
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = s[i];
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    AppendHexByte(out, c, HexCase::kLower);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

std::string Base64(const unsigned char* p, size_t n) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < n; i += 3) {
        // Bytes missing from the last group count as zero, and "=" replaces the characters that
        // would hold nothing but them: the two bytes of "hi" give aGk=.
        const uint32_t b0 = p[i];
        const uint32_t b1 = i + 1 < n ? p[i + 1] : 0;
        const uint32_t b2 = i + 2 < n ? p[i + 2] : 0;
        const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < n ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Binary JSON value types.
enum JsonType : int {
    kJsonSmallObject = 0x00,
    kJsonLargeObject = 0x01,
    kJsonSmallArray = 0x02,
    kJsonLargeArray = 0x03,
    kJsonLiteral = 0x04,
    kJsonInt16 = 0x05,
    kJsonUint16 = 0x06,
    kJsonInt32 = 0x07,
    kJsonUint32 = 0x08,
    kJsonInt64 = 0x09,
    kJsonUint64 = 0x0a,
    kJsonDouble = 0x0b,
    kJsonString = 0x0c,
    kJsonOpaque = 0x0f,
};
// Bounds the recursion. An offset in a damaged value may point back at its own container, which
// would otherwise be entered without end.
constexpr int kJsonMaxDepth = 100;

// A length of 1 to 5 bytes, 7 bits each, least significant first, high bit = more follows.
const unsigned char* GetJsonLength(const unsigned char* p, const unsigned char* end,
                                   uint64_t& length) {
    length = 0;
    for (int i = 0; i < 5; ++i) {
        if (p >= end)
            return nullptr;
        const unsigned char b = *p++;
        // The bytes 0xAC 0x02 give 44 + 2 * 128 = 300.
        length |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        // Five groups of 7 bits make 35, so a length above 32 bits is possible and is refused.
        if ((b & 0x80) == 0)
            return length <= 0xFFFFFFFFu ? p : nullptr;
    }
    return nullptr;
}

// Declared ahead because containers and values call each other. The type comes as an argument
// since, inside a container, it is stored in the entry and not in front of the value.
int JsonValue(int type, const unsigned char* p, const unsigned char* end, int depth,
              std::string& out);

int JsonDoubleText(double d, std::string& out) {
    std::string text;
    // FormatDouble writes 3 as "3", which becomes "3.0" below; 1e+30 already shows its type.
    if (FormatDouble(d, text) != 0)
        return -1;
    // A JSON double keeps its type only with a point or an exponent.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    out += text;
    return 0;
}

int JsonOpaque(const unsigned char* p, const unsigned char* end, std::string& out) {
    if (p >= end)
        return -1;
    // An opaque value is a column type byte, a variable length, then that many bytes of data.
    const int fieldType = *p++;
    uint64_t length = 0;
    p = GetJsonLength(p, end, length);
    if (p == nullptr || static_cast<uint64_t>(end - p) < length)
        return -1;
    const unsigned char* data = p;
    const unsigned char* dataEnd = p + length;
    constexpr int kDecimal = 246, kDate = 10, kTime = 11, kDatetime = 12, kTimestamp = 7;
    if (fieldType == kDecimal) {
        // The first two data bytes are the precision and the scale; the packed digits follow. The
        // number goes out without quotes.
        if (length < 2)
            return -1;
        std::string text;
        uint32_t used = 0;
        if (DecodePackedDecimal(data + 2, dataEnd, data[0], data[1], text, used) != 0)
            return -1;
        out += text;
        return 0;
    }
    if ((fieldType == kDate || fieldType == kTime || fieldType == kDatetime ||
         fieldType == kTimestamp) &&
        length >= 8) {
        // Temporal values in JSON take eight little-endian bytes with microseconds, whatever the
        // type; a date uses the datetime layout too. One shorter than that falls through to the
        // base64 form.
        const int64_t packed = static_cast<int64_t>(DecodeLE(data, 8));
        CTemporal v;
        std::string text;
        if (fieldType == kTime) {
            SplitPackedTime(packed, v);
            if (!ValidClock(v))
                return -1;
            text = TimeLiteral(v, 6);
        } else {
            SplitPackedDatetime(packed, v);
            if (!ValidClock(v) || v.month > 12 || v.day > 31 || v.hour > 23)
                return -1;
            text = fieldType == kDate ? DateLiteral(v) : DatetimeLiteral(v, 6);
        }
        // The literal's apostrophes become the JSON string's quotes.
        out += '"';
        out.append(text, 1, text.size() - 2);
        out += '"';
        return 0;
    }
    // Other types have no JSON counterpart, so the text keeps the type number and the raw bytes:
    // type 252 holding "hi" gives "base64:type252:aGk=".
    out += "\"base64:type" + std::to_string(fieldType) + ":" + Base64(data, length) + "\"";
    return 0;
}

int JsonContainer(bool object, bool large, const unsigned char* p, const unsigned char* end,
                  int depth, std::string& out) {
    // Width of the counts, sizes and offsets of this container. Its layout is count, size, the key
    // entries of an object, the value entries, then keys and values, with offsets counted from
    // `p`.
    const uint32_t offsetSize = large ? 4 : 2;
    uint64_t count = 0;
    uint64_t size = 0;
    const unsigned char* q = GetLE(p, end, offsetSize, &count);
    q = GetLE(q, end, offsetSize, &size);
    if (q == nullptr || size > static_cast<uint64_t>(end - p))
        return -1;
    const unsigned char* containerEnd = p + size;
    const uint64_t keyEntrySize = offsetSize + 2;
    const uint64_t valueEntrySize = 1 + offsetSize;
    const uint64_t keyEntries = object ? count * keyEntrySize : 0;
    // Header and entries must fit in the stated size, so the loop can read them without further
    // checks. A small object with one member needs at least 4 + 4 + 3 = 11 bytes.
    if (count > size || 2 * offsetSize + keyEntries + count * valueEntrySize > size)
        return -1;
    // Text is appended while the value is still being checked, so after a failure `out` holds a
    // partial result that the caller must discard.
    out += object ? '{' : '[';
    for (uint64_t i = 0; i < count; ++i) {
        if (i > 0)
            out += ", ";
        if (object) {
            const unsigned char* entry = p + 2 * offsetSize + i * keyEntrySize;
            const uint64_t keyOffset = DecodeLE(entry, offsetSize);
            const uint64_t keyLength = DecodeLE(entry + offsetSize, 2);
            // The first test keeps the unsigned subtraction in the second from wrapping.
            if (keyOffset > size || size - keyOffset < keyLength)
                return -1;
            AppendJsonString(out, p + keyOffset, keyLength);
            out += ": ";
        }
        const unsigned char* entry = p + 2 * offsetSize + keyEntries + i * valueEntrySize;
        const int type = entry[0];
        const unsigned char* slot = entry + 1;
        // Small values live in the entry itself.
        switch (type) {
            case kJsonLiteral:
                if (JsonValue(type, slot, slot + 1, depth + 1, out) != 0)
                    return -1;
                // This continues the loop over the members; leaving the switch by `break` means
                // that the slot holds an offset instead of the value.
                continue;
            case kJsonInt16:
            case kJsonUint16:
                if (JsonValue(type, slot, slot + 2, depth + 1, out) != 0)
                    return -1;
                continue;
            case kJsonInt32:
            case kJsonUint32:
                // A 32-bit number fits the slot of a large container only. A small one has two
                // bytes there, so they hold an offset.
                if (large) {
                    if (JsonValue(type, slot, slot + 4, depth + 1, out) != 0)
                        return -1;
                    continue;
                }
                break;
            default:
                break;
        }
        const uint64_t valueOffset = DecodeLE(slot, offsetSize);
        if (valueOffset >= size)
            return -1;
        // The end passed on is the container's, so a nested value cannot read beyond its parent
        // even where more data follows.
        if (JsonValue(type, p + valueOffset, containerEnd, depth + 1, out) != 0)
            return -1;
    }
    out += object ? '}' : ']';
    return 0;
}

int JsonValue(int type, const unsigned char* p, const unsigned char* end, int depth,
              std::string& out) {
    if (depth > kJsonMaxDepth)
        return -1;
    uint64_t v = 0;
    switch (type) {
        case kJsonSmallObject:
            return JsonContainer(true, false, p, end, depth, out);
        case kJsonLargeObject:
            return JsonContainer(true, true, p, end, depth, out);
        case kJsonSmallArray:
            return JsonContainer(false, false, p, end, depth, out);
        case kJsonLargeArray:
            return JsonContainer(false, true, p, end, depth, out);
        case kJsonLiteral:
            if (GetLE(p, end, 1, &v) == nullptr)
                return -1;
            if (v == 0) {
                out += "null";
            } else if (v == 1) {
                out += "true";
            } else if (v == 2) {
                out += "false";
            } else {
                return -1;
            }
            return 0;
        case kJsonInt16:
            if (GetLE(p, end, 2, &v) == nullptr)
                return -1;
            // The bytes were read as unsigned: 0xFFFE has to become -2.
            out += std::to_string(SignExtend(v, 16));
            return 0;
        case kJsonUint16:
            if (GetLE(p, end, 2, &v) == nullptr)
                return -1;
            out += std::to_string(v);
            return 0;
        case kJsonInt32:
            if (GetLE(p, end, 4, &v) == nullptr)
                return -1;
            out += std::to_string(SignExtend(v, 32));
            return 0;
        case kJsonUint32:
            if (GetLE(p, end, 4, &v) == nullptr)
                return -1;
            out += std::to_string(v);
            return 0;
        case kJsonInt64:
            if (GetLE(p, end, 8, &v) == nullptr)
                return -1;
            out += std::to_string(static_cast<int64_t>(v));
            return 0;
        case kJsonUint64:
            if (GetLE(p, end, 8, &v) == nullptr)
                return -1;
            out += std::to_string(v);
            return 0;
        case kJsonDouble: {
            if (GetLE(p, end, 8, &v) == nullptr)
                return -1;
            double d = 0;
            // The eight bytes are the bit pattern of the double, so they are copied and not
            // converted as a number.
            std::memcpy(&d, &v, sizeof d);
            return JsonDoubleText(d, out);
        }
        case kJsonString: {
            uint64_t length = 0;
            const unsigned char* s = GetJsonLength(p, end, length);
            if (s == nullptr || static_cast<uint64_t>(end - s) < length)
                return -1;
            AppendJsonString(out, s, length);
            return 0;
        }
        case kJsonOpaque:
            return JsonOpaque(p, end, out);
        default:
            return -1;
    }
}

}  // namespace

int PackedDecimalSize(int precision, int scale) {
    if (precision < 1 || precision > kMaxPrecision || scale < 0 || scale > kMaxScale ||
        scale > precision) {
        return -1;
    }
    const int integer = precision - scale;
    // Each side of the point is packed on its own in groups of nine digits. Precision 14 and scale
    // 4 take 4 + 1 bytes for ten integer digits and 2 for the fraction, 7 in all.
    return integer / 9 * 4 + kDigitBytes[integer % 9] + scale / 9 * 4 + kDigitBytes[scale % 9];
}

int DecodePackedDecimal(const unsigned char* p, const unsigned char* end, int precision, int scale,
                        std::string& text, uint32_t& used) {
    const int size = PackedDecimalSize(precision, scale);
    if (size <= 0 || p == nullptr || p > end || end - p < size)
        return -1;
    unsigned char bytes[64];
    // A copy, because undoing the sign changes the bytes. Precision 65 with scale 30 takes 30 of
    // the 64 bytes.
    std::memcpy(bytes, p, static_cast<size_t>(size));
    // The top bit is set for values that are not negative, and a negative value has all its bits
    // inverted. With precision 3 and scale 1, 12.5 is 8C 05 and -12.5 is 73 FA; both come back as
    // 0C 05.
    const bool negative = (bytes[0] & 0x80) == 0;
    bytes[0] ^= 0x80;
    if (negative) {
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<unsigned char>(~bytes[i]);
    }
    const int integer = precision - scale;
    const unsigned char* q = bytes;
    auto take = [&q](int digits, uint32_t& value) {
        const int n = digits == 9 ? 4 : kDigitBytes[digits];
        value = static_cast<uint32_t>(DecodeBE(q, static_cast<uint32_t>(n)));
        q += n;
        // A group has room for more than its digits, such as 255 in the byte of a two-digit group,
        // where 99 is the limit. Such a value is damaged and would also overflow the count of
        // characters that `put` writes.
        return value < kPowersOfTen[digits];
    };
    // Every digit, integer part then fraction, with the integer part's leading zeros.
    char digits[kMaxPrecision + 8];
    char* d = digits;
    auto put = [&d](uint32_t value, int count) {
        // Filled from the last digit back, which keeps the zeros inside a number: 5 in a group of
        // two becomes "05".
        for (int i = count - 1; i >= 0; --i) {
            d[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        d += count;
    };
    uint32_t value = 0;
    // The short group is the first of the integer part but the last of the fraction, so full
    // groups always adjoin the point. Ten integer and four fraction digits are read as 1, 9 and 4.
    if (integer % 9 != 0) {
        if (!take(integer % 9, value))
            return -1;
        put(value, integer % 9);
    }
    for (int i = 0; i < integer / 9; ++i) {
        if (!take(9, value))
            return -1;
        put(value, 9);
    }
    for (int i = 0; i < scale / 9; ++i) {
        if (!take(9, value))
            return -1;
        put(value, 9);
    }
    if (scale % 9 != 0) {
        if (!take(scale % 9, value))
            return -1;
        put(value, scale % 9);
    }
    const char* integerEnd = digits + integer;
    const char* first = digits;
    while (first < integerEnd && *first == '0')
        ++first;
    // Zero only if the fraction is zero as well; this keeps a minus sign off a value such as 0.00.
    bool zero = first == integerEnd;
    for (const char* f = integerEnd; zero && f < d; ++f)
        zero = *f == '0';
    text.clear();
    if (negative && !zero)
        text += '-';
    // With no integer digits left a 0 is written, giving 0.50 and not .50.
    if (first == integerEnd)
        text += '0';
    else
        text.append(first, integerEnd);
    if (scale > 0) {
        text += '.';
        // Trailing zeros stay, so the text shows the full scale of the column.
        text.append(integerEnd, static_cast<size_t>(d - integerEnd));
    }
    used = static_cast<uint32_t>(size);
    return 0;
}

int FormatDouble(double value, std::string& text) {
    // Infinity and NaN have no SQL or JSON number form.
    if (!std::isfinite(value))
        return -1;
    char buffer[40];
    // Seventeen significant digits bring back the same double when read again, at the price of
    // longer text: 0.1 becomes 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    text = buffer;
    return 0;
}

int AppendShortestDouble(std::string& out, double value) {
    if (!std::isfinite(value))
        return -1;
    char buffer[32];
    // The shortest text that reads back as the same double: 0.1 stays 0.1. Unlike FormatDouble,
    // this appends to `out` and does not replace it.
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (r.ec != std::errc())
        return -1;
    out.append(buffer, r.ptr);
    return 0;
}

void AppendUnsigned(std::string& out, uint64_t value) {
    char buffer[24];
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its
    // error code needs no check.
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

void AppendSigned(std::string& out, int64_t value) {
    char buffer[24];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

void AppendHex(std::string& out, const unsigned char* p, size_t n) {
    if (n == 0) {
        // "0x" without digits is not a literal, so an empty value is written as an empty string.
        out += "''";
        return;
    }
    out.reserve(out.size() + 2 + 2 * n);
    out += "0x";
    char chunk[256];
    while (n > 0) {
        // Converted in pieces of up to 128 bytes through a local buffer, so that `out` does not
        // grow byte by byte.
        const size_t take = std::min(n, sizeof chunk / 2);
        for (size_t i = 0; i < take; ++i)
            std::memcpy(chunk + 2 * i, &kUpperHexPairs[2 * p[i]], 2);
        out.append(chunk, 2 * take);
        p += take;
        n -= take;
    }
}

void AppendBytesLiteral(std::string& out, const unsigned char* p, size_t n) {
    constexpr std::string_view kOpen = "_binary'";
    size_t quotes = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        // Only printable ASCII may go out quoted. A backslash is excluded because its meaning
        // inside quotes depends on the session's sql_mode.
        if (c < 0x20 || c > 0x7E || c == '\\' || c == '"') {
            AppendHex(out, p, n);
            return;
        }
        quotes += c == '\'' ? 1 : 0;
    }
    const size_t literal = kOpen.size() + n + quotes + 1;
    const std::string_view text(reinterpret_cast<const char*>(p), n);
    // Takes the quoted form only where it is shorter than hex. Seven plain bytes make 16
    // characters either way and go out as hex; eight make 17 against 18 and are quoted. Text that
    // contains kFragmentNamePrefix is written as hex too, so the prefix does not appear literally
    // in the output.
    if (n == 0 || literal >= 2 + 2 * n ||
        text.find(kFragmentNamePrefix) != std::string_view::npos) {
        AppendHex(out, p, n);
        return;
    }
    out.reserve(out.size() + literal);
    out += kOpen;
    if (quotes == 0) {
        out += text;
    } else {
        for (char c : text) {
            if (c == '\'')
                out += '\'';
            out += c;
        }
    }
    out += '\'';
}

uint32_t FractionBytes(uint32_t digits) {
    // Two digits share a byte: 1 or 2 digits take one, 3 or 4 two, 5 or 6 three.
    return (digits + 1) / 2;
}

int DecodeDatetime2(const unsigned char* p, const unsigned char* end, uint32_t digits,
                    CTemporal& value, uint32_t& used) {
    const uint32_t size = Temporal2Size(p, end, 5, digits);
    if (size == 0)
        return -1;
    // The five bytes are stored with 2^39 added, which makes them sort as unsigned bytes. 80 00 00
    // 00 00 is therefore the integer 0, the zero datetime.
    const int64_t integer = static_cast<int64_t>(DecodeBE(p, 5)) - (int64_t{1} << 39);
    const int64_t packed = integer * (int64_t{1} << 24) + DecodeFraction(p + 5, digits);
    SplitPackedDatetime(packed, value);
    // Month 0 and day 0 pass on purpose of the range tests, as zero dates are legal column values.
    // The hour has 5 bits and could reach 31.
    if (value.negative || !ValidClock(value) || value.month > 12 || value.day > 31 ||
        value.hour > 23) {
        return -1;
    }
    used = size;
    return 0;
}

int DecodeTime2(const unsigned char* p, const unsigned char* end, uint32_t digits, CTemporal& value,
                uint32_t& used) {
    const uint32_t size = Temporal2Size(p, end, 3, digits);
    if (size == 0)
        return -1;
    int64_t packed = 0;
    const int64_t integer = static_cast<int64_t>(DecodeBE(p, 3)) - (int64_t{1} << 23);
    switch (FractionBytes(digits)) {
        case 0:
            packed = integer * (int64_t{1} << 24);
            break;
        case 1:
        case 2: {
            const uint32_t bytes = FractionBytes(digits);
            int64_t whole = integer;
            int64_t fraction = static_cast<int64_t>(DecodeBE(p + 3, bytes));
            // Integer and fraction were stored as one number, so a negative value has its integer
            // part rounded down. With two digits, -0.50 is 7F FF FF CE: integer -1 and fraction
            // 206. The correction makes them 0 and -50, which is -500000 microseconds.
            if (whole < 0 && fraction != 0) {
                ++whole;
                fraction -= int64_t{1} << (8 * bytes);
            }
            packed = whole * (int64_t{1} << 24) + fraction * (bytes == 1 ? 10000 : 100);
            break;
        }
        default:
            // With three fraction bytes all six form one number offset by 2^47, already in the
            // packed layout.
            packed = static_cast<int64_t>(DecodeBE(p, 6)) - (int64_t{1} << 47);
            break;
    }
    SplitPackedTime(packed, value);
    // 838 is the largest hour of a TIME, while its ten bits could hold 1023.
    if (!ValidClock(value) || value.hour > 838)
        return -1;
    used = size;
    return 0;
}

int DecodeTimestamp2(const unsigned char* p, const unsigned char* end, uint32_t digits,
                     uint64_t& seconds, uint32_t& microsecond, uint32_t& used) {
    const uint32_t size = Temporal2Size(p, end, 4, digits);
    if (size == 0)
        return -1;
    seconds = DecodeBE(p, 4);
    const int64_t fraction = DecodeFraction(p + 4, digits);
    // A fraction byte of 100 would be a whole second and is refused, as is a negative one.
    // `seconds` is already set by then, so the outputs count only when 0 is returned.
    if (fraction < 0 || fraction >= kMicrosecondsPerSecond)
        return -1;
    microsecond = static_cast<uint32_t>(fraction);
    used = size;
    return 0;
}

namespace {

// `value` with at least `width` digits, zero-padded.
void AppendPadded(std::string& out, uint32_t value, int width) {
    char buffer[16];
    char* end = buffer + sizeof buffer;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        // Testing after the division lets 0 produce a digit. A value wider than `width` is written
        // in full: an hour of 838 stays 838.
        value /= 10;
    } while (value != 0);
    while (end - p < width)
        *--p = '0';
    out.append(p, end);
}

// The six digits of the fraction of a second, at `to`.
void PutMicroseconds(char* to, uint32_t microsecond) {
    uint32_t value = microsecond % kMicrosecondsPerSecond;
    for (int i = 5; i >= 0; --i) {
        to[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// YYYY-MM-DD, each field at least that wide.
void AppendDateText(std::string& out, const CTemporal& v) {
    AppendPadded(out, v.year, 4);
    out += '-';
    AppendPadded(out, v.month, 2);
    out += '-';
    AppendPadded(out, v.day, 2);
}

// hh:mm:ss, with `digits` digits of its fraction after a point when `digits` is not 0.
void AppendClockText(std::string& out, const CTemporal& v, uint32_t digits) {
    AppendPadded(out, v.hour, 2);
    out += ':';
    AppendPadded(out, v.minute, 2);
    out += ':';
    AppendPadded(out, v.second, 2);
    if (digits > 0) {
        out += '.';
        AppendFraction(out, v.microsecond, digits);
    }
}

}  // namespace

void AppendFraction(std::string& out, uint32_t microsecond, uint32_t digits) {
    char buffer[6];
    PutMicroseconds(buffer, microsecond);
    // Digits beyond those asked for are cut off, not rounded: 123456 with 3 digits gives 123.
    out.append(buffer, digits > 6 ? 6 : digits);
}

std::string FractionText(uint32_t microsecond, uint32_t digits) {
    std::string text;
    AppendFraction(text, microsecond, digits);
    return text;
}

void AppendDateLiteral(std::string& out, const CTemporal& v) {
    out += '\'';
    AppendDateText(out, v);
    out += '\'';
}

void AppendDatetimeLiteral(std::string& out, const CTemporal& v, uint32_t digits) {
    // The fast path writes exactly two characters per field, four for the year, so a larger value
    // would produce characters that are not digits. Such values take the general path below.
    if (v.year < 10000 && v.month < 100 && v.day < 100 && v.hour < 100 && v.minute < 100 &&
        v.second < 100) {
        // The usual case in one piece: 'YYYY-MM-DD hh:mm:ss.ffffff'.
        char text[32] = "'0000-00-00 00:00:00.000000";
        auto two = [&text](int at, uint32_t value) {
            text[at] = static_cast<char>('0' + value / 10);
            text[at + 1] = static_cast<char>('0' + value % 10);
        };
        two(1, v.year / 100);
        two(3, v.year % 100);
        two(6, v.month);
        two(9, v.day);
        two(12, v.hour);
        two(15, v.minute);
        two(18, v.second);
        // Position 20 is the point of the template. Without a fraction the closing quote
        // overwrites it; with 3 digits the quote goes to position 24, right after them.
        size_t length = 20;
        if (digits > 0) {
            PutMicroseconds(text + 21, v.microsecond);
            length = 21 + (digits > 6 ? 6 : digits);
        }
        text[length] = '\'';
        out.append(text, length + 1);
        return;
    }
    out += '\'';
    AppendDateText(out, v);
    out += ' ';
    AppendClockText(out, v, digits);
    out += '\'';
}

void AppendTimeLiteral(std::string& out, const CTemporal& v, uint32_t digits) {
    out += '\'';
    // The sign is kept apart from the fields, so a time such as -00:00:00.50 does not lose it.
    if (v.negative)
        out += '-';
    AppendClockText(out, v, digits);
    out += '\'';
}

std::string DateLiteral(const CTemporal& v) {
    std::string text;
    AppendDateLiteral(text, v);
    return text;
}

std::string DatetimeLiteral(const CTemporal& v, uint32_t digits) {
    std::string text;
    AppendDatetimeLiteral(text, v, digits);
    return text;
}

std::string TimeLiteral(const CTemporal& v, uint32_t digits) {
    std::string text;
    AppendTimeLiteral(text, v, digits);
    return text;
}

int MySqlJsonToText(const unsigned char* p, const unsigned char* end, std::string& text) {
    text.clear();
    // Tested before the null check, so an empty range reads as JSON null even when both pointers
    // are null.
    if (p == end) {
        text = "null";
        return 0;
    }
    if (p == nullptr || p > end)
        return -1;
    // The first byte is the type of the whole document, and the offsets of a top-level container
    // count from the byte after it. On failure `text` may hold the part read so far.
    return JsonValue(p[0], p + 1, end, 0, text);
}

}  // namespace binlog
