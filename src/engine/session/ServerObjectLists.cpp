// What a server holds, for selection: its databases and each database's objects.
#include <mysql.h>
#include <mysqld_error.h>

#include <string>
#include <vector>

#include "engine/session/BackupConnection.h"
#include "engine/session/ServerResult.h"

namespace {

constexpr int32_t kFirstServerWithViews = 50000;

CDatabaseObjectItem MakeObject(int32_t type, std::string name) {
    CDatabaseObjectItem item;
    item.Type = type;
    item.Name = std::move(name);
    return item;
}

// What a listing may meet without failing: objects the login may not see (the list stays
// empty, as the server shows nothing of them either).
bool IsAccessDenied(unsigned int error) {
    return error == ER_DBACCESS_DENIED_ERROR || error == ER_TABLEACCESS_DENIED_ERROR ||
           error == ER_SPECIFIC_ACCESS_DENIED_ERROR;
}

// Runs one SHOW statement of a listing: 0 with its rows to read, 1 when it failed. A server
// whose table definition cache was flushed meanwhile asks for the statement again (1615, seen
// under load): it is run again a few times before it counts as failed.
int RunListing(CBackupConnection& d, const char* sql) {
    constexpr int kTries = 3;
    for (int attempt = 1;; ++attempt) {
        if (d.ExecuteSql(sql) == 0)
            return 0;
        if (mysql_errno(d.Connection) != ER_NEED_REPREPARE || attempt == kTries)
            return 1;
    }
}

// Runs a SHOW statement and appends one object per row whose database column (when
// `databaseColumn` >= 0) equals `database` exactly. 1 when the statement failed for another
// reason than a missing privilege: an empty list would pass for a database without such
// objects, and a selection made from it would leave them out of every backup.
int ReadObjectList(CBackupConnection& d, const char* sql, int32_t type, int nameColumn,
                   int databaseColumn, std::string_view database, CDatabaseObjectList& list) {
    list.clear();
    if (RunListing(d, sql) != 0)
        return IsAccessDenied(mysql_errno(d.Connection)) ? 0 : 1;
    CServerResult result(d.Connection);
    while (result.Next()) {
        // Letter case counts: Shop and shop are two databases on this platform.
        if (databaseColumn >= 0 && result.Value(databaseColumn) != database)
            continue;
        list.push_back(MakeObject(type, result.Text(nameColumn, "null")));
    }
    return 0;
}

}  // namespace

int CBackupConnection::ListDatabases(std::vector<std::string>& names) {
    const int rc = ExecuteSql("SHOW DATABASES");
    names.clear();
    if (rc != 0)
        return rc;
    CServerResult result(Connection);
    while (result.Next())
        names.push_back(result.Text(0, "null"));
    return rc;
}

int CBackupConnection::ListObjects(CDatabaseItem& item, std::string_view database) {
    const std::string name(database);
    if (mysql_select_db(Connection, name.c_str()) != 0)
        return 1;

    if (ServerVersion < kFirstServerWithViews)
        return ReadObjectList(*this, "SHOW TABLE STATUS", kObjectTable, 0, -1, {},
                              item.arrTableList);
    // The table type, not the comment, tells a view: a table may be commented 'view', and a
    // broken view's comment is an error text. Sequences and system-versioned tables hold rows
    // and are listed with the tables.
    item.arrTableList.clear();
    item.arrViewList.clear();
    if (RunListing(*this, "SHOW FULL TABLES") != 0)
        return 1;
    {
        CServerResult result(Connection);
        while (result.Next()) {
            const bool isView = result.Value(1) == std::string_view("VIEW");
            CDatabaseObjectList& list = isView ? item.arrViewList : item.arrTableList;
            list.push_back(MakeObject(isView ? kObjectView : kObjectTable, result.Text(0, "null")));
        }
    }
    // SHOW TRIGGERS gives the current database's triggers, name first; the others give each
    // object's database first and its name second (the routine lists hold every database's).
    const struct {
        const char* sql;
        int32_t type;
        int nameColumn;
        int databaseColumn;
        CDatabaseObjectList& list;
    } lists[] = {
        {"SHOW TRIGGERS", kObjectTrigger, 0, -1, item.arrTriggerList},
        {"SHOW PROCEDURE STATUS", kObjectProcedure, 1, 0, item.arrStoredProcedures},
        {"SHOW FUNCTION STATUS", kObjectFunction, 1, 0, item.arrFunctions},
        {"SHOW EVENTS", kObjectEvent, 1, 0, item.arrEvents},
    };
    for (const auto& l : lists) {
        if (ReadObjectList(*this, l.sql, l.type, l.nameColumn, l.databaseColumn, database,
                           l.list) != 0)
            return 1;
    }
    return 0;
}

int CBackupConnection::ListDatabaseItems(std::vector<CDatabaseItem>& items) {
    std::vector<std::string> names;
    items.clear();
    if (const int rc = ListDatabases(names); rc != 0)
        return rc;
    for (const std::string& name : names) {
        CDatabaseItem item;
        item.Name = name;
        if (ListObjects(item, name) != 0) {
            // A database dropped since SHOW DATABASES is gone, not a failure of the listing;
            // one the login may not enter is listed without its objects.
            const unsigned int error = mysql_errno(Connection);
            if (error == ER_BAD_DB_ERROR)
                continue;
            if (!IsAccessDenied(error))
                return 1;
        }
        items.push_back(std::move(item));
    }
    return 0;
}
