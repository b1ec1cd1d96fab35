/*
 * Checks the byte order of packed disc times, lowest byte first.
 */
#include "player/cd/cdaction.h"

#include <gtest/gtest.h>

TEST(TimeValues, MakeTmsfPacksLowBytesFromTrackUp)
{
    const quint32 v = MakeTMSF(3, 4, 31, 50);
    EXPECT_EQ(v, 3u | 4u << 8 | 31u << 16 | 50u << 24);
    EXPECT_EQ(TmsfTrack(v), 3);
    EXPECT_EQ(TmsfMinute(v), 4);
    EXPECT_EQ(TmsfSecond(v), 31);
    EXPECT_EQ(MakeTMSF(0x103, 0x204, 0, 0), MakeTMSF(3, 4, 0, 0)); // each argument reduced to a byte
}

TEST(TimeValues, MsfHelpersReadMinutesSecondsFrames)
{
    // Stands for 4 minutes, 31 seconds and 50 frames; unlike TMSF, no track byte comes first, so
    // minutes start at bit 0.
    const quint32 length = 4u | 31u << 8 | 50u << 16;
    EXPECT_EQ(MsfMinute(length), 4);
    EXPECT_EQ(MsfSecond(length), 31);
    EXPECT_EQ(MsfFrame(length), 50);
}
