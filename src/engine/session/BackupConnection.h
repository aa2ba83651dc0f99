#pragma once
// The connection a dump or a binary-log backup runs on: the client handle, what the server
// is (version, character set and collation of the connection, its time, its databases and
// their objects), the statements that run on it, and the session and server state a backup
// changes there and gives back at its end (each change sets a flag, RestoreSessionVariables
// undoes what the flags name). Failures are reported through the output's sink.
// Thread safety: one thread at a time (the session's thread).
#include <mysql.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/EngineOutput.h"
#include "engine/EngineResults.h"
#include "engine/session/MySQLConnector.h"
#include "model/SelectionRecords.h"

// The replica status columns a backup reads (SHOW SLAVE STATUS), found by name.
struct CReplicaStatus {
    bool hasRow = false;
    std::string sqlRunning;  // "Yes", "No", or "" when missing
    std::optional<std::string> masterHost;
    std::optional<std::string> masterPort;
    std::optional<std::string> relayMasterLogFile;
    std::optional<std::string> execMasterLogPos;
};

class CBackupConnection : public CEngineOutput {
  public:
    // --- Statements (BackupConnection.cpp) ---------------------------------------------------
    // Sends the statement bytes with their true length: 0 = success, 1 = failure (the error
    // stays on the connection). The statement path of every engine step.
    int ExecuteSql(std::string_view sql);

    // Sends UTF-8 text (user-typed SQL) with the connection's client character set switched to
    // UTF-8 around it; the wrapper statements' results are ignored. The wrapped statement's
    // result; its rows are read and dropped, and its error is kept in SavedErrorNumber and
    // SavedErrorText (the restoring statements clear the connection's own).
    int ExecuteSqlUtf8(std::string_view sql);

    // Runs a statement that returns one value and puts the first column of the first row into
    // `value` (NULL becomes ""). The statement's result; `value` is "" on failure.
    int QuerySingleValue(std::string_view sql, std::string& value);

    // Reads and drops every pending result set so the next statement can be sent. 0, or 1 when
    // a later result was an error (a CALL, or a text of several statements in multi-statement
    // mode, failed after its first result): the server ran nothing after it, and the
    // connection's error is that one.
    int DrainResults();

    // The server version number (major*10000 + minor*100 + patch); `text` gets the version text.
    int ReadServerVersion(std::string& text);
    // "SELECT @@CHARACTER_SET_CONNECTION" into `charset`; the statement's result.
    int GetConnectionCharset(std::string& charset);
    // The version text read when the session opened; returns 0.
    int GetServerVersion(std::string& text) const;
    // Whether the server is a MariaDB server (by its version text).
    bool IsMariaDb() const;
    // mysql_select_db; 1 when the database was selected, 0 when not.
    int SelectDatabase(std::string_view name);

    // Identifier between backquotes (backquotes doubled) when QuoteNames is set, else bare.
    std::string QuoteName(std::string_view name) const;
    // `value` escaped for a string literal on the connection, between apostrophes.
    std::string Literal(std::string_view value) const;

    // --- Session-variable steps (SessionVariables.cpp) ---------------------------------------
    // Every step follows one protocol: 0 done, otherwise the failing statement's code (the
    // first failure where a step runs several); a failing step reports its one negative event
    // first.

    // Single-value queries: the statement's result; the out text gets the value ("" for NULL,
    // no row or a failed statement).
    int GetConnectionCollation(std::string& collation);
    int GetServerCharset(std::string& charset);
    int GetDatabaseCharset(std::string& charset);  // the default database's character set
    // Always 0. `charset` gets the table's default character set from SHOW CREATE TABLE, or
    // stays "" (event -24 when the statement fails).
    int GetTableCharset(std::string_view table, std::string& charset);

    // Save a session variable into a user variable and change it. A server older than the
    // step's minimum version is left alone (result 0). Their flags say what to undo.
    int SetTimeZoneUtc();           // TIME_ZONE '+00:00'; event -2
    int DisableUniqueChecks();      // UNIQUE_CHECKS 0; event -3
    int DisableForeignKeyChecks();  // FOREIGN_KEY_CHECKS 0; event -4
    int SetSqlMode();               // SQL_MODE 'NO_AUTO_VALUE_ON_ZERO'; event -5
    int DisableSqlNotes();          // SQL_NOTES 0; event -6
    // kEngineNothingToDo when the matching save did not run, else the restoring statement's
    // result.
    int RestoreTimeZone();
    int RestoreUniqueChecks();
    int RestoreForeignKeyChecks();
    int RestoreSqlMode();
    int RestoreSqlNotes();

    // Sends the saves of the steps above (and of SetCharsetVariables to ConnectionCharset when
    // `charset`; of SetTimeZoneUtc only when `timeZone`) in one statement and their changes in
    // another, where the server takes them; the steps the backup then takes find their work
    // done and only record it. A statement the server refuses has changed nothing: the steps
    // then run their own statements, with their own results and events. Reports nothing.
    void BatchSessionSteps(bool charset, bool timeZone);

    // Saves the client, results and connection character sets and the connection collation,
    // then switches the session to `charset` (event -1 on failure).
    int SetCharsetVariables(std::string_view charset);
    // kEngineNothingToDo when SetCharsetVariables did not save them, else 0 (results ignored).
    int RestoreCharsetVariables();
    // mysql_set_character_set: 0, or 1 when it failed; on success ConnectionCharset becomes
    // `charset`. An empty name does nothing and gives 0.
    int ChangeConnectionCharset(std::string_view charset);
    // "character_set_results = 'binary'" while definitions are read; always 0.
    int SetResultCharsetBinary();
    // Results back in `charset`: the statement's result; event -23 on failure.
    int SetResultCharset(std::string_view charset);

    // The end of every backup, whether it succeeded, failed or was stopped: restarts the
    // replica SQL thread it stopped, unlocks the tables, ends the snapshot transaction and
    // restores every session variable that a step changed. Results are ignored; only -9 and
    // -16 can be reported. CSessionRestoreGuard calls it on every exit of a backup.
    void RestoreSessionVariables();

    // --- Server state (ServerStateSteps.cpp) -------------------------------------------------
    // Flushes the tables and takes the global read lock (kept until UnlockTables). The failing
    // statement's code; event -10 only when the read lock failed.
    int FlushTablesWithReadLock();
    // "UNLOCK TABLES": its result; event -16 on failure.
    int UnlockTables();
    // SET GLOBAL NET_BUFFER_LENGTH / MAX_ALLOWED_PACKET: the result; events -7, -8.
    int SetGlobalNetBufferLength(int32_t length);
    int SetGlobalMaxAllowedPacket(int32_t size);
    // Starts a new binary-log file (the client's log refresh, else "FLUSH LOGS"); event -11.
    int FlushLogs();
    // SHOW SLAVE STATUS and its first row into `status`; the statement's result.
    int ReadReplicaStatus(CReplicaStatus& status);
    // restart 0: stops the replica SQL thread (sets SlaveSqlThreadStopped when it stopped a
    // running thread, or tried to); a thread already stopped is left as it is and gives 0.
    // restart 1: starts the SQL thread again when this connection stopped it (0 when it did
    // not); kEngineNothingToDo when it already runs. Event -9 on failure.
    int ControlSlaveSqlThread(int32_t restart);

    // --- Server time (ServerTime.cpp) --------------------------------------------------------
    // "SELECT NOW()": its result; `now` gets the value ("" for NULL or no row).
    int SelectNow(std::string& now);
    // The server's current time read in the UTC offset `hours` (-12..13) and taken as this
    // computer's local wall-clock time. 0 with `time` set; -1 for an offset out of range, a
    // failed reading or a text that does not parse, or the failing statement's code (`time`
    // is then 0).
    int GetServerNow(int32_t hours, int64_t& time);
    // GetServerNow with this computer's standard offset in whole hours (daylight saving not
    // applied).
    int GetServerNowLocal(int64_t& time);
    // The server session's offset from UTC in seconds (its time_zone, SYSTEM or named zones
    // included), read in one statement. 0 with `seconds` set; -1 otherwise (`seconds` 0).
    int GetServerTimeZoneSeconds(int32_t& seconds);
    // The same offset in whole hours, truncated toward 0 (+05:30 gives 5, -03:30 gives -3).
    int GetServerTimeZone(int32_t& hours);

    // --- Server object lists (ServerObjectLists.cpp) -----------------------------------------
    // "SHOW DATABASES": its result; `names` is emptied, then holds the names in server order.
    int ListDatabases(std::vector<std::string>& names);
    // Makes `database` current and fills the item's six object lists (views, triggers,
    // routines and events on servers 5.0 and later). 0, or 1 when selecting the database
    // failed (the item is then untouched) or a list could not be read; a list the login may
    // not read (a missing privilege) stays empty. Tables and views are told apart by their
    // real type.
    int ListObjects(CDatabaseItem& item, std::string_view database);
    // One item per database, in ListDatabases order, with its Name set and lists filled;
    // databases dropped meanwhile are left out, those the login may not enter are listed
    // without objects. 0, or the first failure.
    int ListDatabaseItems(std::vector<CDatabaseItem>& items);

    // Fixed after the session opened.
    MYSQL* Connection = nullptr;  // borrowed: the session's handle
    int32_t ServerVersion = 0;
    std::string ServerVersionText;
    int32_t UseServerDefaultCharset = 0;
    // How to open further connections to the same server (binary-log streams); borrowed, set
    // by the session. Null: binary-log backups fail.
    const CMySQLConnector* StreamConnector = nullptr;

    // The connection's character set and collation, as the steps leave them.
    std::string ConnectionCharset;
    std::string ConnectionCollation;

    // What a backup changed and RestoreSessionVariables gives back.
    int32_t UniqueChecksSaved = 0;
    int32_t ForeignKeyChecksSaved = 0;
    int32_t SqlModeSaved = 0;
    int32_t SqlNotesSaved = 0;
    int32_t CharsetSaved = 0;
    int32_t TimeZoneSaved = 0;
    int32_t SlaveSqlThreadStopped = 0;
    int32_t SnapshotStarted = 0;  // a consistent-snapshot transaction began and is to be ended
    // The steps whose saves (and changes) BatchSessionSteps sent, until each step is taken;
    // the character set it sent.
    uint32_t StepsSavedInBatch = 0;
    uint32_t StepsChangedInBatch = 0;
    std::string CharsetInBatch;

    // The error of the last failed ExecuteSqlUtf8 (0 and "" when it succeeded), or of another
    // connection of the backup that was lost (KeepLostConnection).
    unsigned int SavedErrorNumber = 0;
    std::string SavedErrorText;

    // Another connection of this backup to the same server (a binary-log stream) was lost with
    // the client error `number` and `text`: the session answers with them as its own error, so
    // that it is told lost (CMySQLSession::ConnectionLost) until its next statement.
    void KeepLostConnection(unsigned int number, std::string text) {
        SavedErrorNumber = number;
        SavedErrorText = std::move(text);
    }

  protected:
    CBackupConnection() = default;
    ~CBackupConnection() = default;
};

// Reads MySQL's "YYYY-MM-DD HH:MM:SS" as this computer's local time (mktime; impossible dates
// are normalised by it). 0 with `time` set, -1 for a text of another form.
int ParseDateTime(const std::string& text, int64_t& time);
