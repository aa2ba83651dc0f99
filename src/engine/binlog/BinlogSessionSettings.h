#pragma once
// What the fragment's statements set in the replaying session: the settings of each logged
// query (sql_mode, time zone, character sets, ...), the settings row statements run under, and
// the format description its row applier was given. A setting goes out only where it differs
// from what the session was last told, or where the next query must set everything again (its
// statements run after others out of the log's order).
// Thread safety: one thread at a time.
#include <string>
#include <string_view>
#include <vector>

#include "engine/binlog/BinlogEventParser.h"
#include "engine/binlog/BinlogQuerySettings.h"
#include "engine/binlog/BinlogReplayState.h"

// What opens a transaction. Not BEGIN: under sql_mode ORACLE BEGIN opens a block, and the
// first transaction of a fragment runs under whatever sql_mode the destination has.
inline constexpr std::string_view kReplayStartTransaction = "START TRANSACTION";

class CBinlogSessionSettings {
  public:
    // Appends the statements of the query event `parser` has just read, whose statement is
    // `query` (its own, or LOAD DATA's made local): its time, its default database, the logged
    // settings the session does not hold, and the statement (BEGIN as kReplayStartTransaction).
    // The position in `statements` of a statement holding a ";" is appended to `ownDelimiter`.
    // False, with the reason in `error`, for settings that cannot be written (the list then as
    // far as it was filled).
    bool AppendQuery(std::vector<std::string>& statements, const CBinlogEventParser& parser,
                     const std::string& query, std::vector<size_t>& ownDelimiter,
                     std::string& error);
    // Appends what row statements run under that the session does not hold: the values stored
    // as they are, in UTC, CHECK constraints off, foreign-key checks as `foreignKeyChecks`, and
    // their text read as UTF-8 (AppendRowCharset).
    void AppendRowSettings(std::vector<std::string>& statements, bool foreignKeyChecks);
    // Appends, unless the session reads and keeps its texts as UTF-8 already, the character
    // sets of the fragment's own statements: their names are the log's, in UTF-8, whatever
    // character set the client of a logged statement sent it in.
    void AppendRowCharset(std::vector<std::string>& statements);
    // Appends what AppendRowCharset does where `name` (a name as the log gives it, in UTF-8)
    // holds more than ASCII, which every character set the session may hold reads alike: before
    // a statement of the fragment's own that names it (a USE, a user variable's SET).
    void AppendNameCharset(std::vector<std::string>& statements, std::string_view name);
    // Appends, unless held, the setting that lets an INSERT give a system-versioned table's
    // period columns their values.
    void AppendInsertHistory(std::vector<std::string>& statements);
    // Appends, unless the session's row applier has it, the BINLOG statement of
    // `formatDescription`.
    void AppendBinlogFormat(std::vector<std::string>& statements,
                            const std::string& formatDescription);

    // The quote of the texts of an assembly that runs after the statements converted so far:
    // '"' unless the session's sql_mode may read "..." as a name (ANSI_QUOTES, or a mode not
    // set by the fragment).
    char ConcatQuote() const;

    // What the session was told, and whether the next query sets everything again; kept aside
    // while an XA transaction's statements are held, and given back with Restore.
    const CReplaySession& Told() const { return told_; }
    bool ForcesNextQuery() const { return forceNextQuery_; }
    void Restore(CReplaySession told, bool forceNextQuery) {
        told_ = std::move(told);
        forceNextQuery_ = forceNextQuery;
    }
    // The session may hold anything: everything is set again.
    void Forget() {
        told_ = CReplaySession();
        forceNextQuery_ = true;
    }
    // The next query sets every setting the source logged, whether changed or not.
    void ForceNextQuery() { forceNextQuery_ = true; }

  private:
    // Appends the flags MariaDB logs with a statement (`logged`) that the session does not
    // hold, or all of them with `force`.
    void AppendMariaDbFlags(std::vector<std::string>& statements,
                            const CBinlogQuerySettings& logged, bool force);

    CReplaySession told_;
    bool forceNextQuery_ = false;
};
