#pragma once
// A deck on the fake platform, with its settings and catalogue in a fresh folder.

#include "platform/fake/FakePlatform.h"
#include "player/test.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Failure messages show texts as text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// The text line's cells as glyph indices: each 9-pixel cell of TextBitmap compared with the font.
inline QList<int> Cells(const TForm1& deck)
{
    const QImage font = deck.Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    QList<int> cells;
    for (int k = 0; k < deck.TextBitmap.width() / 9; ++k) {
        int match = -1;
        for (int g = 0; g < 37 && match < 0; ++g) {
            bool same = true;
            for (int y = 0; y < 9 && same; ++y)
                for (int x = 0; x < 7 && same; ++x)
                    same = (deck.TextBitmap.pixel(9 * k + 1 + x, y) != qRgb(0, 0, 0))
                        == (font.pixel(7 * g + x, y) != qRgb(0, 0, 0));
            if (same)
                match = g;
        }
        cells << match;
    }
    return cells;
}

// The glyph indices the text line should hold for an ASCII text.
inline QList<int> Glyphs(const char* text)
{
    QList<int> cells;
    for (const char* c = text; *c; ++c)
        cells << (*c >= '0' && *c <= '9' ? 1 + *c - '0' : *c >= 'A' && *c <= 'Z' ? 11 + *c - 'A' : 0);
    return cells;
}

class DeckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }

    void InsertDisc(const std::vector<int>& trackSeconds, QChar letter = QLatin1Char('D'))
    {
        platform.InsertDisc(letter, {platform::fake::MakeToc(trackSeconds), 0});
    }

    void Start(const QStringList& arguments = {})
    {
        deck = std::make_unique<TForm1>(
            TDeckEnvironment{platform, arguments, [this](const QString& caption, const QString& text) {
                                 errorBoxes << caption + QLatin1Char('|') + text;
                                 if (errorBoxHook)
                                     errorBoxHook();
                             }});
    }

    platform::fake::FakeCdAudioDevice& Device() { return *platform.Device(); }

    // The current track plays to its end and the notice reaches the deck.
    void FinishTrack()
    {
        Device().FinishRange();
        Device().DeliverNotices();
    }

    QString Readout() const
    {
        return QStringLiteral("%1%2 %3%4:%5%6")
            .arg(deck->HTrack->Value())
            .arg(deck->LTrack->Value())
            .arg(deck->HMin->Value())
            .arg(deck->LMin->Value())
            .arg(deck->HSec->Value())
            .arg(deck->LSec->Value());
    }

    QString LastCommand() const { return platform.commands.isEmpty() ? QString() : platform.commands.back(); }

    QTemporaryDir config;
    platform::fake::FakePlatform platform;
    std::unique_ptr<TForm1> deck;
    QStringList errorBoxes;
    // Runs while a box is up, as an event that comes meanwhile would.
    std::function<void()> errorBoxHook;
};
