#include "engine/binlog/BinlogStoredCode.h"

#include <functional>

#include "engine/session/ServerResult.h"
#include "engine/session/SqlQuoting.h"
#include "platform/AsciiCase.h"

namespace {

// The server's word for a kind of routine.
const char* RoutineType(RoutineKind kind) {
    return kind == RoutineKind::kFunction ? "FUNCTION" : "PROCEDURE";
}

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

CStoredTable CStoredCodeConnection::Table(const CTableName& table) {
    CStoredTable out;
    const std::string tables =
        "SELECT `table_schema`, `table_name`, `table_type` FROM `information_schema`.`tables` "
        "WHERE `table_schema` = " +
        HexLiteral(table.first) + " AND `table_name` = " + HexLiteral(table.second);
    const bool listed = ForEachRow(connection_, tables, [&](const CServerResult& row) {
        if (row.Text(2) != "VIEW") {
            out.Exists = true;
            out.Name = {row.Text(0), row.Text(1)};
        }
    });
    if (!listed || !out.Exists) {
        out.Known = listed;
        return out;
    }
    const std::string triggers =
        "SELECT `trigger_name`, `event_manipulation`, `action_statement`, `sql_mode` FROM "
        "`information_schema`.`triggers` WHERE `event_object_schema` = " +
        HexLiteral(out.Name.first) + " AND `event_object_table` = " + HexLiteral(out.Name.second);
    out.Known = ForEachRow(connection_, triggers, [&](const CServerResult& row) {
        out.Triggers.push_back(CStoredTrigger{row.Text(0), ChangeOfEvent(row.Text(1)), row.Text(2),
                                              SqlModeReading(row.Text(3))});
    });
    return out;
}

std::vector<CRoutineName> CStoredCodeConnection::Routines(const std::string& database,
                                                          bool& known) {
    std::vector<CRoutineName> routines;
    const std::string sql =
        "SELECT `routine_name`, `routine_type` FROM `information_schema`.`routines` WHERE "
        "`routine_schema` = " +
        HexLiteral(database);
    known = ForEachRow(connection_, sql, [&](const CServerResult& row) {
        routines.push_back(CRoutineName{row.Text(0), row.Text(1) == "FUNCTION"
                                                         ? RoutineKind::kFunction
                                                         : RoutineKind::kProcedure});
    });
    return routines;
}

CStoredRoutine CStoredCodeConnection::Routine(const CTableName& routine, RoutineKind kind) {
    CStoredRoutine out;
    const std::string sql =
        "SELECT `routine_definition`, `sql_mode` FROM `information_schema`.`routines` WHERE "
        "`routine_schema` = " +
        HexLiteral(routine.first) + " AND `routine_name` = " + HexLiteral(routine.second) +
        " AND `routine_type` = '" + RoutineType(kind) + "'";
    out.Known = ForEachRow(connection_, sql, [&](const CServerResult& row) {
        if (const auto body = row.Value(0)) {
            out.Readable = true;
            out.Body.assign(body->data(), body->size());
            out.Reading = SqlModeReading(row.Text(1));
        }
    });
    return out;
}
