#include "platform/InstanceGuard.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kConnectTimeoutMs = 500;
constexpr int kMessageTimeoutMs = 1000;

// $XDG_RUNTIME_DIR, or an owner-only folder in /tmp when the session has none.
QString RuntimeDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return runtime;
    const QString fallback = QStringLiteral("/tmp/quenda-%1").arg(getuid());
    QDir().mkpath(fallback);
    chmod(QFile::encodeName(fallback).constData(), S_IRWXU);
    return fallback;
}

bool PeerIsSameUser(qintptr descriptor)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

} // namespace

InstanceGuard::InstanceGuard(const QString& name, QObject* parent)
    : QObject(parent), path_(RuntimeDirectory() + QLatin1Char('/') + name)
{
}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::Send(const QByteArray& message)
{
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(message + '\n');
    const bool sent = socket.waitForBytesWritten(kMessageTimeoutMs);
    socket.disconnectFromServer();
    return sent;
}

bool InstanceGuard::Acquire()
{
    // Two starts at the same moment must not both become the first.
    QLockFile startLock(path_ + QStringLiteral(".lock"));
    startLock.tryLock(2 * kMessageTimeoutMs);
    QLocalSocket probe;
    probe.connectToServer(path_);
    if (probe.waitForConnected(kConnectTimeoutMs)) {
        probe.disconnectFromServer();
        return false;
    }
    QLocalServer::removeServer(path_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        qWarning("Quenda CD Player: cannot listen on %s: %s", qPrintable(path_), qPrintable(server_->errorString()));
        server_.reset();
        return true;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &InstanceGuard::AcceptConnections);
    return true;
}

void InstanceGuard::AcceptConnections()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray message = socket->readLine().trimmed();
                if (OnMessage)
                    OnMessage(message);
            }
        });
    }
}

} // namespace platform
