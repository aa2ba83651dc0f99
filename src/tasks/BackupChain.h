#pragma once
// What the drivers that keep a backup chain share (backups to files, copies to another
// server): the task's history file, and where the binary log stood for a full backup's
// snapshot, the exact point the chain's first fragment starts at.
// Thread safety: the task's worker thread; the session is the run's own.
#include <string>

#include "engine/BinlogBackup.h"
#include "engine/EngineCallbacks.h"
#include "model/LogRecords.h"
#include "model/TaskItemList.h"

class CMySQLSession;

// The task's history file: when the task has none yet, creates its history folder, stores the
// file in the task (the copy `task` and the item's) and writes the task into the task list
// file. `path` gets the history file's path, `folder` the folder that holds it (ending with
// "/"). 0, or the errno value of the folder creation (nothing stored).
int OpenTaskHistory(CTaskRecord& task, CTaskListItem& item, std::string& path, std::string& folder);

// Where the binary log stands for the session's snapshot. MariaDB tells the position of a
// consistent snapshot transaction (and the current one outside such a transaction); other
// servers tell only the current position. `position` stays empty when the server has no
// binary log or cannot be asked.
void ReadSnapshotPosition(CMySQLSession& session, CBinlogPosition& position);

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

// Passes everything on to the run's sink. The engine announces its progress total once its
// snapshot and locks are in place and before it writes anything: that is when the log
// position of the backup is read, on the backup's own session.
class CSnapshotPositionSink : public CMySQLCallBackBase {
  public:
    CSnapshotPositionSink(CMySQLCallBackBase& sink, CMySQLSession& session,
                          CBinlogPosition& position)
        : sink_(sink), session_(session), position_(position) {}

    int OnSqlText(std::string text) override { return sink_.OnSqlText(std::move(text)); }
    int OnMessage(int code, std::string text) override {
        return sink_.OnMessage(code, std::move(text));
    }
    int OnProgress(int kind, int count) override;

  private:
    CMySQLCallBackBase& sink_;
    CMySQLSession& session_;
    CBinlogPosition& position_;
    bool read_ = false;
};
