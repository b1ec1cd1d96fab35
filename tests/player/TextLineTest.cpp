/*
 * Checks the scrolling text line from the string given to it down to the pixels on the window.
 * Text becomes a row of 9-pixel cells in TextBitmap, and each timer tick moves TextX, the place
 * where that bitmap is drawn. The tests call the tick handler themselves, so no real time passes.
 * Names come from the catalogue section of the inserted disc, which therefore has to be written
 * before Start().
 */
#include "DeckFixture.h"

#include "platform/Paths.h"
#include "platform/PrivateProfile.h"

#include <QDir>
#include <QFile>
#include <QPainter>

namespace {

// Collects each distinct colour that is not opaque black. Comparing the result with a set of one
// colour proves two things at once: something is lit, and no lit pixel has another colour. An
// all-black image gives an empty set.
QSet<QRgb> LitColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(0, 0, 0))
                colours.insert(image.pixel(x, y));
    return colours;
}

} // namespace

TEST_F(DeckTest, TrackWithoutANameShowsNoNameInAqua)
{
    InsertDisc({30, 30, 30});
    Start();
    deck->ShowTrackName(3);
    EXPECT_EQ(Cells(*deck), Glyphs("TRACK 3 NO NAME"));
    EXPECT_EQ(LitColours(deck->TextBitmap), QSet<QRgb>{qRgb(0, 255, 255)}) << "aqua while Playing";
}

TEST_F(DeckTest, LowerCaseEqualsCapitalsAndPunctuationIsBlank)
{
    Start();
    deck->ShowText(QStringLiteral("zZ-.\u00e9a"));
    // Three characters without a glyph, the hyphen, the full stop and the accented letter, each
    // keep a blank cell, hence three spaces before the A.
    EXPECT_EQ(Cells(*deck), Glyphs("ZZ   A"));
    EXPECT_EQ(LitColours(deck->TextBitmap), QSet<QRgb>{qRgb(255, 255, 255)}) << "white when not Playing";
}

TEST_F(DeckTest, ScrollEntersAtTheRightEdgeAndWraps)
{
    Start();
    deck->ShowText(QStringLiteral("A"));
    deck->TextTimerTimer(deck->TextTimer);
    EXPECT_EQ(deck->TextX, 137) << "first cell at x 137 to 145";
    int steps = 1;
    // 146 lies just past the right edge, so returning to it ends a pass. The single cell goes from
    // 137 to -7 in 17 steps of 9 pixels, and step 18 wraps.
    while (deck->TextX != 146) {
        deck->TextTimerTimer(deck->TextTimer);
        ++steps;
    }
    EXPECT_EQ(steps, 1 + 17) << "a pass of n characters takes n + 17 steps";
    EXPECT_TRUE(deck->TextTimer->isActive());
}

TEST_F(DeckTest, PauseAndResumeRecolourTheLineInPlace)
{
    InsertDisc({30});
    Start();
    deck->PlayButtonClick(deck->PlayButton);
    EXPECT_EQ(LitColours(deck->TextBitmap), QSet<QRgb>{qRgb(255, 255, 255)});
    deck->PlayButtonClick(deck->PlayButton);
    EXPECT_EQ(LitColours(deck->TextBitmap), QSet<QRgb>{qRgb(0, 255, 255)});
}

TEST_F(DeckTest, CatalogueNamesReachTheTextLine)
{
    InsertDisc({30, 30}); // a disc of two 30-second tracks
    const QString section = SerialToString(platform.GetVolumeInformation(QLatin1Char('D'))->serialNumber);
    TIniFile catalogue(CatalogueFileName());
    // Track keys count from zero, so key 0 names track 1. No title is written, which is why the
    // stopped text falls back to UNKNOW.
    catalogue.WriteString(section, QStringLiteral("0"), QStringLiteral("Intro"));
    catalogue.WriteString(section, QStringLiteral("artist"), QStringLiteral("Band"));
    Start();
    EXPECT_EQ(Cells(*deck), Glyphs("TRACK 1 INTRO"));
    deck->StopButtonClick(deck->StopButton);
    EXPECT_EQ(Cells(*deck), Glyphs("ARTIST BAND  TITLE UNKNOW"));
}

TEST_F(DeckTest, LongTextsAreCutAt255Cells)
{
    Start();
    deck->ShowText(QString(1023, QLatin1Char('A')));
    EXPECT_EQ(deck->TextBitmap.width(), 255 * 9);
    deck->ShowText(QString());
    EXPECT_FALSE(deck->TextTimer->isActive());
}

TEST_F(DeckTest, ACharacterOutsideTheBasicPlaneTakesOneCell)
{
    Start();
    const QString emoji = QString::fromUcs4(U"\U0001F3B8");
    deck->ShowText(QStringLiteral("A") + emoji + QStringLiteral("B"));
    EXPECT_EQ(Cells(*deck), Glyphs("A B"));
    QString many;
    // Each of these characters takes two QChars, 600 in all; a cut at 255 QChars would leave only
    // about 128 cells.
    for (int i = 0; i < 300; ++i)
        many += emoji;
    deck->ShowText(many);
    EXPECT_EQ(deck->TextBitmap.width(), 255 * 9) << "the cut counts characters, not halves of one";
}

TEST_F(DeckTest, AWindowsMadeCatalogueIsReadAndUpdatedKeepingWhatItDoesNotOwn)
{
    // CRLF lines, Windows-1252 text, a name in another letter case; section 3682 is the
    // serial of a disc of two tracks of 30 and 40 seconds.
    const QString fixture = QStringLiteral(QUENDA_TEST_DATA_DIR "/windows-cdplayer.ini");
    const QString catalogue = config.path() + QStringLiteral("/Quenda/cdplayer.INI");
    ASSERT_TRUE(QDir().mkpath(config.path() + QStringLiteral("/Quenda")));
    ASSERT_TRUE(QFile::copy(fixture, catalogue)) << qPrintable(fixture);
    InsertDisc({30, 40});
    Start();
    ASSERT_EQ(deck->DiscSection, QStringLiteral("3682"));
    EXPECT_EQ(deck->RandomButton->Face(), 2);
    deck->RandomButtonClick(deck->RandomButton);
    deck->StopButtonClick(deck->StopButton);
    EXPECT_EQ(Cells(*deck), Glyphs("ARTIST LES CAF S  TITLE CH TEAU")) << "accented letters show blank";
    deck->close();

    QFile before(fixture);
    QFile after(catalogue);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly) && after.open(QIODevice::ReadOnly));
    // Byte-for-byte comparison: the one changed mode value is the sole difference allowed, so line
    // ends, encoding and foreign entries must survive the update.
    QByteArray expected = before.readAll();
    expected.replace("Random Mode=2", "Random Mode=1");
    EXPECT_EQ(after.readAll(), expected);
}

TEST_F(DeckTest, EveryScrollStepShowsTheTextAtItsPlaceOnTheWindowAndThroughTheToolkit)
{
    Start();
    deck->ShowText(QStringLiteral("AB"));
    const auto expected = [&](bool drawn) {
        QImage strip(146, 10, QImage::Format_RGB32);
        strip.fill(Qt::black);
        if (drawn) {
            QPainter painter(&strip);
            painter.drawImage(deck->TextX, 0, deck->TextBitmap);
        }
        return strip;
    };
    // A pass of two characters and the step that wraps, then the first step again.
    for (int step = 1; step <= 2 + 17 + 1; ++step) {
        // Even steps draw directly and odd ones go through the toolkit, so both ways are tried in
        // turn within one pass.
        const bool direct = step % 2 == 0;
        platform.Canvas().draws = direct;
        const int drawnBefore = platform.Canvas().drawn;
        deck->TextTimerTimer(deck->TextTimer);
        // Built after the tick because the lambda reads the current TextX. At step 19, 2 + 17, the
        // text has wrapped out of sight and the strip must be black.
        const QImage want = expected(step != 19);
        if (direct) {
            EXPECT_EQ(platform.Canvas().drawn, drawnBefore + 1) << "step " << step;
            EXPECT_EQ(platform.Canvas().lastArea, deck->TextBox);
            EXPECT_EQ(platform.Canvas().lastImage, want) << "step " << step;
        }
        // Checked on direct steps too: a repaint by the toolkit must give the same picture as the
        // direct drawing.
        EXPECT_EQ(deck->TextBox->grab().toImage().convertToFormat(QImage::Format_RGB32), want) << "step " << step;
    }
}
