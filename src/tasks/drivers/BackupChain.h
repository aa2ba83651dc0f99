#pragma once
// What the drivers that keep a backup chain share (backups to files, copies to another
// server): the task's history file, and the history entries that start a chain and end each
// fragment, with the binary-log positions a fragment continues from.
// Thread safety: the task's worker thread.
#include <cstdint>
#include <string>

#include "engine/binlog/BinlogBackup.h"
#include "model/LogRecords.h"
#include "model/TaskItemList.h"

// The task's history file: when the task has none yet, creates its history folder and stores
// the file in the task (the copy `task` and the item's), with `assigned` set; the task list
// file is not written (SaveTaskHistoryPath does that when the caller asks). `path` gets the
// history file's path, `folder` the folder that holds it (ending with "/"). 0, or the errno
// value of the folder creation (nothing stored).
int OpenTaskHistory(CTaskRecord& task, CTaskListItem& item, std::string& path, std::string& folder,
                    bool& assigned);

// Writes the task into the task list file of the data folder (UpdateTaskInFile), so that the
// history file OpenTaskHistory assigned stays the task's after this run. Its result.
int SaveTaskHistoryPath(const CTaskRecord& task);

// A chain begun by a full backup: the server's time at its snapshot and where the log stood
// then become both the chain's start and the point its first fragment continues from, with
// this computer's whole-hour offset that the fragments read the server's time at.
void StartChainHistory(CBackupHistoryRecord& history, int64_t serverTime,
                       const CBinlogPosition& snapshot);

// A fragment read up to the server time `end`: the next one continues from there, and from
// `stop` (where the log reading stopped) when the fragment succeeded and the position is
// known; otherwise the last position stays.
void EndChainFragment(CBackupHistoryRecord& history, int64_t end, bool succeeded,
                      const CBinlogPosition& stop);
