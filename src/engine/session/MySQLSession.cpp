/*
 * Drives one client connection from opening to closing and keeps the outcome of what ran on it.
 * Open connects through Connector, lets Dumper read the server's version and character set, and
 * only then marks the session usable; the methods that need a server test Connected first and
 * mostly hand the work to Dumper. Execute and ReadBatch fill lastOutcome_, which CheckReplayedRows
 * passes on, so that check belongs right after the statement it concerns. Errors come from
 * Dumper's saved pair when one is set, otherwise from the handle. Only Cancel may run on another
 * thread, and cancelMutex_ keeps it off a handle that is being closed.
 */
#include "engine/session/MySQLSession.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <mutex>

#include "engine/session/OwnSessionSettings.h"

namespace {
// mysql_library_init is not thread-safe, and sessions may be constructed on several threads at
// once; call_once lets one run it while the others wait.
void InitClientLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}
}  // namespace

bool IsConnectionLostError(unsigned int number) {
    return number == CR_SERVER_GONE_ERROR || number == CR_SERVER_LOST ||
           number == CR_SERVER_LOST_EXTENDED || number == ER_CONNECTION_KILLED ||
           number == ER_SERVER_SHUTDOWN;
}

// Connector and Dumper keep pointers into this object, so its address must not change while it
// lives; the deleted copy operations ensure that.
CMySQLSession::CMySQLSession() {
    InitClientLibraryOnce();
    Connector.Handle = &Handle_;
    Dumper.Connection = &Handle_;
    Dumper.StreamConnector = &Connector;
}

// Close comes first because mysql_close still uses the library's per-thread state, which
// mysql_thread_end releases.
CMySQLSession::~CMySQLSession() {
    Close();
    mysql_thread_end();
    ThreadInitialised = 0;
}

int CMySQLSession::Open(const CConnectionBlock& settings) {
    Close();
    mysql_thread_init();
    ThreadInitialised = 1;
    Connector.Settings = settings;
    {
        // Set before Connect, which starts with mysql_init: even a failed attempt leaves a handle
        // that holds the error text and that Close must release.
        std::lock_guard lock(cancelMutex_);
        HandleInitialised_ = true;
    }
    const int rc = Connector.Connect();
    if (rc != 0)
        return rc;

    Dumper.Connection = &Handle_;
    Dumper.ServerVersion = Dumper.ReadServerVersion(Dumper.ServerVersionText);
    Dumper.GetConnectionCharset(Dumper.ConnectionCharset);
    Dumper.UseServerDefaultCharset = Connector.UseServerDefaultCharset;
    // Whatever the server's global settings: a server too old for one of them keeps its own
    // (the statement sets all or none), which its later statements then meet as they would.
    Dumper.ExecuteSql(kOwnSessionStatement);
    Connected = 1;
    // Live_ is set last, so until the set-up statements are through, Cancel leaves the socket
    // alone.
    std::lock_guard lock(cancelMutex_);
    Live_ = true;
    return 0;
}

int CMySQLSession::Execute(std::string_view sql, ExecuteResults results, ExecuteText text) {
    // A saved error hides the handle's own in GetErrorNumber, so one left by an earlier statement
    // would be reported for this one.
    Dumper.SavedErrorNumber = 0;
    Dumper.SavedErrorText.clear();
    lastOutcome_ = CStatementOutcome{};
    // The client library has no handle to talk through before Open succeeded.
    if (Connected == 0)
        return 1;
    ++requests_;
    // lastOutcome_ stays unsuccessful on this path, so CheckReplayedRows reports no missed row for
    // such a statement.
    if (text == ExecuteText::Utf8)
        return Dumper.ExecuteSqlUtf8(sql);  // reads and drops the rows itself
    const int rc = Dumper.ExecuteSql(sql);
    if (rc == 0) {
        lastOutcome_.Succeeded = true;
        lastOutcome_.CountsFoundRows = Connector.FoundRows != 0;
        // Both counts must be read before DrainResults, which moves the handle on to later
        // results. An UPDATE that matched one row gives FieldCount 0 and AffectedRows 1.
        lastOutcome_.FieldCount = mysql_field_count(&Handle_);
        lastOutcome_.AffectedRows = mysql_affected_rows(&Handle_);
    }
    // A later result's error (a CALL, several statements in one text) is the statement's.
    if (rc == 0 && results == ExecuteResults::FetchAndFree && Dumper.DrainResults() != 0) {
        lastOutcome_ = CStatementOutcome{};
        return 1;
    }
    return rc;
}

int CMySQLSession::SetMultiStatements(bool on) {
    if (Connected == 0)
        return 1;
    if (on == multiStatements_)
        return 0;
    if (mysql_set_server_option(&Handle_, on ? MYSQL_OPTION_MULTI_STATEMENTS_ON
                                             : MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0)
        return 1;
    // Changed only after the server agreed, so a failed switch is sent again on the next call.
    multiStatements_ = on;
    return 0;
}

void CMySQLSession::SendBatch(std::string_view packet) {
    Dumper.SavedErrorNumber = 0;
    Dumper.SavedErrorText.clear();
    lastOutcome_ = CStatementOutcome{};
    // Set even when sending fails: ReadBatch then consumes the batch and reports the failure.
    batchPending_ = true;
    // A packet counts as one request however many statements it joins.
    ++requests_;
    batchSendFailed_ =
        Connected == 0 ||
        mysql_send_query(&Handle_, packet.data(), static_cast<unsigned long>(packet.size())) != 0;
}

size_t CMySQLSession::ReadBatch(size_t count, bool& failed,
                                const std::function<void(size_t)>& ran) {
    // Stays true on every early return; only reaching the end of the results clears it.
    failed = true;
    if (!batchPending_)
        return 0;
    batchPending_ = false;
    if (Connected == 0 || batchSendFailed_)
        return 0;
    // Brought to mysql_next_result's convention: 0 is a result to read, above 0 an error, -1 the
    // end. With count 3 and an error in the second statement, the loop returns 1 with failed true;
    // if the server just stops after two results, it returns 2 with failed false.
    int status = mysql_read_query_result(&Handle_) == 0 ? 0 : 1;
    size_t done = 0;
    for (;;) {
        if (status > 0) {
            lastOutcome_ = CStatementOutcome{};  // the failed statement's, not the last success's
            return done;  // the error of statement `done`; the server stopped there
        }
        if (status < 0)
            break;  // no more results
        if (done == count) {
            Dumper.DrainResults();  // more results than statements: none is ours
            break;
        }
        lastOutcome_ = CStatementOutcome{};
        lastOutcome_.Succeeded = true;
        lastOutcome_.CountsFoundRows = Connector.FoundRows != 0;
        lastOutcome_.FieldCount = mysql_field_count(&Handle_);
        lastOutcome_.AffectedRows = mysql_affected_rows(&Handle_);
        // Null for a statement without a result set. Unread rows would block the move to the next
        // result.
        if (MYSQL_RES* result = mysql_use_result(&Handle_))
            mysql_free_result(result);  // reads what is left of its rows
        // The rows are already gone here, but later results may still wait on the connection, so
        // the callback must not send anything.
        ran(done++);
        status = mysql_more_results(&Handle_) ? mysql_next_result(&Handle_) : -1;
    }
    failed = false;
    return done;
}

int CMySQLSession::CheckReplayedRows(std::string_view statement, std::string& message) {
    return replayCheck_.AfterStatement(statement, lastOutcome_, message);
}

int CMySQLSession::SelectDatabase(std::string_view name) {
    if (Connected == 0)
        return kDatabaseNotSelected;
    return Dumper.SelectDatabase(name);
}

int CMySQLSession::ListObjects(CDatabaseItem& item, std::string_view database) {
    if (Connected == 0)
        return 1;
    return Dumper.ListObjects(item, database);
}

int CMySQLSession::ListDatabaseItems(std::vector<CDatabaseItem>& items) {
    if (Connected == 0)
        return 1;
    return Dumper.ListDatabaseItems(items);
}

int CMySQLSession::GetServerVersion(std::string& text) const {
    if (Connected == 0)
        return 1;
    return Dumper.GetServerVersion(text);
}

bool CMySQLSession::PreparesFromExpressions() const {
    // 100203 is 10 * 10000 + 2 * 100 + 3. Connected is tested because ServerVersion keeps its
    // value after Close.
    return Connected != 0 && Dumper.IsMariaDb() && Dumper.ServerVersion >= 100203;
}

int CMySQLSession::ListDatabases(std::vector<std::string>& names) {
    if (Connected == 0)
        return 1;
    return Dumper.ListDatabases(names);
}

int CMySQLSession::QuerySingleValue(std::string_view sql, std::string& value) {
    // Emptied before the connection test, so a closed session also leaves "".
    value.clear();
    if (Connected == 0)
        return 1;
    ++requests_;
    return Dumper.QuerySingleValue(sql, value);
}

int CMySQLSession::GetServerNow(int32_t hours, int64_t& time) {
    if (Connected == 0)
        return 1;
    return Dumper.GetServerNow(hours, time);
}

int CMySQLSession::SetGlobalNetBufferLength(int32_t length) {
    if (Connected == 0)
        return 1;
    return Dumper.SetGlobalNetBufferLength(length);
}

int CMySQLSession::SetGlobalMaxAllowedPacket(int32_t size) {
    if (Connected == 0)
        return 1;
    return Dumper.SetGlobalMaxAllowedPacket(size);
}

int CMySQLSession::BackupFull(int64_t* serverTime, int32_t filePerDatabase,
                              CMySQLCallBackBase* sink, std::string newDatabase,
                              int32_t appendDelimiter, const CBackupObjectsBlock& options,
                              CBinlogPosition* snapshotPosition) {
    if (Connected == 0)
        return 1;
    // The dumper takes the arguments in another order; filePerDatabase and appendDelimiter share a
    // type, so swapping them would still compile.
    return Dumper.BackupFull(options, filePerDatabase, sink, appendDelimiter, newDatabase,
                             serverTime, snapshotPosition);
}

int CMySQLSession::BackupFromBinlog(int64_t start, int64_t end, int32_t localOffset,
                                    CMySQLCallBackBase* sink, int32_t appendDelimiter,
                                    const CBackupObjectsBlock& options, CBinlogRange* range) {
    if (Connected == 0)
        return 1;
    return Dumper.BackupFromBinlog(start, end, localOffset, sink, appendDelimiter, options, range);
}

int CMySQLSession::BackupFromBinlogUtc(int64_t start, int64_t end, CMySQLCallBackBase* sink,
                                       int32_t appendDelimiter, const CBackupObjectsBlock& options,
                                       CBinlogRange* range) {
    if (Connected == 0)
        return 1;
    return Dumper.BackupFromBinlogUtc(start, end, sink, appendDelimiter, options, range);
}

int CMySQLSession::CheckBinlogResume(const CBinlogPosition& resume, std::string& why) {
    if (Connected == 0) {
        why = "not connected";
        return kResumeFailed;
    }
    return Dumper.CheckBinlogResume(resume, why);
}

unsigned int CMySQLSession::GetErrorNumber() const {
    if (Dumper.SavedErrorNumber != 0)
        return Dumper.SavedErrorNumber;
    // Read without the lock: only Open and Close write this flag, and they run on the session's
    // own thread.
    return HandleInitialised_ ? mysql_errno(const_cast<MYSQL*>(&Handle_)) : 0;
}

int CMySQLSession::GetErrorText(std::string& text) const {
    if (Dumper.SavedErrorNumber != 0) {
        text = Dumper.SavedErrorText;
        return 0;
    }
    text = HandleInitialised_ ? mysql_error(const_cast<MYSQL*>(&Handle_)) : "";
    return 0;
}

bool CMySQLSession::ConnectionLost() const {
    if (Connected == 0)
        return false;
    if (IsConnectionLostError(GetErrorNumber()))
        return true;
    // The client library drops its socket once it has seen the connection end.
    return mysql_get_socket(const_cast<MYSQL*>(&Handle_)) == MARIADB_INVALID_SOCKET;
}

bool CMySQLSession::ProbeConnectionLost() {
    if (ConnectionLost())
        return true;
    if (Connected == 0)
        return false;
    // Otherwise the second ConnectionLost would judge the old saved error instead of the ping's.
    Dumper.SavedErrorNumber = 0;
    Dumper.SavedErrorText.clear();
    // Connector turns automatic reconnection off, so the ping cannot quietly replace the
    // connection and lose its session settings. A failed ping alone is not enough; the error or
    // the socket must also show the loss.
    return mysql_ping(&Handle_) != 0 && ConnectionLost();
}

int CMySQLSession::Close() {
    {
        // Held through mysql_close, so Cancel either finishes before the handle is released or
        // finds Live_ false.
        std::lock_guard lock(cancelMutex_);
        Live_ = false;
        if (HandleInitialised_) {
            mysql_close(&Handle_);
            HandleInitialised_ = false;
        }
    }
    Connector.TunnelPort = -1;
    Connected = 0;
    // A new connection starts with the mode off; a stale true would make SetMultiStatements skip
    // the request.
    multiStatements_ = false;
    ThreadInitialised = 0;
    return 0;
}

void CMySQLSession::Cancel() {
    {
        std::lock_guard lock(cancelMutex_);
        if (Live_)
            mariadb_cancel(&Handle_);
    }
    // Cut whether or not Live_ is set. Connected stays 1, as the session's own thread still has to
    // call Close.
    Dumper.StreamCutter.Cut();
}
