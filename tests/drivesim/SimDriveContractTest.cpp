// The real CD audio device held to the rules of the interface on simulated drives: the
// drive paths (the lock on the node, libcdio's Linux driver, paranoia, the control
// thread) with the silent clocked output.
#include "SimulatedDrives.h"

#include "platform/linux/discs/CdioSupport.h"
#include "platform/linux/discs/LinuxCdAudioDevice.h"
#include "platform/linux/discs/LinuxDriveTable.h"

#include "CdAudioDeviceContract.h"
#include "LinuxCdTest.h"
#include "support/Needs.h"

#include <QElapsedTimer>

namespace {

using namespace platform;
using quenda_test::ScopedEnv;
using quenda_test::SimulatedDrives;

class SimDriveRig {
public:
    void SetUp()
    {
        QUENDA_NEEDS(SimulatedDrives::Loaded(), SimulatedDrives::NotLoaded());
        os::QuietCdio();
        clock_.start();
    }

    Drive Load(const quenda_test::DiscSpec& spec)
    {
        const QStringList options = quenda_test::MakeDiscOptions(spec);
        const QString cue = discs_.Make(QStringLiteral("disc%1").arg(drives_), options);
        EXPECT_FALSE(cue.isEmpty()) << "quenda-makedisc failed: " << discs_.Error().toStdString();
        return AddDrive(cue);
    }
    Drive Empty() { return AddDrive(QString()); }
    std::unique_ptr<CdAudioDevice> NewDevice() { return std::make_unique<LinuxCdAudioDevice>(table_); }
    DriveTable& Drives() { return table_; }

    bool Until(CdAudioDevice&, const std::function<bool()>& done, int timeoutMs)
    {
        return QTest::qWaitFor(done, timeoutMs);
    }
    void Settle(CdAudioDevice&) { QCoreApplication::processEvents(); }
    void Linger() { QTest::qWait(400); }
    qint64 Clock() const { return clock_.elapsed(); }

    std::unique_ptr<quenda_test::Hold> HoldElsewhere(const Drive& drive)
    {
        return std::make_unique<Held>(simulated_, Name(drive));
    }
    // The tray is opened at the drive's button while the device has it open.
    void TakeAway(const Drive& drive) { simulated_.Eject(Name(drive)); }

private:
    class Held final : public quenda_test::Hold {
    public:
        Held(SimulatedDrives& drives, std::string name) : drives_(drives), name_(std::move(name)) { Set(true); }
        ~Held() override { Set(false); }

    private:
        void Set(bool held)
        {
            drives_.Change(name_, [held](drivesim::DriveConfig& c) { c.held = held; });
        }
        SimulatedDrives& drives_;
        std::string name_;
    };

    Drive AddDrive(const QString& image)
    {
        const QString node = simulated_.Add("sr" + std::to_string(drives_++), image);
        return table_.Find(table_.AddDrive(node)).value_or(Drive{});
    }
    static std::string Name(const Drive& drive) { return drive.source.section(QLatin1Char('/'), -1).toStdString(); }

    SimulatedDrives simulated_;
    ScopedEnv audio_{"QUENDA_AUDIO", QByteArray("null")};
    quenda_test::DiscFolder discs_;
    LinuxDriveTable table_{QStringList{}};
    int drives_ = 0;
    QElapsedTimer clock_;
};

using SimDriveRigs = ::testing::Types<SimDriveRig>;

} // namespace

namespace quenda_test {
INSTANTIATE_TYPED_TEST_SUITE_P(SimulatedDrive, CdAudioDeviceContract, SimDriveRigs);
// The drive table announces the tray of image drives only: a drive's comes from the media monitor.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ImageDriveContract);
} // namespace quenda_test
