// The settings of the replaying session: what each logged query ran under, as the query event
// logged it, and what row statements run under. Only what differs from what the session was
// last told goes out; after statements that ran out of the log's order (an XA transaction's),
// every setting the source logged is set again.
#include "engine/binlog/BinlogSessionSettings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/binlog/BinlogFormat.h"
#include "engine/binlog/BinlogStatement.h"
#include "engine/session/FragmentStatements.h"
#include "engine/session/SqlQuoting.h"

using namespace binlog;

namespace {

// The session settings the fragment keeps track of, as its SET statements begin.
constexpr std::string_view kSessionSqlMode = "SET @@session.sql_mode=";
constexpr std::string_view kSessionTimeZone = "SET @@session.time_zone=";
constexpr std::string_view kSessionForeignKeyChecks = "SET @@session.foreign_key_checks=";
constexpr std::string_view kSessionPseudoThreadId = kFragmentPseudoThreadId;
// MariaDB 10.11: an INSERT may give the period columns of a system-versioned table their values.
constexpr std::string_view kSessionInsertHistory =
    "SET @@session.system_versioning_insert_history=";

// What row statements run under. A row image holds the values the source stored, not a
// statement to compute them: the destination must store them as they are, whatever sql_mode
// the source or the destination has. NO_AUTO_VALUE_ON_ZERO keeps a stored 0 in an
// AUTO_INCREMENT column; without strict mode, zero dates and ENUM's empty member (0) are
// stored as the source stored them; ALLOW_INVALID_DATES keeps the dates that mode let the
// source store. Timestamps are written as seconds since 1970 (FROM_UNIXTIME), which only a
// time zone without daylight saving time turns back into the same instant.
constexpr char kRowSqlMode[] = "'NO_AUTO_VALUE_ON_ZERO,ALLOW_INVALID_DATES'";
constexpr char kRowTimeZone[] = "'+00:00'";
// The character sets of the fragment's own statements (row statements, their lookups, the USE
// before a table's rows), which are UTF-8 text. utf8mb4_general_ci is on every server that has
// utf8mb4 (MySQL 8.0's default collation is another).
constexpr char kRowCharacterSet[] = "utf8mb4";
constexpr char kRowCollation[] = "utf8mb4_general_ci";
constexpr char kRowCharsetStatement[] =
    "SET @@session.character_set_client=utf8mb4, @@session.collation_connection=utf8mb4_general_ci";

// Whether `name`, a character set or a collation, is one of UTF-8's.
bool IsUtf8Name(std::string_view name) {
    for (std::string_view set : {"utf8mb4", "utf8mb3", "utf8"}) {
        if (name.substr(0, set.size()) == set &&
            (name.size() == set.size() || name[set.size()] == '_'))
            return true;
    }
    return false;
}

bool Failed(std::string& error, const char* reason) {
    error = reason;
    return false;
}

// Appends `variable` (a SET statement's start) and `value` unless `current`, what the fragment
// last set it to, is `value` already (or `value` is empty); `current` then holds `value`.
void SetUnlessHeld(std::vector<std::string>& statements, std::string_view variable,
                   const std::string& value, std::string& current) {
    if (value.empty() || value == current)
        return;
    statements.push_back(std::string(variable) + value);
    current = value;
}

// The logged time zone as a SET gives it ('name'); "" when none was logged, or its name cannot
// stand between apostrophes.
std::string LoggedTimeZone(const CBinlogQuerySettings& logged) {
    const std::string& zone = logged.TimeZone;
    if (zone.empty() || zone.find_first_of(std::string("'\\\0", 3)) != std::string::npos)
        return {};
    return "'" + zone + "'";
}

}  // namespace

bool CBinlogSessionSettings::AppendQuery(std::vector<std::string>& statements,
                                         const CBinlogEventParser& parser, const std::string& query,
                                         std::vector<size_t>& ownDelimiter, std::string& error) {
    const CBinlogQuerySettings& logged = parser.Settings();
    const CBinlogQueryChanges& changed = parser.Changes();
    std::string timestamp = "SET TIMESTAMP = " + std::to_string(parser.EventTime());
    if (parser.EventMicroseconds() >= 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%06d", parser.EventMicroseconds());
        timestamp += fraction;
    }
    statements.push_back(timestamp);
    if (!parser.QueryDatabase().empty()) {
        // The name is UTF-8; the statement's own character sets are set after it.
        AppendNameCharset(statements, parser.QueryDatabase());
        statements.push_back("USE " + QuoteIdentifier(parser.QueryDatabase()));
    }
    // After statements the replaying session ran out of the log's order (an XA transaction's),
    // every setting the source logged is set again.
    const bool force = forceNextQuery_;
    forceNextQuery_ = false;
    // What row statements set in between is set back to what the source logged.
    if (changed.Flags2 ||
        (logged.Flags2Known != 0 && (force || logged.ForeignKeyChecks != told_.ForeignKeyChecks))) {
        statements.push_back("SET @@session.foreign_key_checks=" + logged.ForeignKeyChecks);
        statements.push_back("SET @@session.sql_auto_is_null=" + logged.SqlAutoIsNull);
        statements.push_back("SET @@session.unique_checks=" + logged.UniqueChecks);
        statements.push_back("SET @@session.autocommit=" + logged.Autocommit);
        told_.ForeignKeyChecks = logged.ForeignKeyChecks;
    }
    SetUnlessHeld(statements, kSessionSqlMode, logged.SqlMode, told_.SqlMode);
    // The character sets are compared with what the session holds, not with the last query
    // event's: the fragment's own statements set theirs in between.
    if (changed.Charset || !logged.CharsetNames.empty()) {
        if (logged.CharsetNames.size() < 3)
            return Failed(error, "character set names missing");
        if (force || logged.CharsetNames[0] != told_.CharacterSetClient ||
            logged.CharsetNames[1] != told_.CollationConnection ||
            logged.CharsetNames[2] != told_.CollationServer) {
            statements.push_back("SET @@session.character_set_client=" + logged.CharsetNames[0]);
            statements.push_back("SET @@session.collation_connection=" + logged.CharsetNames[1]);
            statements.push_back("SET @@session.collation_server=" + logged.CharsetNames[2]);
            told_.CharacterSetClient = logged.CharsetNames[0];
            told_.CollationConnection = logged.CharsetNames[1];
            told_.CollationServer = logged.CharsetNames[2];
        }
    }
    if (changed.AutoIncrement || (force && !logged.AutoIncrement.empty())) {
        if (logged.AutoIncrement.size() < 2)
            return Failed(error, "auto_increment values missing");
        statements.push_back("SET @@session.auto_increment_increment=" + logged.AutoIncrement[0]);
        statements.push_back("SET @@session.auto_increment_offset=" + logged.AutoIncrement[1]);
    }
    if (!logged.TimeZone.empty() && LoggedTimeZone(logged).empty())
        return Failed(error, "time zone name cannot be written as SQL");
    SetUnlessHeld(statements, kSessionTimeZone, LoggedTimeZone(logged), told_.TimeZone);
    if (changed.LcTimeNames || (force && !logged.LcTimeNames.empty()))
        statements.push_back("SET @@session.lc_time_names=" + logged.LcTimeNames);
    if (changed.CharsetDatabase || (force && !logged.CharsetDatabase.empty())) {
        statements.push_back("SET @@session.collation_database=" + (logged.CharsetDatabase.empty()
                                                                        ? std::string("DEFAULT")
                                                                        : logged.CharsetDatabase));
    }
    // A statement that reads its session (CONNECTION_ID(), temporary tables) runs as the
    // source's session did.
    if ((parser.EventFlags() & kFlagThreadSpecific) != 0)
        SetUnlessHeld(statements, kSessionPseudoThreadId, std::to_string(parser.QueryThreadId()),
                      told_.PseudoThreadId);
    AppendMariaDbFlags(statements, logged, force);
    if (query == "BEGIN") {
        statements.push_back(std::string(kReplayStartTransaction));
    } else if (!query.empty()) {
        if (query.find(';') != std::string::npos)
            ownDelimiter.push_back(statements.size());
        statements.push_back(query);
    }
    return true;
}

void CBinlogSessionSettings::AppendMariaDbFlags(std::vector<std::string>& statements,
                                                const CBinlogQuerySettings& logged, bool force) {
    // Each in a comment that only a MariaDB of a version that has the variable reads, beside a
    // variable of our own, so that every server has a SET to run. Where the log does not say
    // (MySQL), CHECK constraints are checked again after row statements left them off.
    std::string set;
    auto add = [&set, force](std::string_view since, std::string_view variable,
                             const std::string& value, std::string& told) {
        if (value.empty() || (value == told && !force))
            return;
        set += "/*M!";
        set += since;
        set += " @@session.";
        set += variable;
        set += "=" + value + ", */ ";
        told = value;
    };
    const std::string checks = !logged.CheckConstraintChecks.empty() ? logged.CheckConstraintChecks
                               : told_.CheckConstraints == "0"       ? "1"
                                                                     : "";
    add("100201", "check_constraint_checks", checks, told_.CheckConstraints);
    add("100502", "sql_if_exists", logged.IfExists, told_.IfExists);
    add("101000", "explicit_defaults_for_timestamp", logged.ExplicitDefaultsForTimestamp,
        told_.ExplicitDefaultsForTimestamp);
    add("101100", "system_versioning_insert_history", logged.InsertHistory, told_.InsertHistory);
    if (!set.empty())
        statements.push_back("SET " + set + std::string(kFragmentChecksVariable) + " = " +
                             told_.CheckConstraints);
}

char CBinlogSessionSettings::ConcatQuote() const {
    // With ANSI_QUOTES a double-quoted text is an identifier. The replaying session has the
    // sql_mode the fragment set last: a logged one as a number, the row statements' own, or,
    // before the fragment set any, whatever the destination has, where only the apostrophe
    // is sure to quote a text.
    constexpr uint64_t kModeAnsiQuotes = 0x4;
    const std::string& mode = told_.SqlMode;
    if (mode == kRowSqlMode)
        return '"';
    if (mode.empty())
        return '\'';
    return (std::strtoull(mode.c_str(), nullptr, 10) & kModeAnsiQuotes) != 0 ? '\'' : '"';
}

void CBinlogSessionSettings::AppendRowSettings(std::vector<std::string>& statements,
                                               bool foreignKeyChecks) {
    SetUnlessHeld(statements, kSessionSqlMode, kRowSqlMode, told_.SqlMode);
    SetUnlessHeld(statements, kSessionTimeZone, kRowTimeZone, told_.TimeZone);
    SetUnlessHeld(statements, kSessionForeignKeyChecks, foreignKeyChecks ? "1" : "0",
                  told_.ForeignKeyChecks);
    AppendRowCharset(statements);
    if (told_.CheckConstraints != "0") {
        // Rows are stored as the source stored them, whatever its CHECK constraints say (the
        // source may have written them with the checks off, as replication applies them).
        statements.emplace_back(kFragmentCheckConstraintsOff);
        told_.CheckConstraints = "0";
    }
}

void CBinlogSessionSettings::AppendRowCharset(std::vector<std::string>& statements) {
    // Any UTF-8 set reads the names (a name holds no character beyond the first plane), and
    // the values are hexadecimal or ASCII. Left to the destination's or a logged client's
    // setting (latin1, say), the names' bytes would read as other characters: no such table.
    if (IsUtf8Name(told_.CharacterSetClient) && IsUtf8Name(told_.CollationConnection))
        return;
    statements.emplace_back(kRowCharsetStatement);
    told_.CharacterSetClient = kRowCharacterSet;
    told_.CollationConnection = kRowCollation;
}

void CBinlogSessionSettings::AppendNameCharset(std::vector<std::string>& statements,
                                               std::string_view name) {
    for (char c : name) {
        if ((static_cast<unsigned char>(c) & 0x80) != 0) {
            AppendRowCharset(statements);
            return;
        }
    }
}

void CBinlogSessionSettings::AppendInsertHistory(std::vector<std::string>& statements) {
    SetUnlessHeld(statements, kSessionInsertHistory, "1", told_.InsertHistory);
}

void CBinlogSessionSettings::AppendBinlogFormat(std::vector<std::string>& statements,
                                                const std::string& formatDescription) {
    if (told_.BinlogFormat == formatDescription)
        return;
    statements.push_back(MakeBinlogStatement({formatDescription}));
    told_.BinlogFormat = formatDescription;
}
