// Which columns of a system-versioned table hold its periods. A full backup writes the current
// rows with the time each version began: a fragment replays an UPDATE or a DELETE at the time
// the source ran it, and the server keeps the version it ends only when that version began
// before (a version written at restore time would begin after and leave no history).
#include <string>

#include "engine/dump/MySQLDumper.h"
#include "engine/session/ServerResult.h"

namespace {

// The first MariaDB whose INSERT may give the period columns their values.
constexpr int32_t kFirstServerWithInsertHistory = 101100;

}  // namespace

int CMySQLDumper::ReadSystemPeriod(std::string_view table, std::string& start, std::string& end,
                                   bool& invisible) {
    start.clear();
    end.clear();
    invisible = false;
    if (!IsMariaDb() || ServerVersion < kFirstServerWithInsertHistory)
        return 0;
    // Both names given as constants, so that the server opens this table's definition alone.
    const std::string where = " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " + Literal(table);
    std::string type;
    if (QuerySingleValue("SELECT TABLE_TYPE FROM information_schema.TABLES" + where, type) != 0)
        return 1;
    if (type != "SYSTEM VERSIONED")
        return 0;
    // None listed: versioned by the hidden columns row_start and row_end, which
    // information_schema does not list.
    if (ExecuteSql("SELECT COLUMN_NAME, GENERATION_EXPRESSION, DATA_TYPE FROM "
                   "information_schema.COLUMNS" +
                   where + " AND GENERATION_EXPRESSION IN ('ROW START', 'ROW END')") != 0)
        return 1;
    bool byTime = true;
    {
        CServerResult result(Connection);
        while (result.Next()) {
            byTime = byTime && result.Text(2) == "timestamp";
            (result.Text(1) == "ROW START" ? start : end) = result.Text(0);
        }
    }
    if (start.empty() && end.empty()) {
        start = "row_start";
        end = "row_end";
        invisible = true;
    }
    // Periods by transaction id are the server's own counters: the rows go without them.
    if (!byTime || start.empty() || end.empty()) {
        start.clear();
        end.clear();
        invisible = false;
    }
    return 0;
}
