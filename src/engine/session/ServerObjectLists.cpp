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

// Runs a SHOW statement and appends one object per row whose database column (when
// `databaseColumn` >= 0) equals `database` exactly. A failing statement leaves `list` empty.
void ReadObjectList(CBackupConnection& d, const char* sql, int32_t type, int nameColumn,
                    int databaseColumn, std::string_view database, CDatabaseObjectList& list) {
    list.clear();
    if (d.ExecuteSql(sql) != 0)
        return;
    CServerResult result(d.Connection);
    while (result.Next()) {
        // Letter case counts: Shop and shop are two databases on this platform.
        if (databaseColumn >= 0 && result.Value(databaseColumn) != database)
            continue;
        list.push_back(MakeObject(type, result.Text(nameColumn, "null")));
    }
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

    if (ServerVersion < kFirstServerWithViews) {
        ReadObjectList(*this, "SHOW TABLE STATUS", kObjectTable, 0, -1, {}, item.arrTableList);
        return 0;
    }
    // The table type, not the comment, tells a view: a table may be commented 'view', and a
    // broken view's comment is an error text. Sequences and system-versioned tables hold rows
    // and are listed with the tables.
    item.arrTableList.clear();
    item.arrViewList.clear();
    if (ExecuteSql("SHOW FULL TABLES") == 0) {
        CServerResult result(Connection);
        while (result.Next()) {
            const bool isView = result.Value(1) == std::string_view("VIEW");
            CDatabaseObjectList& list = isView ? item.arrViewList : item.arrTableList;
            list.push_back(MakeObject(isView ? kObjectView : kObjectTable, result.Text(0, "null")));
        }
    }
    ReadObjectList(*this, "SHOW TRIGGERS", kObjectTrigger, 0, -1, {}, item.arrTriggerList);
    ReadObjectList(*this, "SHOW PROCEDURE STATUS", kObjectProcedure, 1, 0, database,
                   item.arrStoredProcedures);
    ReadObjectList(*this, "SHOW FUNCTION STATUS", kObjectFunction, 1, 0, database,
                   item.arrFunctions);
    ReadObjectList(*this, "SHOW EVENTS", kObjectEvent, 1, 0, database, item.arrEvents);
    return 0;
}

int CBackupConnection::ListDatabaseItems(std::vector<CDatabaseItem>& items) {
    std::vector<std::string> names;
    int rc = ListDatabases(names);
    items.clear();
    for (const std::string& name : names) {
        CDatabaseItem item;
        item.Name = name;
        rc = ListObjects(item, name);
        // A database dropped since SHOW DATABASES is gone, not a failure of the listing.
        if (rc != 0 && mysql_errno(Connection) == ER_BAD_DB_ERROR) {
            rc = 0;
            continue;
        }
        items.push_back(std::move(item));
    }
    return rc;
}
