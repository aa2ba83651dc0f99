// Binary-log and replica steps of a backup.
#include <mysql.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/dump/MySQLDumper.h"
#include "engine/session/ServerResult.h"
#include "platform/AsciiCase.h"

// `file` holds the text "null" after a failed statement and after a result without a row, as a
// server with binary logging off gives. A caller has to compare with that text, not test for
// emptiness. A missing row still returns 0.
int CMySQLDumper::GetMasterLogFile(std::string& file) {
    file = "null";
    const int rc = ExecuteSql("SHOW MASTER STATUS");
    if (rc != 0) {
        ReportFailure(kEventFailGetBinlog);
        return rc;
    }
    CServerResult result(Connection);
    if (result.Next())
        file = result.Text(result.ColumnIndex("File"), "null");
    return 0;
}

// Gives 0 with both fields set, or 1 with `position` left at its defaults. Failures are not
// reported here, so the return value is the caller's only sign of them.
int CMySQLDumper::GetSnapshotLogPosition(CBinlogPosition& position) {
    position = CBinlogPosition();
    std::string file;
    std::string offset;
    if (IsMariaDb()) {
        // MariaDB shows the log position belonging to a consistent snapshot as session status
        // rows, the name in column 0 and the value in column 1. They are matched by name, so their
        // order does not matter.
        if (ExecuteSql("SHOW SESSION STATUS LIKE 'binlog_snapshot%'") != 0)
            return 1;
        CServerResult result(Connection);
        while (result.Next()) {
            if (AsciiEqualsNoCase(result.Text(0), "Binlog_snapshot_file"))
                file = result.Text(1);
            else if (AsciiEqualsNoCase(result.Text(0), "Binlog_snapshot_position"))
                offset = result.Text(1);
        }
    } else {
        // MySQL 8.2 renamed the statement; 8.4 dropped the old name.
        if (ExecuteSql(ServerVersion >= 80200 ? "SHOW BINARY LOG STATUS" : "SHOW MASTER STATUS") !=
            0) {
            return 1;
        }
        CServerResult result(Connection);
        if (result.Next()) {
            file = result.Text(result.ColumnIndex("File"));
            offset = result.Text(result.ColumnIndex("Position"));
        }
    }
    // The offset must be digits only, because strtoull turns other text into 0 without an error:
    // "157" passes, while "" and "-1" give 1.
    if (file.empty() || offset.empty() ||
        offset.find_first_not_of("0123456789") != std::string::npos) {
        return 1;
    }
    position.File = file;
    position.Position = std::strtoull(offset.c_str(), nullptr, 10);
    return 0;
}

// The server deletes the logs before `logFile` and keeps that one: with logs 1 to 3, naming 3
// removes 1 and 2.
int CMySQLDumper::PurgeMasterLogs(std::string_view logFile) {
    const int rc = ExecuteSql("PURGE BINARY LOGS TO " + Literal(logFile));
    if (rc != 0)
        ReportFailure(kEventFailDeleteBinlog);
    return rc;
}

int CMySQLDumper::EmitChangeMasterFromMaster() {
    if (ExecuteSql("SHOW MASTER STATUS") != 0) {
        ReportFailure(kEventFailShowMasterStatus);
        return 1;
    }
    std::optional<std::string> file;
    std::optional<std::string> position;
    {
        CServerResult result(Connection);
        if (result.Next()) {
            file = result.Column("File", "File");
            position = result.Column("Position", "Position");
        }
    }  // released before anything is emitted: the sink may be executing statements
    // Without a row there is no position to write. That is not an error, and the dump goes on
    // without the statement.
    if (!file || !position)
        return 0;
    const std::string statement =
        "CHANGE MASTER TO MASTER_LOG_FILE=" + Literal(*file) + ", MASTER_LOG_POS=" + *position;
    return EmitStatement(statement) == 0 ? kEngineStopped : kEngineDone;
}

// Writes the position up to which the replica has executed its source's log, not the one it has
// fetched to, since events fetched but not executed are not yet in its tables.
int CMySQLDumper::EmitChangeMasterFromSlave() {
    CReplicaStatus status;
    if (ReadReplicaStatus(status) != 0) {
        ReportFailure(kEventFailShowSlaveStatus);
        return 1;
    }
    if (!status.relayMasterLogFile || !status.execMasterLogPos)
        return 0;
    std::string statement = "CHANGE MASTER TO ";
    if (Options.IncludeMasterHostAndPort != 0) {
        if (status.masterHost)
            statement += "MASTER_HOST=" + Literal(*status.masterHost) + ", ";
        if (status.masterPort)
            statement += "MASTER_PORT=" + *status.masterPort + ", ";
    }
    statement += "MASTER_LOG_FILE=" + Literal(*status.relayMasterLogFile) +
                 ", MASTER_LOG_POS=" + *status.execMasterLogPos;
    return EmitStatement(statement) == 0 ? kEngineStopped : kEngineDone;
}

int CMySQLDumper::WriteDumpHead() {
    if (EmitPreamble(ConnectionCharset, ConnectionCollation) != kEngineDone) {
        RestoreSessionVariables();
        return kEngineStopped;
    }
    // STOP SLAVE has to come before the CHANGE MASTER statements below, as a server refuses new
    // log coordinates while replication runs.
    if (Options.AddSTOPSLAVEAndSTARTSLAVE != 0 && EmitStatement("STOP SLAVE") == 0) {
        RestoreSessionVariables();
        return kEngineStopped;
    }
    if (Options.MakeSSFromMS != 0) {
        const int rc = EmitChangeMasterFromMaster();
        // A stopped sink ends the dump even with ContinueEvenIfError set; that option only lets a
        // failed status query pass.
        if (rc == kEngineStopped)
            return rc;
        if (rc != 0 && ContinueEvenIfError == 0)
            return rc;
    }
    if (Options.MakeNewSSFromOriginalSS != 0) {
        const int rc = EmitChangeMasterFromSlave();
        if (rc == kEngineStopped)
            return rc;
        if (rc != 0 && ContinueEvenIfError == 0)
            return rc;
    }
    return kEngineDone;
}

int CMySQLDumper::WriteDumpTail() {
    if (Options.AddSTOPSLAVEAndSTARTSLAVE != 0 && EmitStatement("START SLAVE") == 0) {
        RestoreSessionVariables();
        return kEngineStopped;
    }
    if (EmitEpilogue() != kEngineDone) {
        RestoreSessionVariables();
        return kEngineStopped;
    }
    return kEngineDone;
}
