/*
 * Turns the rows of a query result into parenthesised lists of SQL values, and single byte strings
 * into escaped or hex text. Setup picks one form per column through ColumnValueForm, and AppendRow
 * then follows those forms for each row. The appending functions reserve the largest size the text
 * could need, write through a raw pointer and commit the length really written. The raw writers
 * check no bounds, so a new or longer form must also be counted in the reservation.
 */
#include "engine/dump/DumperRowFormat.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/AsciiCase.h"
#include "platform/HexDigits.h"

namespace {

// What a generated column's value is written as; also the longest text that stands in for a
// value ("NULL" and an empty value's two enclosures are shorter).
constexpr std::string_view kDefaultText = "DEFAULT";

// The letter after the backslash for each byte that needs one; 0 for the others.
constexpr std::array<char, 256> MakeEscapeTable() {
    std::array<char, 256> t{};
    // The NUL byte maps to the digit character '0', not to the value 0, which marks bytes that
    // need no escape.
    t[0] = '0';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\\'] = '\\';
    t['\''] = '\'';
    t['"'] = '"';
    t[0x1A] = 'Z';
    return t;
}
constexpr std::array<char, 256> kEscape = MakeEscapeTable();

// MySQL gives TEXT and BLOB columns the same type codes; this character set number is what tells
// the binary ones apart.
constexpr unsigned int kBinaryCharsetNumber = 63;

bool IsHexType(enum_field_types type) {
    switch (type) {
        case MYSQL_TYPE_BIT:
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_TINY_BLOB:
            return true;
        default:
            return false;
    }
}

// Writes the escaped bytes at `w`, which has room for 2 bytes per input byte; returns the end.
inline char* WriteEscaped(char* w, const unsigned char* p, size_t n) {
    const unsigned char* end = p + n;
    while (p < end) {
        // Copy the run of bytes that need no escape in one go.
        const unsigned char* run = p;
        while (p < end && kEscape[*p] == 0)
            ++p;
        const size_t len = static_cast<size_t>(p - run);
        std::memcpy(w, run, len);
        w += len;
        // The run ends either at a byte to escape or at the end of the input, where there is no
        // byte left to read.
        if (p < end) {
            w[0] = '\\';
            w[1] = kEscape[*p];
            w += 2;
            ++p;
        }
    }
    return w;
}

// Needs 2 + 2 * n bytes of room. The byte 0x41 takes the pair at index 130 of the table and gives
// 0x41 as text.
inline char* WriteHex(char* w, const unsigned char* p, size_t n) {
    w[0] = '0';
    w[1] = 'x';
    w += 2;
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(w, &kUpperHexPairs[2 * p[i]], 2);
        w += 2;
    }
    return w;
}

}  // namespace

// `text` must not point into this buffer, because growing frees the old block before the copy is
// made.
void CTextBuffer::Append(std::string_view text) {
    std::memcpy(Reserve(text.size()), text.data(), text.size());
    size_ += text.size();
}

void CTextBuffer::Grow(size_t n) {
    // Doubling keeps the number of copies low as a statement grows. With 4000 of 4096 bytes used,
    // a request for 200 gives 8192; a request for 10000 gives 14000, as doubling would not be
    // enough.
    const size_t wanted = std::max(size_ + n, std::max<size_t>(capacity_ * 2, 4096));
    std::unique_ptr<char[]> bigger(new char[wanted]);
    if (size_ != 0)
        std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = wanted;
}

ValueForm ColumnValueForm(const MYSQL_FIELD& field, bool hexStrings, bool readInOwnCharset) {
    // The numeric test comes first, so `hexStrings` never changes how a number is written.
    if ((field.flags & kNumericFlag) != 0)
        return field.type == MYSQL_TYPE_DECIMAL ? ValueForm::kEnclosed : ValueForm::kBare;
    if (hexStrings && IsHexType(field.type)) {
        // Binary columns hold bytes without a character set, so there is nothing to convert back
        // and plain hex is enough.
        if (field.charsetnr != kBinaryCharsetNumber && !readInOwnCharset)
            return ValueForm::kHexIntroduced;
        return ValueForm::kHex;
    }
    return ValueForm::kEscaped;
}

void AppendEscaped(CTextBuffer& out, std::string_view bytes) {
    char* w = out.Reserve(2 * bytes.size());
    char* end = WriteEscaped(w, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    out.Commit(static_cast<size_t>(end - w));
}

void AppendHex(CTextBuffer& out, std::string_view bytes) {
    char* w = out.Reserve(2 + 2 * bytes.size());
    char* end = WriteHex(w, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    out.Commit(static_cast<size_t>(end - w));
}

bool IsByteSafeCharset(std::string_view charset) {
    static constexpr std::string_view kSafe[] = {
        "armscii8", "ascii",    "cp1250",  "cp1251", "cp1256", "cp1257",  "cp850",   "cp852",
        "cp866",    "dec8",     "eucjpms", "euckr",  "gb2312", "geostd8", "greek",   "hebrew",
        "hp8",      "keybcs2",  "koi8r",   "koi8u",  "latin1", "latin2",  "latin5",  "latin7",
        "macce",    "macroman", "tis620",  "ujis",   "utf8",   "utf8mb3", "utf8mb4",
    };
    for (std::string_view s : kSafe) {
        if (AsciiEqualsNoCase(s, charset))
            return true;
    }
    return false;
}

void CRowFormat::Setup(const MYSQL_FIELD* fields, unsigned int count, std::string_view separator,
                       char enclosure, bool hexStrings, const std::vector<bool>& ownCharset,
                       std::string_view introducer) {
    // Starting afresh also drops earlier WriteDefault marks, so those must be set again after each
    // Setup.
    forms_.clear();
    forms_.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        const bool own = i < ownCharset.size() && ownCharset[i];
        forms_.push_back(ColumnValueForm(fields[i], hexStrings, own));
    }
    separator_.assign(separator);
    enclosure_ = enclosure;
    introducer_.assign(introducer);
}

void CRowFormat::AppendRow(CTextBuffer& out, const MYSQL_ROW row,
                           const unsigned long* lengths) const {
    const size_t count = forms_.size();
    // One reservation for the whole row: every form needs at most 2 bytes per value byte
    // plus a fixed head and tail.
    size_t worst = 2;
    // The 7 bytes of DEFAULT also cover NULL, two enclosures or the 0x prefix. For one 3-byte
    // value with separator "," and introducer "_utf8 ", this is 14 and the reservation 2 + 6 + 14
    // = 22; the longest form, (_utf8 0x616263), takes 16.
    const size_t fixed = separator_.size() + introducer_.size() + kDefaultText.size();
    for (size_t i = 0; i < count; ++i)
        worst += 2 * lengths[i] + fixed;
    // `w` points into the buffer's memory, so nothing may call Reserve or Append on `out` before
    // the Commit at the end.
    char* const start = out.Reserve(worst);
    char* w = start;
    *w++ = '(';
    for (size_t i = 0; i < count; ++i) {
        if (i != 0) {
            std::memcpy(w, separator_.data(), separator_.size());
            w += separator_.size();
        }
        if (forms_[i] == ValueForm::kDefault) {
            std::memcpy(w, kDefaultText.data(), kDefaultText.size());
            w += kDefaultText.size();
            continue;
        }
        const char* value = row[i];
        // NULL has to be tested before the length, which is 0 for NULL and for an empty string
        // alike.
        if (value == nullptr) {
            std::memcpy(w, "NULL", 4);
            w += 4;
            continue;
        }
        const size_t n = lengths[i];
        // An empty value is written as two enclosures in every remaining form: bare text would
        // leave nothing between the separators, and 0x without digits is not a hex literal.
        if (n == 0) {
            w[0] = enclosure_;
            w[1] = enclosure_;
            w += 2;
            continue;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(value);
        switch (forms_[i]) {
            case ValueForm::kBare:
                std::memcpy(w, value, n);
                w += n;
                break;
            case ValueForm::kEnclosed:
                *w++ = enclosure_;
                std::memcpy(w, value, n);
                w += n;
                *w++ = enclosure_;
                break;
            case ValueForm::kHexIntroduced:
                std::memcpy(w, introducer_.data(), introducer_.size());
                w += introducer_.size();
                w = WriteHex(w, bytes, n);
                break;
            case ValueForm::kHex:
                w = WriteHex(w, bytes, n);
                break;
            case ValueForm::kEscaped:
                *w++ = enclosure_;
                w = WriteEscaped(w, bytes, n);
                *w++ = enclosure_;
                break;
            // Listed so that the switch names every form; the loop has already moved on for such a
            // column.
            case ValueForm::kDefault:  // written above
                break;
        }
    }
    *w++ = ')';
    out.Commit(static_cast<size_t>(w - start));
}
