#pragma once
// SIGTERM, SIGINT and SIGHUP as an ordinary event on the UI thread, so that a
// logout or a kill closes the deck through its usual shut-down.

#include <QObject>

#include <functional>

namespace platform {

// Installs the handlers once per process; onSignal runs on context's thread.
void WatchTerminationSignals(QObject* context, std::function<void()> onSignal);

} // namespace platform
