/*
 * Carries notifications from other threads to the thread of this object through queued calls.
 * Status and log notifications carry no data and are merged while one is pending; the others are
 * queued one by one with their values.
 */
#include "app/frame/TaskHostBridge.h"

#include "datafiles/ErrorReports.h"
#include "datafiles/RecordQueue.h"

CTaskHostBridge::CTaskHostBridge(QObject* parent) : QObject(parent) {}

CTaskHostBridge::~CTaskHostBridge() {
    Detach();
}

void CTaskHostBridge::PostOnce(std::atomic<bool>& pending, void (CTaskHostBridge::*handle)()) {
    // exchange returns the old value, so only the first of several callers queues a call.
    if (detached_.load() || pending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this, &pending, handle] {
            // Cleared before the handler runs, so that a notification arriving during it queues
            // another call and is not lost. The second look at detached_ covers a Detach made
            // while the call was waiting.
            pending = false;
            if (!detached_.load())
                (this->*handle)();
        },
        Qt::QueuedConnection);
}

void CTaskHostBridge::OnTaskStatusChanged() {
    PostOnce(statusPending_, &CTaskHostBridge::taskStatusChanged);
}

void CTaskHostBridge::OnTaskLogsChanged() {
    PostOnce(logsPending_, &CTaskHostBridge::DrainLogViewQueueNow);
}

void CTaskHostBridge::OnTaskRunStarted(int32_t taskId, int32_t logKey) {
    if (detached_.load())
        return;
    QMetaObject::invokeMethod(
        this,
        [this, taskId, logKey] {
            if (!detached_.load())
                emit taskRunStarted(taskId, logKey);
        },
        Qt::QueuedConnection);
}

void CTaskHostBridge::OnServiceTaskRefused(int32_t, const std::string& why) {
    if (detached_.load())
        return;
    const QString text = QString::fromStdString(why);
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            if (!detached_.load())
                emit serviceTaskRefused(text);
        },
        Qt::QueuedConnection);
}

void CTaskHostBridge::DrainLogViewQueueNow() {
    DrainLogViewQueue();
}

size_t CTaskHostBridge::DrainLogViewQueue() {
    std::vector<CLogRecord> records;
    CLogRecord record;
    while (LogViewQueue.PopOldest(record) != kQueueEmpty)
        records.push_back(record);
    // Reports are filed before the signal, so its receivers already find them. When detached,
    // records are still taken and filed.
    for (const CLogRecord& taken : records) {
        if (taken.LogType == kLogError)
            g_ErrorReports.InsertNewest(taken);
    }
    if (!records.empty() && !detached_.load())
        emit taskRecordsArrived(records);
    return records.size();
}

void CTaskHostBridge::Detach() {
    detached_ = true;
}
