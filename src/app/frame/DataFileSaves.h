#pragma once
// The main window's whole-file saves of the data folder (g_DataFolder): the task list, the
// saved connections, the error reports and the options. Each writes the file in place
// atomically (a complete new file or the old one, never a half-written one), checks every
// step, and refuses a file that the unreadable-file guard keeps (DataFileGuard.h).
// Thread safety: UI thread only (they read the program's shared lists under their locks).
#include <string>

#include "model/OptionRecords.h"

class CDataFileGuard;

// "tasks.tsk" from g_TaskItemList. 1 saved, 0 not.
int SaveTaskListOnClose(const CDataFileGuard& guard);
// "connections.dat" from g_SavedConnections. 1 saved, 0 not.
int SaveConnectionsOnClose(const CDataFileGuard& guard);
// "Logs/errors.rpt" from g_ErrorReports (written oldest first). 1 saved, 0 not.
int SaveErrorReportsOnClose(const CDataFileGuard& guard);
// "options.dat" from `options`. 1 saved, 0 not.
int SaveOptionsFile(const CDataFileGuard& guard, const CSystemOptions& options);

// The texts of a failed save.
inline constexpr char kTaskListSaveFailedText[] = "Failed to save the task list file!";
inline constexpr char kConnectionsSaveFailedText[] = "Failed to save the connections file!";
inline constexpr char kErrorReportsSaveFailedText[] = "Failed to save the error reports file!";
inline constexpr char kOptionsSaveFailedText[] = "Failed to save the system options file!";
