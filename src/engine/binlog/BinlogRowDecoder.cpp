// Bitmaps, row images and the SQL literal of every column value (BinlogRowDecoder.h).
#include "engine/binlog/BinlogRowDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogFormat.h"
#include "engine/binlog/BinlogValues.h"
#include "engine/session/FragmentStatements.h"
#include "engine/session/SqlQuoting.h"

using namespace binlog;

namespace {

// Column lengths below this are logged with a one-byte length prefix, others with two: a VARCHAR
// of at most 255 bytes takes one, of 256 bytes two.
constexpr uint32_t kOneByteLengthLimit = 256;

}  // namespace

// Forgets the rows of the table before. The value lists are emptied through ResizeKeepingBuffers,
// so their strings move to spareValues_ and the next event can write into them without allocating.
void CBinlogRowDecoder::StartTable(const std::vector<CBinlogColumn>& columns) {
    columns_ = columns;
    columnCount_ = static_cast<uint32_t>(columns.size());
    present_.clear();
    presentAfter_.clear();
    nonNull_.clear();
    ResizeKeepingBuffers(values_, 0);
    ResizeKeepingBuffers(valuesAfter_, 0);
}

void CBinlogRowDecoder::Clear() {
    present_.clear();
    presentAfter_.clear();
    unsignedLookups_.clear();
    binaryLookups_.clear();
    ResizeKeepingBuffers(values_, 0);
    ResizeKeepingBuffers(valuesAfter_, 0);
    columnCount_ = 0;
}

// `hidden` takes column positions counted from 0. Values stay where they are: values_ and
// valuesAfter_ still hold columnCount_ slots for each row, so a slot is found by the same
// arithmetic after columns were dropped.
void CBinlogRowDecoder::DropColumns(const std::function<bool(uint32_t)>& hidden) {
    auto drop = [&hidden](std::vector<uint32_t>& columns) {
        columns.erase(std::remove_if(columns.begin(), columns.end(), hidden), columns.end());
    };
    drop(present_);
    drop(presentAfter_);
    auto dropNumbers = [&hidden](std::vector<std::string>& numbers) {
        numbers.erase(std::remove_if(numbers.begin(), numbers.end(),
                                     [&hidden](const std::string& n) {
                                         // Lookup numbers are kept as text and count from 1, so
                                         // "3" asks `hidden` about column 2.
                                         return hidden(static_cast<uint32_t>(std::stoul(n)) - 1);
                                     }),
                      numbers.end());
    };
    dropNumbers(unsignedLookups_);
    dropNumbers(binaryLookups_);
}

// Decodes a rows event from `at` up to `end`: column count, columns bitmap (two for an update),
// then row images until the bytes are used up. Each row fills columnCount_ neighbouring slots of
// values_, and of valuesAfter_ for an update. On -1 errorText_ says why, and the lists may hold
// part of the rows.
int CBinlogRowDecoder::Read(const unsigned char* event, uint32_t at, uint32_t end,
                            const std::vector<CBinlogColumn>& columns, bool update,
                            const std::string& slot, const std::string& database,
                            const std::string& table) {
    errorText_.clear();
    event_ = event;
    cursor_ = at;
    end_ = end;
    // Kept as pointers, not copies: the three strings must live as long as the decoding that uses
    // them.
    slot_ = &slot;
    database_ = &database;
    table_ = &table;
    // The value lists keep their strings from event to event (see AddNullRow) and get their
    // true size when the event has been read.
    size_t slots = 0;
    // Runs on every return, failures included. It holds `slots` by reference and so sees the final
    // count, cuts off values left from a longer event, empties valuesAfter_ when the event is no
    // update, and drops the pointer into the caller's event buffer.
    struct CTrim {
        CBinlogRowDecoder& d;
        size_t& slots;
        bool update;
        ~CTrim() {
            d.ResizeKeepingBuffers(d.values_, slots);
            d.ResizeKeepingBuffers(d.valuesAfter_, update ? slots : 0);
            d.event_ = nullptr;
        }
    } trim{*this, slots, update};
    present_.clear();
    presentAfter_.clear();
    unsignedLookups_.clear();
    binaryLookups_.clear();
    columns_ = columns;
    auto fail = [this](const std::string& reason) {
        errorText_ = reason;
        return -1;
    };
    uint64_t columnCount = 0;
    const unsigned char* afterCount =
        binlog::GetPackedLength(event_ + cursor_, event_ + end_, &columnCount);
    if (afterCount == nullptr)
        return fail("rows event column count runs past the event");
    cursor_ = static_cast<uint32_t>(afterCount - event_);
    // The count in the event must match the table map before anything is sized by it: values are
    // read by the map's types, and a column too many or too few would shift every value after it.
    if (columnCount != columns_.size()) {
        return fail("rows event has " + std::to_string(columnCount) + " columns, its table map " +
                    std::to_string(columns_.size()));
    }
    columnCount_ = static_cast<uint32_t>(columnCount);
    needsUnsigned_.assign(columnCount_, 0);
    needsBinary_.assign(columnCount_, 0);
    // One bit for each column, rounded up to whole bytes: 10 columns take 2 bytes.
    const uint32_t bitmapBytes = (columnCount_ + 7) / 8;
    if (ReadBitmap(columnCount_, bitmapBytes, 1, present_) < 0) {
        return fail("rows event columns bitmap runs past the event");
    }
    // An update names the columns of its row before the change and of its row after it separately;
    // the two sets can differ.
    if (update && ReadBitmap(columnCount_, bitmapBytes, 1, presentAfter_) < 0) {
        return fail("rows event columns bitmap runs past the event");
    }
    // Every row takes at least its null bitmap, so a row needs one byte at the least.
    for (uint32_t row = 0; cursor_ < end_; ++row) {
        const uint32_t rowStart = cursor_;
        // The row is filled with NULL before it is read, so that ReadRowImage has to write only
        // the values that are there. Columns that are null or not logged keep this NULL.
        AddNullRow(values_, slots);
        if (update)
            AddNullRow(valuesAfter_, slots);
        // Counted after AddNullRow, which needs the row's first slot, and before the reading, so
        // that the slots of a row that fails are still part of the trimmed list.
        slots += columnCount_;
        if (ReadRowImage(present_, values_, row) != 0)
            return -1;
        if (update && ReadRowImage(presentAfter_, valuesAfter_, row) != 0)
            return -1;
        // With no column present the null bitmap has no bytes either, and the cursor would stand
        // still: without this check the loop would not end.
        if (cursor_ == rowStart)
            return fail("rows event holds rows without columns");
    }
    // Lookups only for the columns whose values ask for them, in column order.
    for (uint32_t c = 0; c < columnCount_; ++c) {
        // The flags were gathered over all rows, so a column is listed once however many of its
        // values need the lookup. Numbers count from 1, as in the variable names the literals use.
        if (needsUnsigned_[c] != 0)
            unsignedLookups_.push_back(std::to_string(c + 1));
        if (needsBinary_[c] != 0)
            binaryLookups_.push_back(std::to_string(c + 1));
    }
    return 0;
}

// Appends the positions of the bits equal to `wanted`, lowest bit of each byte first, and moves
// the cursor past the bitmap. Returns how many it appended, or -1 when the bytes are not there.
// For 3 bits in the byte 0x05, wanting 1 gives positions 0 and 2, wanting 0 gives position 1.
int CBinlogRowDecoder::ReadBitmap(uint32_t bitCount, uint32_t byteCount, int wanted,
                                  std::vector<uint32_t>& positions) {
    if (!Need(byteCount))
        return -1;
    int appended = 0;
    for (uint32_t j = 0; j < byteCount; ++j) {
        const unsigned char byte = event_[cursor_ + j];
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t position = 8 * j + i;
            // The last byte's padding bits stand for no column; when zeros are wanted they would
            // otherwise count as values.
            if (position >= bitCount)
                break;
            if (static_cast<int>((byte >> i) & 1) == wanted) {
                positions.push_back(position);
                ++appended;
            }
        }
    }
    cursor_ += byteCount;
    return appended;
}

// The null bitmap has a bit for each column present, not for each column of the table. With
// `present` {0, 2, 5} and only its second bit set, nonNull_ becomes {0, 2}, and values follow for
// columns 0 and 5.
int CBinlogRowDecoder::ReadRowImage(const std::vector<uint32_t>& present,
                                    std::vector<std::string>& values, uint32_t row) {
    nonNull_.clear();
    const uint32_t count = static_cast<uint32_t>(present.size());
    if (ReadBitmap(count, (count + 7) / 8, 0, nonNull_) < 0) {
        errorText_ = "row null bitmap runs past the event";
        return -1;
    }
    // Each value that is not null takes at least one byte, so an event too short for them fails
    // before the first is formatted.
    if (!Need(nonNull_.size())) {
        errorText_ = "row values run past the event";
        return -1;
    }
    // Rows lie one after another in the list: in row 2 of a table with 5 columns, column 3 has
    // slot 2 * 5 + 3 = 13.
    const size_t base = static_cast<size_t>(row) * columnCount_;
    for (uint32_t k : nonNull_) {
        const uint32_t column = present[k];
        if (column >= columns_.size() || base + column >= values.size()) {
            errorText_ = "row names a column the table map lacks";
            return -1;
        }
        // Written in place: the slot keeps the buffer it had in an earlier event.
        if (FormatValue(column, values[base + column]) != 0) {
            // FormatValue has set the reason; the column, counted from 1, and the table are added
            // here, where both are known.
            errorText_ += " (column " + std::to_string(column + 1) + " of " + *database_ + "." +
                          *table_ + ")";
            return -1;
        }
    }
    return 0;
}

// Reads `bytes` little-endian bytes and writes one number, or a choice of two when the top bit is
// set. The one-byte value 200 is 200 unsigned and -56 signed, so both go into an IF; 100 is
// written as it is. `separator` stands between the two readings.
int CBinlogRowDecoder::FormatInteger(uint32_t column, uint32_t bytes, const char* separator,
                                     std::string& literal) {
    uint64_t v = 0;
    if (!ReadLE(bytes, v)) {
        errorText_ = "integer value runs past the event";
        return -1;
    }
    const int64_t signedValue = SignExtend(v, bytes * 8);
    if (signedValue >= 0) {
        // Both readings agree: the number needs no choice.
        AppendUnsigned(literal, v);
        return 0;
    }
    // The log does not say whether the column is unsigned: the replaying server picks the
    // reading through @UNn, which a lookup of the column's type sets.
    MarkLookup(needsUnsigned_, column);
    literal += std::string_view("IF(");
    literal += kFragmentUnsignedColumn;
    AppendUnsigned(literal, column + 1);
    literal += *slot_;
    literal += std::string_view(", ");
    AppendUnsigned(literal, v);
    literal += separator;
    AppendSigned(literal, signedValue);
    literal += ')';
    return 0;
}

// Each case returns on success and breaks on failure to the shared message at the end. ReadLE
// moves the cursor itself, while the Decode functions start from `p` and report the bytes they
// used, which the case then adds.
int CBinlogRowDecoder::FormatTemporal(const CBinlogColumn& column, std::string& literal) {
    const unsigned char* p = event_ + cursor_;
    const unsigned char* end = event_ + end_;
    uint32_t used = 0;
    CTemporal v;
    uint64_t raw = 0;
    switch (column.Type) {
        case kTypeTimestamp: {
            if (!ReadLE(4, raw))
                break;
            // Zero stands for the zero date. FROM_UNIXTIME(0) would give the start of 1970 in the
            // session's time zone instead.
            if (raw == 0) {
                literal += "'0000-00-00 00:00:00'";
            } else {
                literal += "FROM_UNIXTIME(";
                AppendUnsigned(literal, raw);
                literal += ')';
            }
            return 0;
        }
        case kTypeTimestamp2: {
            uint64_t seconds = 0;
            uint32_t micro = 0;
            if (DecodeTimestamp2(p, end, column.Meta, seconds, micro, used) != 0)
                break;
            cursor_ += used;
            // Both parts must be zero for the zero date: a value with no seconds but a fraction is
            // a real moment.
            if (seconds == 0 && micro == 0) {
                literal += "'0000-00-00 00:00:00'";
            } else {
                literal += "FROM_UNIXTIME(";
                AppendUnsigned(literal, seconds);
                if (column.Meta > 0) {
                    literal += '.';
                    AppendFraction(literal, micro, column.Meta);
                }
                literal += ')';
            }
            return 0;
        }
        case kTypeDate:
        case kTypeNewDate:
            if (!ReadLE(3, raw))
                break;
            // Day in the low 5 bits, month in the next 4, year above them: 1036399 is 2024 * 512 +
            // 3 * 32 + 15, which reads as 2024-03-15.
            v.year = static_cast<uint32_t>(raw >> 9);
            v.month = static_cast<uint32_t>((raw >> 5) & 15);
            v.day = static_cast<uint32_t>(raw & 31);
            AppendDateLiteral(literal, v);
            return 0;
        case kTypeTime: {
            if (!ReadLE(3, raw))
                break;
            // A signed 24-bit number with the decimal digits HHMMSS. The sign is taken off before
            // the digits are split, so -13005 becomes negative, 1 hour, 30 minutes, 5 seconds.
            const int64_t hms = SignExtend(raw, 24);
            const uint64_t magnitude = static_cast<uint64_t>(hms < 0 ? -hms : hms);
            v.negative = hms < 0;
            v.hour = static_cast<uint32_t>(magnitude / 10000);
            v.minute = static_cast<uint32_t>(magnitude % 10000 / 100);
            v.second = static_cast<uint32_t>(magnitude % 100);
            AppendTimeLiteral(literal, v, 0);
            return 0;
        }
        case kTypeDateTime: {
            if (!ReadLE(8, raw))
                break;
            // The decimal digits YYYYMMDDhhmmss as one number: 20240315103045 splits into the date
            // 20240315 and the time 103045, and these into 2024, 3, 15 and 10, 30, 45.
            const uint64_t d = raw / 1000000;
            const uint64_t t = raw % 1000000;
            v.year = static_cast<uint32_t>(d / 10000);
            v.month = static_cast<uint32_t>(d % 10000 / 100);
            v.day = static_cast<uint32_t>(d % 100);
            v.hour = static_cast<uint32_t>(t / 10000);
            v.minute = static_cast<uint32_t>(t % 10000 / 100);
            v.second = static_cast<uint32_t>(t % 100);
            // Eight bytes can hold far more than fourteen digits; a year of five digits or more is
            // refused with its own message, since the bytes themselves were all there.
            if (v.year > 9999) {
                errorText_ = "DATETIME value out of range";
                return -1;
            }
            AppendDatetimeLiteral(literal, v, 0);
            return 0;
        }
        case kTypeDateTime2:
            if (DecodeDatetime2(p, end, column.Meta, v, used) != 0)
                break;
            cursor_ += used;
            AppendDatetimeLiteral(literal, v, column.Meta);
            return 0;
        case kTypeTime2:
            if (DecodeTime2(p, end, column.Meta, v, used) != 0)
                break;
            cursor_ += used;
            AppendTimeLiteral(literal, v, column.Meta);
            return 0;
        case kTypeYear:
            if (!ReadLE(1, raw))
                break;
            // The byte counts years from 1900, so 124 is 2024. Zero is the year 0000 and must not
            // turn into 1900.
            AppendUnsigned(literal, raw == 0 ? 0 : raw + 1900);
            return 0;
        default:
            break;
    }
    errorText_ = "temporal value of type " + std::to_string(column.Type) +
                 " damaged or running past the event";
    return -1;
}

// For values that carry their length in front of them, in `prefixSize` little-endian bytes.
// `hexOnly` writes the bytes as hex whatever they hold; otherwise AppendBytesLiteral chooses the
// form.
int CBinlogRowDecoder::FormatLengthPrefixed(uint32_t prefixSize, std::string& literal,
                                            bool hexOnly) {
    uint64_t length = 0;
    if (prefixSize < 1 || prefixSize > 4) {
        errorText_ = "length prefix of " + std::to_string(prefixSize) + " bytes";
        return -1;
    }
    // The order matters: ReadLE moves the cursor past the prefix, so Need then measures the
    // value's bytes from where they start.
    if (!ReadLE(prefixSize, length) || !Need(length)) {
        errorText_ = "value runs past the event";
        return -1;
    }
    literal.clear();
    if (hexOnly)
        AppendHex(literal, event_ + cursor_, static_cast<size_t>(length));
    else
        AppendBytesLiteral(literal, event_ + cursor_, static_cast<size_t>(length));
    cursor_ += static_cast<uint32_t>(length);
    return 0;
}

// Writes the SQL literal of the value at the cursor into `literal` and moves the cursor past it.
// The column's type and metadata from the table map decide how many bytes that is, so a value read
// wrongly would misplace all that follow. A break leads to the shared message at the end; cases
// with a reason of their own return -1 directly.
int CBinlogRowDecoder::FormatValue(uint32_t column, std::string& literal) {
    if (column >= columns_.size()) {
        errorText_ = "value of a column the table map lacks";
        return -1;
    }
    const CBinlogColumn& c = columns_[column];
    uint64_t v = 0;
    // The slot still holds the NULL that AddNullRow put there, and the cases below append.
    literal.clear();
    switch (c.Type) {
        case kTypeTiny:
            return FormatInteger(column, 1, ", ", literal);
        case kTypeShort:
            return FormatInteger(column, 2, ", ", literal);
        case kTypeLong:
            return FormatInteger(column, 4, ", ", literal);
        case kTypeInt24:
            return FormatInteger(column, 3, ",", literal);
        case kTypeLongLong:
            return FormatInteger(column, 8, ", ", literal);
        case kTypeFloat: {
            // The metadata of FLOAT is its stored size; another size means that the table map does
            // not fit these bytes.
            if (c.Meta != 4 || !ReadLE(4, v))
                break;
            const uint32_t bits = static_cast<uint32_t>(v);
            float f = 0;
            std::memcpy(&f, &bits, sizeof f);
            // The widened value, in digits that read back as that very double: the server
            // compares a FLOAT column as that double, so the float's own shortest digits
            // would miss the row in a WHERE clause.
            if (AppendShortestDouble(literal, static_cast<double>(f)) != 0)
                break;
            return 0;
        }
        case kTypeDouble: {
            if (c.Meta != 8 || !ReadLE(8, v))
                break;
            double d = 0;
            std::memcpy(&d, &v, sizeof d);
            if (AppendShortestDouble(literal, d) != 0)
                break;
            return 0;
        }
        case kTypeTimestamp:
        case kTypeTimestamp2:
        case kTypeDate:
        case kTypeNewDate:
        case kTypeTime:
        case kTypeTime2:
        case kTypeDateTime:
        case kTypeDateTime2:
        case kTypeYear:
            return FormatTemporal(c, literal);
        case kTypeVarchar: {
            // The prefix width follows from the column's greatest length, not from this value's: a
            // 3-byte text in a column of 300 bytes still has two length bytes. A length above the
            // column's own shows damage.
            const uint32_t prefix = c.Meta >= kOneByteLengthLimit ? 2 : 1;
            uint64_t length = 0;
            if (!ReadLE(prefix, length) || length > c.Meta || !Need(length))
                break;
            AppendBytesLiteral(literal, event_ + cursor_, static_cast<size_t>(length));
            cursor_ += static_cast<uint32_t>(length);
            return 0;
        }
        case kTypeBit: {
            // Meta2 counts whole bytes and Meta the bits left over: BIT(10) has Meta2 1 and Meta
            // 2, which gives 10 bits in 2 bytes.
            const uint32_t bits = c.Meta2 * 8 + c.Meta;
            const uint32_t bytes = (bits + 7) / 8;
            if (bits == 0 || !Need(bytes))
                break;
            literal += "b'";
            // The bytes are one big-endian bit string; the leading byte holds the odd bits.
            for (uint32_t i = 0; i < bits; ++i) {
                // Skips the unused high bits of the first byte. For 10 bits in 2 bytes the string
                // starts at bit 6, so two digits come from the first byte and eight from the
                // second.
                const uint32_t bit = bytes * 8 - bits + i;
                literal += ((event_[cursor_ + bit / 8] >> (7 - bit % 8)) & 1) != 0 ? '1' : '0';
            }
            literal += "'";
            cursor_ += bytes;
            return 0;
        }
        case kTypeNewDecimal: {
            uint32_t used = 0;
            // The packed size follows from the column's metadata, not from a prefix; the decoder
            // reports it in `used`, and the cursor moves only when the value was good.
            if (DecodePackedDecimal(event_ + cursor_, event_ + end_, static_cast<int>(c.Meta),
                                    static_cast<int>(c.Meta2), literal, used) != 0) {
                break;
            }
            cursor_ += used;
            return 0;
        }
        case kTypeBlob:
            return FormatLengthPrefixed(c.Meta, literal);
        case kTypeGeometry:
            // Geometry is binary data, so it is written as hex even where its bytes would pass as
            // text.
            return FormatLengthPrefixed(c.Meta, literal, true);
        case kTypeVarString:
            return FormatLengthPrefixed(c.Meta2, literal);
        case kTypeJson: {
            uint64_t length = 0;
            if (c.Meta < 1 || c.Meta > 4 || !ReadLE(c.Meta, length) || !Need(length))
                break;
            std::string text;
            if (MySqlJsonToText(event_ + cursor_, event_ + cursor_ + length, text) != 0) {
                errorText_ = "JSON value damaged";
                return -1;
            }
            cursor_ += static_cast<uint32_t>(length);
            // As hex, the text depends neither on quoting nor on the session's character set.
            // CONVERT then names it utf8mb4, since the server does not parse a binary string as
            // JSON.
            literal = "CAST(CONVERT(" + HexLiteral(text) + " USING utf8mb4) AS JSON)";
            return 0;
        }
        case kTypeString: {
            const uint32_t prefix = c.Meta >= kOneByteLengthLimit ? 2 : 1;
            uint64_t length = 0;
            if (!ReadLE(prefix, length) || length > c.Meta || !Need(length))
                break;
            // Taken before the cursor moves on, because both ways out below still need the value's
            // bytes.
            const unsigned char* bytes = event_ + cursor_;
            cursor_ += static_cast<uint32_t>(length);
            if (length == c.Meta) {
                // Nothing was cut off: CHAR and BINARY read the same.
                AppendBytesLiteral(literal, bytes, static_cast<size_t>(length));
                return 0;
            }
            // The log holds CHAR values without trailing blanks and the values of the other
            // fixed-length columns (BINARY, MariaDB's UUID, INET6 and INET4) without trailing
            // zero bytes. Those must get their zeros back: to be found again, and because
            // UUID and INET columns take nothing shorter. @BNn says whether the column pads
            // with zeros.
            MarkLookup(needsBinary_, column);
            // For 2 bytes 'ab' in a column of 4 this gives a choice between CAST('ab' AS
            // BINARY(4)), which the server fills up with two zero bytes, and plain 'ab'.
            literal += "IF(";
            literal += kFragmentBinaryColumn;
            AppendUnsigned(literal, column + 1);
            literal += *slot_;
            literal += ", CAST(";
            AppendBytesLiteral(literal, bytes, static_cast<size_t>(length));
            literal += " AS BINARY(";
            AppendUnsigned(literal, c.Meta);
            literal += ")), ";
            AppendBytesLiteral(literal, bytes, static_cast<size_t>(length));
            literal += ')';
            return 0;
        }
        case kTypeEnum:
        case kTypeSet: {
            // The member number (ENUM) or member bit mask (SET), as the server takes it back.
            const uint32_t size = c.Meta;
            // An ENUM number takes 1 or 2 bytes and a SET mask up to 8, one bit for each of at
            // most 64 members: the first and third member together are 5.
            if (size < 1 || size > 8 || (c.Type == kTypeEnum && size > 2) || !ReadLE(size, v)) {
                break;
            }
            AppendUnsigned(literal, v);
            return 0;
        }
        default:
            errorText_ = "column type " + std::to_string(c.Type) + " cannot be read";
            return -1;
    }
    errorText_ = "value of type " + std::to_string(c.Type) + " damaged or running past the event";
    return -1;
}

namespace {

// Buffers up to this size are kept for the next values; larger ones (long texts and blobs) are
// given back, so that what the lists hold follows the event being read, not the largest values
// of the range.
constexpr size_t kKeptValueCapacity = 1024;

// Swapping with a new string frees the buffer, which clear() would keep. A smaller string is left
// as it is, its text included.
void Recycle(std::string& value) {
    if (value.capacity() > kKeptValueCapacity)
        std::string().swap(value);
}

}  // namespace

// Shrinking moves the strings cut off into spareValues_, growing takes strings back from its end.
// Going from 6 to 2 puts 4 aside; going on to 5 takes 3 of them and leaves 1. Strings taken back
// may still hold old text, so whoever grows a list must overwrite them, as AddNullRow does.
void CBinlogRowDecoder::ResizeKeepingBuffers(std::vector<std::string>& values, size_t size) {
    if (values.size() > size) {
        // Large buffers are freed before they go to the spares, which would otherwise hold on to
        // them.
        for (size_t i = size; i < values.size(); ++i)
            Recycle(values[i]);
        spareValues_.insert(spareValues_.end(),
                            std::make_move_iterator(values.begin() + static_cast<ptrdiff_t>(size)),
                            std::make_move_iterator(values.end()));
        values.resize(size);
        return;
    }
    // At most as many as the spares have; the last resize below adds empty strings for the rest.
    const size_t taken = std::min(size - values.size(), spareValues_.size());
    const auto from = spareValues_.end() - static_cast<ptrdiff_t>(taken);
    values.insert(values.end(), std::make_move_iterator(from),
                  std::make_move_iterator(spareValues_.end()));
    spareValues_.erase(from, spareValues_.end());
    values.resize(size);
}

// Sets the columnCount_ slots from `first` on to NULL. The list grows only when it is too short:
// inside Read it may still be longer from the event before, and those strings are written over.
void CBinlogRowDecoder::AddNullRow(std::vector<std::string>& values, size_t first) {
    if (values.size() < first + columnCount_)
        ResizeKeepingBuffers(values, first + columnCount_);
    for (size_t i = first; i < first + columnCount_; ++i) {
        // A large buffer is given back before the slot is used again; assign then writes into
        // whatever buffer is left.
        Recycle(values[i]);
        values[i].assign("NULL", 4);
    }
}

// Sets a flag instead of appending a number, so that many rows can mark the same column and Read
// still lists it once.
void CBinlogRowDecoder::MarkLookup(std::vector<uint8_t>& columns, uint32_t column) {
    if (column < columns.size())
        columns[column] = 1;
}
