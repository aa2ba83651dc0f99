#pragma once
// Reads the row images of rows events into SQL literals, one rows event at a time: the columns
// each image holds, and per row and column the value's literal (as FormatValue writes it), in
// slot (column + row * ColumnCount()). The literals of integers whose signed and unsigned
// readings differ and of fixed-length strings shorter than their column depend on the
// replaying server's table: they name a lookup variable (@UNn, @BNn with the table's slot
// suffix), and the columns needing one are listed.
// The value lists keep their strings' buffers from event to event, so that reading rows takes
// no allocation once the lists have grown.
// Thread safety: one thread at a time.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/binlog/BinlogCoding.h"
#include "engine/binlog/BinlogTableMap.h"

class CBinlogRowDecoder {
  public:
    // A table map became the current table: its columns; the last event's images are dropped.
    void StartTable(const std::vector<CBinlogColumn>& columns);
    // A rows event without rows (its body ends after the post-header): no columns, no values.
    void Clear();
    // Reads the body of a rows event from its column count on: bytes `at` to `end` of `event`
    // (which need live only for the call), of a table with `columns` (its table map's),
    // `database`.`table` for the failure texts. `update`: each row has an after image. `slot`
    // is the suffix of the table's lookup variables. 0; -1 with ErrorText for a body that runs
    // past the event, names columns the table map lacks or holds a value it cannot read.
    int Read(const unsigned char* event, uint32_t at, uint32_t end,
             const std::vector<CBinlogColumn>& columns, bool update, const std::string& slot,
             const std::string& database, const std::string& table);
    const std::string& ErrorText() const { return errorText_; }

    uint32_t ColumnCount() const { return columnCount_; }
    const std::vector<CBinlogColumn>& Columns() const { return columns_; }
    // Columns (0-based, increasing) present in the before and the after image.
    const std::vector<uint32_t>& Present() const { return present_; }
    const std::vector<uint32_t>& PresentAfter() const { return presentAfter_; }
    // The literals of the before and after images; "NULL" for a null or absent column.
    const std::vector<std::string>& Values() const { return values_; }
    const std::vector<std::string>& ValuesAfter() const { return valuesAfter_; }
    // 1-based numbers, as text, of the integer columns holding a value whose signed and
    // unsigned readings differ (the top bit set), and of the fixed-length string columns
    // (CHAR, BINARY, MariaDB's UUID, INET6, INET4) holding a value shorter than the column,
    // whose zero padding the log leaves out.
    const std::vector<std::string>& UnsignedLookups() const { return unsignedLookups_; }
    const std::vector<std::string>& BinaryLookups() const { return binaryLookups_; }
    // Leaves the columns for which `hidden` holds out of Present, PresentAfter and the
    // lookups.
    void DropColumns(const std::function<bool(uint32_t)>& hidden);

  private:
    // Reads `byteCount` bytes of a bitmap of `bitCount` bits (least significant bit first) and
    // appends, in increasing order, every position whose bit equals `wanted`. The number
    // appended, or -1 when the bytes run past the event.
    int ReadBitmap(uint32_t bitCount, uint32_t byteCount, int wanted,
                   std::vector<uint32_t>& positions);
    // Reads the value of `column` and writes it as an SQL literal that can stand inside a
    // double-quoted string.
    int FormatValue(uint32_t column, std::string& literal);
    // Reads a value with a little-endian length prefix of `prefixSize` bytes (1 to 4); the
    // literal is binlog::AppendBytesLiteral's form of its bytes, or their hexadecimal form
    // where `hexOnly` (a GEOMETRY value).
    int FormatLengthPrefixed(uint32_t prefixSize, std::string& literal, bool hexOnly = false);

    // Every value of every row passes through these two.
    bool Need(uint64_t bytes) const { return cursor_ <= end_ && end_ - cursor_ >= bytes; }
    bool ReadLE(uint32_t bytes, uint64_t& value) {
        return binlog::TakeLE(event_, cursor_, end_, bytes, value);
    }
    // Reads one row image: its null bitmap over the `present` columns, then the value of each
    // present non-null column into slot (column + row * ColumnCount) of `values` (the caller
    // has filled the row's slots with "NULL").
    int ReadRowImage(const std::vector<uint32_t>& present, std::vector<std::string>& values,
                     uint32_t row);
    int FormatInteger(uint32_t column, uint32_t bytes, const char* separator, std::string& literal);
    int FormatTemporal(const CBinlogColumn& column, std::string& literal);
    static void MarkLookup(std::vector<uint8_t>& columns, uint32_t column);
    // The value lists change size with every rows event; the strings they drop are kept in
    // spareValues_ with their buffers and given back as the lists grow again.
    void ResizeKeepingBuffers(std::vector<std::string>& values, size_t size);
    // Makes slots `first` to `first` + ColumnCount of `values` hold "NULL", growing the list
    // when it is shorter.
    void AddNullRow(std::vector<std::string>& values, size_t first);

    // The current table.
    std::vector<CBinlogColumn> columns_;
    uint32_t columnCount_ = 0;
    // What the last rows event held.
    std::vector<uint32_t> present_;
    std::vector<uint32_t> presentAfter_;
    std::vector<std::string> values_;
    std::vector<std::string> valuesAfter_;
    std::vector<std::string> unsignedLookups_;
    std::vector<std::string> binaryLookups_;
    std::string errorText_;

    // While Read runs: the event, the read position and the end of the body, the table's
    // slot suffix and names, and per column whether a value needs the signedness or the
    // BINARY lookup.
    const unsigned char* event_ = nullptr;
    uint32_t cursor_ = 0;
    uint32_t end_ = 0;
    const std::string* slot_ = nullptr;
    const std::string* database_ = nullptr;
    const std::string* table_ = nullptr;
    std::vector<uint8_t> needsUnsigned_;
    std::vector<uint8_t> needsBinary_;
    std::vector<uint32_t> nonNull_;  // scratch list of ReadRowImage
    std::vector<std::string> spareValues_;
};
