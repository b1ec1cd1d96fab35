// TCDROM on the real platform: which generated disc images count as audio discs.

#include "LinuxCdTest.h"
#include "player/cd/CDROM.h"

#include <gtest/gtest.h>

TEST(CdromOnImages, OnlyADiscWithAnAudioTrackIsAnAudioDisc)
{
    struct Case {
        const char* name;
        QStringList options;
        bool audio;
    };
    // One audio track is enough, so the mixed disc still counts; the last image has a data track
    // alone.
    const Case cases[] = {
        {"audio", {"--tracks", "2", "--seconds", "4"}, true},
        {"mixed", {"--tracks", "2", "--seconds", "4", "--data", "1"}, true},
        {"data", {"--tracks", "1", "--seconds", "4", "--data", "1"}, false},
    };
    quenda_test::DiscFolder discs;
    const std::unique_ptr<platform::Platform> system = platform::CreateSystemPlatform();
    for (const Case& c : cases) {
        const QString cue = discs.Make(QString::fromLatin1(c.name), c.options);
        ASSERT_FALSE(cue.isEmpty()) << discs.Error().toStdString();
        // A new object for each image, so no answer can carry over from the one before.
        TCDROM cdrom(*system, nullptr);
        // Resolve turns the path of the cue sheet into the drive letter that SetDrive takes.
        cdrom.SetDrive(system->Drives().Resolve(cue));
        EXPECT_EQ(cdrom.AudioDisc(), c.audio) << c.name;
    }
}
