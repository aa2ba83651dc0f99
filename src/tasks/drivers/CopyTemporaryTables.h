#pragma once
// The temporary tables a type-1 copy's range leaves open on the source. A copy applies each
// run's range in a session of its own on the destination, which ends with the run: a temporary
// table that a source session created in this range and still holds is gone when a later run
// replays the statements that use it (a file chain replays in one session and keeps it). The
// copy says so at the end of the range, naming each such table.
//
// It follows the statements the copy runs: the session they run as (pseudo_thread_id, which
// the fragment sets for every statement on a temporary table), the current database (USE), and
// CREATE TEMPORARY TABLE and DROP TABLE (the server logs the drop of what a session still holds
// when the session ends).
// Thread safety: the run's worker thread only.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/sql/SqlScriptParser.h"

class CDriverRun;

class CCopyTemporaryTables {
  public:
    // `keeps` says whether the copy replays a table's changes (its selection); null: all.
    explicit CCopyTemporaryTables(
        std::function<bool(const std::string& database, const std::string& table)> keeps = {});

    // One statement as the copy runs it (terminator and line end may follow).
    void Take(std::string_view statement);

    // Each temporary table still open, as "`database`.`table` (session N)", in the order
    // they were created.
    std::vector<std::string> Open() const;

  private:
    std::function<bool(const std::string&, const std::string&)> keeps_;
    CSqlScriptParser parser_;
    std::string session_;
    // (session, database, table) -> order of creation; names compare as the server's do on
    // Linux (case-sensitive), which is what a later statement must name.
    std::map<std::tuple<std::string, std::string, std::string>, size_t> open_;
    size_t created_ = 0;
};

// An error record for each table `tables` holds open: the run ends "finished with errors".
void LogOpenTemporaryTables(CDriverRun& run, const CCopyTemporaryTables& tables);
