// The disc's identity as the deck sees it: the serial's text and the audio-disc test.
#include "platform/fake/FakePlatform.h"
#include "player/cd/CDROM.h"

#include <gtest/gtest.h>

TEST(SerialId, UpperCaseHexWithoutLeadingZeros)
{
    EXPECT_EQ(SerialToString(0x12AB34CD), QStringLiteral("12AB34CD"));
    // Both leading zeros go, leaving six digits, yet a serial of zero must still give one digit.
    EXPECT_EQ(SerialToString(0x00ABCDEF), QStringLiteral("ABCDEF"));
    EXPECT_EQ(SerialToString(0x0001A2F3), QStringLiteral("1A2F3"));
    EXPECT_EQ(SerialToString(10), QStringLiteral("A"));
    EXPECT_EQ(SerialToString(0), QStringLiteral("0"));
}

TEST(AudioDisc, TrueOnlyWithAReadableDiscInTheDrive)
{
    platform::fake::FakePlatform system;
    TCDROM cdrom(system, nullptr);
    // The drive is set once, before the disc goes in, so the later answers must come from a fresh
    // look at the drive.
    cdrom.SetDrive(QLatin1Char('d'));
    EXPECT_FALSE(cdrom.AudioDisc()) << "empty drive";
    system.InsertDisc(QLatin1Char('D'), {platform::fake::MakeToc({30, 40}), 0x1A2F3});
    EXPECT_TRUE(cdrom.AudioDisc()) << "lower-case letter names the same drive";
    EXPECT_EQ(cdrom.SerialID(), QStringLiteral("1A2F3"));
    // The disc stays in the drive, so the open tray alone turns the answer to false.
    system.DriveAt(QLatin1Char('D')).trayOpen = true;
    EXPECT_FALSE(cdrom.AudioDisc()) << "tray open";
    cdrom.SetDrive(QLatin1Char('E'));
    EXPECT_FALSE(cdrom.AudioDisc()) << "no such drive";
}
