#include "tasks/drivers/RowApplierCheck.h"

#include <cstdio>

#include "engine/session/MySQLSession.h"
#include "tasks/drivers/DriverRun.h"
#include "tasks/drivers/RunFailure.h"

namespace {

// The server's answer to a BINLOG statement its account may not run.
constexpr unsigned int kAccessDenied = 1227;  // ER_SPECIFIC_ACCESS_DENIED_ERROR

}  // namespace

std::string RowApplierPrivilege(const std::string& serverVersion) {
    int major = 0, minor = 0, patch = 0;
    std::sscanf(serverVersion.c_str(), "%d.%d.%d", &major, &minor, &patch);
    const int number = major * 10000 + minor * 100 + patch;
    if (serverVersion.find("MariaDB") != std::string::npos || major >= 10)
        return number >= 100502 ? "BINLOG REPLAY" : "SUPER";
    return number >= 80000 ? "BINLOG_ADMIN" : "SUPER";
}

int CheckRowApplier(CDriverRun& run, CMySQLSession& destination, const std::string& table) {
    // An empty BINLOG statement: the server asks for the privilege before it reads the text,
    // which then fails on its own, changing nothing.
    if (destination.Execute("BINLOG ''") == 0)
        return kGoOn;
    if (LogConnectionLost(destination, run.Log(), &run.ErrorText()))
        return kTaskRunFailed;
    if (destination.GetErrorNumber() != kAccessDenied)
        return kGoOn;
    std::string version;
    destination.GetServerVersion(version);
    return run.Fail("The rows of the table " + table +
                    " (a table with triggers, or one that a temporary table of the same name "
                    "hides in the replaying session) are applied by the destination server's own "
                    "row applier (BINLOG statements), which needs the " +
                    RowApplierPrivilege(version) +
                    " privilege of the destination's account: " + ServerErrorRecord(destination));
}
