/*
 * Hands sound from a reader thread to an output thread through one ring buffer, with one mutex
 * over the shared state and one condition variable for those who wait. Begin sets a job, NextTask
 * gives it to the reader, and the reader pushes its frames and closes it with FinishRange or
 * FailRange. The output pops the frames, reports how many were heard and asks Exhausted whether
 * the stream is over. Pushes, pops and reports that name an outdated job or generation have no
 * effect. An appended range runs as a further job of the same stream.
 */
#include "platform/linux/audio/PlaybackFeed.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::os {

namespace {

// A reader that finds the ring full waits until a second of it has been played and
// then refills it at once: woken once a second, not at every pop of the output.
constexpr std::size_t kRefillBytes = 75 * static_cast<std::size_t>(kFramesPerSector) * kBytesPerFrame;

// The end is exclusive: sectors 0 to 75 give 75 * 588 = 44100 frames, one second. toLsn must not
// lie before fromLsn, or the unsigned result becomes huge.
std::uint64_t FramesOf(int fromLsn, int toLsn)
{
    return static_cast<std::uint64_t>(toLsn - fromLsn) * kFramesPerSector;
}

} // namespace

// The ring holds whole frames, so a chunk cut at its end never splits one.
PlaybackFeed::PlaybackFeed(std::size_t capacitySectors) : ring_(capacitySectors * kFramesPerSector * kBytesPerFrame) {}

// The caller holds mutex_ and notifies changed_ after unlocking, so that a Push blocked for an
// older job wakes and gives up.
void PlaybackFeed::ResetLocked(std::uint64_t generation)
{
    head_ = 0;
    size_ = 0;
    finished_ = false;
    sealed_ = false;
    failed_ = false;
    delivered_ = 0;
    pushed_ = 0;
    rewind_ = 0;
    chainFrames_ = 0;
    appended_.reset();
    joinHeard_ = false;
    range_ = PlayRange{generation, 0, 0, 0};
    heard_ = HeardFrames{generation, 0};
    // A new job number refuses every push of the jobs before.
    job_ = ++lastJob_;
    reading_ = false;
}

// Takes the generation and lead-out from range_, so Begin has to store range_ before it calls
// this.
void PlaybackFeed::StartJobLocked(int fromLsn, int toLsn)
{
    job_ = ++lastJob_;
    jobRange_ = PlayRange{range_.generation, fromLsn, toLsn, range_.leadOutLsn};
    reading_ = true;
    finished_ = false;
}

void PlaybackFeed::Begin(const PlayRange& range)
{
    {
        std::lock_guard lock(mutex_);
        ResetLocked(range.generation);
        range_ = range;
        chainFrames_ = FramesOf(range.fromLsn, range.toLsn);
        StartJobLocked(range.fromLsn, range.toLsn);
    }
    changed_.notify_all();
}

void PlaybackFeed::Clear(std::uint64_t generation)
{
    {
        std::lock_guard lock(mutex_);
        ResetLocked(generation);
    }
    changed_.notify_all();
}

bool PlaybackFeed::Append(std::uint64_t generation, int fromLsn, int toLsn)
{
    {
        std::lock_guard lock(mutex_);
        if (range_.generation != generation || sealed_ || failed_ || joinHeard_)
            return false;
        // If the range replaced here was already being read, this sets finished_, and the new
        // range's job starts at once below. Otherwise the new range waits until FinishRange closes
        // the job before it.
        DropAppendedLocked();
        appended_ = Appended{fromLsn, toLsn, chainFrames_, false};
        if (finished_) {
            appended_->reading = true;
            StartJobLocked(fromLsn, toLsn);
        }
    }
    changed_.notify_all();
    return true;
}

void PlaybackFeed::DropAppendedLocked()
{
    if (!appended_)
        return;
    const std::uint64_t first = appended_->firstFrame;
    if (appended_->reading) {
        // Its reading stops, and the stream ends where the ranges before it end.
        job_ = ++lastJob_;
        reading_ = false;
        finished_ = true;
    }
    appended_.reset();
    // With the appended range starting at frame 44100 and 40000 frames popped, at most 4100 stay
    // in the ring. With 45000 popped, the ring is emptied, the count goes back to 44100, and the
    // output has to take back everything from there.
    if (delivered_ <= first) {
        size_ = std::min(size_, static_cast<std::size_t>(first - delivered_) * kBytesPerFrame);
    } else {
        size_ = 0;
        rewind_ = first;
        delivered_ = first;
    }
    pushed_ = std::min(pushed_, first);
}

DropResult PlaybackFeed::DropAppended(std::uint64_t generation)
{
    {
        std::lock_guard lock(mutex_);
        if (range_.generation != generation || !appended_)
            return DropResult::NothingQueued;
        // Compares with the heard count itself too, so a range is not dropped once that count has
        // reached its first frame.
        if (joinHeard_ || heard_.frames >= appended_->firstFrame)
            return DropResult::Heard;
        DropAppendedLocked();
    }
    changed_.notify_all();
    return DropResult::Dropped;
}

void PlaybackFeed::KeepAppended(std::uint64_t generation)
{
    std::lock_guard lock(mutex_);
    if (range_.generation != generation || !appended_)
        return;
    // The next appended range starts behind this one: 44100 frames before it and 88200 in it give
    // 132300. The job is left alone, so reading goes on, and clearing joinHeard_ lets Append
    // accept a range again.
    chainFrames_ += FramesOf(appended_->fromLsn, appended_->toLsn);
    appended_.reset();
    joinHeard_ = false;
}

std::uint64_t PlaybackFeed::AppendedFirstFrame() const
{
    std::lock_guard lock(mutex_);
    return appended_ ? appended_->firstFrame : 0;
}

void PlaybackFeed::Shutdown()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
}

void PlaybackFeed::RequestRelease()
{
    {
        std::lock_guard lock(mutex_);
        releaseRequested_ = true;
    }
    changed_.notify_all();
}

void PlaybackFeed::AwaitRelease()
{
    std::unique_lock lock(mutex_);
    // Shutdown ends the wait as well, so returning does not prove that the handle was dropped.
    changed_.wait(lock, [this] { return !releaseRequested_ || quit_; });
}

void PlaybackFeed::AcknowledgeRelease()
{
    {
        std::lock_guard lock(mutex_);
        // Requests share one flag, so a single acknowledgement answers all that were made before
        // it.
        releaseRequested_ = false;
    }
    changed_.notify_all();
}

ReaderTask PlaybackFeed::NextTask(std::uint64_t lastJob)
{
    std::unique_lock lock(mutex_);
    // reading_ stays true while a job is being read; comparing with lastJob keeps the reader from
    // getting the same job twice. Quitting goes before a release, and a release before reading.
    changed_.wait(lock, [&] { return quit_ || releaseRequested_ || (reading_ && job_ != lastJob); });
    if (quit_)
        return {ReaderTask::Quit, 0, {}};
    if (releaseRequested_)
        return {ReaderTask::Release, 0, {}};
    return {ReaderTask::Read, job_, jobRange_};
}

bool PlaybackFeed::IsCurrent(std::uint64_t job) const
{
    std::lock_guard lock(mutex_);
    return !quit_ && !releaseRequested_ && job_ == job;
}

bool PlaybackFeed::Push(std::uint64_t job, const std::byte* data, std::size_t frames)
{
    std::size_t bytes = frames * kBytesPerFrame;
    std::unique_lock lock(mutex_);
    while (bytes > 0) {
        if (ring_.size() - size_ < bytes) {
            // Asking for a full refill avoids a wake-up at each pop: a push of one sector, 2352
            // bytes, into a full ring waits for 176400 free bytes. The ring's size caps this,
            // since a smaller ring could never free that much.
            const std::size_t wanted = std::min(ring_.size(), std::max(bytes, kRefillBytes));
            readerWaitsFor_ = wanted;
            changed_.wait(lock,
                [&] { return quit_ || releaseRequested_ || job_ != job || ring_.size() - size_ >= wanted; });
            readerWaitsFor_ = 0;
        }
        // Checked on each round, even without a wait, so an outdated job copies nothing into the
        // ring.
        if (quit_ || releaseRequested_ || job_ != job)
            return false;
        const std::size_t tail = (head_ + size_) % ring_.size();
        // A chunk stops at the ring's physical end; the next round puts the rest at its start.
        const std::size_t chunk = std::min({bytes, ring_.size() - size_, ring_.size() - tail});
        std::memcpy(ring_.data() + tail, data, chunk);
        size_ += chunk;
        pushed_ += chunk / kBytesPerFrame;
        data += chunk;
        bytes -= chunk;
    }
    return true;
}

void PlaybackFeed::FinishRange(std::uint64_t job)
{
    {
        std::lock_guard lock(mutex_);
        if (job_ != job)
            return;
        // The waiting range's job starts under the same lock, so the output cannot see finished_
        // between the two ranges and seal the stream.
        if (appended_ && !appended_->reading) {
            appended_->reading = true;
            StartJobLocked(appended_->fromLsn, appended_->toLsn);
        } else {
            reading_ = false;
            finished_ = true;
        }
    }
    changed_.notify_all();
}

void PlaybackFeed::FailRange(std::uint64_t job)
{
    {
        std::lock_guard lock(mutex_);
        if (job_ != job)
            return;
        // An appended range not heard yet is dropped: its own Play will try again.
        if (appended_ && appended_->reading && !joinHeard_ && heard_.frames < appended_->firstFrame) {
            DropAppendedLocked();
        } else {
            reading_ = false;
            finished_ = true;
            failed_ = true;
            // Frames not yet popped are discarded, so the output soon finds the stream exhausted;
            // RangeFailed then tells this from a normal end.
            size_ = 0;
            appended_.reset();
        }
    }
    changed_.notify_all();
}

bool PlaybackFeed::RangeFailed(std::uint64_t generation) const
{
    std::lock_guard lock(mutex_);
    return range_.generation == generation && failed_;
}

std::size_t PlaybackFeed::Pop(std::uint64_t generation, std::byte* out, std::size_t maxFrames)
{
    std::size_t popped = 0;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // While a rewind is pending, new frames would land behind ones that are to be taken back,
        // so TakeRewind has to come first.
        if (range_.generation != generation || rewind_ != 0)
            return 0;
        std::size_t wanted = std::min(maxFrames * kBytesPerFrame, size_);
        while (wanted > 0) {
            const std::size_t chunk = std::min(wanted, ring_.size() - head_);
            if (out)
                std::memcpy(out + popped, ring_.data() + head_, chunk);
            head_ = (head_ + chunk) % ring_.size();
            size_ -= chunk;
            popped += chunk;
            wanted -= chunk;
        }
        delivered_ += popped / kBytesPerFrame;
        // The reader is woken only once its whole demand is free, not for each pop.
        wake = readerWaitsFor_ > 0 && ring_.size() - size_ >= readerWaitsFor_;
    }
    if (wake)
        changed_.notify_all();
    return popped / kBytesPerFrame;
}

bool PlaybackFeed::Holds(std::uint64_t generation, std::size_t frames) const
{
    std::lock_guard lock(mutex_);
    // The end of a stream may be shorter than the count asked for, so finished_ is enough.
    return range_.generation == generation && (size_ >= frames * kBytesPerFrame || finished_);
}

std::uint64_t PlaybackFeed::TakeRewind(std::uint64_t generation)
{
    std::lock_guard lock(mutex_);
    if (range_.generation != generation)
        return 0;
    return std::exchange(rewind_, 0);
}

bool PlaybackFeed::Exhausted(std::uint64_t generation)
{
    std::lock_guard lock(mutex_);
    // An empty ring alone may just mean that the reader is late. A pending rewind also means no,
    // as the output still has frames to take back.
    if (range_.generation != generation || !finished_ || size_ != 0 || rewind_ != 0)
        return false;
    sealed_ = true;
    return true;
}

bool PlaybackFeed::ReportHeard(std::uint64_t generation, std::uint64_t frames)
{
    std::lock_guard lock(mutex_);
    if (heard_.generation != generation)
        return false;
    heard_.frames = frames;
    // For a range starting at frame 44100, a report of 44000 gives false, 44500 true and 44900
    // false again, because joinHeard_ is set by then.
    if (!appended_ || joinHeard_ || frames < appended_->firstFrame)
        return false;
    joinHeard_ = true;
    return true;
}

HeardFrames PlaybackFeed::Heard() const
{
    std::lock_guard lock(mutex_);
    return heard_;
}

// The count can fall: dropping an appended range that was partly popped sets it back to that
// range's first frame. Frames discarded through a null buffer count too.
std::uint64_t PlaybackFeed::Delivered() const
{
    std::lock_guard lock(mutex_);
    return delivered_;
}

} // namespace platform::os
