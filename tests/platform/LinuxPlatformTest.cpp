// Volume information of image drives: "CDFS" and the audio CD serial of the TOC.
#include "platform/AudioCdSerial.h"
#include "platform/linux/LinuxPlatform.h"

#include "LinuxCdTest.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(LinuxPlatform, VolumeOfAnImageIsCdfsWithTheSerialOfItsToc)
{
    quenda_test::ScopedEnv audio("QUENDA_AUDIO", QByteArray("null"));
    quenda_test::DiscFolder discs;
    LinuxPlatform system(QStringList{});
    for (const QStringList& options :
        {QStringList{"--tracks", "2", "--seconds", "4,7"}, QStringList{"--tracks", "5", "--seconds", "4,5,6,7,8"}}) {
        const QString cue = discs.Make(QStringLiteral("disc%1").arg(options[1]), options);
        ASSERT_FALSE(cue.isEmpty());
        const QChar letter = system.Drives().Resolve(cue);
        auto device = system.CreateCdAudioDevice();
        ASSERT_EQ(device->Open(*system.Drives().Find(letter)), CdError::None);
        const std::optional<Toc> toc = device->ReadToc();
        ASSERT_TRUE(toc);
        const std::optional<VolumeInformation> volume = system.GetVolumeInformation(letter.toLower());
        ASSERT_TRUE(volume) << "an open device does not stand in the way";
        EXPECT_EQ(volume->fileSystemName, "CDFS");
        EXPECT_EQ(volume->serialNumber, AudioCdSerial(*toc));
        EXPECT_NE(volume->serialNumber, 0u);
    }
}

TEST(LinuxPlatform, NoVolumeWithoutAReadableDisc)
{
    quenda_test::DiscFolder discs;
    LinuxPlatform system(QStringList{});
    EXPECT_FALSE(system.GetVolumeInformation('Q')) << "no such drive";

    const QString cue = discs.Make("gone", {"--tracks", "1", "--seconds", "4"});
    const QChar letter = system.Drives().Resolve(cue);
    ASSERT_TRUE(system.GetVolumeInformation(letter));
    system.Drives().SetEjected(letter, true);
    EXPECT_FALSE(system.GetVolumeInformation(letter)) << "ejected image";
    system.Drives().SetEjected(letter, false);
    ASSERT_TRUE(QFile::remove(discs.Path("gone.bin")));
    EXPECT_FALSE(system.GetVolumeInformation(letter)) << "cue without its bin";
}

} // namespace
