#pragma once
// The BINLOG statement: binary-log events handed, as they are, to the replaying server's own row
// applier, the way replication applies them (and as mariadb-binlog writes them). A fragment
// writes the rows of statements on tables with triggers so: the applier stores each logged row
// exactly and fires no trigger, whatever the replaying session's settings.
//   BINLOG '<format description>'                  what the events after it are read by
//   BINLOG '<table maps><rows events>'             the rows events of one statement (or of a
//                                                  part of it), with the maps of their tables
// Each is one Base64 text of whole events (header, body and, where the format description
// names one, the CRC32 checksum), and each statement of rows holds the maps of its tables: the
// applier forgets the maps at the end of every BINLOG statement, and skips, without a word, a
// rows event whose table it has no map of. A BINLOG statement goes alone to the server: one
// sent with others in a packet made the server run the others twice.
// Thread safety: pure functions.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session/FragmentStatements.h"

// The BINLOG statement of `events`, one after the other.
std::string MakeBinlogStatement(std::initializer_list<std::string_view> events);
std::string MakeBinlogStatement(const std::vector<std::string_view>& events);

// Makes `event` (header and body) whole for a format with checksums: its size field counts the
// checksum, which is then appended (CRC32 of its bytes).
void SealEvent(std::string& event);

// Whether `statement` is a BINLOG statement.
bool IsBinlogStatement(std::string_view statement);

// The database and table named by the table map that opens a BINLOG statement of rows; false
// for a statement that does not open with one (a format description).
bool ReadBinlogStatementTable(std::string_view statement, std::string& database,
                              std::string& table);

// What KeepBinlogStatementTables keeps of a BINLOG statement.
enum class BinlogRowsKept {
    kUnreadable,  // no BINLOG statement, or one that cannot be read
    kNone,        // no rows event stays
    kAll,         // every event stays: the statement as it is
    kPart,        // some rows events stay: `kept` is the BINLOG statement of what stays
};

// Which events of `statement` stay where `keep` keeps their table (the table maps and the rows
// events; any other event stays). `kept` is written for kPart alone and emptied otherwise, so
// that the statement is never copied where it stays whole.
BinlogRowsKept KeepBinlogStatementTables(
    std::string_view statement,
    const std::function<bool(const std::string& database, const std::string& table)>& keep,
    std::string& kept);
