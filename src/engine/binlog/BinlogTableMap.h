#pragma once
// A table map of the binary log: the table a rows event's table id stands for, and its
// columns' types and metadata, read by the event parser and used by the row-image decoder
// and the converter.
// Thread safety: plain values.
#include <cstdint>
#include <string>
#include <vector>

// One column of a table map, its metadata already resolved.
struct CBinlogColumn {
    int32_t Type = 0;  // the table map's type; STRING columns become STRING, ENUM or SET
    // FLOAT/DOUBLE: size; VARCHAR/STRING: maximum length in bytes; BIT: bits beyond the whole
    // bytes; NEWDECIMAL: precision; BLOB/GEOMETRY/JSON: size of the length prefix; ENUM/SET:
    // size of the stored number; TIMESTAMP2/DATETIME2/TIME2: fractional digits; VAR_STRING:
    // first metadata byte.
    uint32_t Meta = 0;
    // BIT: whole bytes; NEWDECIMAL: scale; VAR_STRING: size of the length prefix.
    uint32_t Meta2 = 0;
};

// One table map, kept by table id until the statement that uses it ends.
struct CBinlogTableMap {
    std::string Database;
    std::string Table;
    // MariaDB: the table has triggers on the server that wrote the log, so the rows its
    // triggers wrote are in the log too.
    bool HasTriggers = false;
    // The table map event as the server's row applier takes it: header and body, no checksum.
    std::string Event;
    std::vector<int32_t> ColumnTypes;  // the type bytes as logged
    std::vector<CBinlogColumn> Columns;
    // The columns' names where the server logs them (binlog_row_metadata=FULL), else empty.
    std::vector<std::string> ColumnNames;
    // The columns of the table's primary key (0-based, in the key's order) where the server
    // logs it (binlog_row_metadata=FULL) and the key holds whole columns; else empty.
    std::vector<uint32_t> PrimaryKey;
};
