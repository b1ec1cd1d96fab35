// The fake CD device the logic suite plays on, held to the rules the real devices keep.
// Its time passes only when the rig plays it on: a few sectors a step, each range played
// to its end once its last sector is reached, notices delivered as the event loop would.
#include "platform/fake/FakePlatform.h"

#include "CdAudioDeviceContract.h"

namespace {

using namespace platform;
using platform::fake::FakeCdAudioDevice;
using platform::fake::FakeDrive;
using platform::fake::FakePlatform;

class FakeRig {
public:
    void SetUp() {}

    Drive Load(const quenda_test::DiscSpec& spec)
    {
        Toc toc = fake::MakeToc(spec.seconds);
        for (int track : spec.dataTracks)
            toc.tracks.at(std::size_t(track - 1)).audio = false;
        const QChar letter = NextLetter();
        platform_.InsertDisc(letter, {toc, 0});
        return *platform_.Drives().Find(letter);
    }
    Drive Empty()
    {
        const QChar letter = NextLetter();
        platform_.DriveAt(letter);
        return *platform_.Drives().Find(letter);
    }
    std::unique_ptr<CdAudioDevice> NewDevice() { return platform_.CreateCdAudioDevice(); }
    DriveTable& Drives() { return platform_.Drives(); }
    std::optional<VolumeInformation> Volume(QChar letter) { return platform_.GetVolumeInformation(letter); }

    bool Until(CdAudioDevice& device, const std::function<bool()>& done, int timeoutMs)
    {
        auto& fake = static_cast<FakeCdAudioDevice&>(device);
        for (int waited = 0;; waited += kStepMs) {
            fake.DeliverNotices();
            if (done())
                return true;
            if (waited >= timeoutMs)
                return false;
            Step(fake);
        }
    }
    void Settle(CdAudioDevice& device) { static_cast<FakeCdAudioDevice&>(device).DeliverNotices(); }
    void Linger() {}
    qint64 Clock() const { return clock_; }

    std::unique_ptr<quenda_test::Hold> HoldElsewhere(const Drive& drive)
    {
        return std::make_unique<Held>(platform_.DriveAt(drive.letter));
    }
    // As an image deleted under the player: the disc is gone and the range stops reading.
    void TakeAway(const Drive& drive)
    {
        platform_.RemoveDisc(drive.letter);
        if (FakeCdAudioDevice* device = platform_.Device())
            device->FailRange();
    }

private:
    static constexpr int kStepSectors = 3;
    static constexpr int kStepMs = kStepSectors * 1000 / kSectorsPerSecond;

    class Held final : public quenda_test::Hold {
    public:
        explicit Held(FakeDrive& drive) : drive_(drive) { drive_.heldElsewhere = true; }
        ~Held() override { drive_.heldElsewhere = false; }

    private:
        FakeDrive& drive_;
    };

    // The device plays on for a step: its last sector reached, the range has been heard.
    void Step(FakeCdAudioDevice& device)
    {
        clock_ += kStepMs;
        if (device.Mode() != CdMode::Playing)
            return;
        if (device.PositionLsn() >= device.RangeTo() - 1)
            device.FinishRange();
        else
            device.Advance(kStepSectors);
    }
    QChar NextLetter() { return QChar(char16_t(u'E' + drives_++)); }

    FakePlatform platform_;
    int drives_ = 0;
    qint64 clock_ = 0;
};

using FakeRigs = ::testing::Types<FakeRig>;

} // namespace

namespace quenda_test {
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, CdAudioDeviceContract, FakeRigs);
INSTANTIATE_TYPED_TEST_SUITE_P(Fake, ImageDriveContract, FakeRigs);
} // namespace quenda_test
