#pragma once
// A scripted wave input for deterministic tests: the test chooses what each
// queued buffer holds, when notices arrive, and which call fails.

#include "platform/WaveIn.h"

#include <QByteArray>
#include <QStringList>

#include <deque>
#include <functional>

namespace platform::fake {

class FakeWaveIn final : public WaveIn {
public:
    int Open(int device, const WaveFormat& format, WaveInEvents events) override;
    int Prepare(WaveBuffer* buffer) override;
    int Unprepare(WaveBuffer* buffer) override;
    int Add(WaveBuffer* buffer) override;
    int Start() override;
    int Reset() override;
    int Close() override;
    QString ErrorText(int code) const override { return WaveInResultText(code); }

    // Knobs: the code the next Open, every Prepare or Start returns; the number of
    // Adds that still succeed before each one fails with addFailure (-1: never).
    int openResult = kWaveOk;
    int prepareResult = kWaveOk;
    int startResult = kWaveOk;
    int addsBeforeFailure = -1;
    int addFailure = kWaveFailed;

    // Test controls.
    // Records into the first queued buffer (bytes beyond it are dropped, a short
    // feed is padded with silence) and queues its done notice; false when no
    // buffer is queued or the device is not started.
    bool Feed(const QByteArray& bytes);
    // The device fails as a vanished server does: every queued buffer comes back.
    void Fail();
    // Delivers the queued notices in order, as the UI thread's event loop would.
    void DeliverNotices();
    int Queued() const { return static_cast<int>(queue_.Size()); }
    bool IsOpen() const { return open_; }
    const WaveFormat& Format() const { return format_; }
    int Device() const { return device_; }

    // Every call in order ("Open -1", "Prepare", "Add", "Start", "Reset", …).
    QStringList calls;

private:
    // Queues the done notice of a buffer that came back.
    void Back(WaveBuffer* buffer);

    WaveInEvents events_;
    WaveFormat format_;
    int device_ = 0;
    bool open_ = false;
    WaveBufferQueue queue_;
    std::deque<std::function<void()>> notices_;
};

} // namespace platform::fake
