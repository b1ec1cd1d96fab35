#pragma once
// The single-instance guard: a local socket of the user's own, in
// $XDG_RUNTIME_DIR, that the first instance listens on. A later start finds it
// and hands its request to the first instance instead of starting a deck.
//
// Only the same user can reach the socket: its directory and the socket are
// owner-only, and every peer's credentials are checked on connection.
//
// Threads: UI thread; OnMessage is called from the event loop.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace platform {

class InstanceGuard : public QObject {
    Q_OBJECT
public:
    explicit InstanceGuard(const QString& name, QObject* parent = nullptr);
    ~InstanceGuard() override;

    // True when this process is the first instance; it then listens. A stale
    // socket left by a crashed instance is removed first.
    bool Acquire();
    // Sends one message to the first instance; false when none answers.
    bool Send(const QByteArray& message);

    // A message from another instance of the same user (first instance only).
    std::function<void(const QByteArray&)> OnMessage;

    // The socket's full path.
    QString ServerPath() const { return path_; }

private:
    void AcceptConnections();

    QString path_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace platform
