#pragma once
// The rows events of statements on tables with triggers, gathered to go to the replaying
// server's own row applier as BINLOG statements (BinlogRowApplier.cpp says why). It keeps the
// format description and table maps the applier needs with the rows, and the first table whose
// rows went to it (the replaying account needs a privilege for that).
// Thread safety: one thread at a time.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/binlog/BinlogEventParser.h"

class CBinlogRowApplier {
  public:
    // Keeps the format description event `parser` has just read, as the applier takes it.
    void KeepFormatDescription(const CBinlogEventParser& parser);
    // Keeps `mapEvent` (CBinlogTableMap::Event) as the table map of the rows event being read.
    void KeepTableMap(const std::string& mapEvent) { rowsTableMap_ = mapEvent; }
    // Whether a format description and the rows event's table map are kept, which Add needs.
    bool Ready() const { return !formatDescription_.empty() && !rowsTableMap_.empty(); }

    // The format description kept, as the applier takes it (its creation time cleared, so that
    // the replaying session keeps its temporary tables; with its checksum). The replaying
    // session must have been given it (as a BINLOG statement) before the rows Add sends out.
    const std::string& FormatDescription() const { return formatDescription_; }

    // Adds the rows event `parser` has just read, of `database`.`table` (Ready()). The rows
    // gathered go out to `statements` when `statementEnds` or they reach their bound.
    void Add(const CBinlogEventParser& parser, const std::string& database,
             const std::string& table, bool statementEnds, std::vector<std::string>& statements);
    // Sends the rows gathered out as one BINLOG statement with the maps of their tables, and
    // forgets both; nothing when none are gathered.
    void Flush(std::vector<std::string>& statements);

    // The first table (`db`.`t`) whose rows went to the applier; empty while none did.
    const std::string& FirstTable() const { return firstTable_; }

  private:
    // The format description of the events read, and the table map of the current rows
    // event's table.
    std::string formatDescription_;
    std::string rowsTableMap_;
    // The rows events (with their checksums) gathered, and the maps of their tables by table id.
    std::string events_;
    std::map<uint64_t, std::string> maps_;
    std::string firstTable_;
};
