// The driver of "Execute SQL script" tasks.
#include <string>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "model/OptionRecords.h"
#include "model/TaskItemList.h"
#include "tasks/drivers/DriverRun.h"
#include "tasks/drivers/RunFailure.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLog.h"

namespace {

// Runs the statements in order on `session`, stopping at the first failure. kTaskRunSucceeded,
// kTaskRunFailed or kTaskRunCancelled.
int ExecuteStatements(CDriverRun& run, CRunSession& connection,
                      const std::vector<std::string>& statements) {
    CMySQLSession& session = connection.Get();
    const size_t n = statements.size();
    run.BeginProgress(static_cast<int32_t>(n));
    run.General(FormatRunLog("Executing the MySQL script: %d statements...", {std::to_string(n)}));
    const int32_t delay = g_SystemOptions.Snapshot().Delay;
    size_t succeeded = 0;
    bool failed = false;
    for (size_t i = 0; i < n; ++i) {
        if (run.Stopped())
            return run.Stop();
        run.ShowProgress(static_cast<int32_t>(i * 100 / n));
        if (session.Execute(statements[i], ExecuteResults::FetchAndFree, ExecuteText::Utf8) !=
            kSessionOk) {
            if (run.Stopped())  // the stop cut the statement
                return run.Stop();
            // The script stops at its first failure, so a lost connection needs nothing more.
            LogStatementFailure(session, run.Log(), &run.ErrorText(),
                                FormatRunLog("Failed to execute the SQL statement (%s): \"%s\".",
                                             {StatementOrdinal(static_cast<int>(i) + 1),
                                              ShortenStatement(statements[i])}));
            failed = true;
            break;
        }
        ++succeeded;
        SleepStatementDelay(delay);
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
