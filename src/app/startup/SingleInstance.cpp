/*
 * Decides by a lock file whether this process is the first copy, and passes a one-line request
 * between copies over a local socket. Claim must come first: its result tells the caller whether
 * this copy now listens or should call AskFirstCopyToActivate. In the first copy, OnNewConnection
 * answers each valid request and emits activationRequested.
 */
#include "app/startup/SingleInstance.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>

#include "platform/RuntimeFolder.h"

namespace {

constexpr char kActivateRequest[] = "activate\n";
constexpr char kActivateAnswer[] = "ok\n";
constexpr int kStepMs = 200;
constexpr qint64 kMaxRequestBytes = 64;

}  // namespace

CSingleInstance::CSingleInstance(std::string runtimeFolder, QObject* parent)
    : QObject(parent), folder_(std::move(runtimeFolder)) {
    connect(&server_, &QLocalServer::newConnection, this, &CSingleInstance::OnNewConnection);
}

CSingleInstance::~CSingleInstance() {
    // The socket goes while the lock is still held; after the release, a new copy could already be
    // listening at this path and would lose its socket file.
    if (server_.isListening()) {
        server_.close();
        QLocalServer::removeServer(SocketPath());
    }
    lock_.Release();
}

std::string CSingleInstance::LockPath() const {
    return folder_ + ServiceObjectName("com");
}

QString CSingleInstance::SocketPath() const {
    return QString::fromStdString(LockPath()) + QStringLiteral(".socket");
}

int CSingleInstance::Claim() {
    if (folder_.empty() || PrepareRuntimeFolder(folder_) != 0)
        return kNoLock;
    const int rc = lock_.TryTake(LockPath());
    if (rc == kRoleHeld)
        return kSecondCopy;
    if (rc != kRoleTaken)
        return kNoLock;
    // Holding the lock, any socket file left there belongs to a copy that has ended.
    QLocalServer::removeServer(SocketPath());
    // The option applies when listen creates the socket, so it must be set before; it limits
    // connections to the same user.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(SocketPath());
    return kFirstCopy;
}

bool CSingleInstance::AskFirstCopyToActivate(std::chrono::milliseconds bound) {
    QElapsedTimer elapsed;
    elapsed.start();
    // The bound is checked between waits of up to 200 ms each, so the call can end somewhat after
    // it.
    while (elapsed.elapsed() < bound.count()) {
        QLocalSocket socket;
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(kStepMs)) {
            socket.write(kActivateRequest);
            socket.waitForBytesWritten(kStepMs);
            QByteArray answer;
            while (!answer.contains('\n') && elapsed.elapsed() < bound.count() &&
                   socket.waitForReadyRead(kStepMs))
                answer += socket.readAll();
            if (answer == kActivateAnswer)
                return true;
        }
        QThread::msleep(kStepMs);
    }
    return false;
}

void CSingleInstance::OnNewConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A request may arrive in pieces, so nothing is read until a full line is there; over 64
        // bytes without a line feed ends the connection.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequestBytes)
                    socket->disconnectFromServer();
                return;
            }
            if (socket->readLine() == kActivateRequest) {
                // The answer is flushed before the signal, so slow work in a connected slot does
                // not keep the asking copy waiting.
                socket->write(kActivateAnswer);
                socket->flush();
                emit activationRequested();
            }
            socket->disconnectFromServer();
        });
    }
}
