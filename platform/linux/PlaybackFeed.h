#pragma once
// The audio of the play request being heard, handed from the disc reader to the
// audio output, and what the output reports back.
//
// Each request is a generation: Begin or Clear on the UI thread starts a new one
// and empties the ring, and every reader or output call names the generation it
// works for, so frames of an old request are never pushed, popped or counted for
// a new one. Frames are 4 bytes: 16-bit little-endian stereo at 44.1 kHz.
//
// Threads: Begin, Clear, Shutdown and RequestRelease on the UI thread; NextTask,
// Push, FinishRange, FailRange and AcknowledgeRelease on the reader thread; Pop, Exhausted
// and ReportHeard on the output's thread; Heard, RangeFailed and Delivered on any.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform::linux_cd {

inline constexpr int kFramesPerSector = 588;
inline constexpr int kBytesPerFrame = 4;
inline constexpr int kSampleRate = 44100;

struct PlayRange {
    std::uint64_t generation = 0;
    int fromLsn = 0;
    int toLsn = 0;
    int leadOutLsn = 0; // of the TOC the range was checked against
};

struct ReaderTask {
    enum Kind { Read, Release, Quit } kind = Quit;
    PlayRange range;
};

struct HeardFrames {
    std::uint64_t generation = 0;
    std::uint64_t frames = 0;
};

class PlaybackFeed {
public:
    explicit PlaybackFeed(std::size_t capacitySectors);

    void Begin(const PlayRange& range);
    void Clear(std::uint64_t generation);
    void Shutdown();
    // Makes the reader drop its disc handle; returns once it has.
    void RequestRelease();

    // Blocks until there is something to do: a range newer than the last one read,
    // a release request, or shutdown.
    ReaderTask NextTask(std::uint64_t lastGeneration);
    bool IsCurrent(std::uint64_t generation) const;
    // Blocks while the ring is full; false when the generation is over.
    bool Push(std::uint64_t generation, const std::byte* data, std::size_t frames);
    // The range's last frame has been pushed.
    void FinishRange(std::uint64_t generation);
    // The disc could not be read: the range ends at once, as a failure.
    void FailRange(std::uint64_t generation);
    void AcknowledgeRelease();

    // Up to maxFrames frames into out (nullptr discards them); 0 for an old generation.
    std::size_t Pop(std::uint64_t generation, std::byte* out, std::size_t maxFrames);
    // Every frame of the generation's range has been popped.
    bool Exhausted(std::uint64_t generation) const;
    void ReportHeard(std::uint64_t generation, std::uint64_t frames);

    bool RangeFailed(std::uint64_t generation) const;
    HeardFrames Heard() const;
    // Frames popped for the current generation: what reached the audio output.
    std::uint64_t Delivered() const;

private:
    void ResetLocked(std::uint64_t generation);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::byte> ring_;
    std::size_t head_ = 0; // byte offset of the oldest frame
    std::size_t size_ = 0; // bytes held
    PlayRange range_;
    bool reading_ = false;  // range_ waits to be read
    bool finished_ = false; // range_ has been pushed completely
    bool failed_ = false;
    bool quit_ = false;
    bool releaseRequested_ = false;
    std::uint64_t delivered_ = 0;
    HeardFrames heard_;
};

} // namespace platform::linux_cd
