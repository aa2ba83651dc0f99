/*
 * Gives a driver its logging, stop handling and progress, and turns connecting and the task's own
 * scripts into steps with a common result. A step that ends the run goes through Stop or Fail, so
 * the reason is logged before the result is returned. A stop request takes effect in two ways: the
 * steps poll Stopped between their actions, and the registered session has its blocking call cut.
 */
#include "tasks/drivers/DriverRun.h"

#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskLog.h"

CDriverRun::CDriverRun(std::string& errorText, CTaskListItem& item, CTaskWorkerParam* run)
    : errorText_(errorText), item_(item), run_(run) {
    // A copy taken once: later edits of the task in the list do not reach this run, and the run's
    // own changes to it stay here.
    task_ = item.WithTask([](const CTaskRecord& t) { return t; });
    log_.LogID = item.LogKey.load();
    log_.CurrentTaskID = task_.ID;
    errorText_.clear();
}

void CDriverRun::Error(const std::string& text) {
    // AddTaskLog returns the line it logged. General drops that value, so only errors reach the
    // error text.
    errorText_ += AddTaskLog(log_, kLogError, text);
}

void CDriverRun::General(const std::string& text) {
    AddTaskLog(log_, kLogGeneral, text);
}

bool CDriverRun::Stopped() const {
    return run_ != nullptr && run_->StopRequested();
}

int CDriverRun::Stop() {
    General("User cancel.");
    return kTaskRunCancelled;
}

int CDriverRun::Fail(const std::string& text) {
    Error(text);
    return kTaskRunFailed;
}

void CDriverRun::BeginProgress(int32_t range) {
    item_.ProgressRange = range;
    item_.Progress = 0;
    SignalStatusChanged();
}

void CDriverRun::ShowProgress(int32_t percent) {
    item_.Progress = percent;
    SignalStatusChanged();
}

std::stop_token CDriverRun::StopToken() const {
    // A default stop token never reports a stop, so callers need no case of their own for a
    // missing worker.
    return run_ != nullptr ? run_->StopToken() : std::stop_token();
}

void CRunSession::Register() {
    if (run_ == nullptr)
        return;
    // The session is set first, then the cut is requested: a stop that came earlier found no
    // session to cut and would otherwise be missed.
    run_->SetActiveSession(&session_);
    run_->CancelActiveSession();
}

void CRunSession::Activate() {
    if (run_ != nullptr)
        run_->SetActiveSession(&session_);
}

void CRunSession::Close() {
    // Clears the registration even if the run's other session holds it, so a run that goes on with
    // that one must call Activate again.
    if (run_ != nullptr)
        run_->SetActiveSession(nullptr);
    session_.Close();
}

int ConnectRunSession(CDriverRun& run, CRunSession& session, CConnectionBlock server,
                      ServerRole role, std::string* version, SessionRegistration registration) {
    run.General(FormatRunLog("Connecting to the %s MySQL server (%s:%d)... ",
                             {role == ServerRole::kSource ? "source" : "destination", server.Host,
                              std::to_string(server.Port)}));
    if (run.Stopped())
        return run.Stop();
    // `server` is passed by value, so the caller's block keeps its unresolved choice.
    server.ResolveCharsetChoice();
    if (session->Open(server) != 0) {
        // Checked before the error is read, so that a connection that failed during a stop is
        // reported as cancelled, not as a failure.
        if (run.Stopped())
            return run.Stop();
        std::string why;
        session->GetErrorText(why);
        return run.Fail(FormatRunLog("Failed to connect to the MySQL server! Error NO. %d \"%s\".",
                                     {std::to_string(session->GetErrorNumber()), why}));
    }
    if (registration == SessionRegistration::kRegister)
        session.Register();
    std::string serverVersion;
    session->GetServerVersion(serverVersion);
    run.General(FormatRunLog("Successfully connected to the MySQL server. MySQL version: %s.",
                             {serverVersion}));
    // Set before the last stop check, so the caller has the version even when the step returns
    // kTaskRunCancelled; a failed connection leaves it untouched.
    if (version != nullptr)
        *version = serverVersion;
    if (run.Stopped())
        return run.Stop();
    return kGoOn;
}

int RunOwnScriptStep(CDriverRun& run, CMySQLSession& session, ScriptMoment moment,
                     const std::string& failureText) {
    const int rc = RunTaskOwnScript(run.Task(), moment == ScriptMoment::kBefore, run.ErrorText(),
                                    session, run.Log(), run.StopToken());
    // Only these two results end the run; any other, failed statements included, lets it go on.
    if (rc == kScriptCancelled)
        return run.Stop();
    if (rc == kScriptConnectionLost)
        return run.Fail(failureText);
    return kGoOn;
}
