/*
 * Queries a server's information_schema for the tables, triggers, routines and views of a
 * database, and for the foreign keys through which a change to one table changes rows of another.
 * The queries built here go through ForEachRow, whose result each method hands on as a known flag.
 * Callers must look at that flag first, because a failed query can leave an empty or partial
 * answer that looks like a real one.
 */
#include "engine/binlog/BinlogStoredCode.h"

#include <cstdlib>
#include <functional>

#include "engine/session/ServerResult.h"
#include "engine/session/SqlQuoting.h"
#include "platform/AsciiCase.h"

namespace {

// Maps a trigger's event to its change bit; an event of any other name gives 0, so it matches no
// kind of change.
uint8_t ChangeOfEvent(std::string_view event) {
    if (AsciiEqualsNoCase(event, "INSERT"))
        return kChangeInsert;
    if (AsciiEqualsNoCase(event, "UPDATE"))
        return kChangeUpdate;
    if (AsciiEqualsNoCase(event, "DELETE"))
        return kChangeDelete;
    return 0;
}

// Sends `sql` on `connection` and passes each row of its result to `row`; false when the
// query or its result failed.
bool ForEachRow(MYSQL* connection, const std::string& sql,
                const std::function<void(const CServerResult&)>& row) {
    // mysql_real_query returns 0 on success and takes the length, so the text need not end at a
    // NUL byte.
    if (mysql_real_query(connection, sql.data(), sql.size()) != 0)
        return false;
    CServerResult result(connection);
    if (!result.IsOpen())
        return false;
    while (result.Next())
        row(result);
    return true;
}

}  // namespace

CStoredDatabase CStoredCodeConnection::Database(const std::string& database) {
    CStoredDatabase out;
    // The login's privileges are read at the first call and reused for every database, so a grant
    // changed later is not seen while privilegesRead_ stays true.
    if (!privilegesRead_) {
        privileges_ = ReadLoginPrivileges(connection_);
        privilegesRead_ = true;
    }
    out.Sight = LoginSightIn(privileges_, database);
    // As a hexadecimal literal the name cannot end the string early, whatever quotes or
    // backslashes it holds and whatever the session's sql_mode.
    const std::string schema = HexLiteral(database);
    const std::string tables =
        "SELECT `table_name` FROM `information_schema`.`tables` WHERE `table_schema` = " + schema;
    const std::string triggers =
        "SELECT `event_object_table`, `trigger_name`, `event_manipulation`, "
        "`action_statement`, `sql_mode` FROM `information_schema`.`triggers` WHERE "
        "`event_object_schema` = " +
        schema;
    const std::string routines =
        "SELECT `routine_name`, `routine_type`, `routine_definition`, `sql_mode` FROM "
        "`information_schema`.`routines` WHERE `routine_schema` = " +
        schema;
    // The three queries run in order and the first failure stops the rest: Known is then false,
    // while lists filled before it keep their rows.
    out.Known = ForEachRow(connection_, tables,
                           [&](const CServerResult& row) { out.Tables.push_back(row.Text(0)); }) &&
                ForEachRow(connection_, triggers,
                           [&](const CServerResult& row) {
                               // The stored sql_mode goes along with the body because modes such
                               // as ANSI_QUOTES and NO_BACKSLASH_ESCAPES change how its quotes and
                               // backslashes read.
                               out.Triggers.push_back(CStoredTrigger{
                                   row.Text(0), row.Text(1), ChangeOfEvent(row.Text(2)),
                                   row.Text(3), SqlModeReading(row.Text(4))});
                           }) &&
                ForEachRow(connection_, routines, [&](const CServerResult& row) {
                    CStoredRoutine& routine = out.Routines.emplace_back();
                    routine.Name = row.Text(0);
                    routine.Kind = row.Text(1) == "FUNCTION" ? RoutineKind::kFunction
                                                             : RoutineKind::kProcedure;
                    // The server gives NULL for a routine whose body this login may not see. The
                    // routine is still listed, so that its existence is known, but its body stays
                    // empty and Readable is not set here.
                    if (const auto body = row.Value(2)) {
                        routine.Readable = true;
                        routine.Body.assign(body->data(), body->size());
                    }
                    routine.Reading = SqlModeReading(row.Text(3));
                });
    return out;
}

// An empty result means no such view is visible only when `known` is true; when it is false, the
// query failed and nothing can be concluded.
std::optional<CStoredView> CStoredCodeConnection::ViewNamed(const std::string& database,
                                                            const std::string& name, bool& known) {
    std::optional<CStoredView> view;
    const std::string sql =
        "SELECT `table_name`, `view_definition` FROM `information_schema`.`views` WHERE "
        "`table_schema` = " +
        HexLiteral(database) + " AND `table_name` = " + HexLiteral(name);
    known = ForEachRow(connection_, sql, [&](const CServerResult& row) {
        view = CStoredView{row.Text(0), row.Text(1)};
    });
    return view;
}

namespace {

// "db/table" of InnoDB's dictionary as the database and the table, when both are written as
// they are (letters, digits and '_'; other bytes are "@" codes of the server's file names).
bool InnodbName(const std::string& name, CTableName& table) {
    // Exactly one slash is accepted, so the split is unambiguous: "shop/order_items" gives shop
    // and order_items, while "shop/a@002db" is refused for its '@'. `table` is written only on
    // success.
    const size_t slash = name.find('/');
    if (slash == std::string::npos || name.find('/', slash + 1) != std::string::npos)
        return false;
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '/'))
            return false;
    }
    table = {name.substr(0, slash), name.substr(slash + 1)};
    return true;
}

}  // namespace

// Tries InnoDB's own list under its two names, then falls back to referential_constraints when
// neither can be read or when a table name in the list is encoded.
std::vector<CStoredCascade> CStoredCodeConnection::Cascades(bool& known) {
    std::vector<CStoredCascade> cascades;
    // InnoDB's foreign keys with their rules as bits: ON DELETE CASCADE 1, SET NULL 2, ON
    // UPDATE CASCADE 4, SET NULL 8 (MariaDB and MySQL 5.7 as INNODB_SYS_FOREIGN, MySQL 8.0 as
    // INNODB_FOREIGN).
    for (const std::string_view view : {"INNODB_SYS_FOREIGN", "INNODB_FOREIGN"}) {
        // The mask leaves out keys without a cascading rule: a TYPE of 48 gives 0, while 33 gives
        // 1 and stays.
        const std::string sql =
            "SELECT `REF_NAME`, `FOR_NAME`, `TYPE` FROM `information_schema`.`" +
            std::string(view) + "` WHERE `TYPE` & 15 <> 0";
        bool plain = true;
        cascades.clear();
        known = ForEachRow(connection_, sql, [&](const CServerResult& row) {
            CStoredCascade cascade;
            const unsigned long type = std::strtoul(row.Text(2).c_str(), nullptr, 10);
            // The rule bits become the parent changes that reach the child: 6 is 2 + 4, so both a
            // delete and an update do, while 1 stands for a delete alone.
            cascade.Changes = static_cast<uint8_t>(((type & 3) != 0 ? kChangeDelete : 0) |
                                                   ((type & 12) != 0 ? kChangeUpdate : 0));
            // One encoded name spoils the whole list, since leaving out that key would hide a
            // cascade; the entries gathered so far are dropped below.
            plain = plain && InnodbName(row.Text(0), cascade.Parent) &&
                    InnodbName(row.Text(1), cascade.Child);
            cascades.push_back(std::move(cascade));
        });
        // An empty list from a readable view counts as plain, so it is returned as "no cascades"
        // without the second query.
        if (known && plain)
            return cascades;
        // The view could be read but held an encoded name; the other view name would not help, so
        // the search goes on to referential_constraints.
        if (known)
            break;
    }
    cascades.clear();
    const std::string sql =
        "SELECT `unique_constraint_schema`, `referenced_table_name`, `constraint_schema`, "
        "`table_name`, `update_rule`, `delete_rule` FROM "
        "`information_schema`.`referential_constraints` WHERE `update_rule` IN ('CASCADE', 'SET "
        "NULL') OR `delete_rule` IN ('CASCADE', 'SET NULL')";
    // RESTRICT and NO ACTION refuse the change instead of passing it on, so only these two rules
    // count.
    const auto follows = [](const std::string& rule) {
        return rule == "CASCADE" || rule == "SET NULL";
    };
    // This overwrites `known`, so a failure on the InnoDB views does not matter once this query
    // succeeds.
    known = ForEachRow(connection_, sql, [&](const CServerResult& row) {
        const uint8_t changes = static_cast<uint8_t>((follows(row.Text(4)) ? kChangeUpdate : 0) |
                                                     (follows(row.Text(5)) ? kChangeDelete : 0));
        // The referenced table is the parent and the table holding the constraint is the child,
        // the same way round as REF_NAME and FOR_NAME above.
        cascades.push_back(CStoredCascade{CTableName(row.Text(0), row.Text(1)),
                                          CTableName(row.Text(2), row.Text(3)), changes});
    });
    return cascades;
}
