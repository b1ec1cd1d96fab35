#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// A signal handler may only write to a descriptor: the handler's end of a socket pair.
int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[0], &byte, 1);
    errno = savedErrno;
}

// A step inside WithoutEarlyExit may block (a settings write goes over D-Bus): a signal
// waits this long for it to finish, then exits anyway.
constexpr std::chrono::seconds kLongestStep{2};

// What the watcher thread and the UI thread share. Never destroyed: the watcher
// may still be waiting when the process ends. `step` is held across a step of
// WithoutEarlyExit, `mutex` only for a moment, to read or change the rest; one
// who needs both takes `step` first.
struct EarlyWatch {
    std::recursive_timed_mutex step;
    std::mutex mutex;
    std::vector<std::pair<EarlyCleanUpId, std::function<void()>>> cleanUps;
    EarlyCleanUpId lastId = 0;
    bool watching = false;
    bool handedOver = false;
    int stopPipe[2] = {-1, -1};
    std::thread watcher;
};

EarlyWatch& Watch()
{
    static auto* watch = new EarlyWatch;
    return *watch;
}

bool InstallHandlers()
{
    if (signalPipe[0] >= 0)
        return true;
    // Non-blocking: a burst of signals neither blocks the handler nor the reader.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        std::perror("Quenda CD Player: cannot watch termination signals");
        return false;
    }
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    return true;
}

[[noreturn]] void ExitEarly(const std::vector<std::pair<EarlyCleanUpId, std::function<void()>>>& cleanUps)
{
    for (auto it = cleanUps.rbegin(); it != cleanUps.rend(); ++it)
        it->second();
    // Not exit(): the UI thread still runs, and static destructors would pull its objects away.
    _exit(0);
}

void WatchUntilHandedOver(EarlyWatch& watch)
{
    pollfd fds[2] = {{signalPipe[1], POLLIN, 0}, {watch.stopPipe[0], POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("Quenda CD Player: cannot wait for termination signals");
            return;
        }
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents != 0) {
            // A step that is still blocked after the bound does not keep the program alive.
            std::unique_lock step(watch.step, std::defer_lock);
            [[maybe_unused]] const bool stepEnded = step.try_lock_for(kLongestStep);
            std::unique_lock lock(watch.mutex);
            // The byte stays for the UI thread's reader after a hand-over.
            if (watch.handedOver)
                return;
            auto cleanUps = watch.cleanUps;
            lock.unlock();
            ExitEarly(cleanUps);
        }
    }
}

// Started by the first signal after the hand-over; never stopped: the process ends first.
void LimitShutDown()
{
    static std::once_flag started;
    std::call_once(started, [] {
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(kShutDownLimitSeconds));
            std::fprintf(stderr, "Quenda CD Player: the shut-down did not end within %d s; ending now\n",
                kShutDownLimitSeconds);
            _exit(1);
        }).detach();
    });
}

void DrainSignalPipe()
{
    char bytes[16];
    while (read(signalPipe[1], bytes, sizeof bytes) > 0) {}
}

} // namespace

void WatchTerminationSignals()
{
    // A launcher that started us with a pipe as standard error may be gone by the
    // time a line is written there: the write must fail, not end the player.
    std::signal(SIGPIPE, SIG_IGN);
    EarlyWatch& watch = Watch();
    std::lock_guard lock(watch.mutex);
    if (watch.watching || watch.handedOver || !InstallHandlers())
        return;
    if (pipe2(watch.stopPipe, O_CLOEXEC) != 0) {
        std::perror("Quenda CD Player: cannot watch termination signals during start-up");
        return;
    }
    watch.watching = true;
    watch.watcher = std::thread([&watch] { WatchUntilHandedOver(watch); });
}

void HandTerminationSignalsTo(QObject* context, std::function<void()> onSignal)
{
    EarlyWatch& watch = Watch();
    {
        std::lock_guard lock(watch.mutex);
        if (watch.handedOver) {
            qWarning("Quenda CD Player: termination signals are handed over already");
            return;
        }
        watch.handedOver = true;
    }
    if (watch.watching) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t written = write(watch.stopPipe[1], &stop, 1);
        watch.watcher.join();
        watch.watching = false;
    }
    if (!InstallHandlers())
        return;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onSignal = std::move(onSignal)] {
        DrainSignalPipe();
        LimitShutDown();
        onSignal();
    });
}

EarlyCleanUpId AddEarlyCleanUp(std::function<void()> cleanUp)
{
    EarlyWatch& watch = Watch();
    std::lock_guard lock(watch.mutex);
    watch.cleanUps.emplace_back(++watch.lastId, std::move(cleanUp));
    return watch.lastId;
}

void RemoveEarlyCleanUp(EarlyCleanUpId id)
{
    EarlyWatch& watch = Watch();
    std::lock_guard lock(watch.mutex);
    std::erase_if(watch.cleanUps, [id](const auto& entry) { return entry.first == id; });
}

void WithoutEarlyExit(const std::function<void()>& step)
{
    std::lock_guard lock(Watch().step);
    step();
}

} // namespace platform
