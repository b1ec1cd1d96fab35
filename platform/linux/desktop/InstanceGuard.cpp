#include "platform/InstanceGuard.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kConnectTimeoutMs = 500;
constexpr int kMessageTimeoutMs = 1000;

void Warn(const QString& line)
{
    std::fprintf(stderr, "Quenda CD Player: %s\n", qPrintable(line));
}

// A folder that is ours alone: a directory, not a link, owned by us, open to nobody else.
bool IsPrivateFolder(const QString& path)
{
    struct stat info {};
    return QDir::isAbsolutePath(path) && lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == getuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// $XDG_RUNTIME_DIR when it is ours alone, else an owner-only folder in /tmp; empty
// when that folder exists but is not ours alone (someone else made it).
QString RuntimeDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (IsPrivateFolder(runtime))
        return runtime;
    const QString fallback = QStringLiteral("/tmp/quenda-%1").arg(getuid());
    mkdir(QFile::encodeName(fallback).constData(), S_IRWXU);
    if (!IsPrivateFolder(fallback))
        return {};
    if (!runtime.isEmpty())
        Warn(QStringLiteral("$XDG_RUNTIME_DIR (%1) is not a private folder; using %2").arg(runtime, fallback));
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

enum class Peer { None, Ours, Foreign };

// Who listens on path; a connection that gets through is closed without a byte sent.
Peer ProbePeer(const QString& path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    if (!probe.waitForConnected(kConnectTimeoutMs))
        return Peer::None;
    const Peer peer = PeerIsSameUser(probe.socketDescriptor()) ? Peer::Ours : Peer::Foreign;
    probe.abort();
    return peer;
}

} // namespace

InstanceGuard::InstanceGuard(const QString& name, QObject* parent) : QObject(parent)
{
    const QString folder = RuntimeDirectory();
    if (!folder.isEmpty())
        path_ = folder + QLatin1Char('/') + name;
}

InstanceGuard::~InstanceGuard()
{
    RemoveEarlyCleanUp(earlyRemoval_);
    // Its clients go with it, and say so to clients_ while that still exists.
    server_.reset();
}

bool InstanceGuard::Send(const QByteArray& message)
{
    if (path_.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    if (!PeerIsSameUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    socket.write(message + '\n');
    const bool sent = socket.waitForBytesWritten(kMessageTimeoutMs);
    socket.disconnectFromServer();
    return sent;
}

InstanceGuard::Claim InstanceGuard::Acquire()
{
    if (path_.isEmpty()) {
        Warn(QStringLiteral("no private runtime folder; running without the single-instance guard"));
        return Claim::First;
    }
    // Two starts at the same moment must not both become the first. A start that
    // waits longer than this for the other goes on: better two decks than none.
    QLockFile startLock(path_ + QStringLiteral(".lock"));
    if (!startLock.tryLock(2 * kMessageTimeoutMs))
        Warn(QStringLiteral("another start holds %1; going on").arg(startLock.fileName()));
    const Peer peer = ProbePeer(path_);
    if (peer == Peer::Ours)
        return Claim::Running;
    if (peer == Peer::Foreign)
        Warn(QStringLiteral("%1 is another user's socket; not trusting it").arg(path_));
    return Listen(peer == Peer::Foreign);
}

InstanceGuard::Claim InstanceGuard::Listen(bool replacingForeign)
{
    QLocalServer::removeServer(path_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    bool listening = false;
    WithoutEarlyExit([this, &listening] {
        listening = server_->listen(path_);
        if (listening)
            earlyRemoval_ = AddEarlyCleanUp([path = QFile::encodeName(path_).toStdString()] { unlink(path.c_str()); });
    });
    if (!listening) {
        const QString error = server_->errorString();
        server_.reset();
        if (replacingForeign) {
            Warn(QStringLiteral("cannot replace %1 (%2); not starting").arg(path_, error));
            return Claim::Refused;
        }
        Warn(QStringLiteral("cannot listen on %1: %2; running without the single-instance guard").arg(path_, error));
        return Claim::First;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &InstanceGuard::AcceptConnections);
    return Claim::First;
}

void InstanceGuard::AcceptConnections()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        // A later start sends its line at once: the client that has waited longest
        // makes room, so idle clients never keep one out.
        if (clients_.size() >= kMaxClients)
            DropOldest();
        clients_.push_back(socket);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { clients_.removeOne(socket); });
        socket->setReadBufferSize(kMaxMessageBytes);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, this, [this, socket] { Drop(socket); });
        idle->start(clientTimeoutMs_);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] { ReadMessages(*socket, *idle); });
    }
}

void InstanceGuard::ReadMessages(QLocalSocket& socket, QTimer& idle)
{
    idle.start(clientTimeoutMs_);
    while (socket.canReadLine()) {
        const QByteArray message = socket.readLine(kMaxMessageBytes).trimmed();
        if (OnMessage)
            OnMessage(message);
    }
    // A full buffer without a line end is no message of ours.
    if (socket.bytesAvailable() >= kMaxMessageBytes)
        Drop(&socket);
}

void InstanceGuard::DropOldest()
{
    QLocalSocket* oldest = clients_.front();
    // What it has sent already is still heard.
    oldest->waitForReadyRead(0);
    Drop(oldest);
}

void InstanceGuard::Drop(QLocalSocket* socket)
{
    clients_.removeOne(socket);
    socket->abort();
    socket->deleteLater();
}

} // namespace platform
