#pragma once
// The rules of platform/CdAudioDevice.h, stated once and run against every
// implementation: the fake device the logic suite plays on, the real device on disc
// images, and the real device on simulated drives.
//
// Each implementation comes with a rig that holds what the interface leaves to the
// system: drives with discs of given tracks, time that passes while a range plays,
// a disc that goes away. A rig is a class with these members:
//
//   void SetUp();                       skips (QUENDA_NEEDS) when the machine lacks its parts
//   Drive Load(const DiscSpec& disc);   a drive of its own holding that disc
//   Drive Empty();                      a drive of its own without a disc
//   std::unique_ptr<CdAudioDevice> NewDevice();
//   DriveTable& Drives();
//   bool Until(CdAudioDevice&, const std::function<bool()>& done, int timeoutMs);
//                                       lets the device play on until done holds
//   void Settle(CdAudioDevice&);        delivers what is due now, playing on for no time
//   void Linger();                      gives a late event the time to arrive
//   qint64 Clock() const;               milliseconds of playing time so far
//   std::unique_ptr<Hold> HoldElsewhere(const Drive&);  another program holds the drive
//   void TakeAway(const Drive&);        the disc goes away while the device has it open
//
// An image-drive rig (the fake's drives behave as image drives) also has
//   std::optional<VolumeInformation> Volume(QChar letter);

#include "platform/CdAudioDevice.h"
#include "platform/VolumeInformation.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace quenda_test {

// A disc of audio tracks of these lengths in seconds, but for the data tracks listed.
struct DiscSpec {
    std::vector<int> seconds;
    std::vector<int> dataTracks;
};

// The options that make quenda-makedisc write a disc of this spec.
inline QStringList MakeDiscOptions(const DiscSpec& spec)
{
    QStringList seconds;
    for (int s : spec.seconds)
        seconds << QString::number(s);
    QStringList options{"--tracks", QString::number(spec.seconds.size()), "--seconds", seconds.join(',')};
    for (int track : spec.dataTracks)
        options << "--data" << QString::number(track);
    return options;
}

// Something a rig holds for a test until it goes.
class Hold {
public:
    virtual ~Hold() = default;
};

// The notices of play requests as they arrive, and whether each came on the UI thread.
class ContractLog {
public:
    platform::NoticeHandler Handler()
    {
        return [this](int code) {
            codes.push_back(code);
            onUiThread = onUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        };
    }
    std::vector<int> codes;
    bool onUiThread = true;
};

template <typename Rig>
class CdAudioDeviceContract : public ::testing::Test {
protected:
    static constexpr int kOneSecond = platform::kSectorsPerSecond;
    static constexpr int kPatienceMs = 15000;

    void SetUp() override { rig_.SetUp(); }

    // A device with the drive open and its TOC read (a drive reads it off the UI thread).
    std::unique_ptr<platform::CdAudioDevice> OpenReady(const platform::Drive& drive)
    {
        auto device = rig_.NewDevice();
        const platform::CdError opened = device->Open(drive);
        EXPECT_EQ(opened, platform::CdError::None) << platform::CdErrorText(opened);
        if (opened != platform::CdError::None)
            return nullptr;
        EXPECT_TRUE(rig_.Until(
            *device, [&] { return device->IsReady(); }, kPatienceMs))
            << "the TOC is never read";
        return device;
    }
    std::unique_ptr<platform::CdAudioDevice> OpenDisc(const DiscSpec& disc) { return OpenReady(rig_.Load(disc)); }

    bool Notices(platform::CdAudioDevice& device, const ContractLog& log, std::size_t count)
    {
        return rig_.Until(
            device, [&] { return log.codes.size() >= count; }, kPatienceMs);
    }
    bool PlaysPast(platform::CdAudioDevice& device, int lsn)
    {
        return rig_.Until(
            device, [&] { return device.PositionLsn() > lsn; }, kPatienceMs);
    }

    Rig rig_;
};

TYPED_TEST_SUITE_P(CdAudioDeviceContract);

using platform::CdError;
using platform::CdMode;
using platform::kNoticeAborted;
using platform::kNoticeFailure;
using platform::kNoticeSuccessful;
using platform::kNoticeSuperseded;

TYPED_TEST_P(CdAudioDeviceContract, OpensExclusivelyAndCloseAbortsThePlayAndLetsGo)
{
    auto& rig = this->rig_;
    const platform::Drive drive = rig.Load({{4}, {}});
    auto first = this->OpenReady(drive);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->IsOpen());
    auto second = rig.NewDevice();
    EXPECT_EQ(second->Open(drive), CdError::Busy);
    EXPECT_FALSE(second->IsOpen());

    ContractLog log;
    first->Play(0, 4 * this->kOneSecond, log.Handler());
    first->Close();
    EXPECT_FALSE(first->IsOpen());
    first->Close();
    EXPECT_EQ(first->Mode(), CdMode::NotReady) << "a closed device has no drive";
    ASSERT_TRUE(this->Notices(*first, log, 1));
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeAborted});
    // The drive is let go on the backend's thread, once a read in progress has ended.
    EXPECT_TRUE(rig.Until(
        *second, [&] { return second->Open(drive) == CdError::None; }, this->kPatienceMs));
    EXPECT_TRUE(rig.Until(
        *second, [&] { return second->IsReady(); }, this->kPatienceMs));
    EXPECT_TRUE(log.onUiThread);
}

TYPED_TEST_P(CdAudioDeviceContract, ADriveHeldByAnotherProgramIsBusy)
{
    auto& rig = this->rig_;
    const platform::Drive drive = rig.Load({{4}, {}});
    auto device = rig.NewDevice();
    {
        const auto hold = rig.HoldElsewhere(drive);
        EXPECT_EQ(device->Open(drive), CdError::Busy);
        EXPECT_FALSE(device->IsOpen());
    }
    EXPECT_EQ(device->Open(drive), CdError::None) << "free again once the other program lets go";
}

TYPED_TEST_P(CdAudioDeviceContract, ReadsTheTocWithItsTrackStarts)
{
    auto device = this->OpenDisc({{4, 5, 6}, {}});
    ASSERT_TRUE(device);
    const std::optional<platform::Toc> toc = device->ReadToc();
    ASSERT_TRUE(toc);
    ASSERT_EQ(toc->TrackCount(), 3);
    EXPECT_EQ(toc->tracks[0].startLsn, 0);
    EXPECT_EQ(toc->tracks[1].startLsn, 4 * this->kOneSecond);
    EXPECT_EQ(toc->tracks[2].startLsn, 9 * this->kOneSecond);
    EXPECT_EQ(toc->leadOutLsn, 15 * this->kOneSecond);
    for (const platform::TocTrack& t : toc->tracks)
        EXPECT_TRUE(t.audio) << "track " << t.number;
    EXPECT_EQ(device->Mode(), CdMode::Stopped);

    auto mixed = this->OpenDisc({{4, 4}, {1}});
    ASSERT_TRUE(mixed);
    const std::optional<platform::Toc> mixedToc = mixed->ReadToc();
    ASSERT_TRUE(mixedToc);
    ASSERT_EQ(mixedToc->TrackCount(), 2);
    EXPECT_FALSE(mixedToc->tracks[0].audio);
    EXPECT_TRUE(mixedToc->tracks[1].audio);
}

TYPED_TEST_P(CdAudioDeviceContract, AnEmptyDriveOpensAndFailsEveryPlay)
{
    auto& rig = this->rig_;
    auto device = rig.NewDevice();
    ASSERT_EQ(device->Open(rig.Empty()), CdError::None);
    EXPECT_TRUE(device->IsOpen());
    EXPECT_FALSE(device->IsReady());
    EXPECT_FALSE(device->ReadToc());
    EXPECT_EQ(device->Mode(), CdMode::NotReady);
    ContractLog log;
    device->Play(0, this->kOneSecond, log.Handler());
    ASSERT_TRUE(this->Notices(*device, log, 1));
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeFailure});
    EXPECT_EQ(device->Mode(), CdMode::NotReady);
}

TYPED_TEST_P(CdAudioDeviceContract, APlayedRangeEndsWithOneSuccessOnceItsLastFrameHasBeenHeard)
{
    auto& rig = this->rig_;
    const int second = this->kOneSecond;
    auto device = this->OpenDisc({{4, 4}, {}});
    ASSERT_TRUE(device);
    ContractLog log;
    const qint64 started = rig.Clock();
    device->Play(second, 2 * second, log.Handler());
    EXPECT_TRUE(log.codes.empty()) << "no notice from inside Play";
    EXPECT_EQ(device->Mode(), CdMode::Playing);
    int last = device->PositionLsn();
    EXPECT_GE(last, second);
    ASSERT_TRUE(rig.Until(
        *device,
        [&] {
            const int now = device->PositionLsn();
            EXPECT_GE(now, last) << "the heard position never goes back";
            EXPECT_LT(now, 2 * second);
            last = now;
            return !log.codes.empty();
        },
        this->kPatienceMs));
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeSuccessful});
    EXPECT_GE(rig.Clock() - started, 950) << "a second of audio cannot be heard sooner";
    EXPECT_EQ(device->PositionLsn(), 2 * second - 1);
    EXPECT_EQ(device->Mode(), CdMode::Stopped);
    rig.Linger();
    rig.Settle(*device);
    EXPECT_EQ(log.codes.size(), 1u) << "exactly one notice per request";
    EXPECT_TRUE(log.onUiThread);
}

TYPED_TEST_P(CdAudioDeviceContract, ANewPlaySupersedesThePlayingRange)
{
    auto device = this->OpenDisc({{4, 4}, {}});
    ASSERT_TRUE(device);
    ContractLog first;
    ContractLog second;
    device->Play(0, 4 * this->kOneSecond, first.Handler());
    ASSERT_TRUE(this->PlaysPast(*device, 5));
    device->Play(4 * this->kOneSecond, 5 * this->kOneSecond, second.Handler());
    EXPECT_TRUE(first.codes.empty()) << "no notice from inside Play";
    EXPECT_GE(device->PositionLsn(), 4 * this->kOneSecond) << "the new range's position, not the old one's";
    ASSERT_TRUE(this->Notices(*device, second, 1));
    EXPECT_EQ(first.codes, std::vector<int>{kNoticeSuperseded});
    EXPECT_EQ(second.codes, std::vector<int>{kNoticeSuccessful});
}

TYPED_TEST_P(CdAudioDeviceContract, APreparedRangeSoundsOnAfterTheJoinAndItsPlayGoesOnWithIt)
{
    auto& rig = this->rig_;
    const int second = this->kOneSecond;
    auto device = this->OpenDisc({{4}, {}});
    ASSERT_TRUE(device);
    ContractLog first;
    device->Play(second, 2 * second, first.Handler());
    device->PrepareNext(2 * second, 3 * second);
    ASSERT_TRUE(this->Notices(*device, first, 1));
    EXPECT_EQ(first.codes, std::vector<int>{kNoticeSuccessful});
    EXPECT_EQ(device->Mode(), CdMode::Playing) << "the prepared range sounds on";
    // Well into the prepared range: a Play that started it afresh would go back to its start.
    ASSERT_TRUE(this->PlaysPast(*device, 2 * second + 10));
    const int before = device->PositionLsn();
    EXPECT_LT(before, 3 * second);

    ContractLog next;
    device->Play(2 * second, 3 * second, next.Handler());
    EXPECT_GE(device->PositionLsn(), before) << "the Play of the prepared range goes on with it";
    ASSERT_TRUE(this->Notices(*device, next, 1));
    EXPECT_EQ(next.codes, std::vector<int>{kNoticeSuccessful});
    EXPECT_EQ(device->PositionLsn(), 3 * second - 1);
    EXPECT_EQ(device->Mode(), CdMode::Stopped) << "nothing was prepared after it";
    rig.Settle(*device);
    EXPECT_EQ(first.codes.size(), 1u);
}

TYPED_TEST_P(CdAudioDeviceContract, APreparedRangeIsDroppedByAStopOrAnotherPlay)
{
    const int second = this->kOneSecond;
    auto device = this->OpenDisc({{6}, {}});
    ASSERT_TRUE(device);
    ContractLog first;
    device->Play(0, second, first.Handler());
    device->PrepareNext(second, 2 * second);
    ContractLog other;
    device->Play(3 * second, 4 * second, other.Handler());
    ASSERT_TRUE(this->Notices(*device, other, 1));
    EXPECT_EQ(other.codes, std::vector<int>{kNoticeSuccessful});
    EXPECT_EQ(device->Mode(), CdMode::Stopped) << "the range prepared for the first play never sounds";
    EXPECT_EQ(device->PositionLsn(), 4 * second - 1);
    EXPECT_EQ(first.codes, std::vector<int>{kNoticeSuperseded});

    // A range long enough that a busy server cannot play it out before the Stop arrives.
    ContractLog stopped;
    device->Play(0, 4 * second, stopped.Handler());
    device->PrepareNext(4 * second, 5 * second);
    ASSERT_TRUE(this->PlaysPast(*device, 5));
    device->Stop();
    this->rig_.Linger();
    this->rig_.Settle(*device);
    EXPECT_EQ(stopped.codes, std::vector<int>{kNoticeAborted});
    EXPECT_EQ(device->Mode(), CdMode::Stopped);
    EXPECT_LT(device->PositionLsn(), 4 * second);
}

TYPED_TEST_P(CdAudioDeviceContract, PauseAbortsAndFreezesThePositionAPlayResumesAndStopAborts)
{
    auto& rig = this->rig_;
    const int second = this->kOneSecond;
    auto device = this->OpenDisc({{6}, {}});
    ASSERT_TRUE(device);
    ContractLog played;
    device->Play(0, 6 * second, played.Handler());
    ASSERT_TRUE(this->PlaysPast(*device, second / 2));
    device->Pause();
    EXPECT_EQ(device->Mode(), CdMode::Paused);
    const int paused = device->PositionLsn();
    EXPECT_GT(paused, second / 2);
    rig.Linger();
    rig.Settle(*device);
    EXPECT_EQ(device->PositionLsn(), paused);
    EXPECT_EQ(played.codes, std::vector<int>{kNoticeAborted});

    ContractLog resumed;
    device->Play(paused, 6 * second, resumed.Handler());
    EXPECT_EQ(device->Mode(), CdMode::Playing);
    ASSERT_TRUE(this->PlaysPast(*device, paused + 5));
    device->Stop();
    EXPECT_EQ(device->Mode(), CdMode::Stopped);
    const int stopped = device->PositionLsn();
    EXPECT_GE(stopped, paused);
    ASSERT_TRUE(this->Notices(*device, resumed, 1));
    EXPECT_EQ(resumed.codes, std::vector<int>{kNoticeAborted});
    rig.Linger();
    rig.Settle(*device);
    EXPECT_EQ(device->PositionLsn(), stopped) << "after Stop, the last sector heard";
    EXPECT_EQ(played.codes.size() + resumed.codes.size(), 2u);
    EXPECT_TRUE(played.onUiThread && resumed.onUiThread);
}

TYPED_TEST_P(CdAudioDeviceContract, ARangeOnADataTrackCountsAsPlayedOnlyWhenTheDiscHasAudio)
{
    auto& rig = this->rig_;
    auto mixed = this->OpenDisc({{4, 4}, {1}});
    ASSERT_TRUE(mixed);
    ContractLog onMixed;
    mixed->Play(0, mixed->ReadToc().value_or(platform::Toc{}).tracks.at(1).startLsn, onMixed.Handler());
    EXPECT_TRUE(onMixed.codes.empty()) << "no notice from inside Play";
    rig.Settle(*mixed);
    EXPECT_EQ(onMixed.codes, std::vector<int>{kNoticeSuccessful}) << "at once, without playing the track";

    auto dataOnly = this->OpenDisc({{4}, {1}});
    ASSERT_TRUE(dataOnly);
    ContractLog onData;
    dataOnly->Play(0, 4 * this->kOneSecond, onData.Handler());
    rig.Settle(*dataOnly);
    EXPECT_EQ(onData.codes, std::vector<int>{kNoticeFailure});
    EXPECT_EQ(dataOnly->Mode(), CdMode::Stopped);
}

TYPED_TEST_P(CdAudioDeviceContract, AnEmptyRangeOrOneOutsideTheDiscFails)
{
    auto device = this->OpenDisc({{4}, {}});
    ASSERT_TRUE(device);
    ContractLog log;
    device->Play(0, 5 * this->kOneSecond, log.Handler());
    device->Play(this->kOneSecond, this->kOneSecond, log.Handler());
    device->Play(5 * this->kOneSecond, 6 * this->kOneSecond, log.Handler());
    ASSERT_TRUE(this->Notices(*device, log, 3));
    EXPECT_EQ(log.codes, (std::vector<int>{kNoticeFailure, kNoticeFailure, kNoticeFailure}));
    EXPECT_EQ(device->Mode(), CdMode::Stopped);
}

TYPED_TEST_P(CdAudioDeviceContract, EjectAbortsAndOpensTheTrayAndCloseTrayLoadsTheDiscAgain)
{
    auto& rig = this->rig_;
    auto device = this->OpenDisc({{4}, {}});
    ASSERT_TRUE(device);
    ContractLog log;
    device->Play(0, 4 * this->kOneSecond, log.Handler());
    device->Eject();
    // The tray may still be moving when Eject returns.
    EXPECT_TRUE(rig.Until(
        *device, [&] { return device->Mode() == CdMode::Open; }, this->kPatienceMs));
    EXPECT_FALSE(device->IsReady());
    EXPECT_FALSE(device->ReadToc());
    ASSERT_TRUE(this->Notices(*device, log, 1));
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeAborted});
    device->CloseTray();
    EXPECT_TRUE(rig.Until(
        *device, [&] { return device->IsReady(); }, this->kPatienceMs));
    EXPECT_EQ(device->Mode(), CdMode::Stopped);
    EXPECT_TRUE(device->ReadToc());
}

TYPED_TEST_P(CdAudioDeviceContract, ADiscThatGoesAwayFailsItsPlayAndLeavesNoDisc)
{
    auto& rig = this->rig_;
    const platform::Drive drive = rig.Load({{6}, {}});
    auto device = this->OpenReady(drive);
    ASSERT_TRUE(device);
    ContractLog log;
    device->Play(0, 6 * this->kOneSecond, log.Handler());
    ASSERT_TRUE(this->PlaysPast(*device, 5));
    rig.TakeAway(drive);
    // The system reports the media change and the player asks the device, as its position timer does.
    ASSERT_TRUE(rig.Until(
        *device, [&] { return device->Mode() != CdMode::Playing && !log.codes.empty(); }, this->kPatienceMs))
        << "the play does not go on in silence";
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeFailure});
    EXPECT_TRUE(rig.Until(
        *device, [&] { return !device->ReadToc(); }, this->kPatienceMs));
    EXPECT_FALSE(device->IsReady());
    const CdMode mode = device->Mode();
    EXPECT_TRUE(mode == CdMode::NotReady || mode == CdMode::Open) << "no disc, or the tray open";
    ContractLog again;
    device->Play(0, this->kOneSecond, again.Handler());
    ASSERT_TRUE(this->Notices(*device, again, 1));
    EXPECT_EQ(again.codes, std::vector<int>{kNoticeFailure});
}

TYPED_TEST_P(CdAudioDeviceContract, NoNoticeArrivesAfterTheDeviceIsDestroyed)
{
    auto device = this->OpenDisc({{4}, {}});
    ASSERT_TRUE(device);
    ContractLog log;
    device->Play(0, this->kOneSecond / 5, log.Handler());
    device->Pause();
    device.reset();
    this->rig_.Linger();
    EXPECT_TRUE(log.codes.empty());
}

REGISTER_TYPED_TEST_SUITE_P(CdAudioDeviceContract, OpensExclusivelyAndCloseAbortsThePlayAndLetsGo,
    ADriveHeldByAnotherProgramIsBusy, ReadsTheTocWithItsTrackStarts, AnEmptyDriveOpensAndFailsEveryPlay,
    APlayedRangeEndsWithOneSuccessOnceItsLastFrameHasBeenHeard, ANewPlaySupersedesThePlayingRange,
    APreparedRangeSoundsOnAfterTheJoinAndItsPlayGoesOnWithIt, APreparedRangeIsDroppedByAStopOrAnotherPlay,
    PauseAbortsAndFreezesThePositionAPlayResumesAndStopAborts, ARangeOnADataTrackCountsAsPlayedOnlyWhenTheDiscHasAudio,
    AnEmptyRangeOrOneOutsideTheDiscFails, EjectAbortsAndOpensTheTrayAndCloseTrayLoadsTheDiscAgain,
    ADiscThatGoesAwayFailsItsPlayAndLeavesNoDisc, NoNoticeArrivesAfterTheDeviceIsDestroyed);

// Image drives (and the fake's, which behave as they do): the drive table announces the
// tray, and an ejected image is no volume.
template <typename Rig>
class ImageDriveContract : public CdAudioDeviceContract<Rig> {
};

TYPED_TEST_SUITE_P(ImageDriveContract);

TYPED_TEST_P(ImageDriveContract, EjectAndCloseTrayAreAnnouncedByTheDriveTable)
{
    auto& rig = this->rig_;
    const platform::Drive drive = rig.Load({{4}, {}});
    auto device = this->OpenReady(drive);
    ASSERT_TRUE(device);
    std::vector<std::pair<QChar, bool>> changes;
    QObject::connect(&rig.Drives(), &platform::DriveTable::DiscChanged,
        [&](QChar l, bool arrived) { changes.emplace_back(l, arrived); });
    device->Eject();
    EXPECT_EQ(device->Mode(), CdMode::Open) << "an image's tray opens at once";
    EXPECT_TRUE(rig.Drives().IsEjected(drive.letter));
    EXPECT_FALSE(rig.Volume(drive.letter));
    device->CloseTray();
    EXPECT_EQ(device->Mode(), CdMode::Stopped);
    EXPECT_TRUE(rig.Volume(drive.letter));
    rig.Settle(*device);
    EXPECT_EQ(changes, (std::vector<std::pair<QChar, bool>>{{drive.letter, false}, {drive.letter, true}}));
}

REGISTER_TYPED_TEST_SUITE_P(ImageDriveContract, EjectAndCloseTrayAreAnnouncedByTheDriveTable);

} // namespace quenda_test
