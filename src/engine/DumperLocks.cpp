// Lock, snapshot and global-buffer steps of a backup.
#include "engine/MySQLDumper.h"

int CMySQLDumper::UnlockTables() {
    const int rc = ExecuteSql("UNLOCK TABLES");
    if (rc != 0)
        ReportFailure(kEventFailUnlockTables);
    return rc;
}
