// Time from program start to the first frame handed to the audio output, on the
// demo disc, with the real platform: application object, deck, settings, device
// open, TOC and the first play. One measurement per run; run it a few times.
//
//   bench_start_to_first_frame "build/bin/demo/Quenda Demo.cue"

#include "platform/linux/LinuxCdAudioDevice.h"
#include "player/test.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The system platform, keeping hold of the device it hands out so the bench can watch it.
class WatchedPlatform final : public platform::Platform {
public:
    explicit WatchedPlatform(std::unique_ptr<platform::Platform> real) : real_(std::move(real)) {}

    platform::DriveTable& Drives() override { return real_->Drives(); }
    std::unique_ptr<platform::CdAudioDevice> CreateCdAudioDevice() override
    {
        auto device = real_->CreateCdAudioDevice();
        device_ = dynamic_cast<platform::LinuxCdAudioDevice*>(device.get());
        return device;
    }
    std::optional<platform::VolumeInformation> GetVolumeInformation(QChar letter) override
    {
        return real_->GetVolumeInformation(letter);
    }
    platform::WindowShell& Shell() override { return real_->Shell(); }
    platform::WindowCanvas& Canvas() override { return real_->Canvas(); }

    platform::LinuxCdAudioDevice* Device() const { return device_; }

private:
    std::unique_ptr<platform::Platform> real_;
    platform::LinuxCdAudioDevice* device_ = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DISC.cue\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    WatchedPlatform system(platform::CreateSystemPlatform());
    TForm1 deck(TDeckEnvironment{system, {QString::fromLocal8Bit(argv[1])},
        [](const QString& caption, const QString& text) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        }});
    while (system.Device() && system.Device()->FramesDelivered() == 0 && sinceStart.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!system.Device() || system.Device()->FramesDelivered() == 0) {
        std::fprintf(stderr, "no frame reached the output\n");
        return 1;
    }
    std::printf("start to first frame: %.1f ms\n", static_cast<double>(sinceStart.nsecsElapsed()) / 1e6);
    return 0;
}
