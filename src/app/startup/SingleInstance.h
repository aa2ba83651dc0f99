#pragma once
// One copy of the desktop program per user: the first copy holds an exclusive lock on the file
// ServiceObjectName("com") in the runtime folder (freed by the kernel however the holder
// ends) and listens on a local socket beside it. A later copy finds the lock held, asks the
// first over that socket to bring its window back, and ends.
// Thread safety: UI thread only.
#include <QLocalServer>
#include <QObject>
#include <chrono>
#include <string>

#include "platform/RoleLock.h"

// How long a second copy keeps trying to reach a first copy that does not answer yet (one that
// is between taking its lock and listening, or busy).
inline constexpr std::chrono::milliseconds kActivationWait{5000};

class CSingleInstance : public QObject {
    Q_OBJECT

  public:
    enum ClaimResult : int {
        kFirstCopy = 1,   // this copy holds the lock and listens
        kSecondCopy = 0,  // another copy holds it
        kNoLock = -1,     // the runtime folder or its lock file cannot be made
    };

    // `runtimeFolder` ends with '/'.
    explicit CSingleInstance(std::string runtimeFolder, QObject* parent = nullptr);
    ~CSingleInstance() override;

    // Makes the runtime folder when missing and takes the lock; the first copy then listens.
    int Claim();
    // A second copy: asks the first to restore its window, trying again until it answers or
    // `bound` passes. True when it answered.
    bool AskFirstCopyToActivate(std::chrono::milliseconds bound = kActivationWait);

    std::string LockPath() const;
    QString SocketPath() const;

  signals:
    // Another copy asked this one to show itself.
    void activationRequested();

  private:
    void OnNewConnection();

    const std::string folder_;
    CRoleLock lock_;
    QLocalServer server_;
};
