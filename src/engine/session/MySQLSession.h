#pragma once
// The entry to the MySQL engine: one client connection, its connector and its dump engine.
// Thread safety: one thread at a time. The thread that constructs a session opens, uses,
// closes and destroys it. Cancel() is the exception: any thread may call it.
#include <mysql.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dump/MySQLDumper.h"
#include "engine/session/MySQLConnector.h"
#include "engine/session/ReplayRowCheck.h"
#include "model/ConnectionRecords.h"

// Errors that say the connection is gone: the client's CR_SERVER_GONE_ERROR (2006),
// CR_SERVER_LOST (2013) and CR_SERVER_LOST_EXTENDED (2055), and the server's last words on a
// connection it ends, ER_CONNECTION_KILLED (1927, MariaDB) and ER_SERVER_SHUTDOWN (1053).
bool IsConnectionLostError(unsigned int number);

// Results of the session's operations that answer 0 for success (Open, Execute and most
// others); a failure is any other value, often the client library's own.
constexpr int kSessionOk = 0;
// SelectDatabase answers the other way round.
constexpr int kDatabaseSelected = 1;
constexpr int kDatabaseNotSelected = 0;

// What Execute does with the result sets of the statement.
enum class ExecuteResults {
    Keep,          // left on the connection: the caller reads or frees them
    FetchAndFree,  // every result set is read and dropped
};
// How Execute sends the statement's text.
enum class ExecuteText {
    Bytes,  // as it is: bytes as they go to the server
    Utf8,   // user-typed UTF-8 text, inside the UTF-8 wrapper (results always dropped)
};

class CMySQLSession {
  public:
    CMySQLSession();
    ~CMySQLSession();
    CMySQLSession(const CMySQLSession&) = delete;
    CMySQLSession& operator=(const CMySQLSession&) = delete;

    // Connects with a copy of `settings` (the caller has run ResolveCharsetChoice on it).
    // kSessionOk = connected; -1 = failed, with GetErrorNumber/GetErrorText telling why.
    int Open(const CConnectionBlock& settings);

    // Runs one statement, sent as `text` says; `results` says what becomes of the result sets
    // it produced. kSessionOk = success, else the client library's failure result.
    int Execute(std::string_view sql, ExecuteResults results = ExecuteResults::FetchAndFree,
                ExecuteText text = ExecuteText::Bytes);

    // After Execute of `statement`: kReplayNoRowMatched when it replayed a row change of a
    // binary-log fragment that found no row (CReplayRowCheck), with `message` saying which;
    // else kReplayRowsMatched. Only a session opened with Connector.FoundRows set reports;
    // call it after every statement, in order, so that it follows what @sql holds.
    int CheckReplayedRows(std::string_view statement, std::string& message);

    // How many requests (round trips) Execute, SendBatch and QuerySingleValue have sent on this
    // session: what a replay costs beside its statements.
    uint64_t Requests() const { return requests_; }

    // Turns the server's multi-statement mode of this session on or off (COM_SET_OPTION; no
    // round trip when it is already so). 0, or the client library's failure.
    int SetMultiStatements(bool on);

    // Sends `packet`, statements joined by ';' (multi-statement mode on), without waiting for
    // their results, so that the caller can prepare its next packet while the server runs
    // this one; ReadBatch then reads them. Nothing else may run on the session in between.
    void SendBatch(std::string_view packet);
    // Reads the results of the packet SendBatch sent, `count` statements, in order. Once the
    // result of statement i is read, `ran(i)` is called: CheckReplayedRows then sees that
    // statement's outcome; its rows are dropped after. Every statement must give exactly one
    // result. Returns the number of statements that ran; with `failed` set, the statement at
    // that index failed (GetErrorNumber and GetErrorText tell why) and the server ran none
    // after it; without, the server answered fewer results than statements and the rest did
    // not run.
    size_t ReadBatch(size_t count, bool& failed, const std::function<void(size_t)>& ran);

    // mysql_select_db: kDatabaseSelected, or kDatabaseNotSelected.
    int SelectDatabase(std::string_view name);

    // The objects of `database` into the item's lists (CMySQLDumper::ListObjects): 0, or 1
    // when the database could not be selected or a list could not be read.
    int ListObjects(CDatabaseItem& item, std::string_view database);
    // Every database with its objects (CMySQLDumper::ListDatabaseItems): 0, or the first
    // failure; 1 when the session is not open (`items` untouched).
    int ListDatabaseItems(std::vector<CDatabaseItem>& items);
    // The server's version text read when the session opened; 1 when it is not open.
    int GetServerVersion(std::string& text) const;
    // Whether the server prepares a statement from any expression, not only from a user
    // variable or a literal (MariaDB from 10.2.3); false when the session is not open.
    bool PreparesFromExpressions() const;
    // "SHOW DATABASES" (CMySQLDumper::ListDatabases): its result; `names` is emptied, then
    // holds the names in server order. 1 when the session is not open.
    int ListDatabases(std::vector<std::string>& names);
    // A statement that returns one value (CMySQLDumper::QuerySingleValue): the first column
    // of the first row into `value` ("" for NULL, no row or a failure). The statement's
    // result; 1 when the session is not open.
    int QuerySingleValue(std::string_view sql, std::string& value);
    // The server's current time read at the UTC offset `hours` (CMySQLDumper::GetServerNow):
    // 0 with `time` set, else not 0; 1 when the session is not open.
    int GetServerNow(int32_t hours, int64_t& time);
    // SET GLOBAL NET_BUFFER_LENGTH / MAX_ALLOWED_PACKET (CMySQLDumper's steps, events -7 and
    // -8 through the dumper's sink): the statement's result; 1 when the session is not open.
    int SetGlobalNetBufferLength(int32_t length);
    int SetGlobalMaxAllowedPacket(int32_t size);

    // A full backup: CMySQLDumper::BackupFull with a copy of `newDatabase`; its result (0
    // done, 1 failed, 2 stopped). `options` is read, not copied (a task's selection names every
    // table), and must not change during the call. `snapshotPosition` (may be null) gets where
    // the binary log stood for the backup's data.
    int BackupFull(int64_t* serverTime, int32_t filePerDatabase, CMySQLCallBackBase* sink,
                   std::string newDatabase, int32_t appendDelimiter,
                   const CBackupObjectsBlock& options, CBinlogPosition* snapshotPosition = nullptr);

    // An incremental or differential backup: CMySQLDumper::BackupFromBinlog; its result.
    // `options` is read, as BackupFull reads it.
    int BackupFromBinlog(int64_t start, int64_t end, int32_t localOffset, CMySQLCallBackBase* sink,
                         int32_t appendDelimiter, const CBackupObjectsBlock& options,
                         CBinlogRange* range = nullptr);
    // The same with `start` and `end` in seconds since 1970 UTC
    // (CMySQLDumper::BackupFromBinlogUtc).
    int BackupFromBinlogUtc(int64_t start, int64_t end, CMySQLCallBackBase* sink,
                            int32_t appendDelimiter, const CBackupObjectsBlock& options,
                            CBinlogRange* range = nullptr);

    // Whether a backup chain can go on at `resume`: CMySQLDumper::CheckBinlogResume
    // (kResumeFailed when the session is not open).
    int CheckBinlogResume(const CBinlogPosition& resume, std::string& why);

    // The last client error, number and text.
    unsigned int GetErrorNumber() const;
    int GetErrorText(std::string& text) const;

    // True when the session was opened and its connection is gone: the last error is one of
    // IsConnectionLostError's, or the client library has closed the connection. Nothing is
    // sent. A lost session stays lost: every later statement fails at once.
    bool ConnectionLost() const;
    // ConnectionLost, and when that finds nothing, asks the server (mysql_ping): for a
    // failure whose own error does not tell, such as a statement larger than the server's
    // max_allowed_packet, after which the server closes the connection. The last error then
    // belongs to the ping; read the statement's first. True when the connection is gone.
    bool ProbeConnectionLost();

    // Closes the connection; harmless when not connected. Returns 0.
    int Close();

    // Cuts a statement that blocks on the server from another thread (the socket is shut
    // down), and a binary-log stream being read; the blocked call then fails and the session
    // must be closed.
    void Cancel();

    MYSQL* Handle() { return &Handle_; }
    int IsConnected() const { return Connected; }

    CMySQLConnector Connector;
    CMySQLDumper Dumper;
    // The files that the fragments replayed on this session load; serve them by setting
    // Connector.LoadData to it before opening.
    CLoadDataFiles LoadDataFiles;

    int32_t Connected = 0;
    int32_t ThreadInitialised = 0;

  private:
    MYSQL Handle_{};
    CReplayRowCheck replayCheck_;
    CStatementOutcome lastOutcome_;  // of the last Execute
    bool batchPending_ = false;      // a packet is sent, its results not yet read
    bool batchSendFailed_ = false;
    // Guards HandleInitialised_ and Live_ against Cancel() from another thread.
    mutable std::mutex cancelMutex_;
    bool HandleInitialised_ = false;  // mysql_init ran: mysql_close must release the handle
    bool Live_ = false;               // connected: Cancel() may cut the socket
    bool multiStatements_ = false;    // the server's multi-statement mode is on
    uint64_t requests_ = 0;           // Requests()
};
