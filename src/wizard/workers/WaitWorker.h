#pragma once
// The worker of a wait: one job on a thread of its own while the user-interface thread shows
// that it waits (a modal wait dialog, or a page whose input is blocked). Every such wait
// follows the same rule:
//
// - The job owns what it works with (its MySQL session above all). It never touches a widget
//   and never waits for the user-interface thread.
// - What it produces lives in a state object that the job and its owner share (by
//   std::shared_ptr): the job fills it, the owner reads it once the job has ended. A field
//   the owner reads while the job runs is atomic.
// - Progress and the end reach the owner as queued calls on the owner's thread
//   (CWaitLink::Post), in the order they were posted. The end is the last of them: it
//   arrives after the job has returned, and the thread is joined before the owner hears it.
// - No thread is ever terminated, and the owner never ends before its job. A stop is a
//   request: the job checks StopRequested() between its steps and cuts a blocking call from
//   a stop callback, for example
//       std::stop_callback cut(link.StopToken(), [&session] { session.Cancel(); });
//   so every wait is bounded by the job's own time-outs (a MySQL session's connect
//   time-out while it connects; a cut statement fails at once).
// - An owner that must go while its job runs (its destructor) asks it to stop and joins it;
//   whatever the job posted is then dropped.
//
// Thread safety: CWaitWorker on its owner's (user-interface) thread only; CWaitLink is safe to
// share between the job and the owner.
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

// What the job and the worker share: the stop request and the way to the owner.
class CWaitLink {
  public:
    explicit CWaitLink(QObject* receiver) : receiver_(receiver) {}

    bool StopRequested() const { return stop_.stop_requested(); }
    // For stop callbacks that cut a blocking call.
    std::stop_token StopToken() const { return stop_.get_token(); }

    // Runs `call` on the receiver's thread after every call posted before it; dropped once the
    // worker has let its receiver go. Any thread.
    void Post(std::function<void()> call);

  private:
    friend class CWaitWorker;
    void RequestStop() { stop_.request_stop(); }
    void Detach();

    std::stop_source stop_;
    std::mutex mutex_;
    QObject* receiver_;  // guarded by mutex_; null once detached (before the receiver goes)
};

class CWaitWorker {
  public:
    // The job: runs on the worker's thread and returns its exit code.
    using Job = std::function<int(CWaitLink& link)>;

    // `receiver` gets the posted calls and the end; it must outlive this object.
    explicit CWaitWorker(QObject* receiver);
    // A running job is asked to stop and joined; nothing it posted arrives any more.
    ~CWaitWorker();
    CWaitWorker(const CWaitWorker&) = delete;
    CWaitWorker& operator=(const CWaitWorker&) = delete;

    // Starts `job` on a new thread; `onEnd` gets its exit code on the receiver's thread, after
    // the thread has been joined. False (nothing started) while a job runs.
    bool Start(Job job, std::function<void(int exitCode)> onEnd);
    // From Start until onEnd has been called (or the worker was destroyed).
    bool IsRunning() const { return running_; }
    // Asks the running job to stop: its stop callbacks run on this thread now.
    void RequestStop();
    bool StopRequested() const;

  private:
    void Finish(const std::shared_ptr<CWaitLink>& link, int exitCode,
                const std::function<void(int)>& onEnd);

    QObject* receiver_;
    std::shared_ptr<CWaitLink> link_;  // of the running (or last) job
    std::thread thread_;
    bool running_ = false;
};
