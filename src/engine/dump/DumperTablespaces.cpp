// The logfile groups and tablespaces (data-file tablespaces of clustered servers) that the
// dumped databases use, as CREATE/ALTER statements.
#include <string>

#include "engine/dump/MySQLDumper.h"
#include "engine/session/ServerResult.h"

namespace {

// The value of UNDO_BUFFER_SIZE in a logfile group's EXTRA column; "" when it has none.
std::string UndoBufferSize(const std::string& extra) {
    // The value runs from behind the key to the next semicolon, or to the end of the text:
    // "UNDO_BUFFER_SIZE=8388608" gives from = 17 and "8388608".
    constexpr std::string_view kKey = "UNDO_BUFFER_SIZE=";
    const size_t at = extra.find(kKey);
    if (at == std::string::npos)
        return "";
    const size_t from = at + kKey.size();
    const size_t end = extra.find(';', from);
    return extra.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

}  // namespace

// Logfile groups are written before tablespaces, because a CREATE TABLESPACE statement names its
// group and the group must exist by then.
int CMySQLDumper::DumpTablespaceList(std::string_view databaseList) {
    std::string filter;
    if (!databaseList.empty()) {
        // Starts with AND because both queries append it to a WHERE condition. The list is
        // inserted as it stands, so the caller must pass finished string literals.
        filter =
            "AND TABLESPACE_NAME IN (SELECT DISTINCT TABLESPACE_NAME FROM "
            "INFORMATION_SCHEMA.PARTITIONS WHERE TABLE_SCHEMA IN (" +
            std::string(databaseList) + "))";
    }
    // The filter sits in the subquery on data files, so a group is kept when a selected tablespace
    // uses it. The sort keeps a group's undo files together, which the CREATE or ALTER choice
    // below relies on.
    const std::string groups =
        "SELECT LOGFILE_GROUP_NAME, FILE_NAME, TOTAL_EXTENTS, INITIAL_SIZE, ENGINE, EXTRA "
        "FROM INFORMATION_SCHEMA.FILES WHERE FILE_TYPE = 'UNDO LOG' AND FILE_NAME IS NOT NULL "
        "AND LOGFILE_GROUP_NAME IN (SELECT DISTINCT LOGFILE_GROUP_NAME FROM "
        "INFORMATION_SCHEMA.FILES WHERE FILE_TYPE = 'DATAFILE' " +
        filter + ") GROUP BY LOGFILE_GROUP_NAME, FILE_NAME, ENGINE ORDER BY LOGFILE_GROUP_NAME";
    if (ExecuteSql(groups) != 0) {
        ReportFailure(kEventFailTablespaces);
        if (ContinueEvenIfError == 0)
            return 1;
    } else {
        // The result lives only in this block, so it is gone before the tablespace query runs on
        // the same connection.
        CServerResult result(Connection);
        std::string previous;
        bool any = false;
        while (result.Next()) {
            const std::string group = result.Text(0);
            // Rows (g1, a), (g1, b), (g2, c) give CREATE, ALTER, CREATE. The flag makes the first
            // row a CREATE even when its name is empty like the initial previous.
            const bool first = !any || group != previous;
            any = true;
            previous = group;
            std::string s = std::string(first ? "CREATE" : "ALTER") + " LOGFILE GROUP " + group +
                            LineEnd + "  ADD UNDOFILE '" + result.Text(1) + "'" + LineEnd;
            // ALTER LOGFILE GROUP does not accept this option, so only the CREATE carries it.
            if (first) {
                const std::string undo = UndoBufferSize(result.Text(5));
                if (!undo.empty())
                    s += "  UNDO_BUFFER_SIZE " + undo + LineEnd;
            }
            s += "  INITIAL_SIZE " + result.Text(3) + LineEnd + "  ENGINE=" + result.Text(4);
            if (EmitStatement(s) == 0)
                return kEngineStopped;
        }
    }
    std::string spaces =
        "SELECT DISTINCT TABLESPACE_NAME, FILE_NAME, LOGFILE_GROUP_NAME, EXTENT_SIZE, "
        "INITIAL_SIZE, ENGINE FROM INFORMATION_SCHEMA.FILES WHERE FILE_TYPE = 'DATAFILE' ";
    if (!filter.empty())
        spaces += filter + " ";
    spaces += "ORDER BY TABLESPACE_NAME, LOGFILE_GROUP_NAME";
    if (ExecuteSql(spaces) != 0) {
        ReportFailure(kEventFailTablespaces);
        // With ContinueEvenIfError set, the failure is reported but the caller sees success.
        return ContinueEvenIfError == 0 ? 1 : 0;
    }
    CServerResult result(Connection);
    std::string previous;
    bool any = false;
    while (result.Next()) {
        const std::string space = result.Text(0);
        const bool first = !any || space != previous;
        any = true;
        previous = space;
        std::string s = std::string(first ? "CREATE" : "ALTER") + " TABLESPACE " + space + LineEnd +
                        "  ADD DATAFILE '" + result.Text(1) + "'" + LineEnd;
        // The group and extent size are fixed at creation; ALTER TABLESPACE takes neither clause.
        if (first) {
            s += "  USE LOGFILE GROUP " + result.Text(2) + LineEnd + "  EXTENT_SIZE " +
                 result.Text(3) + LineEnd;
        }
        s += "  INITIAL_SIZE " + result.Text(4) + LineEnd + "  ENGINE=" + result.Text(5);
        if (EmitStatement(s) == 0)
            return kEngineStopped;
    }
    return 0;
}
