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

// A folder that is ours alone: a directory, not a link, owned by us, open to nobody else.
bool IsPrivateFolder(const QString& path)
{
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == getuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// $XDG_RUNTIME_DIR, or an owner-only folder in /tmp when the session has none;
// empty when that folder exists but is not ours alone (someone else made it).
QString RuntimeDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return runtime;
    const QString fallback = QStringLiteral("/tmp/quenda-%1").arg(getuid());
    mkdir(QFile::encodeName(fallback).constData(), S_IRWXU);
    return IsPrivateFolder(fallback) ? fallback : QString();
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

InstanceGuard::InstanceGuard(const QString& name, QObject* parent) : QObject(parent)
{
    const QString folder = RuntimeDirectory();
    if (!folder.isEmpty())
        path_ = folder + QLatin1Char('/') + name;
}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::Send(const QByteArray& message)
{
    if (path_.isEmpty())
        return false;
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
    if (path_.isEmpty()) {
        qWarning("Quenda CD Player: no private runtime folder; running without the single-instance guard");
        return true;
    }
    // Two starts at the same moment must not both become the first. A start that
    // waits longer than this for the other goes on: better two decks than none.
    QLockFile startLock(path_ + QStringLiteral(".lock"));
    if (!startLock.tryLock(2 * kMessageTimeoutMs))
        qWarning("Quenda CD Player: another start holds %s; going on", qPrintable(startLock.fileName()));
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
