#pragma once
// A deck on the fake platform, with its settings and catalogue in a fresh folder.

#include "platform/fake/FakePlatform.h"
#include "player/test.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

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
        deck = std::make_unique<TForm1>(TDeckEnvironment{platform, arguments,
            [this](const QString& caption, const QString& text) { errorBoxes << caption + QLatin1Char('|') + text; }});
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
            .arg(deck->HTrack->Value()).arg(deck->LTrack->Value())
            .arg(deck->HMin->Value()).arg(deck->LMin->Value())
            .arg(deck->HSec->Value()).arg(deck->LSec->Value());
    }

    QString LastCommand() const { return platform.commands.isEmpty() ? QString() : platform.commands.back(); }

    QTemporaryDir config;
    platform::fake::FakePlatform platform;
    std::unique_ptr<TForm1> deck;
    QStringList errorBoxes;
};
