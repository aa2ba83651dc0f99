// Binary-log and replica steps of a backup.
#include <mysql.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "engine/dump/MySQLDumper.h"
#include "engine/session/ServerResult.h"
#include "platform/AsciiCase.h"

namespace {

// Status columns are found by name: their positions differ between server versions, and
// MySQL 8.0 renamed some of them (Master -> Source, Slave -> Replica).
struct ReplicaStatus {
    bool hasRow = false;
    std::string sqlRunning;  // "Yes", "No", or "" when missing
    std::optional<std::string> masterHost;
    std::optional<std::string> masterPort;
    std::optional<std::string> relayMasterLogFile;
    std::optional<std::string> execMasterLogPos;
};

std::optional<std::string> Column(const CServerResult& r, std::string_view name,
                                  std::string_view otherName) {
    const auto v = r.Value(r.ColumnIndex(name, otherName));
    if (!v)
        return std::nullopt;
    return std::string(*v);
}

// Sends SHOW SLAVE STATUS and reads its first row; the statement's result.
int ReadReplicaStatus(CMySQLDumper& d, ReplicaStatus& status) {
    status = ReplicaStatus{};
    const int rc = d.ExecuteSql("SHOW SLAVE STATUS");
    if (rc != 0)
        return rc;
    CServerResult result(d.Connection);
    if (!result.Next())
        return 0;
    status.hasRow = true;
    status.sqlRunning =
        Column(result, "Slave_SQL_Running", "Replica_SQL_Running").value_or(std::string());
    status.masterHost = Column(result, "Master_Host", "Source_Host");
    status.masterPort = Column(result, "Master_Port", "Source_Port");
    status.relayMasterLogFile = Column(result, "Relay_Master_Log_File", "Relay_Source_Log_File");
    status.execMasterLogPos = Column(result, "Exec_Master_Log_Pos", "Exec_Source_Log_Pos");
    return 0;
}

}  // namespace

int CMySQLDumper::FlushLogs() {
    if (mysql_refresh(Connection, REFRESH_LOG) == 0)
        return 0;
    const int rc = ExecuteSql("FLUSH LOGS");
    if (rc != 0)
        ReportFailure(kEventFailFlushLogs);
    return rc;
}

int CMySQLDumper::ControlSlaveSqlThread(int32_t restart) {
    if (restart != 0 && SlaveSqlThreadStopped == 0)
        return 0;
    ReplicaStatus status;
    int rc = ReadReplicaStatus(*this, status);
    if (restart != 0) {
        if (!status.hasRow) {
            if (rc != 0)
                ReportFailure(kEventFailSlaveRunStop);
            return rc;
        }
        if (status.sqlRunning == "Yes")
            return kEngineNothingToDo;
        // Only the thread this backup stopped: an I/O thread stopped by hand stays stopped.
        rc = FirstFailure(rc, ExecuteSql("START SLAVE SQL_THREAD"));
    } else {
        // A thread that was already stopped is left as it was found, also at the end.
        if (rc == 0 && status.sqlRunning == "No")
            return 0;
        SlaveSqlThreadStopped = 1;
        rc = FirstFailure(rc, ExecuteSql("STOP SLAVE SQL_THREAD"));
    }
    if (rc != 0)
        ReportFailure(kEventFailSlaveRunStop);
    return rc;
}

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

int CMySQLDumper::GetSnapshotLogPosition(CBinlogPosition& position) {
    position = CBinlogPosition();
    std::string file;
    std::string offset;
    if (IsMariaDb()) {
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
    if (file.empty() || offset.empty() ||
        offset.find_first_not_of("0123456789") != std::string::npos) {
        return 1;
    }
    position.File = file;
    position.Position = std::strtoull(offset.c_str(), nullptr, 10);
    return 0;
}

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
            file = Column(result, "File", "File");
            position = Column(result, "Position", "Position");
        }
    }  // released before anything is emitted: the sink may be executing statements
    if (!file || !position)
        return 0;
    const std::string statement =
        "CHANGE MASTER TO MASTER_LOG_FILE=" + Literal(*file) + ", MASTER_LOG_POS=" + *position;
    return EmitStatement(statement) == 0 ? kEngineStopped : kEngineDone;
}

int CMySQLDumper::EmitChangeMasterFromSlave() {
    ReplicaStatus status;
    if (ReadReplicaStatus(*this, status) != 0) {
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
    if (Options.AddSTOPSLAVEAndSTARTSLAVE != 0 && EmitStatement("STOP SLAVE") == 0) {
        RestoreSessionVariables();
        return kEngineStopped;
    }
    if (Options.MakeSSFromMS != 0) {
        const int rc = EmitChangeMasterFromMaster();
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
