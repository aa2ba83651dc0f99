// Server-state steps of a backup: the global read lock, global buffers, the binary log's
// file and the replica SQL thread.
#include <mysql.h>

#include <optional>
#include <string>
#include <string_view>

#include "engine/session/BackupConnection.h"
#include "engine/session/ServerResult.h"

// Flushes twice: the first flush closes tables without holding the global lock, which leaves less
// to do while the second one blocks writers. Servers from 4.1.1 on execute the LOCAL inside the
// versioned comment, which keeps the flush out of the binary log; older ones skip it.
int CBackupConnection::FlushTablesWithReadLock() {
    const int rc =
        ExecuteSql(Options.MakeSSFromMS != 0 ? "FLUSH TABLES" : "FLUSH /*!40101 LOCAL */ TABLES");
    if (rc != 0)
        return rc;
    const int lock = ExecuteSql("FLUSH TABLES WITH READ LOCK");
    if (lock != 0)
        ReportFailure(kEventFailFlushReadLock);
    return lock;
}

int CBackupConnection::UnlockTables() {
    const int rc = ExecuteSql("UNLOCK TABLES");
    if (rc != 0)
        ReportFailure(kEventFailUnlockTables);
    return rc;
}

int CBackupConnection::SetGlobalNetBufferLength(int32_t length) {
    // A GLOBAL value applies to connections opened later; this session keeps its own.
    const int rc = ExecuteSql("SET GLOBAL NET_BUFFER_LENGTH = " + std::to_string(length));
    if (rc != 0)
        ReportFailure(kEventFailNetBuffer);
    return rc;
}

int CBackupConnection::SetGlobalMaxAllowedPacket(int32_t size) {
    const int rc = ExecuteSql("SET GLOBAL MAX_ALLOWED_PACKET = " + std::to_string(size));
    if (rc != 0)
        ReportFailure(kEventFailMaxPacket);
    return rc;
}

int CBackupConnection::FlushLogs() {
    // Tries the client library call first and falls back to the SQL statement, so a failure is
    // reported only when both ways fail.
    if (mysql_refresh(Connection, REFRESH_LOG) == 0)
        return 0;
    const int rc = ExecuteSql("FLUSH LOGS");
    if (rc != 0)
        ReportFailure(kEventFailFlushLogs);
    return rc;
}

int CBackupConnection::ControlSlaveSqlThread(int32_t restart) {
    if (restart != 0 && SlaveSqlThreadStopped == 0)
        return 0;
    CReplicaStatus status;
    int rc = ReadReplicaStatus(status);
    if (restart != 0) {
        // No row means either that the query failed or that the server has no replica status; rc
        // tells them apart, and only the failure is reported.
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
        // Set before the statement is sent, so RestoreSessionVariables tries the restart even if
        // STOP reports an error.
        SlaveSqlThreadStopped = 1;
        rc = FirstFailure(rc, ExecuteSql("STOP SLAVE SQL_THREAD"));
    }
    if (rc != 0)
        ReportFailure(kEventFailSlaveRunStop);
    return rc;
}

int CBackupConnection::ReadReplicaStatus(CReplicaStatus& status) {
    status = CReplicaStatus{};
    const int rc = ExecuteSql("SHOW SLAVE STATUS");
    if (rc != 0)
        return rc;
    // Released on return, so the START or STOP that ControlSlaveSqlThread sends next finds the
    // connection free.
    CServerResult result(Connection);
    if (!result.Next())
        return 0;
    status.hasRow = true;
    // A NULL or missing column becomes empty text, which is neither "Yes" nor "No", so
    // ControlSlaveSqlThread still sends its statement. The fields below stay optional and keep
    // NULL distinct from empty.
    status.sqlRunning =
        result.Column("Slave_SQL_Running", "Replica_SQL_Running").value_or(std::string());
    status.masterHost = result.Column("Master_Host", "Source_Host");
    status.masterPort = result.Column("Master_Port", "Source_Port");
    status.relayMasterLogFile = result.Column("Relay_Master_Log_File", "Relay_Source_Log_File");
    status.execMasterLogPos = result.Column("Exec_Master_Log_Pos", "Exec_Source_Log_Pos");
    return 0;
}
