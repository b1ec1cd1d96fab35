/*
 * Checks how the deck loads its settings, what it writes back when closed, and where it places
 * itself on the screens. Store and Stored reach the settings through TRegistry, which keeps them
 * in an ini file under the test's config directory. Values therefore go in before Start and are
 * read back after close. DeckPlace is tested on its own with made-up screens, as its result
 * depends only on its arguments.
 */
#include "DeckFixture.h"

#include "platform/SettingsStore.h"
#include "player/DeckPlace.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

namespace {

const QString kKey = QStringLiteral("Software\\Quenda\\CD Player");

void Store(const QString& name, const QString& value)
{
    TRegistry key;
    key.OpenKey(kKey, true);
    key.WriteString(name, value);
    key.CloseKey();
}

// Opens the key without leave to create it, so that reading does not add anything to the settings.
QString Stored(const QString& name)
{
    TRegistry key;
    key.OpenKey(kKey, false);
    return key.ReadString(name);
}

} // namespace

TEST_F(DeckTest, EmptySettingsGiveTheDefaults)
{
    Start();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // The default puts the deck's corner, not its centre, on the middle of the screen. On a screen
    // too narrow for that the position would be corrected, so the test stops here instead of
    // failing below for the wrong reason.
    ASSERT_LE(screen.width() / 2 + deck->frameGeometry().width(), screen.width());
    EXPECT_EQ(deck->pos(), QPoint(screen.width() / 2, screen.height() / 2)) << "top-left corner on the middle";
    EXPECT_EQ(deck->SpectrumMode, 1);
    EXPECT_EQ(deck->LeftColor, 0x0000FFFFu);
    EXPECT_EQ(deck->RightColor, 0x00FFFF00u);
    EXPECT_EQ(deck->RepeatButton->Face(), 1);
    EXPECT_EQ(deck->RepeatButton->toolTip(), QStringLiteral("Repeat mode"));
    EXPECT_TRUE(deck->ShowHints());
    EXPECT_TRUE(deck->BalloonMenu->isChecked());
    EXPECT_EQ(deck->Cdrom1->Drive(), QLatin1Char('D'));
}

TEST_F(DeckTest, StoredStringsLoadAsTheirValues)
{
    // Centring the deck differs from the default place: on a 1920-pixel screen a 352-pixel deck is
    // centred at 784, while the default corner is at 960.
    const auto centredAcross = [](const TForm1& d) {
        return d.pos().x() == (QGuiApplication::primaryScreen()->geometry().width() - d.frameGeometry().width()) / 2;
    };
    const auto centredDown = [](const TForm1& d) {
        return d.pos().y() == (QGuiApplication::primaryScreen()->geometry().height() - d.frameGeometry().height()) / 2;
    };
    struct Case {
        QString name, stored;
        std::function<bool(const TForm1&)> holds;
    };
    // Numbers may be decimal or hex with 0x or $. Text that is no number, or a spectrum mode out
    // of range, falls back to the default, and a drive letter is raised to upper case.
    const Case cases[] = {
        {"Left Color", "0xFF", [](const TForm1& d) { return d.LeftColor == 255; }},
        {"Left Color", "$FF00", [](const TForm1& d) { return d.LeftColor == 0xFF00; }},
        {"Left Color", "red", [](const TForm1& d) { return d.LeftColor == 65535; }},
        {"spectrum mode", "7", [](const TForm1& d) { return d.SpectrumMode == 1; }},
        {"spectrum mode", "300", [](const TForm1& d) { return d.SpectrumMode == 1; }},
        {"Repeat", "2",
            [](const TForm1& d) {
                return d.RepeatButton->Face() == 2 && d.RepeatButton->toolTip() == "Non repeat mode";
            }},
        {"Balloon", "0", [](const TForm1& d) { return !d.ShowHints() && !d.BalloonMenu->isChecked(); }},
        // Where the place comes from only: what a place off the screens gives is DeckPlace's.
        {"X", "-5", centredAcross},
        {"X", "2147483647", centredAcross},
        {"Y", "10", [](const TForm1& d) { return d.pos().y() == 10; }},
        {"Y", "100000", centredDown},
        {"Default Drive", "e", [](const TForm1& d) { return d.Cdrom1->Drive() == QLatin1Char('E'); }},
    };
    for (const Case& c : cases) {
        // Removes the previous case's value, so each case sees one stored setting and defaults for
        // the rest.
        QFile::remove(config.path() + QStringLiteral("/Quenda/CD Player.ini"));
        Store(c.name, c.stored);
        // The old deck goes after the new value is stored. This works because settings are written
        // on close; writing them on destruction would overwrite the value.
        deck.reset();
        Start();
        EXPECT_TRUE(c.holds(*deck)) << qPrintable(c.name) << " = " << qPrintable(c.stored);
    }
}

TEST_F(DeckTest, ShutDownWritesThePlayerValuesOnly)
{
    // An invalid mode loads as 1, and 1 is what must be written back, so closing also repairs the
    // stored value.
    Store(QStringLiteral("spectrum mode"), QStringLiteral("7"));
    Start();
    deck->move(20, 30);
    // Balloon hints are on by default, so one click turns them off and "0" is stored.
    deck->BalloonMenuClick(deck->BalloonMenu);
    deck->close();
    EXPECT_EQ(Stored(QStringLiteral("spectrum mode")), QStringLiteral("1"));
    EXPECT_EQ(Stored(QStringLiteral("X")), QStringLiteral("20"));
    EXPECT_EQ(Stored(QStringLiteral("Y")), QStringLiteral("30"));
    EXPECT_EQ(Stored(QStringLiteral("Balloon")), QStringLiteral("0"));
    EXPECT_EQ(Stored(QStringLiteral("Left Color")), QStringLiteral("65535"));
    EXPECT_EQ(Stored(QStringLiteral("Right Color")), QStringLiteral("16776960"));
    EXPECT_EQ(Stored(QStringLiteral("Repeat")), QStringLiteral("1"));
    TRegistry key;
    key.OpenKey(kKey, false);
    // These two names must stay absent after a shutdown that began without them.
    EXPECT_FALSE(key.ValueExists(QStringLiteral("Default Drive")));
    EXPECT_FALSE(key.ValueExists(QStringLiteral("CD Volume")));
}

TEST_F(DeckTest, ADamagedSettingsFileGivesDefaultsAndKeepsItsOtherLines)
{
    ASSERT_TRUE(QDir().mkpath(config.path() + QStringLiteral("/Quenda")));
    QFile file(config.path() + QStringLiteral("/Quenda/CD Player.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The space after \xfe ends the escape; without it the b of "binary" would be read as another
    // hex digit.
    const char raw[] = "\x01\x02\xff\xfe binary\0bytes\n";
    // The explicit size keeps the zero byte in the middle, where a plain C string would end, and
    // leaves out the final terminator.
    const QByteArray garbage(raw, sizeof raw - 1);
    // Valid lines stand between the garbage and a mebibyte of x without a line end. Repeat must
    // still load, and the bad colour must affect only itself.
    file.write(garbage + "[CD Player]\nRepeat=2\nLeft Color=not a colour\n" + QByteArray(1 << 20, 'x'));
    file.close();
    Start();
    EXPECT_EQ(deck->RepeatButton->Face(), 2);
    EXPECT_EQ(deck->LeftColor, 65535u);
    EXPECT_EQ(deck->SpectrumMode, 1);
    deck->close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    EXPECT_TRUE(after.startsWith(garbage)) << "lines the player does not own are kept";
    EXPECT_TRUE(after.contains(QByteArray(1 << 20, 'x')));
    EXPECT_EQ(Stored(QStringLiteral("Repeat")), QStringLiteral("2"));
}

TEST(DeckPlaceTest, AStoredPlaceOffEveryScreenComesBackOnThePrimary)
{
    const QSize deck(352, 73);
    const QRect single(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1280, 1024);
    const QRect primaryRight(1280, 0, 1920, 1080); // a second screen to the left of the primary
    const QRect left(0, 0, 1280, 1024);
    const QRect below(0, 1080, 1920, 1080); // the primary below another screen
    const QRect above(0, 0, 1920, 1080);
    struct Case {
        const char* behaviour;
        // 64-bit, so that adding the deck's width to 2147483647 cannot overflow.
        qint64 x, y;
        QRect primary;
        QList<QRect> screens;
        QPoint place;
    };
    const int centreX = (1920 - 352) / 2;
    const int centreY = (1080 - 73) / 2;
    // The axes are corrected separately: at 1900, 10 the right edge would be at 2252, past 1920,
    // so x becomes 784 while y stays 10. A deck across two adjoining screens is left alone: 1800 +
    // 352 = 2152 lies on the second. Centring counts from the primary's own origin, so a primary
    // starting at 1280 gives 1280 + 784 = 2064.
    const Case cases[] = {
        {"on the only screen", 10, 10, single, {single}, {10, 10}},
        {"left of it", -5, 10, single, {single}, {centreX, 10}},
        {"past its right edge", 1900, 10, single, {single}, {centreX, 10}},
        {"at the integer limit", 2147483647, 2147483647, single, {single}, {centreX, centreY}},
        {"on the second screen", 2000, 100, single, {single, right}, {2000, 100}},
        {"across the edge of two", 1800, 100, single, {single, right}, {1800, 100}},
        {"past the second screen's edge", 3100, 100, single, {single, right}, {centreX, 100}},
        {"where a screen was unplugged", 2000, 100, single, {single}, {centreX, 100}},
        {"off a primary right of the origin", -100, -100, primaryRight, {left, primaryRight},
            {1280 + centreX, centreY}},
        {"off a primary below another", 100, 3000, below, {above, below}, {100, 1080 + centreY}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeckPlace(c.x, c.y, deck, c.primary, c.screens), c.place) << c.behaviour;
}
