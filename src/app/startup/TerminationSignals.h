#pragma once
// SIGTERM and SIGHUP (the session or the service manager ending the program) turned into a
// signal on the UI thread: the handler only writes the signal's number into a pipe that the
// event loop watches.
// Thread safety: one object per process, made and used on the UI thread.
#include <QObject>

class QSocketNotifier;

class CTerminationSignals : public QObject {
    Q_OBJECT

  public:
    explicit CTerminationSignals(QObject* parent = nullptr);
    // Puts the default handlers back.
    ~CTerminationSignals() override;
    // True when the handlers are in place.
    bool IsValid() const { return notifier_ != nullptr; }

  signals:
    void terminationRequested(int signalNumber);

  private:
    void OnReadable();

    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};
