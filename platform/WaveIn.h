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
    kWaveFailed = 1,        // the server refused or went away
    kWaveBadDevice = 2,     // the device number names no capture source
    kWaveAllocated = 4,     // the device is already open
    kWaveInvalidHandle = 5, // the device is not open
    kWaveNoDriver = 6,      // no audio server answers
    kWaveNoMemory = 7,
    kWaveBadFormat = 32,    // the format cannot be recorded
    kWaveStillQueued = 33,  // a buffer still at the device was unprepared
    kWaveUnprepared = 34,   // a buffer was added before it was prepared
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

} // namespace platform
