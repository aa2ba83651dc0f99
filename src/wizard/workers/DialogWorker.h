#pragma once
// The worker of a wait dialog (file analysis, folder search, connect and collect, a login
// test): one job on a thread of its own while a modal dialog shows its progress. Every such
// dialog follows the same rule:
//
// - The job owns what it works with: its MySQL session, parser, unpack folders. It never
//   touches a widget and never waits for the user-interface thread.
// - What it produces lives in a state object that the job and the dialog share (hold it by
//   std::shared_ptr in both): the job fills it; the dialog reads it once the job has ended. A
//   field the dialog reads while the job runs is atomic or under the state's own mutex.
// - Progress and the end reach the dialog as queued, typed calls on the user-interface thread
//   (CWorkerLink::Post), in the order they were posted: one call per kind of news with its own
//   typed arguments, never numbers packed into a message word.
// - No thread is ever terminated. A stop is a request: the job polls StopRequested() between
//   its steps often enough to end within about a second, and a call that blocks (a MySQL
//   statement, a connect) is cut from a stop callback on StopToken(), for example
//       std::stop_callback cut(link.StopToken(), [&session] { session.Cancel(); });
// - Every wait is bounded (kWorkerStopBound). A dialog that closes while its job runs asks it
//   to stop and waits for it within the bound (StopAndWait); the dialog ends only after that,
//   and ignores whatever the job posted late. Should the job still run after the bound, the
//   worker lets it go: the thread finishes on its own, holding the shared state it writes
//   to, and nothing it posts reaches the dialog any more.
//
// Use: the dialog holds a CDialogWorker (constructed with itself as the receiver), calls
// Start(job, onEnd) from OnInitDialog, ends itself from onEnd (after Wait(), which then
// returns at once), and calls StopAndWait from its Cancel and its destructor.
//
// Thread safety: CDialogWorker on the receiver's (user-interface) thread only; CWorkerLink is
// safe to share between the job and the dialog.
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/WaitableEvent.h"

// How long a closing dialog waits for its job to end after asking it to stop.
inline constexpr std::chrono::milliseconds kWorkerStopBound{3000};

// What the job and the dialog share of the running worker: the stop request, the way to the
// dialog, and the job's end.
class CWorkerLink {
  public:
    explicit CWorkerLink(QObject* receiver) : receiver_(receiver) {}

    bool StopRequested() const { return stop_.stop_requested(); }
    // For stop callbacks that cut a blocking call, and for helpers that poll a token.
    std::stop_token StopToken() const { return stop_.get_token(); }

    // Runs `call` on the receiver's thread, after every call posted before it; nothing happens
    // once the dialog has let the worker go (or has been destroyed). Any thread.
    void Post(std::function<void()> call);

  private:
    friend class CDialogWorker;
    void RequestStop() { stop_.request_stop(); }
    // After this no call reaches the receiver any more.
    void Detach();

    std::stop_source stop_;
    CWaitableEvent ended_;  // set by the job's thread as its last step
    std::mutex mutex_;
    QObject* receiver_;  // guarded by mutex_; null once detached
};

class CDialogWorker {
  public:
    // The job: runs on the worker's thread, returns its exit code.
    using Job = std::function<int(CWorkerLink& link)>;

    // `receiver` (the dialog) gets the posted calls; it must outlive this object.
    explicit CDialogWorker(QObject* receiver);
    // StopAndWait when the job still runs.
    ~CDialogWorker();
    CDialogWorker(const CDialogWorker&) = delete;
    CDialogWorker& operator=(const CDialogWorker&) = delete;

    // Starts `job` on a new thread. When it returns, `onEnd` is posted to the receiver with the
    // exit code: the job's last call, so every call it posted before has arrived by then. The
    // job must not hold the dialog itself, only the shared state and the link. False (nothing
    // started) when a job was started before or the thread cannot be made.
    bool Start(Job job, std::function<void(int exitCode)> onEnd);

    // Started and not yet joined (or let go).
    bool IsRunning() const { return thread_.joinable(); }
    void RequestStop();
    bool StopRequested() const;

    // Waits at most `bound` for the job's thread to end and joins it. True when it has been
    // joined (or no job ran); false when it still runs after the bound.
    bool Wait(std::chrono::milliseconds bound = kWorkerStopBound);

    // Asks the job to stop and waits for it within `bound`. When it has not ended by then the
    // worker lets it go (see the header comment). True when the job ended in time (or none
    // ran).
    bool StopAndWait(std::chrono::milliseconds bound = kWorkerStopBound);

  private:
    QObject* receiver_;
    std::shared_ptr<CWorkerLink> link_;
    std::thread thread_;
};
