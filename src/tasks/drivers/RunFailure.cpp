#include "tasks/drivers/RunFailure.h"

#include "engine/session/MySQLSession.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskLog.h"

void LogRunError(CLogRecord& record, std::string* errorText, const std::string& text) {
    const std::string line = AddTaskLog(record, kLogError, text);
    if (errorText != nullptr)
        *errorText += line;
}

std::string ServerErrorRecord(const CMySQLSession& session) {
    std::string why;
    session.GetErrorText(why);
    return FormatRunLog("Error NO. %d \"%s\".", {std::to_string(session.GetErrorNumber()), why});
}

int LogStatementFailure(CMySQLSession& session, CLogRecord& record, std::string* errorText,
                        const std::string& statementText) {
    return LogStatementFailure(session, record, errorText, statementText,
                               ServerErrorRecord(session));
}

int LogStatementFailure(CMySQLSession& session, CLogRecord& record, std::string* errorText,
                        const std::string& statementText, const std::string& serverError) {
    LogRunError(record, errorText, statementText);
    // The connection gone is the statement's reason: every kind of run says so in the same words.
    if (LogConnectionLost(session, record, errorText))
        return kStatementConnectionLost;
    LogRunError(record, errorText, serverError);
    // The server answered the statement, then closed the connection (a packet too large).
    if (!session.ProbeConnectionLost())
        return kStatementFailed;
    LogConnectionLost(session, record, errorText);
    return kStatementConnectionLost;
}

bool LogConnectionLost(const CMySQLSession& session, CLogRecord& record, std::string* errorText) {
    if (!session.ConnectionLost())
        return false;
    // A run may hold two sessions (a copy's source and destination): the record names the
    // server whose connection went, as the run's "Connecting to ..." records named it.
    const CConnectionBlock& server = session.Connector.Settings;
    LogRunError(record, errorText,
                "Lost the connection to the MySQL server! " + ServerErrorRecord(session) +
                    FormatRunLog(" Server: %s:%d.", {server.Host, std::to_string(server.Port)}));
    return true;
}

bool LogBinaryLogOff(CMySQLSession& source, CLogRecord& record, std::string* errorText) {
    std::string value;
    if (source.QuerySingleValue("SELECT @@log_bin", value) != kSessionOk ||
        (value != "0" && value != "OFF"))
        return false;
    LogRunError(record, errorText, "The binary log of the source MySQL server is off!");
    return true;
}
