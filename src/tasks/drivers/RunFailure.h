#pragma once
// How a run reports what went wrong on a MySQL session: a failed statement with the server's
// own reason, and a lost connection, which ends the run whatever ContinueEvenIfError says
// (nothing more can be sent on that session).
// Thread safety: the task's worker thread, with its own sessions.
#include <string>

#include "model/LogRecords.h"

class CMySQLSession;

// Logs the error record `text`, appending its line to `errorText` (may be null).
void LogRunError(CLogRecord& record, std::string* errorText, const std::string& text);

// "Error NO. %d "%s"." with the session's last client or server error.
std::string ServerErrorRecord(const CMySQLSession& session);

// Results of LogStatementFailure.
enum StatementFailureResult : int {
    kStatementFailed = 0,          // the statement failed; the session still works
    kStatementConnectionLost = 1,  // the session's connection is gone
};

// Logs the error record `statementText` (the "Failed to execute the SQL statement ..." line)
// and after it the reason, appending the lines to `errorText` (may be null): when the error
// says the connection is gone, the record of LogConnectionLost; else the server's error
// (ServerErrorRecord), and when the server is then found gone (ProbeConnectionLost) the record
// of LogConnectionLost after it. Tells whether the connection is gone. Call right after the
// failed statement.
int LogStatementFailure(CMySQLSession& session, CLogRecord& record, std::string* errorText,
                        const std::string& statementText);
// The same with the server's error as ServerErrorRecord read it right after the failed
// statement, for a caller that has asked the session something since.
int LogStatementFailure(CMySQLSession& session, CLogRecord& record, std::string* errorText,
                        const std::string& statementText, const std::string& serverError);

// When `session`'s connection is gone (CMySQLSession::ConnectionLost): logs the error record
// "Lost the connection to the MySQL server! Error NO. %d "%s". Server: host:port."
// and returns true. Else false and nothing is logged.
bool LogConnectionLost(const CMySQLSession& session, CLogRecord& record, std::string* errorText);

// Before an incremental or differential run: when the source server's binary log is off
// (@@log_bin is 0), logs the error record "The binary log of the source MySQL server is off!"
// and returns true. False when it is on or cannot be read (the engine then reports what
// fails).
bool LogBinaryLogOff(CMySQLSession& source, CLogRecord& record, std::string* errorText);
