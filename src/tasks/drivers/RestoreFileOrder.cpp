/*
 * Feeds the picked files one by one to a local CBackupFileSet, which does the ordering, and stops
 * at the first one it refuses.
 */
#include "tasks/drivers/RestoreFileOrder.h"

#include "engine/sql/BackupFileSet.h"

CRestoreFileOrder OrderRestoreFiles(const std::vector<CSourceFileItem>& picked,
                                    std::function<std::string(const std::string& path)> readFrom) {
    CRestoreFileOrder order;
    CBackupFileSet set;
    set.ReadFrom = std::move(readFrom);
    for (const CSourceFileItem& file : picked) {
        const int rc = set.AddFile(file.FullPath, 0, &file, "");
        if (rc < 0) {
            order.Result = rc;
            order.Failed = &file;
            // Both details are copied whatever the code, since the set ends with this call; Result
            // tells which applies.
            order.MissingFile = set.MissingFile;
            order.BrokenLink = set.BrokenLink;
            break;
        }
    }
    set.GetSourceFileItems(order.Files);
    return order;
}
