#pragma once
// The temporary tables open in the session that replays a fragment, as the log's statements
// open and close them: a CREATE TEMPORARY TABLE logged from a source session (MIXED or
// STATEMENT format) opens one in the replaying session too, a DROP TABLE or DROP TEMPORARY
// TABLE of that session closes it (the server logs the drop of what a session still holds when
// it ends), a rename moves it.
//
// In the replaying session a temporary table hides the real table of its name from every
// statement, the row statements of other sessions' rows events included, which would then
// change the temporary table. On a replica a rows event never reaches a temporary table: the
// rows of a table that one of the name shadows go to the replaying server's row applier
// (BinlogRowApplier.h), which opens the real table only.
//
// The tables of every source session count, whatever session the replay runs as at the
// moment: the applier is exact either way. A fragment knows what its own statements opened,
// not what the fragments before it left open in the session of a restore that replays them
// one after the other.
// Thread safety: one thread at a time.
#include <cstdint>
#include <set>
#include <string>
#include <tuple>

#include "engine/sql/SqlScriptParser.h"

class CBinlogTemporaryTables {
  public:
    // Follows the logged statement `query`, run by the source session `threadId` with
    // `database` as its default database, read as `reading` (its session's sql_mode and
    // character set).
    void Note(const std::string& query, const std::string& database, uint32_t threadId,
              const CSqlReading& reading = {});

    // Whether a temporary table named `database`.`table` is open (names as the server compares
    // them on Linux: case-sensitive).
    bool Shadows(const std::string& database, const std::string& table) const;

    // Whether any is open.
    bool Any() const { return !open_.empty(); }

  private:
    void Open(const std::string& database, const std::string& table, uint32_t threadId);
    // Closes it; false when that session held no such table.
    bool Close(const std::string& database, const std::string& table, uint32_t threadId);

    CSqlScriptParser classifier_;
    // (database, table, source session)
    std::set<std::tuple<std::string, std::string, uint32_t>> open_;
};
