#pragma once
// Whether a backup chain can go on where its last run stopped: a server's binary log can start
// again under the same file names (RESET MASTER, a data folder made anew or taken from another
// server), so a position is checked against the file it was taken in, told by the time and
// server id of the format description that opens the file.
// Thread safety: one thread at a time (the session's thread).
#include <string>

#include "engine/binlog/BinlogBackup.h"
#include "engine/binlog/BinlogTransport.h"
#include "engine/session/BackupConnection.h"

// Whether `resume`, where a chain goes on, still lies in the server's binary log as the chain
// read it: its file is listed (SHOW BINARY LOGS), reaches that far, and opens with the format
// description `resume` names (when it names one; read on a stream connection `cutter` can
// cut). kResumeInLog; kResumeLogChanged with `why` set (the log was reset, replaced or
// purged); kResumeFailed with the error in `why` (the log could not be read; a stream whose
// connection was lost leaves that as the connection's error). An empty `resume` is in the
// log.
int CheckBinlogResume(CBackupConnection& connection, CBinlogStreamCutter& cutter,
                      const CBinlogPosition& resume, std::string& why);

// Puts the time and server id of the format description that opens `position.File` into
// `position`, read on a stream connection made with `connector`. 0; -1 with `error` set; or
// kIdentityConnectionLost with `error` set when the stream's connection was lost, which
// `lostTo` (may be null) then keeps as its error (CBackupConnection::KeepLostConnection).
constexpr int kIdentityConnectionLost = -2;
int ReadBinlogFileIdentity(const CMySQLConnector& connector, CBinlogStreamCutter* cutter,
                           CBinlogPosition& position, std::string& error,
                           CBackupConnection* lostTo = nullptr);
