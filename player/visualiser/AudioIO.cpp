/*
 * Keeps a sample format and a ring of buffers in step and runs the ring through a wave input. The
 * format setters only recompute derived sizes, so OpenDevice makes up missing memory, opens the
 * device, prepares the headers and resets the counts before StartDevice starts it and queues the
 * ring. Notices then arrive through TCallBackWinIn, and BufferReturned passes the data to the
 * handler and queues the buffer again if it was accepted. FKeepCapturing decides whether returned
 * buffers are still handed on, and FQueuedCount decides when the device closes.
 */
#include "player/visualiser/AudioIO.h"

#include <algorithm>
#include <new>

TAudioIO::TAudioIO(QObject* owner) : QObject(owner)
{
    UpdateFormat();
    // A failure shows only in LastError: the next open tries again.
    AllocateBuffers();
}

void TAudioIO::SetBufferSize(qint32 value)
{
    // The comparison uses the requested size, not FBufferSize, because rounding to whole frames
    // can make the two differ. Requests below 256 count as 256.
    const qint32 requested = std::max(value, 256);
    if (requested == FRequestedBufferSize)
        return;
    FRequestedBufferSize = requested;
    UpdateFormat();
    FreeBuffers();
    AllocateBuffers();
}

void TAudioIO::SetNumBuffers(qint32 value)
{
    // At least two buffers, so that one can stay at the device while the other is being handled,
    // and no more than the arrays hold.
    FNumBuffers = std::clamp(value, 2, static_cast<qint32>(kMaxBuffers));
}

void TAudioIO::SetFrameRate(qint32 value)
{
    if (static_cast<qint32>(FWaveFormat.nSamplesPerSec) == value)
        return;
    FWaveFormat.nSamplesPerSec = static_cast<quint32>(value);
    UpdateFormat();
}

void TAudioIO::SetStereo(bool value)
{
    if (Stereo() == value)
        return;
    FWaveFormat.nChannels = value ? 2 : 1;
    UpdateFormat();
}

void TAudioIO::SetQuantization(quint16 value)
{
    // Only 8 and 16 bits exist: anything above 8 is 16.
    const quint16 bits = value > 8 ? 16 : 8;
    if (FWaveFormat.wBitsPerSample == bits)
        return;
    FWaveFormat.wBitsPerSample = bits;
    UpdateFormat();
}

void TAudioIO::StopNow()
{
    FIsCapturing = false;
    FKeepCapturing = false;
}

void TAudioIO::StopWhenDrained()
{
    FKeepCapturing = false;
}

void TAudioIO::UpdateFormat()
{
    FWaveFormat.nBlockAlign = static_cast<quint16>(FWaveFormat.wBitsPerSample / 8 * FWaveFormat.nChannels);
    FWaveFormat.nAvgBytesPerSec = FWaveFormat.nBlockAlign * FWaveFormat.nSamplesPerSec;
    // Rounds down to whole frames, so that no frame is split between buffers. A request of 1001
    // bytes in 16-bit stereo has a block of 2 * 2 = 4 bytes and gives 1001 - 1 = 1000.
    FBufferSize = FRequestedBufferSize - FRequestedBufferSize % FWaveFormat.nBlockAlign;
}

bool TAudioIO::AllocateBuffers()
{
    try {
        for (int i = 0; i < FNumBuffers; ++i) {
            FBuffers[i].assign(static_cast<std::size_t>(FBufferSize), std::byte{0});
            FHeaders[i].Data = FBuffers[i].data();
        }
    } catch (const std::bad_alloc&) {
        // Gives back the buffers already obtained, so a failure leaves none behind and
        // BuffersCover makes the next open allocate afresh.
        FreeBuffers();
        FLastError = QStringLiteral("Error allocating wave buffer memory");
        return false;
    }
    return true;
}

bool TAudioIO::FreeBuffers()
{
    bool freed = false;
    for (int i = 0; i < kMaxBuffers; ++i) {
        if (FBuffers[i].empty())
            continue;
        // Swapping with a temporary releases the memory; clear() would keep the capacity.
        std::vector<std::byte>().swap(FBuffers[i]);
        FHeaders[i].Data = nullptr;
        freed = true;
    }
    return freed;
}

bool TAudioIO::BuffersCover() const
{
    // Larger buffers also count, since the headers carry FBufferSize and not the vector's size.
    // Going from 1002 bytes in mono to 1000 in stereo therefore needs no new memory.
    return std::all_of(FBuffers.begin(), FBuffers.begin() + FNumBuffers,
        [this](const std::vector<std::byte>& b) { return static_cast<qint32>(b.size()) >= FBufferSize; });
}

bool TAudioIO::InitHeaders()
{
    UpdateFormat();
    for (int i = 0; i < FNumBuffers; ++i)
        FHeaders[i] = platform::WaveBuffer{FBuffers[i].data(), FBufferSize, 0, false};
    return true;
}

void TCallBackWinIn::WimOpen()
{
    // The component is looked up afresh for each notice, so once the owner's variable is null the
    // notice is dropped.
    TAudioIn* component = ComponentRef ? *ComponentRef : nullptr;
    if (component && component->OnStart)
        component->OnStart(this);
}

void TCallBackWinIn::WimClose()
{
    TAudioIn* component = ComponentRef ? *ComponentRef : nullptr;
    if (component && component->OnStop)
        component->OnStop(this);
}

void TCallBackWinIn::WimData(quint32 opening)
{
    TAudioIn* component = ComponentRef ? *ComponentRef : nullptr;
    // A buffer given out by opening 2 that arrives when FOpening is already 3 is ignored.
    if (component && opening == component->FOpening)
        component->BufferReturned();
}

TAudioIn::TAudioIn(platform::Platform& platform, QObject* owner) : TAudioIO(owner), FDevice(platform.CreateWaveIn()) {}

TAudioIn::~TAudioIn()
{
    // The device is closed before the buffers go, because its headers point into them.
    if (FDeviceOpen)
        StopNow();
    FreeBuffers();
}

QString TAudioIn::WaveInErrorText(int code) const
{
    return FDevice ? FDevice->ErrorText(code) : platform::WaveInResultText(code);
}

bool TAudioIn::StartCapture(TAudioIn** ComponentRef)
{
    return OpenDevice(ComponentRef ? ComponentRef : &FSelf) && StartDevice();
}

void TAudioIn::StopNow()
{
    if (!FDeviceOpen)
        return;
    // The flags drop before the reset, so a buffer that the reset hands back is neither passed to
    // the handler nor queued again.
    TAudioIO::StopNow();
    FDevice->Reset();
    CloseDevice();
}

void TAudioIn::StopWhenDrained()
{
    if (FDeviceOpen)
        TAudioIO::StopWhenDrained();
}

bool TAudioIn::OpenDevice(TAudioIn** ComponentRef)
{
    if (FDeviceOpen) {
        FLastError = QStringLiteral("Wave Input device is already open");
        return false;
    }
    // The ring restarts at the first header, which StartDevice will queue first.
    FNextBuffer = 0;
    // NumBuffers and the format setters do not reallocate: the open makes up for them.
    if (!BuffersCover() && !AllocateBuffers())
        return false;
    // One receiver serves every open; it lives as long as the component, so the
    // close notice always finds it.
    if (!FReceiver)
        FReceiver = new TCallBackWinIn(this);
    FReceiver->ComponentRef = ComponentRef;
    if (!FDevice) {
        FLastError = platform::WaveInResultText(platform::kWaveNoDriver);
        return false;
    }
    const platform::WaveFormat format{FWaveFormat.nChannels, static_cast<int>(FWaveFormat.nSamplesPerSec),
        FWaveFormat.wBitsPerSample, FBufferSize};
    TCallBackWinIn* receiver = FReceiver;
    // The number is copied into the data callback below, which ties each returned buffer to the
    // opening that queued it.
    const quint32 opening = ++FOpening;
    const int opened = FDevice->Open(FWaveDevice, format,
        {[receiver] { receiver->WimOpen(); },
            [receiver, opening](platform::WaveBuffer*) { receiver->WimData(opening); },
            [receiver] { receiver->WimClose(); }});
    if (opened != platform::kWaveOk) {
        FLastError = WaveInErrorText(opened);
        return false;
    }
    // Set before the headers are prepared, because CloseDevice does nothing while this is false
    // and the failure path below relies on it.
    FDeviceOpen = true;
    InitHeaders();
    for (int i = 0; i < FNumBuffers; ++i) {
        const int prepared = FDevice->Prepare(&FHeaders[i]);
        if (prepared != platform::kWaveOk) {
            FLastError = WaveInErrorText(prepared);
            CloseDevice();
            return false;
        }
    }
    FQueuedCount = 0;
    FReturnedCount = 0;
    FHandledCount = 0;
    FKeepCapturing = true;
    FIsCapturing = true;
    return true;
}

bool TAudioIn::StartDevice()
{
    const int started = FDevice->Start();
    if (started != platform::kWaveOk) {
        CloseDevice();
        FLastError = QStringLiteral("Error starting wave record: ") + WaveInErrorText(started);
        return false;
    }
    FIsCapturing = true;
    // Queuing the whole ring brings FNextBuffer back to 0, the buffer that has been at the device
    // longest and so returns first.
    for (int i = 0; i < FNumBuffers; ++i) {
        if (!QueueNextBuffer()) {
            CloseDevice();
            return false;
        }
    }
    return true;
}

bool TAudioIn::QueueNextBuffer()
{
    platform::WaveBuffer& header = FHeaders[FNextBuffer];
    header.Recorded = 0;
    const int added = FDevice->Add(&header);
    if (added != platform::kWaveOk) {
        FLastError = WaveInErrorText(added);
        StopWhenDrained();
        return false;
    }
    // Advances only after a successful add, so a failed one leaves the index and the count as they
    // were.
    FNextBuffer = (FNextBuffer + 1) % FNumBuffers;
    ++FQueuedCount;
    return true;
}

void TAudioIn::BufferReturned()
{
    ++FReturnedCount;
    --FQueuedCount;
    // Judged before the buffer is queued again. When draining four buffers the count goes 3, 2, 1,
    // 0, and the 0 closes the device below.
    FIsCapturing = FQueuedCount > 0;
    // The device returns buffers in the order they were added.
    if (HandleFilledBuffer(FHeaders[FNextBuffer].Data, FBufferSize))
        QueueNextBuffer();
    if (!FIsCapturing) {
        FKeepCapturing = false;
        CloseDevice();
    }
}

bool TAudioIn::HandleFilledBuffer(std::byte* Buffer, qint32 Size)
{
    if (!FKeepCapturing)
        return false;
    // Size is this method's own copy, so a handler that changes it affects nothing here. With no
    // handler set, the buffer counts as accepted and keeps circulating.
    const bool accepted = OnBufferFilled ? OnBufferFilled(Buffer, Size) : true;
    if (accepted)
        ++FHandledCount;
    return accepted;
}

void TAudioIn::CloseDevice()
{
    FIsCapturing = false;
    // Several paths can end a capture, and this check makes a repeated close harmless to the
    // device.
    if (!FDeviceOpen)
        return;
    for (int i = 0; i < FNumBuffers; ++i)
        FDevice->Unprepare(&FHeaders[i]);
    FDevice->Reset();
    FDevice->Close();
    FDeviceOpen = false;
}
