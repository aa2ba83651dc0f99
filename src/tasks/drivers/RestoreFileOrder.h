#pragma once
// The files a restore from backup files runs, in the order it runs them: the files the task
// names, each with the files of its chain that it takes in from its folder (a fragment's full
// backup and the fragments before it), as CBackupFileSet orders them. The restore run and the
// wizard's list of what it will restore both read the order from here.
// Thread safety: none needed (a function of its arguments and the files it reads).
#include <functional>
#include <string>
#include <vector>

#include "engine/sql/BackupFileSet.h"
#include "model/TaskRecord.h"

struct CRestoreFileOrder {
    // 0 when every file was placed; else CBackupFileSet::AddFile's failure for `Failed`
    // (kAddFileFailed, kAddFileChainBroken, kAddFilePathClash, kAddFileNotContinued).
    int Result = 0;
    std::vector<CSourceFileItem> Files;  // in run order; only the files placed before a failure
    const CSourceFileItem* Failed = nullptr;  // the file of `picked` that could not be placed
    std::string MissingFile;                  // after kAddFileChainBroken: the file its chain lacks
    CBackupFileLink BrokenLink;  // after kAddFileNotContinued: the file and the one it follows
};

// Orders `picked` (a task's SoureBackupList) for the run. Reads the header of each .sql file
// and of the files its chain takes in; an archive stays one entry. `Failed` points into
// `picked`, which must outlive the result.
// `readFrom` (may be empty): CBackupFileSet::ReadFrom, for files that archives hold.
CRestoreFileOrder OrderRestoreFiles(
    const std::vector<CSourceFileItem>& picked,
    std::function<std::string(const std::string& path)> readFrom = {});
