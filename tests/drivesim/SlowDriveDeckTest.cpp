// The deck on a simulated drive whose every read takes two seconds: the UI thread
// never waits for the drive, so each button's work, and everything the event loop
// runs after it, takes well under a tenth of a second.
#include "SimulatedDrives.h"

#include "platform/linux/LinuxPlatform.h"
#include "player/test.h"

#include "LinuxCdTest.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using quenda_test::SimulatedDrives;

constexpr int kReadMs = 2000;
constexpr qint64 kAnswerMs = 100;

// The longest time the event loop went without running a 5 ms timer.
class LoopWatch {
public:
    LoopWatch()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start();
        Reset();
    }
    void Reset()
    {
        clock_.start();
        longest_ = 0;
    }
    qint64 Longest() const { return std::max(longest_, clock_.elapsed()); }

private:
    void Tick() { longest_ = std::max(longest_, clock_.restart()); }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

TEST(SlowDrive, EveryDeckButtonAnswersWithinATenthOfASecondWhileEachReadTakesTwoSeconds)
{
    if (!SimulatedDrives::Loaded())
        GTEST_SKIP() << SimulatedDrives::NotLoaded();
    quenda_test::ScopedEnv audio("QUENDA_AUDIO", QByteArray("null"));
    quenda_test::ScopedEnv settings("GSETTINGS_BACKEND", QByteArray("memory"));
    QTemporaryDir config;
    quenda_test::ScopedEnv home("XDG_CONFIG_HOME", config.path().toUtf8());
    quenda_test::DiscFolder discs;
    const QString cue = discs.Make(QStringLiteral("slow"), {"--tracks", "3", "--seconds", "30"});
    ASSERT_FALSE(cue.isEmpty()) << discs.Error().toStdString();
    SimulatedDrives drives;
    const QString node = drives.Add("sr0", cue, [](drivesim::DriveConfig& c) { c.slowMs = kReadMs; });

    platform::LinuxPlatform system(QStringList{node});
    LoopWatch watch;
    TForm1 deck(TDeckEnvironment{system, {QStringLiteral("D")},
        [](const QString&, const QString& text) { ADD_FAILURE() << text.toStdString(); }});
    EXPECT_LT(watch.Longest(), 3 * kReadMs) << "the start";
    ASSERT_TRUE(QTest::qWaitFor([&] { return deck.PlayerState == psPlaying; }, 20000))
        << "the disc arrives once its TOC has been read, and plays";
    ASSERT_EQ(deck.TrackCount, 3);

    const auto click = [&deck](TMMXButton* button) { return [&deck, button] { button->OnClick(button); }; };
    const auto hold = [&deck](TMMXButton* button) {
        return [button] {
            button->OnMouseDown(button, Qt::LeftButton, Qt::NoModifier, 1, 1);
            button->OnMouseUp(button, Qt::LeftButton, Qt::NoModifier, 1, 1);
        };
    };
    const struct {
        const char* name;
        std::function<void()> press;
        std::function<bool()> answered; // the deck's state once the press has had its effect
    } presses[] = {
        {"Pause", click(deck.PlayButton), [&] { return deck.PlayerState == psPausing; }},
        {"Resume", click(deck.PlayButton), [&] { return deck.PlayerState == psPlaying; }},
        {"Next", click(deck.NextButton), [&] { return deck.PlayPosition == 2; }},
        {"Previous", click(deck.PrevButton), [&] { return deck.PlayPosition == 1; }},
        {"Skip forward", hold(deck.SkipNextButton), [&] { return deck.PlayerState == psPlaying; }},
        {"Track 3", click(deck.TrackButtons[3]), [&] { return deck.PlayOrder[deck.PlayPosition] == 3; }},
        {"Stop", click(deck.StopButton), [&] { return deck.PlayerState == psStopped; }},
        {"Eject", click(deck.StopButton), [&] { return deck.StopButton->Face() == 3; }},
        {"Load", click(deck.StopButton), [&] { return deck.PlayerState == psPlaying; }},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.name);
        watch.Reset();
        QElapsedTimer handler;
        handler.start();
        p.press();
        EXPECT_LT(handler.elapsed(), kAnswerMs) << "the button's own work";
        // The tray and the media reports take their time; the loop keeps answering meanwhile.
        ASSERT_TRUE(QTest::qWaitFor(p.answered, 30000));
        EXPECT_LT(watch.Longest(), kAnswerMs) << "the event loop, until the press had its effect";
    }
    deck.close();
}

} // namespace
