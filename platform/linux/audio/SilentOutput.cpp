/*
 * Takes frames from the feed at the pace of the steady clock and reports them as heard, without
 * playing them. Restart and SetPaused only change the state under mutex_ and wake the thread; Run
 * sleeps while paused or done and otherwise stays in ConsumeDueFrames until the state changes.
 * Events are raised with mutex_ released, because Restart and SetPaused lock it.
 */
#include "platform/linux/audio/SilentOutput.h"

#include <chrono>

namespace platform::os {

namespace {

constexpr auto kTick = std::chrono::milliseconds(10);

} // namespace

// thread_ is declared last in the class, so the members Run uses are initialised before it starts.
SilentOutput::SilentOutput(PlaybackFeed& feed, OutputEvents events)
    : feed_(feed), events_(std::move(events)), thread_([this] { Run(); })
{
}

SilentOutput::~SilentOutput()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SilentOutput::Restart(std::uint64_t generation, std::uint64_t heardFrames)
{
    {
        std::lock_guard lock(mutex_);
        generation_ = generation;
        heard_ = heardFrames;
        paused_ = false;
        done_ = false;
        restarted_ = true;
    }
    wake_.notify_all();
}

void SilentOutput::SetPaused(bool paused)
{
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
        // Set for a pause and a resume alike: it ends the wait in Run, and makes consumption begin
        // with a new anchor, so paused time never counts as played.
        restarted_ = true;
    }
    wake_.notify_all();
}

void SilentOutput::Run()
{
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (paused_ || done_) {
            wake_.wait(lock, [this] { return quit_ || restarted_; });
            restarted_ = false;
            continue;
        }
        ConsumeDueFrames(lock);
    }
}

void SilentOutput::ConsumeDueFrames(std::unique_lock<std::mutex>& lock)
{
    using Clock = std::chrono::steady_clock;
    restarted_ = false;
    // The clock restarts whenever the feed runs dry, so a slow reader delays the
    // position instead of building a backlog that would later be skipped.
    Clock::time_point anchor = Clock::now();
    std::uint64_t consumed = 0;
    while (!quit_ && !paused_ && !done_ && !restarted_) {
        wake_.wait_for(lock, kTick);
        if (quit_ || paused_ || restarted_)
            break;
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - anchor);
        // Counted from the anchor rather than per tick, so late wake-ups and rounding do not add
        // up. After 10 ms 441 frames are due; if the next wake-up comes at 25 ms, 1102 are due and
        // 661 are popped.
        const auto due = static_cast<std::uint64_t>(elapsed.count()) * kSampleRate / 1'000'000'000u;
        const std::uint64_t generation = generation_;
        lock.unlock();
        // Frames popped count as heard at once, so a dropped range left none to take back.
        feed_.TakeRewind(generation);
        const std::size_t popped = due > consumed ? feed_.Pop(generation, nullptr, due - consumed) : 0;
        const bool exhausted = feed_.Exhausted(generation);
        lock.lock();
        if (restarted_ || generation != generation_)
            break;
        consumed += popped;
        heard_ += popped;
        if (feed_.ReportHeard(generation, heard_)) {
            lock.unlock();
            events_.joined(generation);
            lock.lock();
        }
        // With 441 frames due and 300 popped, the missing 141 are not owed: counting starts again
        // from now.
        if (consumed < due) {
            anchor = Clock::now();
            consumed = 0;
        }
        if (exhausted) {
            // Set before unlocking, so a Restart made during the event clears it and is not
            // overwritten.
            done_ = true;
            lock.unlock();
            events_.rangePlayed(generation);
            lock.lock();
        }
    }
}

} // namespace platform::os
