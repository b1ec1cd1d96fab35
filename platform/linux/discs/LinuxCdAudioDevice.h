#pragma once
// The CD audio device of the running system: libcdio (and paranoia on real
// drives) for the disc, a PulseAudio stream "CD Audio" for the sound, and a silent
// clocked output when no audio server answers or QUENDA_AUDIO=null.
//
// A lost server is tried again, with a new connection, at every Play while silent
// and every few seconds while a range plays silently (no D-Bus wait for the
// server's name: it does not work with an explicit PULSE_SERVER nor with servers
// that never claim the name). The silent output plays on until the new stream is
// connected, which then takes the range over at the heard position.
//
// A range named by PrepareNext is appended to the feed, read right behind the
// playing one and played on without a restart; once its first frame has been
// heard the playing range's success is posted and the device waits for the Play
// that claims the range that sounds.
//
// Threads: the contract's operations run on the UI thread and touch the drive
// for status queries only. Each open device has a reader thread (DiscReader) and
// an output thread; they meet in a PlaybackFeed and reach the UI thread only
// through queued calls on a context object owned here, so nothing arrives after
// the device has gone. A drive's TOC read, eject and tray closing, and the end
// of a reader that may be in the middle of a read, run on the shared control
// thread (DriveControl), whose results come back the same way.

#include "platform/CdAudioDevice.h"
#include "platform/CdText.h"
#include "platform/linux/audio/AudioOutput.h"
#include "platform/linux/discs/DiscReader.h"
#include "platform/linux/discs/DriveControl.h"
#include "platform/linux/discs/DriveLock.h"
#include "platform/linux/discs/ImageWatch.h"
#include "platform/linux/audio/PlaybackFeed.h"
#include "platform/linux/audio/PulseOutput.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <future>
#include <memory>

namespace platform {

class LinuxDriveTable;

namespace os {

// A device's feed and audio output, made before the device.
struct PreparedSound {
    std::unique_ptr<PlaybackFeed> feed;
    // Connecting, its events not yet attached; nullptr where the output is forced
    // silent or no server answered at once (the device then tries again itself).
    std::unique_ptr<PulseOutput> output;
};

// Makes a feed and connects an audio output on the control thread, so that the
// audio server is contacted and the stream made ready while the rest of the
// program starts. Returns at once.
std::future<PreparedSound> PrepareSound();

} // namespace os

// What Play does with a range, decided on the disc's TOC.
struct RangeVerdict {
    int immediateCode = 0; // 0: play; else the notice to post at once
    int toLsn = 0; // end of the part to play: the range, cut before a data track
};
RangeVerdict CheckRange(const Toc& toc, int fromLsn, int toLsn);

class LinuxCdAudioDevice final : public CdAudioDevice {
public:
    // The first Open plays through the prepared sound, if one is given.
    explicit LinuxCdAudioDevice(LinuxDriveTable& drives, std::future<os::PreparedSound> sound = {});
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
    void PrepareNext(int fromLsn, int toLsn) override;
    void Pause() override;
    void Stop() override;
    void Eject() override;
    void CloseTray() override;

    // The CD-Text of an image as the device read it with the image's TOC, so that
    // the image is not opened once more for it; nullopt for a drive, and for an
    // image that is ejected, does not read or carries no text.
    std::optional<CdText> ImageText();

    // Frames of the current range handed to the audio output so far.
    std::uint64_t FramesDelivered() const { return feed_ ? feed_->Delivered() : 0; }

private:
    enum class Activity { Idle, Playing, Paused };

    CdError OpenImageDrive(const Drive& drive);
    void Begin(const Drive& drive, os::CdioHandle handle);
    std::optional<Toc> DriveToc();
    // What a look at the drive on the control thread found.
    struct DriveLook {
        os::DriveStatus status = os::DriveStatus::Unknown;
        bool tocRead = false;
        std::optional<Toc> toc;
    };
    static DriveLook LookAtDrive(int fd, const QString& source, bool tocWanted);
    void RefreshDrive();
    void DriveLooked(std::uint64_t serial, const DriveLook& look);
    // What the device answers for its drive.
    struct DriveAnswer {
        bool statusKnown = false;
        os::DriveStatus status = os::DriveStatus::Unknown;
        bool tocKnown = false;
        std::optional<Toc> toc;
    };
    void EjectRefused(std::uint64_t serial, const DriveAnswer& before);
    // The drive reports its tray open or no disc: a play in progress fails.
    void DriveDiscGone();
    bool DriveHasDisc() const;
    void ForgetDrive();
    // Hands the reader, its feed and a drive's lock to the control thread, which
    // ends them after the device's earlier work there.
    void Retire();
    std::optional<Toc> ImageToc();
    // Opens the image again for its TOC; the reason when it does not read.
    QString RereadImage();
    void CheckImage();
    void ImageDiscChanged(bool hadDisc);
    void AnnounceImage(bool arrived);
    // Says on standard error why a drive did not open.
    static CdError RefuseDrive(const Drive& drive, CdError error);
    void StartOutput(std::unique_ptr<os::PulseOutput> prepared);
    os::OutputEvents EventsOfOutput(std::uint64_t serial);
    void OutputFailed(std::uint64_t serial, const QString& reason);
    void OutputReady(std::uint64_t serial);
    void FallBackToSilence(const QString& reason);
    void WarnSilent(const QString& reason);
    void TryServerAgain();
    void KeepTryingServer();
    void StopTryingServer();
    void RetryTimerTimeout();
    void HandOverToServer();
    void RangePlayed(std::uint64_t generation);
    void Joined(std::uint64_t generation);
    // Drops the appended range unless it is being heard; false when it is.
    bool DropPrepared();
    void ForgetNext();
    void EndRequest(int code);
    void Post(NoticeHandler notice, int code);
    void Halt();
    int HeardLsn() const;
    bool ImageEjected() const;

    LinuxDriveTable& drives_;
    std::future<os::PreparedSound> sound_;
    std::unique_ptr<QObject> context_;
    std::shared_ptr<os::ResultLink> link_; // to context_, for the control thread
    os::DriveLock lock_;
    bool opened_ = false;
    std::unique_ptr<os::PlaybackFeed> feed_;
    Drive drive_;
    std::unique_ptr<os::DiscReader> reader_;
    std::unique_ptr<os::AudioOutput> output_;
    std::uint64_t lastSerial_ = 0; // numbers every output made, so late events of old ones are told apart
    std::uint64_t outputSerial_ = 0; // of output_
    bool silenceWarned_ = false; // since the sound was last heard
    bool serverLost_ = false; // output_ is the silent output standing in for the server
    std::unique_ptr<os::AudioOutput> candidate_; // a new server connection, not ready yet
    std::uint64_t candidateSerial_ = 0;
    std::chrono::steady_clock::time_point candidateStarted_;
    QTimer* retryTimer_ = nullptr; // runs only while a range plays silently
    std::chrono::milliseconds retryDelay_{0};

    // The TOC is read once per disc: a drive's again when it reports a change, an
    // image's when one of its files changes or its tray has been opened.
    //
    // A drive is never asked on the UI thread, where a status query waits behind a
    // read in progress: a query answers from the drive's last look and has the
    // control thread look again (one look at a time). A look that finds a disc
    // other than the one answered (the first, after the open) announces its arrival.
    bool tocKnown_ = false;
    bool looking_ = false;
    bool statusKnown_ = false;
    os::DriveStatus status_ = os::DriveStatus::Unknown;
    std::uint64_t driveSerial_ = 0; // numbers the drive's openings, so a look of an earlier one is dropped
    std::optional<Toc> toc_;
    std::optional<CdText> imageText_;
    std::vector<QString> imageFiles_;
    std::vector<os::FileStamp> stamps_;
    std::unique_ptr<os::ImageWatch> watch_;

    Activity activity_ = Activity::Idle;
    NoticeHandler request_;
    std::uint64_t generation_ = 0;
    int fromLsn_ = 0;
    int toLsn_ = 0;
    std::uint64_t rangeFirstFrame_ = 0; // stream frame of fromLsn_ in the feed's generation
    int stoppedLsn_ = 0; // position while not playing

    // A range as PrepareNext named it, and the part of it that plays.
    struct NextRange {
        int fromLsn = 0;
        int toLsn = 0;
        int playedToLsn = 0;
        bool operator==(const NextRange&) const = default;
    };
    std::optional<NextRange> prepared_; // appended to the feed, not heard yet
    std::optional<NextRange> sounding_; // heard on from the join, waiting for its Play
};

} // namespace platform
