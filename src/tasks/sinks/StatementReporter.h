#pragma once
// How the statement runner reports what became of a statement, in the run's log and error
// text, as if it had run alone: a failure with the server's reason, a replayed row change that
// found no row, a statement left out after a failed USE; and whether the run goes on after it.
// Thread safety: one thread at a time (the run's), with the run's session.
#include <functional>
#include <string>

#include "model/LogRecords.h"

class CMySQLSession;

class CStatementReporter {
  public:
    // `record` (null: nothing logged) and `errorText` (null: not kept) must outlive the
    // reporter.
    CStatementReporter(CMySQLSession& session, CLogRecord* record, std::string* errorText,
                       bool continueOnError, std::function<bool()> stopRequested);

    // Whether a stop was asked for.
    bool StopRequested() const { return stopRequested_ && stopRequested_(); }
    bool ContinueOnError() const { return continueOnError_; }

    // Logs `statement` as failed with the server's reason: kScriptDone when the run goes on,
    // kScriptConnectionLost when the server is gone. A failed EXECUTE WEXLARRUN is logged as
    // the statement it ran, read by `preparedFrom` (what its PREPARE read the statement from)
    // where that is given.
    int Failed(const std::string& statement, const std::string& preparedFrom);
    // The replayed-row check of `statement` after it ran: kScriptDone when the run goes on.
    int Checked(const std::string& statement);
    // Logs `statement` as left out after a failed USE.
    void LeftOutAfterFailedUse(const std::string& statement);

  private:
    // Logs `text` as an error record, kept in the error text.
    void Error(const std::string& text);

    CMySQLSession& session_;
    CLogRecord* record_;
    std::string* errorText_;
    bool continueOnError_;
    std::function<bool()> stopRequested_;
};
