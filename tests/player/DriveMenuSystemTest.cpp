// The Drive submenu on the real platform: a second attached image, picked from
// the menu, is opened through libcdio and our cue reader, loaded and played.

#include "LinuxCdTest.h"
#include "platform/linux/LinuxPlatform.h"
#include "player/test.h"

#include <QMenu>

#include <gtest/gtest.h>

TEST(DriveMenuOnImages, PickingASecondImageLoadsAndPlaysIt)
{
    quenda_test::ScopedEnv audio("QUENDA_AUDIO", QByteArray("null"));
    // The deck switches the desktop's autorun setting for its run: not the user's.
    quenda_test::ScopedEnv settings("GSETTINGS_BACKEND", QByteArray("memory"));
    QTemporaryDir config;
    quenda_test::ScopedEnv home("XDG_CONFIG_HOME", config.path().toUtf8());
    quenda_test::DiscFolder discs;
    const QString first = discs.Make(QStringLiteral("first"), {"--tracks", "2", "--seconds", "6"});
    const QString second = discs.Make(QStringLiteral("second"), {"--tracks", "3", "--seconds", "8", "--tone"});
    ASSERT_FALSE(first.isEmpty() || second.isEmpty()) << discs.Error().toStdString();

    platform::LinuxPlatform system(QStringList{});
    const QChar secondLetter = system.Drives().Resolve(second);
    TForm1 deck(
        TDeckEnvironment{system, {first}, [](const QString&, const QString& text) { FAIL() << text.toStdString(); }});
    ASSERT_EQ(deck.TrackCount, 2);
    ASSERT_EQ(deck.PlayerState, psPlaying);

    deck.DriveMenu->aboutToShow();
    QAction* pick = nullptr;
    for (QAction* item : deck.DriveMenu->actions()) {
        if (item->text().startsWith(secondLetter))
            pick = item;
    }
    ASSERT_TRUE(pick) << "the second image is listed";
    EXPECT_EQ(pick->text(), QString(secondLetter) + QStringLiteral(":  second.cue"));
    pick->trigger();

    EXPECT_EQ(deck.Cdrom1->Drive(), secondLetter);
    EXPECT_EQ(deck.TrackCount, 3);
    EXPECT_EQ(deck.PlayerState, psPlaying);
    // Heard frames move the position on: the new disc really plays.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (deck.CDAction1->GetPosition() >> 16 & 0xFF) >= 1; }, 10000));
    EXPECT_EQ(deck.CDAction1->GetPosition() & 0xFF, 1u) << "its first track";
    deck.close();
}
