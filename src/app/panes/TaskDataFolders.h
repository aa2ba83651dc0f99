#pragma once
// The folders a task keeps in the data folder, found from the paths its record stores (its
// LogPath below Logs/, its HistoryFilePath below History/), and their deletion when the task
// goes for good or a task list replaces it. A stored path is never trusted to name a folder:
// only a folder strictly below its area is deleted, never the area itself (which holds every
// task's run logs and errors.rpt, or every task's history) and never anything outside it.
// Thread safety: safe on any thread.
#include <string>

// The full path of the folder a task's LogPath names, ending with "/"; "" when the path is
// empty, leaves Logs/ or names Logs/ itself.
std::string TaskLogFolderPath(const std::string& logPath);
// The folder of a task's history index: HistoryFilePath must end with "/history.index" and lie
// strictly below History/; "" otherwise (an empty path included).
std::string TaskHistoryFolderPath(const std::string& historyFilePath);

// Delete the folder those functions name, with all it holds. 1 when the folder was removed;
// 0 when the path names no folder of its own (nothing is touched) or the removal failed.
int DeleteTaskLogFolder(const std::string& logPath);
int DeleteTaskHistoryFolder(const std::string& historyFilePath);
