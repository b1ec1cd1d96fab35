// The real CD audio device held to the rules of the interface on generated disc images,
// once on the silent clocked output and once on the PulseAudio output (skipped without
// a server).
#include "platform/linux/LinuxPlatform.h"

#include "CdAudioDeviceContract.h"
#include "LinuxCdTest.h"
#include "support/Needs.h"

#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace platform;
using quenda_test::ScopedEnv;

// Another program's hold on an image: the lock the device takes, on a file description of its own.
class ImageHold final : public quenda_test::Hold {
public:
    // flock belongs to the open file description, so this lock conflicts with the device's even
    // though both are in one process. If the open fails, fd_ is -1, flock fails too and the
    // expectation names the path.
    explicit ImageHold(const QString& path) : fd_(open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0) << "cannot hold " << path.toStdString();
    }
    // Closing the only descriptor of that description drops the lock, which frees the drive when
    // the Hold goes.
    ~ImageHold() override { close(fd_); }
    ImageHold(const ImageHold&) = delete;
    ImageHold& operator=(const ImageHold&) = delete;

private:
    int fd_;
};

enum class Output { Pulse, Silent };

template <Output kOutput>
class ImageRig {
public:
    void SetUp()
    {
        QUENDA_NEEDS(kOutput != Output::Pulse || quenda_test::PulseServerAnswers(),
            "no PulseAudio server answers (start one, or run under scripts/with-test-services.sh)");
        // Set before the platform is made, so that the platform and its devices find it in place.
        audio_.emplace("QUENDA_AUDIO", kOutput == Output::Silent ? std::optional<QByteArray>("null") : std::nullopt);
        platform_ = std::make_unique<LinuxPlatform>(QStringList{});
        clock_.start();
    }

    // The counter gives each image its own name, and so each drive its own disc: a first Load
    // makes disc1, an Empty after it absent2.
    Drive Load(const quenda_test::DiscSpec& spec)
    {
        const QStringList options = quenda_test::MakeDiscOptions(spec);
        const QString cue = discs_.Make(QStringLiteral("disc%1").arg(++images_), options);
        EXPECT_FALSE(cue.isEmpty()) << "quenda-makedisc failed: " << discs_.Error().toStdString();
        return DriveOf(cue);
    }
    // The path names a sheet that is never written, so the drive exists without a disc.
    Drive Empty() { return DriveOf(discs_.Path(QStringLiteral("absent%1.cue").arg(++images_))); }
    std::unique_ptr<CdAudioDevice> NewDevice() { return platform_->CreateCdAudioDevice(); }
    DriveTable& Drives() { return platform_->Drives(); }
    std::optional<VolumeInformation> Volume(QChar letter) { return platform_->GetVolumeInformation(letter); }

    // The device plays in real time by itself, so it is enough to run the event loop, which also
    // delivers the notices.
    bool Until(CdAudioDevice&, const std::function<bool()>& done, int timeoutMs)
    {
        return QTest::qWaitFor(done, timeoutMs);
    }
    void Settle(CdAudioDevice&) { QCoreApplication::processEvents(); }
    void Linger() { QTest::qWait(400); }
    // Wall time since SetUp, which is playing time here because both outputs run at the speed of
    // the sound.
    qint64 Clock() const { return clock_.elapsed(); }

    std::unique_ptr<quenda_test::Hold> HoldElsewhere(const Drive& drive)
    {
        return std::make_unique<ImageHold>(drive.source);
    }
    // The image's data is deleted under the device.
    void TakeAway(const Drive& drive)
    {
        // Only the data goes: for disc1.cue the file removed is disc1.bin, and the sheet stays.
        QString bin = drive.source;
        bin.replace(QStringLiteral(".cue"), QStringLiteral(".bin"));
        EXPECT_TRUE(QFile::remove(bin)) << bin.toStdString();
    }

private:
    Drive DriveOf(const QString& image)
    {
        return platform_->Drives().Find(platform_->Drives().Resolve(image)).value_or(Drive{});
    }

    // Members are destroyed in reverse order, so the platform goes first, then the environment
    // setting, and the images last.
    quenda_test::DiscFolder discs_;
    int images_ = 0;
    std::optional<ScopedEnv> audio_;
    std::unique_ptr<LinuxPlatform> platform_;
    QElapsedTimer clock_;
};

using ImageRigs = ::testing::Types<ImageRig<Output::Silent>, ImageRig<Output::Pulse>>;

class RigNames {
public:
    // Named by type and not by index, so reordering ImageRigs leaves the test names as they are.
    template <typename Rig>
    static std::string GetName(int)
    {
        return std::is_same_v<Rig, ImageRig<Output::Pulse>> ? "Pulse" : "Silent";
    }
};

} // namespace

namespace quenda_test {
INSTANTIATE_TYPED_TEST_SUITE_P(Image, CdAudioDeviceContract, ImageRigs, RigNames);
INSTANTIATE_TYPED_TEST_SUITE_P(Image, ImageDriveContract, ImageRigs, RigNames);
} // namespace quenda_test
