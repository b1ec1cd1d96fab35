#pragma once
// The CD audio device of the running system: libcdio (and paranoia on real
// drives) for the disc, a PulseAudio stream "CD Audio" for the sound, and a silent
// clocked output when no audio server answers or QUENDA_AUDIO=null.
//
// Threads: the contract's operations run on the UI thread. Each open device has
// a reader thread (DiscReader) and an output thread; they meet in a PlaybackFeed
// and reach the UI thread only through queued calls on a context object owned
// here, so nothing arrives after the device has gone.

#include "platform/CdAudioDevice.h"
#include "platform/linux/AudioOutput.h"
#include "platform/linux/DiscReader.h"
#include "platform/linux/DriveLock.h"
#include "platform/linux/PlaybackFeed.h"

#include <QObject>

#include <memory>

namespace platform {

class LinuxDriveTable;

// What Play does with a range, decided on the disc's TOC.
struct RangeVerdict {
    int immediateCode = 0; // 0: play; else the notice to post at once
    int toLsn = 0;         // end of the part to play: the range, cut before a data track
};
RangeVerdict CheckRange(const Toc& toc, int fromLsn, int toLsn);

class LinuxCdAudioDevice final : public CdAudioDevice {
public:
    explicit LinuxCdAudioDevice(LinuxDriveTable& drives);
    ~LinuxCdAudioDevice() override;
    LinuxCdAudioDevice(const LinuxCdAudioDevice&) = delete;
    LinuxCdAudioDevice& operator=(const LinuxCdAudioDevice&) = delete;

    CdError Open(const Drive& drive) override;
    void Close() override;
    bool IsOpen() const override { return opened_; }
    bool IsReady() override;
    std::optional<Toc> ReadToc() override;
    CdMode Mode() override;
    void Play(int fromLsn, int toLsn, NoticeHandler notice) override;
    int PositionLsn() override;
    void Pause() override;
    void Stop() override;
    void Eject() override;
    void CloseTray() override;

    // Frames of the current range handed to the audio output so far.
    std::uint64_t FramesDelivered() const { return feed_ ? feed_->Delivered() : 0; }

private:
    enum class Activity { Idle, Playing, Paused };

    void StartOutput();
    linux_cd::OutputEvents EventsOfOutput(std::uint64_t serial);
    void FallBackToSilence(std::uint64_t serial, const QString& reason);
    void WarnSilent(const QString& reason);
    void RangePlayed(std::uint64_t generation);
    void EndRequest(int code);
    void Post(NoticeHandler notice, int code);
    void Halt();
    int HeardLsn() const;
    bool ImageEjected() const;

    LinuxDriveTable& drives_;
    std::unique_ptr<QObject> context_;
    linux_cd::DriveLock lock_;
    bool opened_ = false;
    std::unique_ptr<linux_cd::PlaybackFeed> feed_;
    Drive drive_;
    std::unique_ptr<linux_cd::DiscReader> reader_;
    std::unique_ptr<linux_cd::AudioOutput> output_;
    std::uint64_t outputSerial_ = 0; // tells a replaced output's late events apart
    bool silenceWarned_ = false;

    Activity activity_ = Activity::Idle;
    NoticeHandler request_;
    std::uint64_t generation_ = 0;
    int fromLsn_ = 0;
    int toLsn_ = 0;
    int stoppedLsn_ = 0; // position while not playing
};

} // namespace platform
