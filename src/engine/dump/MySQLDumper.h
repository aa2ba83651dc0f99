#pragma once
// The dump engine object inside every session: the full backup with its object dumpers, the
// replication, lock and snapshot steps of a dump, and the entry of the binary-log backup. Its
// connection, server queries, session-variable steps and restore are CBackupConnection's, its
// text side CEngineOutput's.
// Thread safety: one thread at a time (the session's thread).
#include <mysql.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineResults.h"
#include "engine/binlog/BinlogBackup.h"
#include "engine/binlog/BinlogTransport.h"
#include "engine/session/BackupConnection.h"
#include "model/SelectionRecords.h"

// The pass modes of CMySQLDumper::DumpDatabase.
enum class DumpPass : int32_t {
    StructureAndData = 0,  // tables, view stand-ins, triggers, routines, events
    WholeDatabase = 1,     // all of one database, final views included
    FinalViews = 2,        // the final views only
};

class CMySQLDumper : public CBackupConnection {
  public:
    CMySQLDumper() = default;
    CMySQLDumper(const CMySQLDumper&) = delete;
    CMySQLDumper& operator=(const CMySQLDumper&) = delete;

    // --- Dump text (DumperEmit.cpp) ----------------------------------------------------------
    // The statements that switch a restoring session to `charset`: 0, or 2 when stopped.
    int EmitCharsetSwitch(std::string_view charset);
    // The opening and closing session statements of a dump body: 0, or 2 when stopped.
    int EmitPreamble(std::string_view charset, std::string_view collation);
    int EmitEpilogue();

    // --- Replication (DumperReplication.cpp) -------------------------------------------------
    // SHOW MASTER STATUS: its result; `file` gets the current binary-log file, or "null"
    // when there is none. Event -12.
    int GetMasterLogFile(std::string& file);
    // Where the binary log stands for the session's data: on MariaDB the position of a
    // consistent snapshot transaction (the current one outside such a transaction), on other
    // servers the current position (the snapshot's only while the global read lock holds the
    // log still). 0 with `position` set; 1 when the server has no binary log or cannot tell
    // (`position` empty). Reports nothing.
    int GetSnapshotLogPosition(CBinlogPosition& position);
    // "PURGE BINARY LOGS TO": its result; event -21.
    int PurgeMasterLogs(std::string_view logFile);
    // A CHANGE MASTER statement that makes the restored server a replica of this server (from
    // SHOW MASTER STATUS) or of this server's own master (from SHOW SLAVE STATUS, with host and
    // port when IncludeMasterHostAndPort is set). The status statement's failure code (events
    // -14, -15), 2 when the sink stopped, else 0 (also when there is no status row).
    int EmitChangeMasterFromMaster();
    int EmitChangeMasterFromSlave();
    // The start and the end of each output file: preamble, STOP/START SLAVE and CHANGE MASTER
    // as the options ask, epilogue. 0, 2 when stopped (the session is then restored), or the
    // failure code of a CHANGE MASTER step when ContinueEvenIfError is not set.
    int WriteDumpHead();
    int WriteDumpTail();

    // --- Table locks, snapshot, tablespaces (DumperLocks.cpp) --------------------------------
    // `positions` gets the queue positions of the selected databases (SelectState not 1).
    // Flushes (FlushLog) and then read-locks (LockTables) their selected tables, and locks
    // their selected views too, so that reading a view finds its tables locked; neither inside
    // a snapshot transaction, which both would commit. 0, or the first failure code with
    // event -18.
    int LockTables(std::vector<int32_t>& positions, const std::vector<CDatabaseItem>& queue);
    // Starts the consistent-snapshot transaction (REPEATABLE READ); RestoreSessionVariables
    // ends it. The first failure code, event -13.
    int StartConsistentSnapshot();
    // The selected tables of the databases at `positions` whose rows are dumped and whose
    // engine has no transactions (MyISAM, Aria, MEMORY...), which no snapshot holds: `tables`
    // gets them as "db.table, db.table" in selection order ("" for none). 0, or the failing
    // query's code (`tables` then ""). Reports nothing.
    int ListTablesOutsideSnapshot(const std::vector<int32_t>& positions,
                                  const std::vector<CDatabaseItem>& queue, std::string& tables);
    // The tablespaces of the dumped databases (BackupTablespaces 1) or of all (other non-zero
    // values) between events 18 and 19 (empty text, or the database name). 0 without events
    // when BackupTablespaces is 0; else 0 or the tablespace dump's result (then no event 19).
    int DumpTablespaces(const std::vector<int32_t>& positions, const CBackupObjectsBlock& block,
                        const std::vector<CDatabaseItem>& queue);
    int DumpDatabaseTablespaces(const CBackupObjectsBlock& block, std::string_view database);
    // The logfile groups and tablespaces that have data files, of the databases in
    // `databaseList` ('a','b' as string literals) or of all when it is empty
    // (DumperTablespaces.cpp). 0; 1 when a query failed (event -19) and ContinueEvenIfError is not
    // set; 2 when stopped.
    int DumpTablespaceList(std::string_view databaseList);

    // --- Full backup (DumperFullBackup.cpp) --------------------------------------------------
    // A full backup of the databases and objects `options` selects, through `sink` (may be
    // null). `filePerDatabase` not 0: one output per database, framed by events 20 and 21;
    // 0: one output for all. `appendDelimiter` 1 writes terminators and DELIMITER lines (file
    // output), 0 leaves them out (statements executed directly). `newDatabase` not empty
    // writes every database under that name. `serverTime` (may be null) gets the server's
    // time at the start of the dump. `snapshotPosition` (may be null; given for the full
    // backup that starts a chain) makes the dump read every transactional table in one
    // consistent snapshot, whatever SingleTransaction holds, and gets the binary-log position
    // of that snapshot (empty when the server cannot tell): on MariaDB the snapshot's own, on
    // MySQL the current one read with the snapshot under a brief global read lock. No table
    // lock or log flush runs inside the snapshot; with FlushTables the global read lock lasts
    // to the end, else the tables without transactions are named in event 23. 0 done, 1
    // failed, 2 stopped by the sink. The session variables are restored on every exit.
    int BackupFull(const CBackupObjectsBlock& options, int32_t filePerDatabase,
                   CMySQLCallBackBase* sink, int32_t appendDelimiter, std::string_view newDatabase,
                   int64_t* serverTime, CBinlogPosition* snapshotPosition = nullptr);
    // The progress total of the selected databases of `options` (0 when they hold no object
    // yet), or -1 when none is selected (event -17). The backup goes through the databases of
    // `options` in its own order; it reads them where they are, as a task may name tens of
    // thousands of tables.
    int DatabaseQueueTotal(const CBackupObjectsBlock& options);
    // One database in pass `pass`: 0 done, 1 a step or an object dumper failed, 2 stopped.
    // A database that cannot be selected is reported once per backup (event -34), not again
    // in its final-views pass.
    int DumpDatabase(std::string_view newDatabase, const CBackupObjectsBlock& options,
                     const CDatabaseItem& database, DumpPass pass);
    // The databases of the running full backup that could not be selected (reported).
    std::vector<std::string> UnselectableDatabases;

    // --- Binary-log backup (MySQLDumper.cpp: the work is BackupBinlogRange's) ----------------
    // The changes in the binary log between `start` (inclusive) and `end` (exclusive) become
    // SQL through `sink` (may be null), framed by the opening and closing session statements;
    // ";" follows every statement when `appendDelimiter` is set. Only the options'
    // AdvancedSettings are used. `start` and `end` are server times as GetServerNow reads them
    // at the UTC offset `localOffset` (hours). The log is read as whole transactions on a
    // stream connection of its own (StreamConnector); see BinlogBackup.h for where a backup
    // starts and stops. `range` (may be null) gives where the previous backup of the chain
    // ended and gets where this one ended. 0 = converted; 2 = the sink stopped the run;
    // kEngineCannotHold = the range holds a change no fragment can hold, whatever
    // ContinueEvenIfError says (a backup never leaves a change out): `range` gets the event's
    // file, offset and the reason in NotHeld (without a range they come as -36); 1 = failed: a
    // session step (its event), the log unreadable or binary logging off (-12), a file or event
    // that cannot be read or converted (-36 with the file name, the event's offset and the
    // reason), or the
    // stream's connection lost (no event: the session's error is then the stream's, and
    // ConnectionLost() tells it). The session variables are restored on every exit.
    int BackupFromBinlog(int64_t start, int64_t end, int32_t localOffset, CMySQLCallBackBase* sink,
                         int32_t appendDelimiter, const CBackupObjectsBlock& options,
                         CBinlogRange* range = nullptr);
    // The same with `start` and `end` in seconds since 1970 UTC.
    int BackupFromBinlogUtc(int64_t start, int64_t end, CMySQLCallBackBase* sink,
                            int32_t appendDelimiter, const CBackupObjectsBlock& options,
                            CBinlogRange* range = nullptr);
    // Whether a chain can go on at `resume` (the binary-log backup's CheckBinlogResume):
    // kResumeInLog, kResumeLogChanged or kResumeFailed, with `why` set for the last two.
    int CheckBinlogResume(const CBinlogPosition& resume, std::string& why);
    // Notes in `position` which file of its name it lies in (the file's format description),
    // read on a stream connection; left as it is when that cannot be read.
    void ReadBinlogFileIdentity(CBinlogPosition& position);

    // === Object dumpers: tables, views, triggers, routines, events ============================
    // (DumperTable.cpp, DumperObjects.cpp) Each writes one object of the current database as
    // SQL text through the sink. Results: 0 done (also when a failure was passed over under
    // ContinueEvenIfError), 1 a query failed (its event reported) and ContinueEvenIfError is
    // not set, 2 the sink stopped the dump. Queries always quote names; the dump text quotes
    // them by QuoteNames (OutputName). Result sets are read in binary while definitions are
    // read, and the results character set is back at ConnectionCharset on return.

    // One base table: its structure when `backupStruct` is set, its rows when `backupRecords`
    // is set, as `options.AdvancedSettings` say. Rows are streamed (mysql_use_result): memory
    // holds one INSERT statement, not the table. They are read in the character set that the
    // switch written before them names (the table's own where that holds every column, else
    // utf8mb4). Invisible columns are read by name and the INSERTs of a table that has any
    // name their columns. A table whose defaults read a sequence gets no LOCK TABLES (its
    // INSERTs open the sequence too). The rows of a system-versioned table name its period
    // columns and carry their values (ReadSystemPeriod). With `newDatabase` not empty, the
    // definition's references to objects of `database` (the table's own) name the new database. A
    // failure while the rows are read (a lost connection) fails the table: event -27 and 1,
    // whatever ContinueEvenIfError holds.
    int DumpTable(const CBackupObjectsBlock& options, std::string_view table, int32_t backupRecords,
                  int32_t backupStruct, std::string_view database = {},
                  std::string_view newDatabase = {});
    // The period columns of a system-versioned table of the current database whose rows
    // DumpTable writes with their periods (DumperSystemPeriod.cpp): MariaDB 10.11 and later
    // (system_versioning_insert_history), periods by time. `start` and `end` stay empty for
    // any other table. 0; 1 when the server cannot tell (the query's error).
    int ReadSystemPeriod(std::string_view table, std::string& start, std::string& end,
                         bool& invisible);

    // A view's stand-in for the first pass: a table of the same column names, so that views
    // and routines that use the view can be created before the real one (DumpView), in
    // whatever order they come. Event -25 when its columns cannot be read.
    int DumpViewStructure(const CBackupObjectsBlock& options, std::string_view view);
    // A view's final form: drop statements, its character-set frame and its definition, the
    // definer in a version comment of its own. A definition that cannot be read (a failing
    // SHOW CREATE VIEW, or none for lack of privilege) is event -28 and writes nothing.
    int DumpView(std::string_view view, const CBackupObjectsBlock& options,
                 std::string_view database);
    // A trigger, from SHOW CREATE TRIGGER (servers from 5.1.21; else, and when that fails, from
    // DumpTriggerList). With `newDatabase` not empty every `database` between backquotes in
    // its text names the new database.
    int DumpTrigger(std::string_view newDatabase, std::string_view database,
                    std::string_view trigger);
    // A trigger rebuilt from SHOW TRIGGERS; event -29.
    int DumpTriggerList(std::string_view newDatabase, std::string_view database,
                        std::string_view trigger);
    // A stored function, procedure or event: its drop statement and its definition between
    // DELIMITER lines. A definition that cannot be read is the object's event (-31, -32, -33)
    // and writes nothing; an object that vanished since it was listed writes nothing (0).
    int DumpFunction(std::string_view database, std::string_view name);
    int DumpProcedure(std::string_view database, std::string_view name);
    int DumpEvent(std::string_view database, std::string_view name);

    // `name` for the dump text: between backquotes (doubled inside) when QuoteNames is set;
    // otherwise bare, unless it is not a plain identifier (letters, digits, _ and $, not
    // starting with a digit, no reserved word), which would not read back as one name.
    std::string OutputName(std::string_view name) const;
    // head + body as one statement (terminator ";", no version): the sink's answer, 1 without
    // a sink. The row statements' path: no copy of the body besides the line itself.
    int EmitJoined(std::string_view head, std::string_view body);
    // Results back in ConnectionCharset after a failure: nothing reported, result ignored.
    void RestoreResultCharsetQuietly();

    // Lets CMySQLSession::Cancel cut a running binary-log stream.
    CBinlogStreamCutter StreamCutter;
};
