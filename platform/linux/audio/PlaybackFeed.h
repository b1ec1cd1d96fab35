#pragma once
// The audio of the play request being heard, handed from the disc reader to the
// audio output, and what the output reports back.
//
// Each request is a generation: Begin or Clear on the UI thread starts a new one
// and empties the ring, and every output call names the generation it works for,
// so frames of an old request are never popped or counted for a new one. Frames
// are 4 bytes: 16-bit little-endian stereo at 44.1 kHz.
//
// A generation is one unbroken stream: Append queues a further range right
// behind the ranges begun, read into the same ring, so the output plays on from
// one to the next without a gap. Frames are counted from the generation's start
// (stream frames). Until its first frame has been heard an appended range can be
// dropped again; frames of it the output has already taken are then to be taken
// back (TakeRewind). Each range is read as a job of its own; the reader names its
// job in every call, so a dropped range's frames are never pushed.
//
// Threads: Begin, Clear, Append, DropAppended, KeepAppended, Shutdown and
// RequestRelease on the UI thread; AwaitRelease on the device's control thread;
// NextTask, Push, FinishRange, FailRange and AcknowledgeRelease on the reader thread; Pop, Holds, TakeRewind,
// Exhausted and ReportHeard on the output's thread; Heard, RangeFailed and Delivered on any.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::os {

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
    std::uint64_t job = 0;
    PlayRange range; // for an appended range, its generation and lead-out are the begun one's
};

enum class DropResult {
    NothingQueued,
    Dropped,
    Heard, // its first frame has been heard already: the join stands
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
    // Queues [fromLsn, toLsn) behind the ranges of the generation, replacing one
    // queued before; false when the generation's stream has ended or failed.
    bool Append(std::uint64_t generation, int fromLsn, int toLsn);
    DropResult DropAppended(std::uint64_t generation);
    // The appended range's first frame has been heard: it is part of the stream now.
    void KeepAppended(std::uint64_t generation);
    // The stream frame the appended range started at; 0 without one.
    std::uint64_t AppendedFirstFrame() const;
    void Shutdown();
    // Makes the reader drop its disc handle before it reads anything more; returns
    // at once (the reader may be in the middle of a read of seconds).
    void RequestRelease();
    // Returns once the reader has dropped the handle of every release requested.
    void AwaitRelease();

    // Blocks until there is something to do: a job newer than the last one read,
    // a release request, or shutdown.
    ReaderTask NextTask(std::uint64_t lastJob);
    bool IsCurrent(std::uint64_t job) const;
    // Copies the frames in; when the ring has no room for them, first blocks until it
    // has room for them and at least a refill's worth, so the reader wakes about once
    // a second only; false when the job is over.
    bool Push(std::uint64_t job, const std::byte* data, std::size_t frames);
    // The job's last frame has been pushed.
    void FinishRange(std::uint64_t job);
    // The disc could not be read: a begun range ends at once, as a failure; an
    // appended one is dropped, and its Play then tries again on its own.
    void FailRange(std::uint64_t job);
    void AcknowledgeRelease();

    // Up to maxFrames frames into out (nullptr discards them); 0 for an old
    // generation and while a rewind waits to be taken.
    std::size_t Pop(std::uint64_t generation, std::byte* out, std::size_t maxFrames);
    // The generation's frames held reach the count, or all of them are held.
    bool Holds(std::uint64_t generation, std::size_t frames) const;
    // The stream frame from which the frames popped must be taken back, unheard,
    // once (a dropped appended range); 0 when there is none.
    std::uint64_t TakeRewind(std::uint64_t generation);
    // Every frame of the generation's ranges has been popped and none can follow:
    // from now on Append refuses.
    bool Exhausted(std::uint64_t generation);
    // True once, when the frames heard reach an appended range's first frame.
    bool ReportHeard(std::uint64_t generation, std::uint64_t frames);

    bool RangeFailed(std::uint64_t generation) const;
    HeardFrames Heard() const;
    // Frames popped for the current generation: what reached the audio output.
    std::uint64_t Delivered() const;

private:
    struct Appended {
        int fromLsn = 0;
        int toLsn = 0;
        std::uint64_t firstFrame = 0;
        bool reading = false; // its job has been handed to the reader
    };

    void ResetLocked(std::uint64_t generation);
    void StartJobLocked(int fromLsn, int toLsn);
    void DropAppendedLocked();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::byte> ring_;
    std::size_t head_ = 0; // byte offset of the oldest frame
    std::size_t size_ = 0; // bytes held
    std::size_t readerWaitsFor_ = 0; // free bytes a blocked Push needs; 0 when none waits
    PlayRange range_;
    std::uint64_t lastJob_ = 0;
    std::uint64_t job_ = 0; // the job the reader is to read
    PlayRange jobRange_;
    bool reading_ = false; // job_ waits to be read or is being read
    std::optional<Appended> appended_;
    bool joinHeard_ = false; // ReportHeard told that appended_ is heard
    std::uint64_t chainFrames_ = 0; // frames of the ranges begun or kept
    std::uint64_t pushed_ = 0; // stream frames pushed
    std::uint64_t rewind_ = 0; // stream frame to take back from; 0 for none
    bool finished_ = false; // every range has been pushed completely
    bool sealed_ = false; // the output found the stream exhausted
    bool failed_ = false;
    bool quit_ = false;
    bool releaseRequested_ = false;
    std::uint64_t delivered_ = 0;
    HeardFrames heard_;
};

} // namespace platform::os
