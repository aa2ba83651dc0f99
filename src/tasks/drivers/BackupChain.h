#pragma once
// What the drivers that keep a backup chain share (backups to files, copies to another
// server): what a run makes of the chain, the task's history file, and the history entries
// that start a chain and end each fragment, with the binary-log positions a fragment continues
// from.
// Thread safety: the task's worker thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/binlog/BinlogBackup.h"
#include "model/LogRecords.h"
#include "model/SelectionRecords.h"
#include "model/TaskItemList.h"
#include "model/TaskRecord.h"
#include "tasks/drivers/DriverRun.h"

// What one run of a task that keeps a backup chain makes.
enum class ChainRun {
    kFull,        // a full backup of a task whose backup type is full: no chain
    kChainStart,  // a full backup that starts a new chain (and ends the one before)
    kFragment,    // the next incremental or differential fragment of the current chain
};

// The full backup a task of `objects`' backup type makes: kChainStart for incremental and
// differential tasks, else kFull.
ChainRun FullRun(const CBackupObjectsBlock& objects);

// Asks the source whether a chain can go on at a position of its binary log (the engine's
// CheckBinlogResume): kResumeInLog, kResumeLogChanged or kResumeFailed, with `why` set for the
// last two.
using ChainResumeCheck =
    std::function<int(CMySQLSession& source, const CBinlogPosition& resume, std::string& why)>;

// Not a TaskRunResult: a fragment met an event of the binary log that no fragment can hold
// (logged by FragmentCannotHold); the run makes a full backup that starts a new chain instead.
constexpr int kStartNewChain = 3;

// A fragment's reading met the event `event` (CBinlogRange::NotHeld) that the engine cannot
// turn into SQL (kEngineCannotHold): logs the error record "The backup chain cannot hold an
// event of the binary log (<event>): the run starts a new chain with a full backup." and
// returns kStartNewChain. Every later fragment would meet the same event; a new chain's full
// backup holds what it did.
int FragmentCannotHold(CDriverRun& run, const std::string& event);

// After a fragment: logs where in the source's binary log its reading ended ("Read the binary
// log up to <file> at <offset>."), the point the next fragment goes on from, and an error
// record for each XA transaction the fragment held back (range.HeldXa): prepared, not ended,
// its changes in no fragment yet.
void LogFragmentEnd(CDriverRun& run, const CBinlogRange& range);

// A new chain's mark for CBackupHistoryRecord::ChainId: 32 random hexadecimal digits.
std::string NewChainId();

// What the check before a fragment found.
enum class ChainLog {
    kGoesOn,    // the fragment reads on from the chain's position
    kNewChain,  // the source's log no longer holds it: the run starts a new chain
    kFailed,    // binary logging is off, or the log could not be read
};

// Before a fragment of the run's chain: whether the source's binary log is on and holds
// `resume` as the chain read it, and `held` (ChainHeldPosition; may be empty) where the XA
// transactions the chain held back begin (`check` may be empty: it does). Logs why not, as an
// error record ("The binary log of the MySQL server is no longer the one the backup chain read
// (...): the run starts a new chain with a full backup.", or the failure).
ChainLog CheckChainLog(CDriverRun& run, CMySQLSession& source, const CBinlogPosition& resume,
                       const ChainResumeCheck& check, const CBinlogPosition& held = {});

// A "Back up to SQL files" run. `last` is the history's last record (null when the history has
// none or cannot be read). A fragment follows a chain of the task's own backup type that is
// not finished and has not yet made the fragments the task allows before a new full backup;
// when the task now packs its files in plain ZIP archives, the chain's last file must be one
// too.
ChainRun FileChainRun(const CBackupHistoryRecord* last, const CBackupObjectsBlock& objects,
                      const CBackupFilesBlock& files);

// A "Back up to the other server" run. `last` is the copy chain's record (null when the
// history has none or cannot be read). A fragment follows a chain of the task's own backup type
// that has a run, is not finished and has not yet made the fragments the task allows.
ChainRun CopyChainRun(const CBackupHistoryRecord* last, const CBackupObjectsBlock& objects);

// Whether a run that makes `run` after the history's `last` record must first mark that
// record's chain finished: a full backup after a chain still open.
bool EndsOpenChain(ChainRun run, const CBackupHistoryRecord* last);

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

// Finishes the journal of a history entry (CBackupHistoryRecord::PendingFiles and
// PendingRemovals): every temporary file it names that is still the one the run left is put
// under its final name (FinishPartialFile), the older files it replaced are removed, and the
// journal is emptied. A file under its temporary name that the run did not leave there (a
// later writer's of the same name) is neither renamed nor removed. Used by the run that wrote
// the entry once its files are in place, and by the next run of the task when that run was
// killed before it was through. True when the chain holds every file; false, with `missing`
// naming the first that is not, when a temporary file could not be put in place, or when the
// journal had a temporary file left and another of its files is under neither name (lost
// before it was in place). With no temporary file left every file was in place: one gone
// since was moved away after its run and does not end the chain. `failures` (may be null)
// gets what could not be done, each as the run log tells it (the file and the system's
// reason): a file not put in place, an older file not removed.
bool FinishPendingFiles(CBackupHistoryRecord& history, std::string& missing,
                        std::vector<std::string>* failures = nullptr);

// Whether the journal is that of a run that got through: it replaced no older files, and no
// temporary file of it is left (FinishPendingFiles), whether its files are still under their
// final names or were moved away since. Such a journal holds nothing more to do; the entry
// keeps it until its next write, so that a run rewrites a history of years once, not twice.
bool JournalSettled(const CBackupHistoryRecord& history);

// A fragment read up to the server time `end`: the next one continues from there, and from
// where the log reading stopped (range.End) when the fragment succeeded and the position is
// known, taking again the XA transactions it held back from range.Held; otherwise the last
// positions stay.
void EndChainFragment(CBackupHistoryRecord& history, int64_t end, bool succeeded,
                      const CBinlogRange& range);

// Makes `position` (with its file's format description) the point the chain's next
// incremental fragment continues from.
void SetLastChainPosition(CBackupHistoryRecord& history, const CBinlogPosition& position);

// Where a fragment of the chain starts reading: where the log stood for the full backup
// (`fromFullBackup`, a differential fragment) or where the chain's last run stopped; empty
// when the history keeps no position (the times are used then).
CBinlogPosition ChainResumePosition(const CBackupHistoryRecord& history, bool fromFullBackup);

// Where the XA transactions that the chain's last run held back begin, for an incremental
// fragment (CBinlogRange::HeldResume); empty when none is held.
CBinlogPosition ChainHeldPosition(const CBackupHistoryRecord& history);
