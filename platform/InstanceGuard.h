#pragma once
// The single-instance guard: a local socket of the user's own, in
// $XDG_RUNTIME_DIR, that the first instance listens on. A later start finds it
// and hands its request to the first instance instead of starting a deck.
//
// Only the same user can reach the socket: its folder must be a directory of
// ours alone (not a link, owner-only; $XDG_RUNTIME_DIR when it is such a folder,
// else /tmp/quenda-<uid> when that one is), the socket is owner-only, and both
// ends check the other's credentials: the first instance reads nothing from
// another user, and a later start sends nothing to a socket another user listens on.
//
// A message is one line of at most kMaxMessageBytes. The first instance drops a
// client that sends a longer one or stays silent for ClientTimeoutMs, and serves
// at most kMaxClients at once, dropping the one connected longest to make room.
//
// Threads: UI thread; OnMessage is called from the event loop.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "platform/TerminationSignals.h"

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace platform {

class InstanceGuard : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First, // this process is the first instance (listening, or without a guard)
        Running, // an instance of this user answers: Send to it, then end
        Refused, // another user's socket holds the name and cannot be replaced
    };

    // Prints one line on standard error when $XDG_RUNTIME_DIR is not private.
    explicit InstanceGuard(const QString& name, QObject* parent = nullptr);
    ~InstanceGuard() override;

    // Listens when no instance of this user answers. A stale socket left by a
    // crashed instance, or one of another user, is removed first. Until the
    // termination signals are handed over, an early exit removes the socket.
    Claim Acquire();
    // Sends one message to the first instance; false when none of this user answers.
    bool Send(const QByteArray& message);

    // A message from another instance of the same user (first instance only).
    std::function<void(const QByteArray&)> OnMessage;

    // The socket's full path; empty when no private folder was found.
    QString ServerPath() const { return path_; }

    static constexpr qint64 kMaxMessageBytes = 4096;
    static constexpr qsizetype kMaxClients = 16;
    int ClientTimeoutMs() const { return clientTimeoutMs_; }
    // For tests; applies to clients that connect afterwards.
    void SetClientTimeoutMs(int ms) { clientTimeoutMs_ = ms; }

private:
    Claim Listen(bool replacingForeign);
    void AcceptConnections();
    void ReadMessages(QLocalSocket& socket, QTimer& idle);
    void DropOldest();
    void Drop(QLocalSocket* socket);

    QString path_;
    std::unique_ptr<QLocalServer> server_;
    EarlyCleanUpId earlyRemoval_ = 0;
    QList<QLocalSocket*> clients_;
    int clientTimeoutMs_ = 3000;
};

} // namespace platform
