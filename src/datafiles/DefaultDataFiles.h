#pragma once
// The default data files: "options.dat" with the default options, "tasks.tsk" without tasks
// and "connections.dat" without saved connections, all under the data-file password. The
// build installs them beside the program; every process that opens a data folder (the desktop
// program, the service, the command-line commands) makes the ones the folder lacks with
// CopyDefaultDataFiles, so a folder that one of them made is usable by all the others.
// Thread safety: safe to call from any thread; neither function touches the global lists.
#include <string>

inline constexpr const char* kOptionsFileName = "options.dat";
inline constexpr const char* kTaskListFileName = "tasks.tsk";
inline constexpr const char* kConnectionsFileName = "connections.dat";

// Makes each of the three files that `dataFolder` (the folder must exist) lacks: a copy of
// the file of that name in `programFolder` when that one is a data file of its kind under
// this password, else the default document itself. A file that is there, readable or not, is
// never replaced, also when another process makes it meanwhile (CreateFileAtomically). Either
// folder may lack the trailing "/"; an empty `programFolder` gives the default documents. 0;
// -1 with `failedPath` naming the first file that could not be made (the others are still
// tried), also without a data-file password.
int CopyDefaultDataFiles(const std::string& dataFolder, const std::string& programFolder,
                         std::string& failedPath);

// Writes the three files into `folder` (created when missing), replacing what is there: the
// build's copies beside the program. 0, or the first failure.
int WriteDefaultDataFiles(const std::string& folder);
