#pragma once
// Column values of MySQL's binary row format that need more than a byte copy: packed DECIMAL,
// the temporal types old and new, floating point, and MySQL's binary JSON.
// Thread safety: pure functions.
#include <cstddef>
#include <cstdint>
#include <string>

namespace binlog {

// Bytes of a packed DECIMAL(precision, scale); -1 when precision is not 1 to 65 or scale is
// above 30 or above precision.
int PackedDecimalSize(int precision, int scale);

// Decodes a packed DECIMAL(precision, scale) at `p`: "-" for a negative value, the integer
// digits without leading zeros ("0" when none), then "." and exactly `scale` digits. 0 with the
// text and the bytes used; -1 when the bytes run past `end`, the precision or scale is out of
// range or a digit group holds a number too large for its digits.
//
// Layout: the integer part (precision - scale digits) is its leading partial group followed by
// its full groups of 9 digits; the fraction (scale digits) its full groups followed by its
// trailing partial group. A full group takes 4 bytes, a partial group of d digits
// 0,1,1,2,2,3,3,4,4 bytes for d = 0..8; all groups big-endian. The top bit of the first byte is
// set for values of zero and above; every byte of a negative value is inverted.
int DecodePackedDecimal(const unsigned char* p, const unsigned char* end, int precision, int scale,
                        std::string& text, uint32_t& used);

// A double with 17 significant digits, so that reading the text back gives the same double;
// -1 for infinities and NaN (no SQL literal).
int FormatDouble(double value, std::string& text);
// Appends the shortest text that reads back as the same double (an integer, a fixed-point or
// an exponent form, whichever is shortest); -1 for infinities and NaN.
int AppendShortestDouble(std::string& out, double value);

// Appenders of the row-value path: each appends its text to `out`.
void AppendUnsigned(std::string& out, uint64_t value);
void AppendSigned(std::string& out, int64_t value);
// "0x" and the bytes as upper-case hexadecimal digit pairs; '' for no bytes (a bare 0x is no
// literal).
void AppendHex(std::string& out, const unsigned char* p, size_t n);
// The bytes of a string value as the shorter of two binary-string literals that read the same:
// _binary'...' (apostrophes doubled) where every byte is printable ASCII, else AppendHex.
// Printable ASCII reads as the same bytes in every ASCII-based character set the replaying
// session may have, on the client and on the server; the introducer keeps the bytes from being
// converted to the column's character set (a UTF-16 column's text may be printable bytes
// too). Hexadecimal also stands for bytes that would make the text of an assembly (which holds
// the literal in a double-quoted text, BinlogConcat.h) read otherwise: a backslash (read
// differently with NO_BACKSLASH_ESCAPES), a double quote (the text's own quote), and the
// prefix of the fragment's own names, which the readers of a fragment look for in its texts.
void AppendBytesLiteral(std::string& out, const unsigned char* p, size_t n);

// Broken-down temporal value.
struct CTemporal {
    bool negative = false;
    uint32_t year = 0, month = 0, day = 0;
    uint32_t hour = 0, minute = 0, second = 0;
    uint32_t microsecond = 0;
};

// Fractional-second bytes after the integer part of TIMESTAMP2, DATETIME2, TIME2: 0, 1, 1, 2,
// 2, 3, 3 for 0..6 digits.
uint32_t FractionBytes(uint32_t digits);

// DATETIME2 of `digits` fractional digits (5 + FractionBytes bytes). Layout, big-endian: the
// integer part is 40 bits holding value + 2^39: 1 sign bit, 17 bits year*13+month, 5 bits day,
// 5 bits hour, 6 bits minute, 6 bits second; the fraction a signed big-endian number of
// FractionBytes bytes in units of 10^(6-2k) microseconds for k bytes.
int DecodeDatetime2(const unsigned char* p, const unsigned char* end, uint32_t digits,
                    CTemporal& value, uint32_t& used);
// TIME2 (3 + FractionBytes bytes). Layout, big-endian: 24 bits holding value + 2^23: 1 sign
// bit, 1 unused bit, 10 bits hour, 6 bits minute, 6 bits second; the fraction as for
// DATETIME2, except that a negative value with a fraction stores the integer part one lower
// and the fraction as its complement. 5 and 6 digits store the whole as one 48-bit number
// holding value + 2^47, the low 24 bits being microseconds.
int DecodeTime2(const unsigned char* p, const unsigned char* end, uint32_t digits, CTemporal& value,
                uint32_t& used);
// TIMESTAMP2 (4 + FractionBytes bytes): big-endian seconds since 1970, then the fraction.
int DecodeTimestamp2(const unsigned char* p, const unsigned char* end, uint32_t digits,
                     uint64_t& seconds, uint32_t& microsecond, uint32_t& used);

// 'YYYY-MM-DD', 'YYYY-MM-DD hh:mm:ss[.f]', '[-]hh:mm:ss[.f]' between apostrophes, with
// `digits` fractional digits (none for 0).
std::string DateLiteral(const CTemporal& v);
std::string DatetimeLiteral(const CTemporal& v, uint32_t digits);
std::string TimeLiteral(const CTemporal& v, uint32_t digits);
// The microseconds as `digits` digits (the first `digits` of six).
std::string FractionText(uint32_t microsecond, uint32_t digits);
// The same literals and fraction, appended to `out`.
void AppendDateLiteral(std::string& out, const CTemporal& v);
void AppendDatetimeLiteral(std::string& out, const CTemporal& v, uint32_t digits);
void AppendTimeLiteral(std::string& out, const CTemporal& v, uint32_t digits);
void AppendFraction(std::string& out, uint32_t microsecond, uint32_t digits);

// Converts MySQL's binary JSON (a JSON column of MySQL 5.7+) to JSON text. 0, or -1 for
// damaged input (bounds, unknown types, nesting deeper than 100). An empty value is the JSON
// null.
int MySqlJsonToText(const unsigned char* p, const unsigned char* end, std::string& text);

}  // namespace binlog
