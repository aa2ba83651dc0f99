#pragma once
// The task host's observer on the user interface's side: the host's threads call it and it
// forwards each notification to the UI thread as a queued call, never waiting for that thread.
// On the UI thread it takes the new records off LogViewQueue, puts the error records in front
// of g_ErrorReports and announces them; the panes (task list, task log, error reports)
// connect to its signals. Once detached it forwards nothing more, so no late notification of
// a host thread reaches a window that is closing.
// Thread safety: the CTaskHostObserver calls on any thread; everything else on the UI thread.
#include <QObject>
#include <atomic>
#include <cstdint>
#include <vector>

#include "model/LogRecords.h"
#include "tasks/host/TaskHostHooks.h"

class CTaskHostBridge : public QObject, public CTaskHostObserver {
    Q_OBJECT

  public:
    explicit CTaskHostBridge(QObject* parent = nullptr);
    ~CTaskHostBridge() override;

    // From the host's threads: queued to the UI thread, one pending call of each kind at most.
    void OnTaskStatusChanged() override;
    void OnTaskLogsChanged() override;
    void OnTaskRunStarted(int32_t taskId, int32_t logKey) override;
    // Queued to the UI thread as serviceTaskRefused.
    void OnServiceTaskRefused(int32_t taskId, const std::string& why) override;

    // Takes what LogViewQueue holds now (every batch), files the error records in
    // g_ErrorReports (newest first) and, unless detached, announces the records. UI thread.
    // The number taken.
    size_t DrainLogViewQueue();
    // Forwards nothing more from now on (the records already queued stay in LogViewQueue).
    void Detach();

  signals:
    // Run states, progress or run times of some tasks changed.
    void taskStatusChanged();
    // Records taken off LogViewQueue, oldest first; the error records among them are already
    // in g_ErrorReports.
    void taskRecordsArrived(const std::vector<CLogRecord>& records);
    // A run of the task began; its run log is already current.
    void taskRunStarted(int32_t taskId, int32_t logKey);
    // A command for a task was not sent to the service (CTaskHostObserver::OnServiceTaskRefused).
    void serviceTaskRefused(const QString& why);

  private:
    // Queues `handle` to the UI thread unless a call of that kind is queued already.
    void PostOnce(std::atomic<bool>& pending, void (CTaskHostBridge::*handle)());
    void DrainLogViewQueueNow();

    std::atomic<bool> detached_{false};
    std::atomic<bool> statusPending_{false};
    std::atomic<bool> logsPending_{false};
};
