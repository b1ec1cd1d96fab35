#pragma once
// The control thread of the CD audio devices: the drive work that may take
// seconds (a TOC read, an eject waiting for the reader to let go of the disc,
// closing a tray, ending a reader in the middle of a paranoia read) runs here,
// one piece after another, so the UI thread only hands work over and later gets
// the result as a queued call.
//
// Work runs in the order it was posted, for every device of the process; a
// device's later work can rely on its earlier work having finished. The thread
// ends at exit, after the work posted before.

#include "platform/linux/QueuedHandOver.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::os {

class DriveControl {
public:
    static DriveControl& Shared();

    DriveControl();
    ~DriveControl();
    DriveControl(const DriveControl&) = delete;
    DriveControl& operator=(const DriveControl&) = delete;

    void Post(std::function<void()> work);

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> work_;
    bool quit_ = false;
    std::thread thread_;
};

// The way back from the control thread to an object on the UI thread: a result
// handed over after Cut is dropped, so work that outlives its device hands
// nothing to it.
class ResultLink {
public:
    explicit ResultLink(QObject* receiver) : receiver_(receiver) {}

    template <typename Call>
    void Deliver(Call call)
    {
        std::lock_guard lock(mutex_);
        if (receiver_)
            HandOverQueued(receiver_, std::move(call));
    }
    void Cut()
    {
        std::lock_guard lock(mutex_);
        receiver_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject* receiver_;
};

} // namespace platform::os
