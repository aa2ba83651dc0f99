// The database dumper and the full-backup driver: the session, lock and replication steps, the
// head, each selected database's objects in an order that restores, the tail, and the session
// given back as it was found.
#include <mysql.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/dump/DefinitionText.h"
#include "engine/dump/MySQLDumper.h"
#include "engine/session/LoginSight.h"
#include "engine/session/ServerResult.h"
#include "engine/session/SessionRestoreGuard.h"
#include "engine/session/SqlQuoting.h"
#include "model/TextHelpers.h"
#include "platform/AsciiCase.h"

namespace {

// A database is dumped unless it is marked "not selected" (the lock step's rule, which also
// fills the position list); an object only when it is partly or wholly selected.
bool DatabaseDumped(const CDatabaseItem& d) {
    return d.SelectState != kSelectNone;
}
bool ObjectDumped(const CDatabaseObjectItem& o) {
    return o.SelectState > kSelectNone;
}

// The progress steps one database gives over all its passes: one per object, two per view
// (its stand-in and its final form).
int ProgressSteps(const CDatabaseItem& d) {
    return static_cast<int>(d.arrTableList.size() + d.arrTriggerList.size() +
                            d.arrFunctions.size() + d.arrStoredProcedures.size() +
                            d.arrEvents.size() + 2 * d.arrViewList.size());
}

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

bool IsUnicodeCharset(std::string_view charset) {
    return AsciiEqualsNoCase(charset, "utf8") || AsciiEqualsNoCase(charset, "utf8mb3") ||
           AsciiEqualsNoCase(charset, "utf8mb4");
}

// The tables of the current database in the order they are dumped: its sequences first, as a
// table whose default calls one (NEXTVAL) cannot be created before it; the rest as listed.
// Servers without sequences, or a list that cannot be read, keep the listed order.
std::vector<const CDatabaseObjectItem*> TablesInDumpOrder(CMySQLDumper& d,
                                                          const CDatabaseObjectList& tables) {
    std::vector<const CDatabaseObjectItem*> order;
    for (const CDatabaseObjectItem& t : tables)
        order.push_back(&t);
    if (!d.IsMariaDb() || d.ServerVersion < 100300 ||
        d.ExecuteSql("SHOW FULL TABLES WHERE Table_type = 'SEQUENCE'") != 0)
        return order;
    std::vector<std::string> sequences;
    {
        CServerResult result(d.Connection);
        while (result.Next())
            sequences.push_back(result.Text(0));
    }
    std::stable_partition(order.begin(), order.end(), [&](const CDatabaseObjectItem* t) {
        return std::find(sequences.begin(), sequences.end(), t->Name) != sequences.end();
    });
    return order;
}

// The table of each trigger of the current database, by the trigger's name: a trigger is
// dumped only with its table, as the CREATE TRIGGER of a table that is left out fails where
// the backup is restored and stops everything after it. Empty when the server cannot say
// (the triggers are then dumped as selected; a vanished one writes nothing).
std::vector<std::pair<std::string, std::string>> TriggerTables(CMySQLDumper& d) {
    std::vector<std::pair<std::string, std::string>> tables;
    if (d.ExecuteSql("SHOW TRIGGERS") != 0)
        return tables;
    CServerResult result(d.Connection);
    while (result.Next())
        tables.emplace_back(result.Text(0), result.Text(2));
    return tables;
}

// The table `trigger` is on, as the server says; empty when it does not say.
std::string TriggerTable(const CDatabaseObjectItem& trigger,
                         const std::vector<std::pair<std::string, std::string>>& triggerTables) {
    const auto own = std::find_if(triggerTables.begin(), triggerTables.end(),
                                  [&](const auto& t) { return t.first == trigger.Name; });
    return own == triggerTables.end() ? std::string() : own->second;
}

// Whether `trigger` goes with the backup: it is selected and its table is dumped (a table
// the selection does not name, made after the task, is not).
bool TriggerDumped(const CDatabaseItem& database, const CDatabaseObjectItem& trigger,
                   const std::vector<std::pair<std::string, std::string>>& triggerTables) {
    if (!ObjectDumped(trigger))
        return false;
    const std::string table = TriggerTable(trigger, triggerTables);
    if (table.empty())
        return true;
    return std::any_of(
        database.arrTableList.begin(), database.arrTableList.end(),
        [&](const CDatabaseObjectItem& item) { return item.Name == table && ObjectDumped(item); });
}

// The driver's results are 0, 1 and 2: a step's own failure code (a sum, -1) is a failure.
int DriverResult(int rc) {
    return rc == kEngineDone || rc == kEngineStopped ? rc : 1;
}

// DatabaseQueueTotal's result when no database is selected.
constexpr int kNoDatabaseSelected = -1;

}  // namespace

int CMySQLDumper::DatabaseQueueTotal(const CBackupObjectsBlock& options) {
    int total = 0;
    bool selected = false;
    for (const CDatabaseItem& d : options.arrDatabase) {
        if (DatabaseDumped(d)) {
            selected = true;
            total += ProgressSteps(d);
        }
    }
    // A selected database without objects (a chain begun before its first table) is still
    // backed up: its CREATE DATABASE is what the chain's fragments build on.
    if (!selected) {
        ReportFailure(kEventFailDatabaseFrame);
        return kNoDatabaseSelected;
    }
    return total;
}

int CMySQLDumper::DumpDatabase(std::string_view newDatabase, const CBackupObjectsBlock& options,
                               const CDatabaseItem& database, DumpPass pass) {
    const CDumpAdvancedSettings& o = Options;
    const bool keepGoing = ContinueEvenIfError != 0;
    const std::string& name = database.Name;
    const std::string target(newDatabase.empty() ? std::string_view(name) : newDatabase);

    auto progress = [this](int steps) {
        for (int i = 0; i < steps; ++i) {
            if (Sink != nullptr && Sink->OnProgress(1, 1) == 0)
                return false;
        }
        return true;
    };

    // 1. The database. One that cannot be selected is never dumped from whatever database was
    // current before: under ContinueEvenIfError it is passed over with its progress steps.
    if (SelectDatabase(name) == 0) {
        if (std::find(UnselectableDatabases.begin(), UnselectableDatabases.end(), name) ==
            UnselectableDatabases.end()) {
            UnselectableDatabases.push_back(name);
            Report(kEventFailSelectDatabase, name);
        }
        if (!keepGoing)
            return 1;
        int steps = 0;
        if (pass != DumpPass::FinalViews)
            steps += ProgressSteps(database) - static_cast<int>(database.arrViewList.size());
        if (pass != DumpPass::StructureAndData)
            steps += static_cast<int>(database.arrViewList.size());
        return progress(steps) ? kEngineDone : kEngineStopped;
    }

    // 2. Its character set, for the switch written ahead of its statements. The connection
    // keeps its own: the selection's names are spelled in it, and the object dumpers read
    // definitions in binary and label every table's rows themselves.
    std::string charset;
    GetDatabaseCharset(charset);
    // A restoring session cannot be switched to a set that is no client set.
    for (std::string_view wide : {"ucs2", "utf16", "utf16le", "utf32"}) {
        if (AsciiEqualsNoCase(charset, wide))
            charset = ConnectionCharset;
    }
    // The statements written under that switch carry names as the connection spells them
    // (the database's, its tables' and views'): where the database's own set would misread
    // one, the switch names the connection's set instead.
    if (!IsUnicodeCharset(charset) || !IsUnicodeCharset(ConnectionCharset)) {
        bool ascii = IsAscii(target);
        for (const CDatabaseObjectList* list : {&database.arrTableList, &database.arrViewList}) {
            for (const CDatabaseObjectItem& object : *list)
                ascii = ascii && IsAscii(object.Name);
        }
        if (!ascii)
            charset = ConnectionCharset;
    }

    // 3. The database statement.
    std::string createDatabase;  // D: empty when not written
    if (o.AddCreateDataBase != 0 || !newDatabase.empty()) {
        if (ExecuteSql(QuoteNames != 0 ? "SET SQL_QUOTE_SHOW_CREATE=1"
                                       : "SET SQL_QUOTE_SHOW_CREATE=0") != 0) {
            ReportFailure(kEventFailSqlQuoteShowCreate);
            if (!keepGoing)
                return 1;
        }
        std::string create;
        if (ExecuteSql("SHOW CREATE DATABASE " + QuoteIdentifier(name)) != 0) {
            ReportFailure(kEventFailShowCreateDatabase);
            if (!keepGoing)
                return 1;
        } else {
            CServerResult result(Connection);
            if (result.Next())
                create = result.Text(1);
        }
        if (!create.empty()) {
            create = WithLineEndsInCode(create, LineEnd);
            const std::string head = o.StatementsWithComments != 0
                                         ? "CREATE DATABASE /*!32312 IF NOT EXISTS*/ "
                                         : "CREATE DATABASE IF NOT EXISTS ";
            ReplaceFirst(create, "CREATE DATABASE ", head, create);
            if (!newDatabase.empty()) {
                // The server quotes the name as SQL_QUOTE_SHOW_CREATE says, and always where
                // a bare name would not read back.
                if (ReplaceFirstFrom(create, OutputName(name), OutputName(newDatabase), head.size(),
                                     create) != 0) {
                    ReplaceFirstFrom(create, QuoteIdentifier(name), QuoteIdentifier(newDatabase),
                                     head.size(), create);
                }
            }
            createDatabase = WrapVersioned(create, 0, ";");
        }
        // A database selected whole is dropped first, but only where the CREATE statement
        // that rebuilds it follows: a drop before a USE alone would lose the target.
        if (pass != DumpPass::FinalViews && database.SelectState == kSelectAll &&
            o.AddCreateDataBase != 0 && !createDatabase.empty() &&
            EmitStatement("DROP DATABASE IF EXISTS " + OutputName(target), 40000) == 0) {
            return kEngineStopped;
        }
        if (o.AddCreateDataBase != 0 && !createDatabase.empty()) {
            if (o.AddSetNamesCharacter != 0 && EmitCharsetSwitch(charset) != kEngineDone)
                return kEngineStopped;
            if (Emit(createDatabase) == 0)
                return kEngineStopped;
        }
    }

    // 4. The USE statement.
    const std::string use = WrapVersioned("USE " + OutputName(target), 0, ";");
    if (Emit(use) == 0)
        return kEngineStopped;

    // 5. Each table and view section names its database again, so that it restores alone.
    auto frame = [&]() {
        if (o.AddCreateDataBase != 0 && !createDatabase.empty()) {
            if (o.AddSetNamesCharacter != 0 && EmitCharsetSwitch(charset) != kEngineDone)
                return false;
            if (Emit(createDatabase) == 0)
                return false;
        }
        return Emit(use) != 0;
    };

    // One object: its begin event, the dumper, its end event. The dumper's result as it is:
    // a refusal inside it is a stop, not a failure.
    auto dumpObject = [&](int32_t begin, const std::string& object, auto&& dump) {
        Report(begin, object);
        const int rc = dump();
        if (rc != 0)
            return rc;
        Report(begin + 1, object);
        return 0;
    };

    // The final views: after every table, stand-in, routine and event of the database, so a
    // view may use any of them (a stored function, a view listed after it).
    auto finalViews = [&]() {
        for (const CDatabaseObjectItem& view : database.arrViewList) {
            if (ObjectDumped(view)) {
                if (!frame())
                    return int{kEngineStopped};
                const int rc = dumpObject(kEventViewBegin, view.Name,
                                          [&] { return DumpView(view.Name, options, name); });
                if (rc != 0)
                    return rc;
            }
            if (!progress(1))
                return int{kEngineStopped};
        }
        return int{kEngineDone};
    };

    if (pass == DumpPass::FinalViews) {
        Report(kEventViewsPassBegin, name);
        const int rc = finalViews();
        if (rc != 0)
            return rc;
        Report(kEventViewsPassEnd, name);
        return kEngineDone;
    }

    // 7. Structure and data.
    Report(kEventDatabaseBegin, name);
    for (const CDatabaseObjectItem* tableItem : TablesInDumpOrder(*this, database.arrTableList)) {
        const CDatabaseObjectItem& table = *tableItem;
        if (ObjectDumped(table)) {
            if (!frame())
                return kEngineStopped;
            const int rc = dumpObject(kEventTableBegin, table.Name, [&] {
                return DumpTable(options, table.Name, database.BackupRecords, database.BackupStruct,
                                 name, newDatabase);
            });
            if (rc != 0)
                return rc;
        }
        if (!progress(1))
            return kEngineStopped;
    }
    for (const CDatabaseObjectItem& view : database.arrViewList) {
        if (ObjectDumped(view)) {
            if (!frame())
                return kEngineStopped;
            const int rc = dumpObject(kEventViewStructureBegin, view.Name,
                                      [&] { return DumpViewStructure(options, view.Name); });
            if (rc != 0)
                return rc;
        }
        if (!progress(1))
            return kEngineStopped;
    }
    struct ObjectList {
        const CDatabaseObjectList* list;
        int32_t begin;
        int (CMySQLDumper::*dump)(std::string_view, std::string_view);
    };
    const ObjectList routines[] = {
        {&database.arrFunctions, kEventFunctionBegin, &CMySQLDumper::DumpFunction},
        {&database.arrStoredProcedures, kEventProcedureBegin, &CMySQLDumper::DumpProcedure},
        {&database.arrEvents, kEventScheduledEventBegin, &CMySQLDumper::DumpEvent},
    };
    const auto triggerTables =
        std::any_of(database.arrTriggerList.begin(), database.arrTriggerList.end(), ObjectDumped)
            ? TriggerTables(*this)
            : std::vector<std::pair<std::string, std::string>>();
    // A login without TRIGGER is shown no trigger: where the selection leaves out tables, the
    // triggers that go with them cannot be told from none.
    if (std::any_of(database.arrTableList.begin(), database.arrTableList.end(),
                    [](const CDatabaseObjectItem& t) { return !ObjectDumped(t); })) {
        if (const CLoginSight sight = ReadLoginSight(Connection, name); !sight.Triggers)
            Report(kEventFailTriggersUnseen,
                   QuoteIdentifier(name) +
                       " (the grant that lets it see them: " + sight.TriggerGrant + ")");
    }
    std::string triggersLeftOut;  // selected, and on a table that is not dumped
    for (const CDatabaseObjectItem& trigger : database.arrTriggerList) {
        if (TriggerDumped(database, trigger, triggerTables)) {
            const int rc = dumpObject(kEventTriggerBegin, trigger.Name,
                                      [&] { return DumpTrigger(newDatabase, name, trigger.Name); });
            if (rc != 0)
                return rc;
        } else if (ObjectDumped(trigger)) {
            triggersLeftOut += (triggersLeftOut.empty() ? "" : ", ") + QuoteIdentifier(name) + "." +
                               QuoteIdentifier(trigger.Name) + " (on the table " +
                               QuoteIdentifier(TriggerTable(trigger, triggerTables)) + ")";
        }
        if (!progress(1))
            return kEngineStopped;
    }
    if (!triggersLeftOut.empty())
        Report(kEventTriggersLeftOut, triggersLeftOut);
    for (const ObjectList& kind : routines) {
        for (const CDatabaseObjectItem& object : *kind.list) {
            if (ObjectDumped(object)) {
                const int rc = dumpObject(kind.begin, object.Name,
                                          [&] { return (this->*kind.dump)(name, object.Name); });
                if (rc != 0)
                    return rc;
            }
            if (!progress(1))
                return kEngineStopped;
        }
    }
    if (pass == DumpPass::WholeDatabase) {
        const int rc = finalViews();
        if (rc != 0)
            return rc;
    }
    if (o.FlushPrivileges != 0 && EmitStatement("FLUSH PRIVILEGES") == 0)
        return kEngineStopped;
    Report(kEventDatabaseEnd, name);
    return kEngineDone;
}

int CMySQLDumper::BackupFull(const CBackupObjectsBlock& options, int32_t filePerDatabase,
                             CMySQLCallBackBase* sink, int32_t appendDelimiter,
                             std::string_view newDatabase, int64_t* serverTime,
                             CBinlogPosition* snapshotPosition) {
    // 1. This backup's settings.
    UseBackupSettings(sink, appendDelimiter, options.AdvancedSettings);
    UnselectableDatabases.clear();
    const CDumpAdvancedSettings& o = Options;
    const bool keepGoing = ContinueEvenIfError != 0;

    // 2. - 4. The connection.
    GetConnectionCollation(ConnectionCollation);
    // Detected, the server's own set, but only a Unicode one: the selection's names were
    // listed on a Unicode connection (the client's own set where none is asked for), and a
    // name such a set spells (`h2né`, `tä`) would reach a latin1 connection as other bytes
    // and name nothing. The rows are read in their tables' own sets either way.
    if (UseServerDefaultCharset != 0) {
        std::string charset;
        GetServerCharset(charset);
        if (IsUnicodeCharset(charset))
            ChangeConnectionCharset(charset);
    }
    // A connection that came back by itself would have lost the locks, the snapshot and the
    // session variables that the dump relies on.
    const my_bool reconnect = 0;
    mysql_options(Connection, MYSQL_OPT_RECONNECT, &reconnect);

    // From here on every exit gives the session back.
    const CSessionRestoreGuard restore(*this);
    auto end = [](int rc) { return DriverResult(rc); };
    // A failed session or lock step ends the backup unless ContinueEvenIfError is set.
    auto fails = [keepGoing](int rc) { return rc != 0 && !keepGoing; };

    // 5. - 13. Session variables, global buffers, replica, locks, logs and snapshot.
    BatchSessionSteps(o.SetConnectionCharacterSet != 0, o.SetTimeZoneAsUTC != 0);
    if (o.SetConnectionCharacterSet != 0 && fails(SetCharsetVariables(ConnectionCharset)))
        return end(1);
    if (o.SetTimeZoneAsUTC != 0 && fails(SetTimeZoneUtc()))
        return end(1);
    if (fails(DisableUniqueChecks()) || fails(DisableForeignKeyChecks()) || fails(SetSqlMode()) ||
        fails(DisableSqlNotes())) {
        return end(1);
    }
    if (o.SetNetBuffer != 0 && fails(SetGlobalNetBufferLength(o.NetBufferLength)))
        return end(1);
    if (o.SetMaxPacket != 0 && fails(SetGlobalMaxAllowedPacket(o.MaxPacketSize)))
        return end(1);
    if (o.MakeNewSSFromOriginalSS != 0 && fails(ControlSlaveSqlThread(0)))
        return end(1);
    // The full backup that starts a chain (the caller asks where the log stood for its data)
    // reads every transactional table in one snapshot, whatever SingleTransaction holds, and
    // gives the log position of exactly that snapshot: the first fragment starts there, so no
    // change is both in the backup and in the fragment. With FlushTables it also holds the
    // global read lock to its end, which keeps the tables no snapshot holds (MyISAM, Aria,
    // MEMORY) still as well.
    const bool chain = snapshotPosition != nullptr;
    const bool lockToTheEnd = chain && o.FlushTables != 0;
    const bool snapshotAfterFlush = o.SingleTransaction != 0 && o.FlushLog != 0;
    bool readLocked = false;
    if (o.MakeSSFromMS != 0 || snapshotAfterFlush || lockToTheEnd) {
        const int rc = FlushTablesWithReadLock();
        if (fails(rc))
            return end(1);
        readLocked = rc == 0;
    }
    if ((o.MakeSSFromMS != 0 || o.DelMasterLogs != 0 || snapshotAfterFlush) &&
        (o.FlushLog != 0 || o.DelMasterLogs != 0) && fails(FlushLogs())) {
        return end(1);
    }
    std::string logFile;
    if (o.DelMasterLogs != 0 && fails(GetMasterLogFile(logFile)))
        return end(1);
    if (o.SingleTransaction != 0 || chain) {
        // MySQL tells a snapshot's position only as the log's current one: the snapshot and the
        // position are taken under the global read lock, held for that moment alone. MariaDB
        // keeps the snapshot's own position.
        bool briefLock = false;
        if (chain && !readLocked && !IsMariaDb()) {
            const int rc = FlushTablesWithReadLock();
            if (fails(rc))
                return end(1);
            briefLock = readLocked = rc == 0;
        }
        if (fails(StartConsistentSnapshot()))
            return end(1);
        if (chain)
            GetSnapshotLogPosition(*snapshotPosition);
        if ((o.SingleTransaction != 0 && !lockToTheEnd) || briefLock) {
            if (fails(UnlockTables()))
                return end(1);
            readLocked = false;
        }
    }
    // Which file of its name the snapshot's position lies in, so that the chain's fragments
    // notice a log begun again under the same names; the output learns it before any file of
    // it is closed.
    if (chain && !snapshotPosition->Empty()) {
        ReadBinlogFileIdentity(*snapshotPosition);
        if (Sink != nullptr)
            Sink->OnLogPosition(*snapshotPosition);
    }

    // 14. - 17. The queue, the table locks, the progress total and the server's time.
    const std::vector<CDatabaseItem>& queue = options.arrDatabase;
    int total = DatabaseQueueTotal(options);
    if (total == kNoDatabaseSelected) {
        if (!keepGoing)
            return end(1);
        total = 0;
    }
    std::vector<int32_t> positions;
    LockTables(positions, queue);
    if (Sink != nullptr && Sink->OnProgress(0, total) == 0)
        return end(kEngineStopped);
    // The tables that the snapshot does not hold are read as they stand when their turn comes:
    // changes made to them meanwhile are in the backup and again in the first fragment.
    if (chain && !readLocked) {
        std::string outside;
        ListTablesOutsideSnapshot(positions, queue, outside);
        if (!outside.empty())
            Report(kEventTablesOutsideSnapshot, outside);
    }
    if (serverTime != nullptr) {
        int64_t now = 0;
        if (GetServerNowLocal(now) != 0) {
            ReportFailure(kEventFailServerTime);
            return end(1);
        }
        *serverTime = now;
    }

    // 18. The databases. Any failure here ends the backup: what follows would miss a part.
    if (filePerDatabase != 0) {
        for (const int32_t p : positions) {
            const CDatabaseItem& d = queue[static_cast<size_t>(p)];
            Report(kEventOutputBegin, d.Name);
            int rc = WriteDumpHead();
            if (rc == 0)
                rc = DumpDatabaseTablespaces(options, d.Name);
            if (rc == 0)
                rc = DumpDatabase(newDatabase, options, d, DumpPass::WholeDatabase);
            if (rc == 0)
                rc = WriteDumpTail();
            if (rc != 0)
                return end(rc);
            Report(kEventOutputEnd, d.Name);
        }
    } else {
        int rc = WriteDumpHead();
        if (rc == 0)
            rc = DumpTablespaces(positions, options, queue);
        for (const DumpPass pass : {DumpPass::StructureAndData, DumpPass::FinalViews}) {
            for (size_t i = 0; rc == 0 && i < positions.size(); ++i)
                rc = DumpDatabase(newDatabase, options, queue[static_cast<size_t>(positions[i])],
                                  pass);
        }
        if (rc == 0)
            rc = WriteDumpTail();
        if (rc != 0)
            return end(rc);
    }

    // 19. The replica SQL thread this backup stopped runs again (only that thread, and only
    // when it was running before). Once it runs, the session has nothing left to undo there.
    if (o.MakeNewSSFromOriginalSS != 0 && SlaveSqlThreadStopped != 0) {
        const int rc = ControlSlaveSqlThread(1);
        if (rc > 0 && !keepGoing)
            return end(1);
        if (rc <= 0)
            SlaveSqlThreadStopped = 0;
    }
    // 20. The binary logs before the one this backup starts at.
    if (o.DelMasterLogs != 0 && fails(PurgeMasterLogs(logFile)))
        return end(1);
    // The session given back as it was found.
    return end(kEngineDone);
}
