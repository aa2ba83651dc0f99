#include "tasks/drivers/RestoreFileOrder.h"

#include "engine/sql/BackupFileSet.h"

CRestoreFileOrder OrderRestoreFiles(const std::vector<CSourceFileItem>& picked) {
    CRestoreFileOrder order;
    CBackupFileSet set;
    for (const CSourceFileItem& file : picked) {
        const int rc = set.AddFile(file.FullPath, 0, &file, "");
        if (rc < 0) {
            order.Result = rc;
            order.Failed = &file;
            order.MissingFile = set.MissingFile;
            order.BrokenLink = set.BrokenLink;
            break;
        }
    }
    set.GetSourceFileItems(order.Files);
    return order;
}
