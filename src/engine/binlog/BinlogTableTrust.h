#pragma once
// Whether what the source says of a table (BinlogSource.h) describes the rows a rows event
// logged of it. The source answers for the table as it is when the run reads the log; the rows
// are of the table as it was when they were written, and a column dropped, added, moved or
// retyped since, a key added, a table renamed away and made again, would put their values in
// the wrong columns or drop some. The two agree where the table has not been created, altered
// or renamed since the event, and the source's columns are the event's: its definition is older
// than the event, and its listed and hidden columns match the event's table map in number, in
// type and, where the map names them, in name.
//
// The source keeps a definition's time in whole seconds. A definition of the event's own second
// describes the event where the log showed the change that made it before the event, and the
// range ends in a later second (no change after the range can be of that second). A second
// change within that second, after the rows, would make the definition taken for them a later
// one: what it said of their columns (number, types, names) was checked against their table
// map, and what the replaying server's table says of the rest (hidden and plain columns) is
// checked again where they replay, but the keys the rows went out grouped by are not;
// NoteChange then says so.
// Thread safety: one thread at a time.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/binlog/BinlogSource.h"

class CBinlogTableTrust {
  public:
    // The time the range being converted ends at, in seconds since 1970 (the log's end when the
    // run began reading); 0 (the default) for a range whose end time is not known.
    void SetRangeEnd(int64_t time) { rangeEnd_ = time; }

    // A logged statement at `time` created, altered, renamed or dropped `database`.`table`.
    // False when rows of that table that came before it in the log went out grouped by the
    // source's keys (NoteKeysRelied): those keys are of a later definition than theirs.
    bool NoteChange(const std::string& database, const std::string& table, int64_t time);
    // The same for every table of `database` (DROP DATABASE), or of every database where
    // `database` is empty (a change whose tables cannot be told).
    bool NoteChangeOfAll(const std::string& database, int64_t time);

    // Whether `definition` describes the rows of `database`.`table` that an event at `time`
    // logged with a table map of the columns `types` (and `names`; empty where the map has
    // none).
    bool Describes(const std::string& database, const std::string& table, int64_t time,
                   const CBinlogTableDefinition& definition, const std::vector<int32_t>& types,
                   const std::vector<std::string>& names) const;
    // Rows of `database`.`table` went out grouped by the keys of the source's definition.
    void NoteKeysRelied(const std::string& database, const std::string& table) {
        keysRelied_[{database, table}] = true;
    }

  private:
    using CTableName = std::pair<std::string, std::string>;

    int64_t rangeEnd_ = 0;
    // Per table: the time of the last change the log showed, and whether rows since then went
    // out grouped by the source's keys.
    std::map<CTableName, int64_t> changedAt_;
    std::map<CTableName, bool> keysRelied_;
};

// Whether a column of information_schema's `dataType` is logged with the table map type byte
// `type` (BinlogFormat.h).
bool LoggedTypeFits(const std::string& dataType, int32_t type);
