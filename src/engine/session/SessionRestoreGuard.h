#pragma once
// Gives a backup's connection back as the backup found it on every exit of a scope: its
// destructor runs CBackupConnection::RestoreSessionVariables, which undoes each session and
// server change whose flag a step set (and only those).
// Thread safety: one thread at a time (the connection's thread).
#include "engine/session/BackupConnection.h"

class CSessionRestoreGuard {
  public:
    // `connection` must outlive the guard.
    explicit CSessionRestoreGuard(CBackupConnection& connection) : connection_(connection) {}
    ~CSessionRestoreGuard() { connection_.RestoreSessionVariables(); }
    CSessionRestoreGuard(const CSessionRestoreGuard&) = delete;
    CSessionRestoreGuard& operator=(const CSessionRestoreGuard&) = delete;

  private:
    CBackupConnection& connection_;
};
