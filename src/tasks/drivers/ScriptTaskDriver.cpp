// The driver of "Execute SQL script" tasks.
#include <string>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "model/OptionRecords.h"
#include "model/TaskItemList.h"
#include "tasks/drivers/RunFailure.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLog.h"

namespace {

// Registers the session with the run so that a stop request cuts its blocking call, and
// unregisters and closes it on every way out.
class RunSession {
  public:
    explicit RunSession(CTaskListItem& item) : run_(item.WorkerParam.load()) {}
    ~RunSession() { Close(); }
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    void Register() {
        if (run_ != nullptr) {
            run_->SetActiveSession(&session);
            run_->CancelActiveSession();  // a stop that came while connecting
        }
    }
    void Close() {
        if (run_ != nullptr)
            run_->SetActiveSession(nullptr);
        session.Close();
    }

    CMySQLSession session;

  private:
    CTaskWorkerParam* run_;
};

}  // namespace

int RunScriptTask(CTaskListItem& item, std::string& errorText) {
    CLogRecord record;
    record.LogID = item.LogKey.load();
    record.CurrentTaskID = item.TaskId();
    errorText.clear();
    auto [settings, statements] = item.WithTask(
        [](const CTaskRecord& t) { return std::pair(t.SourceServer, t.SQLStatements); });

    AddTaskLog(record, kLogGeneral,
               FormatRunLog("Connecting to the source MySQL server (%s:%d)... ",
                            {settings.Host, std::to_string(settings.Port)}));
    if (RunStopRequested(item)) {
        AddTaskLog(record, kLogGeneral, "User cancel.");
        return kTaskRunCancelled;
    }
    RunSession connection(item);
    CMySQLSession& session = connection.session;
    settings.ResolveCharsetChoice();
    if (session.Open(settings) != kSessionOk) {
        if (RunStopRequested(item)) {
            AddTaskLog(record, kLogGeneral, "User cancel.");
            return kTaskRunCancelled;
        }
        std::string text;
        session.GetErrorText(text);
        errorText +=
            AddTaskLog(record, kLogError,
                       FormatRunLog("Failed to connect to the MySQL server! Error NO. %d \"%s\".",
                                    {std::to_string(session.GetErrorNumber()), text}));
        return kTaskRunFailed;
    }
    connection.Register();
    std::string version;
    session.GetServerVersion(version);
    AddTaskLog(
        record, kLogGeneral,
        FormatRunLog("Successfully connected to the MySQL server. MySQL version: %s.", {version}));
    if (RunStopRequested(item)) {
        connection.Close();
        AddTaskLog(record, kLogGeneral, "User cancel.");
        return kTaskRunCancelled;
    }

    const size_t n = statements.size();
    item.ProgressRange = static_cast<int32_t>(n);
    item.Progress = 0;
    SignalStatusChanged();
    AddTaskLog(record, kLogGeneral,
               FormatRunLog("Executing the MySQL script: %d statements...", {std::to_string(n)}));
    const int32_t delay = g_SystemOptions.Snapshot().Delay;
    size_t succeeded = 0;
    bool failed = false;
    for (size_t i = 0; i < n; ++i) {
        if (RunStopRequested(item)) {
            connection.Close();
            AddTaskLog(record, kLogGeneral, "User cancel.");
            return kTaskRunCancelled;
        }
        item.Progress = static_cast<int32_t>(i * 100 / n);
        SignalStatusChanged();
        if (session.Execute(statements[i], ExecuteResults::FetchAndFree, ExecuteText::Utf8) !=
            kSessionOk) {
            if (RunStopRequested(item)) {  // the stop cut the statement
                connection.Close();
                AddTaskLog(record, kLogGeneral, "User cancel.");
                return kTaskRunCancelled;
            }
            // The script stops at its first failure, so a lost connection needs nothing more.
            LogStatementFailure(session, record, &errorText,
                                FormatRunLog("Failed to execute the SQL statement (%s): \"%s\".",
                                             {StatementOrdinal(static_cast<int>(i) + 1),
                                              ShortenName(statements[i])}));
            failed = true;
            break;
        }
        ++succeeded;
        SleepStatementDelay(delay);
    }
    connection.Close();
    AddTaskLog(
        record, kLogGeneral,
        FormatRunLog("Successfully executed: %d statement(s).", {std::to_string(succeeded)}));
    return failed ? kTaskRunFailed : kTaskRunSucceeded;
}

int ScriptTaskDriver(CTaskListItem& item, CTaskHost&, CTaskWorkerParam&, std::string& errorText) {
    return RunScriptTask(item, errorText);
}
