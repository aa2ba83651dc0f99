// The driver of "Execute SQL script" tasks.
#include <string>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "engine/sql/SqlScriptParser.h"
#include "model/OptionRecords.h"
#include "model/TaskItemList.h"
#include "tasks/drivers/DriverRun.h"
#include "tasks/drivers/RunFailure.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLog.h"

namespace {

// Runs the statements in order on `session`, stopping at the first failure. A command of the
// client kept in the list runs as what it gives (a file's statements, counted one by one).
// kTaskRunSucceeded, kTaskRunFailed or kTaskRunCancelled.
int ExecuteStatements(CDriverRun& run, CRunSession& connection,
                      const std::vector<std::string>& statements) {
    CMySQLSession& session = connection.Get();
    const size_t n = statements.size();
    run.BeginProgress(static_cast<int32_t>(n));
    run.General(FormatRunLog("Executing the MySQL script: %d statements...", {std::to_string(n)}));
    const int32_t delay = g_SystemOptions.Snapshot().Delay;
    size_t succeeded = 0;
    int number = 0;
    bool failed = false;
    std::vector<std::string> entries;
    std::vector<std::string> delimiters;
    for (size_t i = 0; i < n && !failed; ++i) {
        run.ShowProgress(static_cast<int32_t>(i * 100 / n));
        StoredStatementEntries(statements[i], entries, delimiters);
        for (size_t k = 0; k < entries.size() && !failed; ++k) {
            if (run.Stopped())
                return run.Stop();
            ++number;
            if (delimiters[k] == kClientCommandRefused) {
                LogRunError(run.Log(), &run.ErrorText(), entries[k]);
                failed = true;
            } else if (ExecuteTypedStatement(session, entries[k]) != kSessionOk) {
                if (run.Stopped())  // the stop cut the statement
                    return run.Stop();
                // The script stops at its first failure, so a lost connection needs nothing
                // more.
                LogStatementFailure(
                    session, run.Log(), &run.ErrorText(),
                    FormatRunLog("Failed to execute the SQL statement (%s): \"%s\".",
                                 {StatementOrdinal(number), ShortenStatement(entries[k])}));
                failed = true;
            } else {
                ++succeeded;
                SleepStatementDelay(delay);
            }
        }
    }
    connection.Close();
    run.General(
        FormatRunLog("Successfully executed: %d statement(s).", {std::to_string(succeeded)}));
    return failed ? kTaskRunFailed : kTaskRunSucceeded;
}

}  // namespace

int RunScriptTask(CTaskListItem& item, std::string& errorText) {
    CDriverRun run(errorText, item, item.WorkerParam.load());
    CRunSession connection(run.Worker());
    const int rc = ConnectRunSession(run, connection, run.Task().SourceServer, ServerRole::kSource);
    if (rc != kGoOn)
        return rc;
    return ExecuteStatements(run, connection, run.Task().SQLStatements);
}

int ScriptTaskDriver(CTaskListItem& item, CTaskHost&, CTaskWorkerParam&, std::string& errorText) {
    return RunScriptTask(item, errorText);
}
