#include "engine/binlog/BinlogStoredCode.h"

#include <functional>

#include "engine/session/ServerResult.h"
#include "engine/session/SqlQuoting.h"
#include "platform/AsciiCase.h"

namespace {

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
    out.Sight = ReadLoginSight(connection_, database);
    const std::string schema = HexLiteral(database);
    const std::string tables =
        "SELECT `table_name` FROM `information_schema`.`tables` WHERE `table_schema` = " + schema +
        " AND `table_type` <> 'VIEW'";
    const std::string triggers =
        "SELECT `event_object_table`, `trigger_name`, `event_manipulation`, "
        "`action_statement`, `sql_mode` FROM `information_schema`.`triggers` WHERE "
        "`event_object_schema` = " +
        schema;
    const std::string routines =
        "SELECT `routine_name`, `routine_type`, `routine_definition`, `sql_mode` FROM "
        "`information_schema`.`routines` WHERE `routine_schema` = " +
        schema;
    const std::string views =
        "SELECT `table_name`, `view_definition` FROM `information_schema`.`views` WHERE "
        "`table_schema` = " +
        schema;
    const std::string cascades =
        "SELECT `referenced_table_name`, `constraint_schema`, `table_name`, `update_rule`, "
        "`delete_rule` FROM `information_schema`.`referential_constraints` WHERE "
        "`unique_constraint_schema` = " +
        schema +
        " AND (`update_rule` IN ('CASCADE', 'SET NULL') OR `delete_rule` IN ('CASCADE', 'SET "
        "NULL'))";
    const auto follows = [](const std::string& rule) {
        return rule == "CASCADE" || rule == "SET NULL";
    };
    out.Known = ForEachRow(connection_, tables,
                           [&](const CServerResult& row) { out.Tables.push_back(row.Text(0)); }) &&
                ForEachRow(connection_, triggers,
                           [&](const CServerResult& row) {
                               out.Triggers.push_back(CStoredTrigger{
                                   row.Text(0), row.Text(1), ChangeOfEvent(row.Text(2)),
                                   row.Text(3), SqlModeHasAnsiQuotes(row.Text(4))});
                           }) &&
                ForEachRow(connection_, routines,
                           [&](const CServerResult& row) {
                               CStoredRoutine& routine = out.Routines.emplace_back();
                               routine.Name = row.Text(0);
                               routine.Kind = row.Text(1) == "FUNCTION" ? RoutineKind::kFunction
                                                                        : RoutineKind::kProcedure;
                               if (const auto body = row.Value(2)) {
                                   routine.Readable = true;
                                   routine.Body.assign(body->data(), body->size());
                               }
                               routine.AnsiQuotes = SqlModeHasAnsiQuotes(row.Text(3));
                           }) &&
                ForEachRow(connection_, views,
                           [&](const CServerResult& row) {
                               out.Views.push_back(CStoredView{row.Text(0), row.Text(1)});
                           }) &&
                ForEachRow(connection_, cascades, [&](const CServerResult& row) {
                    const uint8_t changes =
                        static_cast<uint8_t>((follows(row.Text(3)) ? kChangeUpdate : 0) |
                                             (follows(row.Text(4)) ? kChangeDelete : 0));
                    out.Cascades.push_back(
                        CStoredCascade{row.Text(0), CTableName(row.Text(1), row.Text(2)), changes});
                });
    return out;
}
