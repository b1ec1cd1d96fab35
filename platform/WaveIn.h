#pragma once
// Wave input: a device that records PCM into buffers the caller queues.
//
// Threads: every operation is called on the UI thread and returns at once; no
// operation waits for the audio server. Notices (device opened, buffer done,
// device closed) are delivered on the UI thread from its event loop, never from
// inside a call to this interface, and never after the object has been destroyed.
//
// Buffers: the caller owns the memory. From Add until its Done notice a buffer
// belongs to the device; buffers come back in the order they were added, each
// filled completely (Recorded = Length) unless Reset or a failure returns it
// early, in which case the part not recorded holds silence.
//
// Failure: when the device fails after the open (the audio server goes away),
// every queued buffer comes back and every later Add fails, so a running capture
// runs dry; Close and a new Open start afresh.
//
// Errors: 0 is success; any other code is turned into text by ErrorText.
//
// Mandatory: every operation.

#include <QString>

#include <cstddef>
#include <deque>
#include <functional>

namespace platform {

struct WaveFormat {
    int channels = 1;
    int framesPerSecond = 22050;
    int bitsPerSample = 16; // 8 (unsigned) or 16 (signed, little-endian)
    // How much the device hands over at a time: one buffer, so that buffers come
    // back evenly rather than in bursts.
    int fragmentBytes = 8192;
};

struct WaveBuffer {
    std::byte* Data = nullptr;
    int Length = 0;
    int Recorded = 0;
    bool Prepared = false;
};

struct WaveInEvents {
    std::function<void()> opened;
    std::function<void(WaveBuffer*)> done;
    std::function<void()> closed;
};

// Error codes shared by every backend.
enum WaveInResult : int {
    kWaveOk = 0,
    kWaveFailed = 1, // the server refused or went away
    kWaveBadDevice = 2, // the device number names no capture source
    kWaveAllocated = 4, // the device is already open
    kWaveInvalidHandle = 5, // the device is not open
    kWaveNoDriver = 6, // no audio server answers
    kWaveNoMemory = 7,
    kWaveBadFormat = 32, // the format cannot be recorded
    kWaveStillQueued = 33, // a buffer still at the device was unprepared
    kWaveUnprepared = 34, // a buffer was added before it was prepared
};

class WaveIn {
public:
    virtual ~WaveIn() = default;

    // Opens capture from a device: -1 is the monitor of what this program plays
    // (falling back to the monitor of the default output), 0, 1, … the system's
    // capture sources in its own order. The opened notice follows.
    virtual int Open(int device, const WaveFormat& format, WaveInEvents events) = 0;
    virtual int Prepare(WaveBuffer* buffer) = 0;
    virtual int Unprepare(WaveBuffer* buffer) = 0;
    // Queues a prepared buffer; it comes back in a done notice.
    virtual int Add(WaveBuffer* buffer) = 0;
    // Recording fills the queued buffers only after Start.
    virtual int Start() = 0;
    // Stops recording and returns every queued buffer, in order.
    virtual int Reset() = 0;
    // Ends capture; the closed notice follows. Buffers still queued are returned
    // first. Closing a closed device does nothing.
    virtual int Close() = 0;
    // The text of an error code.
    virtual QString ErrorText(int code) const = 0;
};

// The texts of the shared codes, for backends that add none of their own.
QString WaveInResultText(int code);

// The buffers queued at a wave input, and how they are filled and come back: the
// rules above that every backend shares. `back` sends a buffer back (the backend
// queues its done notice). Not thread-safe: a backend that records on a thread of
// its own calls it under the lock that also orders its notices.
class WaveBufferQueue {
public:
    using Back = std::function<void(WaveBuffer*)>;

    // A new opening: nothing queued, not started, no failure.
    void Begin();
    // Queues a prepared buffer, empty; the error code when it cannot be.
    int Add(WaveBuffer* buffer);
    // Unprepares a buffer that is not queued.
    int Unprepare(WaveBuffer* buffer) const;
    void Start() { started_ = true; }
    // Stops recording and returns every queued buffer.
    void Reset(const Back& back);
    // Records into the queued buffers in order, sending back each one filled. Sound
    // before Start, or with no buffer queued, is lost, as on any capture device.
    void Record(const std::byte* data, std::size_t bytes, const Back& back);
    // Fills the first buffer alone with what it takes of the bytes (the rest silent)
    // and sends it back: a device that records a buffer at a time. False when none
    // is queued or recording has not started.
    bool FillFirst(const std::byte* data, std::size_t bytes, const Back& back);
    // The device has failed: every queued buffer comes back and later Adds fail with
    // the code (the first failure's).
    void Fail(int code, const Back& back);
    // Returns every queued buffer, the part not recorded silent.
    void ReturnAll(const Back& back);

    bool Started() const { return started_; }
    int Failure() const { return failure_; }
    std::size_t Size() const { return queue_.size(); }

private:
    std::deque<WaveBuffer*> queue_;
    bool started_ = false;
    int failure_ = kWaveOk;
};

} // namespace platform
