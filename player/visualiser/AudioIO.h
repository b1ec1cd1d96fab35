#pragma once
// TAudioIO / TAudioIn: wave capture for the visualiser. A small ring of buffers
// circulates through the wave input; every buffer that comes back is handed to
// OnBufferFilled on the UI thread, and the handler's result says whether it goes
// back to the device.
//
// States: Closed (device not open), Capturing (open, buffers handed on and
// re-queued), Draining (open, buffers still at the device come back one by one
// without being handed on; the last one closes the device).

#include "platform/Platform.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

// The owner's handler of a filled buffer; True sends the buffer back to the device.
using TBufferEvent = std::function<bool(std::byte* Buffer, qint32& Size)>;
using TNotifyEvent = std::function<void(QObject* Sender)>;

struct TWaveFormatEx {
    quint16 wFormatTag = 1; // PCM
    quint16 nChannels = 1;
    quint32 nSamplesPerSec = 22050;
    quint32 nAvgBytesPerSec = 0;
    quint16 nBlockAlign = 0;
    quint16 wBitsPerSample = 16;
    quint16 cbSize = 0;
};

class TAudioIO : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxBuffers = 4;

    explicit TAudioIO(QObject* owner = nullptr);

    qint32 BufferSize() const { return FBufferSize; }
    void SetBufferSize(qint32 value);
    qint32 NumBuffers() const { return FNumBuffers; }
    void SetNumBuffers(qint32 value);
    qint32 FrameRate() const { return static_cast<qint32>(FWaveFormat.nSamplesPerSec); }
    void SetFrameRate(qint32 value);
    bool Stereo() const { return FWaveFormat.nChannels == 2; }
    void SetStereo(bool value);
    quint16 Quantization() const { return FWaveFormat.wBitsPerSample; }
    void SetQuantization(quint16 value);
    qint32 WaveDevice() const { return FWaveDevice; }
    void SetWaveDevice(qint32 value) { FWaveDevice = value; }
    const TWaveFormatEx& WaveFormat() const { return FWaveFormat; }

    TNotifyEvent OnStart;
    TNotifyEvent OnStop;

    virtual void StopNow();
    virtual void StopWhenDrained();

    bool IsCapturing() const { return FIsCapturing; }
    bool KeepCapturing() const { return FKeepCapturing; }
    const QString& LastError() const { return FLastError; }
    qint32 HandledCount() const { return FHandledCount; }
    qint32 QueuedCount() const { return FQueuedCount; }
    qint32 ReturnedCount() const { return FReturnedCount; }

protected:
    void UpdateFormat();
    bool AllocateBuffers();
    bool FreeBuffers();
    // The buffers hold the number of buffers at the current size.
    bool BuffersCover() const;
    bool InitHeaders();

    qint32 FBufferSize = 0;
    qint32 FRequestedBufferSize = 8192;
    qint32 FNumBuffers = kMaxBuffers;
    TWaveFormatEx FWaveFormat;
    qint32 FWaveDevice = -1;
    std::array<platform::WaveBuffer, kMaxBuffers> FHeaders{};
    std::array<std::vector<std::byte>, kMaxBuffers> FBuffers;
    qint32 FNextBuffer = 0;
    bool FKeepCapturing = false;
    QString FLastError;
    bool FIsCapturing = false;
    qint32 FHandledCount = 0;
    qint32 FQueuedCount = 0;
    qint32 FReturnedCount = 0;
};

class TAudioIn;

// Receives the wave input's notices and hands them to the component its owner holds.
class TCallBackWinIn : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    TAudioIn** ComponentRef = nullptr;

    void WimOpen();
    void WimClose();
    // A buffer of the given opening came back.
    void WimData(quint32 opening);
};

class TAudioIn : public TAudioIO {
    Q_OBJECT
public:
    TAudioIn(platform::Platform& platform, QObject* owner);
    ~TAudioIn() override;

    TBufferEvent OnBufferFilled;

    // Opens the device and starts it; True only if both succeed. ComponentRef is
    // the owner's variable that holds this component; without one the component
    // is reached directly.
    bool StartCapture(TAudioIn** ComponentRef = nullptr);
    void StopNow() override;
    void StopWhenDrained() override;

    bool DeviceOpen() const { return FDeviceOpen; }
    QString WaveInErrorText(int code) const;

protected:
    virtual bool HandleFilledBuffer(std::byte* Buffer, qint32 Size);
    virtual void CloseDevice();
    virtual bool OpenDevice(TAudioIn** ComponentRef);

private:
    friend class TCallBackWinIn;
    bool StartDevice();
    bool QueueNextBuffer();
    void BufferReturned();

    bool FDeviceOpen = false;
    TCallBackWinIn* FReceiver = nullptr;
    std::unique_ptr<platform::WaveIn> FDevice;
    TAudioIn* FSelf = this;
    // Counts the opens: buffers that an earlier opening's reset gave back must not
    // move the counts of the capture that follows it.
    quint32 FOpening = 0;
};
