/*
 * Carries sound from the reader thread to the output thread through a byte ring under one mutex.
 * Begin and Clear install a generation, and calls that name another one have no effect on the
 * data. The reader takes work from NextTask, fills the ring with Push and closes the range with
 * FinishRange or FailRange; the output drains it with Pop until Exhausted. All waits share one
 * condition variable, so changes that can end a wait notify everyone.
 */
#include "platform/linux/PlaybackFeed.h"

#include <algorithm>
#include <cstring>

namespace platform::linux_cd {

// The capacity must be above zero, or Push would wait forever for room.
PlaybackFeed::PlaybackFeed(std::size_t capacitySectors)
    : ring_(capacitySectors * kFramesPerSector * kBytesPerFrame)
{
}

// The caller holds mutex_. heard_ takes the new generation too, so a late report on the old range
// is dropped.
void PlaybackFeed::ResetLocked(std::uint64_t generation)
{
    head_ = 0;
    size_ = 0;
    finished_ = false;
    failed_ = false;
    delivered_ = 0;
    range_ = PlayRange{generation, 0, 0, 0};
    heard_ = HeardFrames{generation, 0};
}

// The generation must differ from the last one the reader took, or NextTask keeps it asleep.
void PlaybackFeed::Begin(const PlayRange& range)
{
    {
        std::lock_guard lock(mutex_);
        ResetLocked(range.generation);
        range_ = range;
        reading_ = true;
    }
    changed_.notify_all();
}

// The new generation ends a Push in progress, and reading_ keeps the reader from taking the empty
// range as work.
void PlaybackFeed::Clear(std::uint64_t generation)
{
    {
        std::lock_guard lock(mutex_);
        ResetLocked(generation);
        reading_ = false;
    }
    changed_.notify_all();
}

void PlaybackFeed::Shutdown()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
}

// Blocks until the reader calls AcknowledgeRelease or the feed shuts down, so it needs a running
// reader.
void PlaybackFeed::RequestRelease()
{
    std::unique_lock lock(mutex_);
    releaseRequested_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !releaseRequested_ || quit_; });
}

void PlaybackFeed::AcknowledgeRelease()
{
    {
        std::lock_guard lock(mutex_);
        releaseRequested_ = false;
    }
    changed_.notify_all();
}

// Quitting outranks a release, and a release outranks reading. After generation 5 was taken,
// passing 5 sleeps until another range begins.
ReaderTask PlaybackFeed::NextTask(std::uint64_t lastGeneration)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        return quit_ || releaseRequested_ || (reading_ && range_.generation != lastGeneration);
    });
    if (quit_)
        return {ReaderTask::Quit, {}};
    if (releaseRequested_)
        return {ReaderTask::Release, {}};
    return {ReaderTask::Read, range_};
}

bool PlaybackFeed::IsCurrent(std::uint64_t generation) const
{
    std::lock_guard lock(mutex_);
    return !quit_ && !releaseRequested_ && range_.generation == generation;
}

// Waits while the ring is full. False means the range was given up, possibly after part of the
// data went in.
bool PlaybackFeed::Push(std::uint64_t generation, const std::byte* data, std::size_t frames)
{
    std::size_t bytes = frames * kBytesPerFrame;
    std::unique_lock lock(mutex_);
    while (bytes > 0) {
        changed_.wait(lock, [&] {
            return quit_ || releaseRequested_ || range_.generation != generation || size_ < ring_.size();
        });
        if (quit_ || releaseRequested_ || range_.generation != generation)
            return false;
        // In a ring of 100 bytes with head 70 and 20 stored, 30 new bytes go in as 10 at offset 90
        // and 20 at offset 0.
        const std::size_t tail = (head_ + size_) % ring_.size();
        const std::size_t chunk = std::min({bytes, ring_.size() - size_, ring_.size() - tail});
        std::memcpy(ring_.data() + tail, data, chunk);
        // No notification is needed here, as Pop takes what is there and never waits.
        size_ += chunk;
        data += chunk;
        bytes -= chunk;
    }
    return true;
}

// What is still in the ring stays to be played; Exhausted turns true once it is drained.
void PlaybackFeed::FinishRange(std::uint64_t generation)
{
    std::lock_guard lock(mutex_);
    if (range_.generation == generation)
        finished_ = true;
}

void PlaybackFeed::FailRange(std::uint64_t generation)
{
    std::lock_guard lock(mutex_);
    if (range_.generation != generation)
        return;
    finished_ = true;
    failed_ = true;
    // Unplayed data is dropped, so the range counts as exhausted at once.
    size_ = 0;
}

bool PlaybackFeed::RangeFailed(std::uint64_t generation) const
{
    std::lock_guard lock(mutex_);
    return range_.generation == generation && failed_;
}

// May return fewer frames than asked. A null out discards the frames but still counts them as
// delivered.
std::size_t PlaybackFeed::Pop(std::uint64_t generation, std::byte* out, std::size_t maxFrames)
{
    std::size_t popped = 0;
    {
        std::lock_guard lock(mutex_);
        if (range_.generation != generation)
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
    }
    // Wakes a Push that waits for room, after the mutex is free again.
    if (popped > 0)
        changed_.notify_all();
    return popped / kBytesPerFrame;
}

bool PlaybackFeed::Exhausted(std::uint64_t generation) const
{
    std::lock_guard lock(mutex_);
    return range_.generation == generation && finished_ && size_ == 0;
}

// Frames is the total for the range and replaces the last report.
void PlaybackFeed::ReportHeard(std::uint64_t generation, std::uint64_t frames)
{
    std::lock_guard lock(mutex_);
    if (heard_.generation == generation)
        heard_.frames = frames;
}

HeardFrames PlaybackFeed::Heard() const
{
    std::lock_guard lock(mutex_);
    return heard_;
}

std::uint64_t PlaybackFeed::Delivered() const
{
    std::lock_guard lock(mutex_);
    return delivered_;
}

} // namespace platform::linux_cd
