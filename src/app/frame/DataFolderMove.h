#pragma once
// Moving the data folder when the user changes who the program works for (the work-for
// option), and the work-for file that records the choice.
// Thread safety: UI thread only.
#include <cstdint>
#include <string>

#include "app/startup/DataFolderSetup.h"

class CDataFolderLock;

// Writes the work-for file of the shared settings folder below `publicFolder` with `value`
// ("%d"), atomically: a complete file or the old one. 1 written, 0 not.
int WriteWorkForFile(int32_t value, const std::string& publicFolder);

// Moves the program to the data folder of `value` (as the work-for file reads it: 0 the
// user's documents, any other value the shared folder), copying the options, the task list, the
// saved connections, the error reports and every task's run logs and backup history there. The copy
// is made in a new folder beside the target and put in place only when complete; a target that
// already exists is set aside under a new name, never changed or deleted, and the old data folder
// stays as it is. While the copy is made and put in place no run log and no error report is written
// (the log writer waits); then the work-for file is written, `lock` moves to the new folder
// and g_DataFolder becomes it.
// A target that another copy of the program uses, or that other users could change
// (CheckDataFolder), is not taken.
// The new data folder (ending with '/'); "" when the program already works there (paths are
// compared exactly) or when anything failed, in which case nothing has changed.
std::string MoveDataFolder(int32_t value, const CBaseFolders& base, CDataFolderLock& lock);
