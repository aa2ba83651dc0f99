// The database dumper and the full-backup driver.
#include "engine/MySQLDumper.h"

// Not written yet: every full backup fails until the driver lands.
int CMySQLDumper::BackupFull(const CBackupObjectsBlock& /*options*/, int32_t /*filePerDatabase*/,
                             CMySQLCallBackBase* /*sink*/, int32_t /*appendDelimiter*/,
                             std::string_view /*newDatabase*/, int64_t* /*serverTime*/) {
    return 1;
}

int CMySQLDumper::BuildDatabaseQueue(std::vector<CDatabaseItem>& queue,
                                     const CBackupObjectsBlock& /*options*/) {
    queue.clear();
    return 0;
}

int CMySQLDumper::DumpDatabase(std::string_view /*newDatabase*/,
                               const CBackupObjectsBlock& /*options*/,
                               const CDatabaseItem& /*database*/, DumpPass /*pass*/) {
    return 1;
}
