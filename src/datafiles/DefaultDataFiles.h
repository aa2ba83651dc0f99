#pragma once
// The data files installed beside the program, which start-up copies into a new data folder:
// "options.dat" with the default options, "tasks.tsk" without tasks and "connections.dat"
// without saved connections, all under the data-file password.
// Thread safety: changes g_DataFolder, g_TaskItemList and g_SavedConnections while it runs;
// call it only from a build tool or a test, never inside the running program.
#include <string>

inline constexpr const char* kOptionsFileName = "options.dat";
inline constexpr const char* kTaskListFileName = "tasks.tsk";
inline constexpr const char* kConnectionsFileName = "connections.dat";

// Writes the three files into `folder` (created when missing). 0, or the first failure.
int WriteDefaultDataFiles(const std::string& folder);
