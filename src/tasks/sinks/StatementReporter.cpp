#include "tasks/sinks/StatementReporter.h"

#include <string_view>
#include <utility>

#include "engine/session/FragmentStatements.h"
#include "engine/session/MySQLSession.h"
#include "engine/session/ReplayRowCheck.h"
#include "tasks/drivers/RunFailure.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskLog.h"

CStatementReporter::CStatementReporter(CMySQLSession& session, CLogRecord* record,
                                       std::string* errorText, bool continueOnError,
                                       std::function<bool()> stopRequested)
    : session_(session),
      record_(record),
      errorText_(errorText),
      continueOnError_(continueOnError),
      stopRequested_(std::move(stopRequested)) {}

void CStatementReporter::Error(const std::string& text) {
    if (record_ == nullptr)
        return;
    const std::string line = AddTaskLog(*record_, kLogError, text);
    if (errorText_ != nullptr)
        *errorText_ += line;
}

int CStatementReporter::Checked(const std::string& statement) {
    std::string missing;
    if (session_.CheckReplayedRows(statement, missing) != kReplayNoRowMatched)
        return kScriptDone;
    Error(missing);
    return continueOnError_ ? kScriptDone : kScriptStatementFailed;
}

int CStatementReporter::Failed(const std::string& statement, const std::string& preparedFrom) {
    CLogRecord scratch;
    // A fragment's row statement runs as EXECUTE of what it assembled: that is the statement
    // the user must see (its table and row). Nothing after the failed statement has run, so
    // the variables it was assembled from still hold.
    const std::string serverError = ServerErrorRecord(session_);
    // Shown, never copied: a statement may be hundreds of megabytes.
    std::string_view shown = statement;
    std::string assembled;
    if (statement == kFragmentExecute && !preparedFrom.empty() && !session_.ConnectionLost()) {
        if (session_.QuerySingleValue("SELECT " + preparedFrom, assembled) == kSessionOk &&
            !assembled.empty())
            shown = assembled;
    }
    if (LogStatementFailure(session_, record_ != nullptr ? *record_ : scratch, errorText_,
                            FormatRunLog("Failed to execute the SQL statement : \"%s\".",
                                         {ShortenStatement(shown)}),
                            serverError) == kStatementConnectionLost)
        return kScriptConnectionLost;
    return continueOnError_ ? kScriptDone : kScriptStatementFailed;
}

void CStatementReporter::LeftOutAfterFailedUse(const std::string& statement) {
    Error(
        FormatRunLog("Skipped the SQL statement, as the database of its USE statement could "
                     "not be used: \"%s\".",
                     {ShortenStatement(statement)}));
}
