// Table-lock, snapshot and tablespace steps of a backup.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/dump/MySQLDumper.h"
#include "engine/session/ServerResult.h"
#include "platform/AsciiCase.h"

namespace {

constexpr int32_t kNotSelected = kSelectNone;

// Appends `database`.`object` to a statement's list, a comma before every entry but the first.
void AppendEntry(std::string& list, const std::string& database, const std::string& object,
                 const char* suffix) {
    if (!list.empty())
        list += ',';
    list += database;
    list += '.';
    list += object;
    list += suffix;
}

// The database list of a tablespace dump: each name as a string literal, comma-separated.
void AppendLiteral(std::string& list, const std::string& literal) {
    if (!list.empty())
        list += ',';
    list += literal;
}

}  // namespace

int CMySQLDumper::LockTables(std::vector<int32_t>& positions,
                             const std::vector<CDatabaseItem>& queue) {
    positions.clear();
    std::string locks;    // entries of LOCK TABLES
    std::string flushes;  // entries of FLUSH TABLES
    for (size_t p = 0; p < queue.size(); ++p) {
        const CDatabaseItem& db = queue[p];
        if (db.SelectState == kNotSelected)
            continue;
        positions.push_back(static_cast<int32_t>(p));
        const std::string database = QuoteName(db.Name);
        for (const CDatabaseObjectItem& table : db.arrTableList) {
            if (table.SelectState == kNotSelected)
                continue;
            const std::string name = QuoteName(table.Name);
            AppendEntry(locks, database, name, " READ");
            AppendEntry(flushes, database, name, "");
        }
        // Under LOCK TABLES the server opens only what was locked: a view that is read must
        // be locked too (its tables are then locked with it), or reading it fails with 1100.
        for (const CDatabaseObjectItem& view : db.arrViewList) {
            if (view.SelectState == kNotSelected)
                continue;
            AppendEntry(locks, database, QuoteName(view.Name), " READ");
        }
    }
    // Inside the snapshot transaction neither is sent: both statements commit it, and the
    // snapshot already holds the data still (the tables were flushed under the read lock).
    if (SnapshotStarted != 0)
        return 0;
    // Flushing a table that this session holds read-locked fails with 1099, so the tables are
    // flushed before they are locked. An empty list would only be refused by the server.
    int rc = 0;
    if (Options.FlushLog != 0 && !flushes.empty())
        rc = ExecuteSql("FLUSH TABLES " + flushes);
    if (Options.LockTables != 0 && !locks.empty()) {
        rc = FirstFailure(rc, ExecuteSql("LOCK TABLES " + locks));
    }
    if (rc != 0)
        ReportFailure(kEventFailLockFlushTables);
    return rc;
}

int CMySQLDumper::StartConsistentSnapshot() {
    // For the next transaction only, so the session keeps its own isolation level afterwards.
    const int level = ExecuteSql("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    const int start = ExecuteSql("START TRANSACTION /*!40100 WITH CONSISTENT SNAPSHOT */");
    if (start == 0)
        SnapshotStarted = 1;
    const int rc = FirstFailure(level, start);
    if (rc != 0)
        ReportFailure(kEventFailStartTransaction);
    return rc;
}

int CMySQLDumper::ListTablesOutsideSnapshot(const std::vector<int32_t>& positions,
                                            const std::vector<CDatabaseItem>& queue,
                                            std::string& tables) {
    tables.clear();
    std::string schemas;
    for (const int32_t p : positions) {
        if (queue[static_cast<size_t>(p)].BackupRecords != 0)
            AppendLiteral(schemas, Literal(queue[static_cast<size_t>(p)].Name));
    }
    if (schemas.empty())
        return 0;
    // Two plain queries: a join of the two views compares columns of different collations,
    // which some servers refuse.
    std::vector<std::string> transactional;
    if (const int rc =
            ExecuteSql("SELECT ENGINE FROM information_schema.ENGINES WHERE TRANSACTIONS = 'YES'");
        rc != 0) {
        return rc;
    }
    {
        CServerResult engines(Connection);
        while (engines.Next())
            transactional.push_back(engines.Text(0));
    }
    if (const int rc =
            ExecuteSql("SELECT TABLE_SCHEMA, TABLE_NAME, ENGINE FROM information_schema.TABLES "
                       "WHERE ENGINE IS NOT NULL AND TABLE_SCHEMA IN (" +
                       schemas + ")");
        rc != 0) {
        return rc;
    }
    std::set<std::pair<std::string, std::string>> outside;
    {
        CServerResult result(Connection);
        while (result.Next()) {
            const std::string engine = result.Text(2);
            const bool snapped =
                std::any_of(transactional.begin(), transactional.end(),
                            [&](const std::string& e) { return AsciiEqualsNoCase(e, engine); });
            if (!snapped)
                outside.emplace(result.Text(0), result.Text(1));
        }
    }
    for (const int32_t p : positions) {
        const CDatabaseItem& db = queue[static_cast<size_t>(p)];
        if (db.BackupRecords == 0)
            continue;
        for (const CDatabaseObjectItem& table : db.arrTableList) {
            if (table.SelectState > kNotSelected && outside.count({db.Name, table.Name}) != 0) {
                if (!tables.empty())
                    tables += ", ";
                tables += db.Name + "." + table.Name;
            }
        }
    }
    return 0;
}

int CMySQLDumper::DumpTablespaces(const std::vector<int32_t>& positions,
                                  const CBackupObjectsBlock& block,
                                  const std::vector<CDatabaseItem>& queue) {
    if (block.BackupTablespaces == 0)
        return 0;
    std::string databases;
    if (block.BackupTablespaces == 1) {
        for (int32_t p : positions) {
            if (p >= 0 && static_cast<size_t>(p) < queue.size()) {
                AppendLiteral(databases, Literal(queue[p].Name));
            }
        }
    }
    Report(kEventTablespacesBegin, "");
    const int rc = DumpTablespaceList(databases);
    if (rc != 0)
        return rc;
    Report(kEventTablespacesEnd, "");
    return 0;
}

int CMySQLDumper::DumpDatabaseTablespaces(const CBackupObjectsBlock& block,
                                          std::string_view database) {
    if (block.BackupTablespaces == 0)
        return 0;
    const std::string name(database);
    const std::string databases = block.BackupTablespaces == 1 ? Literal(database) : "";
    Report(kEventTablespacesBegin, name);
    const int rc = DumpTablespaceList(databases);
    if (rc != 0)
        return rc;
    Report(kEventTablespacesEnd, name);
    return 0;
}
