/*
 * Runs posted callables one at a time on a single thread. Post queues a piece under the mutex and
 * wakes Run, which moves the front piece out and calls it with the mutex free, so that piece can
 * itself call Post.
 */
#include "platform/linux/discs/DriveControl.h"

namespace platform::os {

DriveControl& DriveControl::Shared()
{
    static DriveControl control;
    return control;
}

DriveControl::DriveControl() : thread_([this] { Run(); }) {}

DriveControl::~DriveControl()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    posted_.notify_all();
    thread_.join();
}

void DriveControl::Post(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    posted_.notify_all();
}

void DriveControl::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        posted_.wait(lock, [this] { return quit_ || !work_.empty(); });
        // Quitting waits for an empty queue: with two pieces left when quit_ is set, both still
        // run.
        if (work_.empty())
            return;
        std::function<void()> work = std::move(work_.front());
        work_.pop_front();
        lock.unlock();
        work();
        // The work's captures go here, off the lock: they may end a reader thread.
        work = nullptr;
        lock.lock();
    }
}

} // namespace platform::os
