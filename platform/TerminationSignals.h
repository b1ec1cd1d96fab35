#pragma once
// SIGTERM, SIGINT and SIGHUP, honoured from the first moment of the run.
//
// WatchTerminationSignals, first thing in main, installs the handlers and starts
// a watcher thread. Until the deck exists and takes the signals over, a signal
// ends the process from that thread, whatever the UI thread is doing (it may be
// blocked in an open): the early clean-ups registered so far run, newest first,
// and the process exits with status 0. From HandTerminationSignalsTo on, a signal
// is an ordinary event on the UI thread, so a logout or a kill closes the deck
// through its usual shut-down. The shut-down has kShutDownLimitSeconds: a process that
// still runs then (a write stuck on a lock or a slow disk) says so on standard
// error and ends with status 1. Every file write replaces its file whole, so an
// end in the middle of one loses nothing that was written before.
//
// Early clean-ups put back what the start has changed outside the process (the
// instance socket, the desktop's autorun switch). They run on the watcher thread
// while the UI thread may be anywhere, so they use only what they captured. A
// change and the registration of its clean-up become one step inside
// WithoutEarlyExit: an early exit then sees both or neither.

#include <QObject>

#include <cstdint>
#include <functional>

namespace platform {

inline constexpr int kShutDownLimitSeconds = 5;

// Once per process; later calls do nothing. Also ignores SIGPIPE, so a write to a
// standard error whose reader has gone fails instead of ending the program.
void WatchTerminationSignals();
// From now on a signal runs onSignal on context's thread (which must run an event
// loop); the early clean-ups no longer run. Once per process, never inside
// WithoutEarlyExit (it waits for the watcher thread, which may wait for that step).
void HandTerminationSignalsTo(QObject* context, std::function<void()> onSignal);

using EarlyCleanUpId = std::uint64_t;
EarlyCleanUpId AddEarlyCleanUp(std::function<void()> cleanUp);
// Unknown ids are ignored.
void RemoveEarlyCleanUp(EarlyCleanUpId id);
// Runs step while no early exit can start; steps may nest. A signal waits at most two
// seconds for a step, so a step that blocks (on D-Bus, say) cannot keep the program from
// ending: its clean-up then runs although the step may not have finished.
void WithoutEarlyExit(const std::function<void()>& step);

} // namespace platform
