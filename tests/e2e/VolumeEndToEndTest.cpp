// The volume bar and the visualiser of the real player under the X server named by
// DISPLAY, on an audio server of the test's own: its default sink is the deck's master
// volume, so the test can turn it without touching the sinks that other tests listen
// to, and the test can take the server away and bring it back.

#include "support/E2eSupport.h"
#include "support/Needs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const QString kDeckTitle = QStringLiteral("Quenda CD Player");
// The bar on the deck: the display panel at 48,13, the bar at 134,4 inside it;
// segment i is row 2i + 1 of the bar, lit from the bottom.
constexpr int kBarLeft = 48 + 134;
constexpr int kBarTop = 13 + 4;
constexpr int kBarWidth = 15;
constexpr int kSegments = 8;
// The visualiser's two panes on the deck.
const QRect kVisualiser(52, 17, 128, 16);
// A place on the screen that the other end-to-end tests leave free, one row for each test here,
// as they run side by side.
constexpr int kDeckX = 400;
int DeckY(int row)
{
    return 20 + 90 * row;
}

// The bar's tests measure how soon it follows, so they look more often than others.
constexpr auto kPoll = 50ms;

bool IsGray(QRgb pixel)
{
    return qAbs(qRed(pixel) - 0x80) < 16 && qAbs(qGreen(pixel) - 0x80) < 16 && qAbs(qBlue(pixel) - 0x80) < 16;
}

// The number of lit segments, or −1 when the picture is no volume bar.
int LitSegments(const QImage& deck)
{
    if (deck.width() < kBarLeft + kBarWidth || deck.height() < kBarTop + 2 * kSegments)
        return -1;
    int lit = 0;
    for (int i = 0; i < kSegments; ++i) {
        const QRgb pixel = deck.pixel(kBarLeft + kBarWidth / 2, kBarTop + 2 * i + 1);
        if (IsAqua(pixel))
            ++lit;
        else if (!IsGray(pixel) || lit > 0)
            return -1;
    }
    return lit;
}

class VolumeEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUENDA_NEEDS(!qEnvironmentVariableIsEmpty("DISPLAY"), "DISPLAY is not set: this test needs an X server (Xvfb)");
        const QByteArray server =
            qEnvironmentVariableIsEmpty("QUENDA_AUDIO_SERVER") ? "pulseaudio" : qgetenv("QUENDA_AUDIO_SERVER");
        QUENDA_NEEDS_TOOLS("xdotool", "import", "pactl", server.constData());
        ASSERT_TRUE(root_.isValid());
        for (const char* folder : {"config/Quenda", "config/pulse", "runtime", "server"})
            ASSERT_TRUE(QDir().mkpath(root_.filePath(QString::fromLatin1(folder))));
        // A desktop's client already has its cookie: a fresh folder would have the player's
        // three connections race to make one, and libpulse complain on standard error.
        QFile cookie(root_.filePath(QStringLiteral("config/pulse/cookie")));
        ASSERT_TRUE(cookie.open(QIODevice::WriteOnly));
        cookie.write(QByteArray(256, '\x5a'));
        cookie.close();
        ASSERT_TRUE(
            QFile::setPermissions(root_.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        audio_ = QProcessEnvironment::systemEnvironment();
        audio_.insert(QStringLiteral("PULSE_SERVER"),
            QStringLiteral("unix:") + root_.filePath(QStringLiteral("server/pulse/native")));
        audio_.remove(QStringLiteral("PULSE_SINK"));
    }

    void TearDown() override
    {
        for (QProcess* process : {&player_, &server_}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // Starts the server, or starts it again with the state it kept.
    void StartAudioServer()
    {
        // The kind of server the run chose (QUENDA_AUDIO_SERVER), in a process group of its own.
        server_.start(QStringLiteral("setsid"),
            {QStringLiteral("bash"), QStringLiteral(QUENDA_AUDIO_SERVER_SCRIPT),
                root_.filePath(QStringLiteral("server")), QStringLiteral("deck")});
        ASSERT_TRUE(server_.waitForStarted(5000));
        const QString ready = root_.filePath(QStringLiteral("server/ready"));
        ASSERT_TRUE(
            WaitUntil([&] { return QFile::exists(ready) || server_.state() == QProcess::NotRunning; }, 10s, kPoll)
            && QFile::exists(ready))
            << "the private audio server did not start: " << server_.readAllStandardError().toStdString();
        ASSERT_TRUE(WaitUntil([this] { return Pactl({"info"}).ok; }, 10s, kPoll))
            << "the private audio server does not answer";
    }

    // The server goes away at once, as a crash takes it.
    void KillAudioServer()
    {
        ::kill(-static_cast<pid_t>(server_.processId()), SIGKILL);
        server_.waitForFinished(5000);
    }
    // Every part of the server stops, or goes on again.
    void SignalAudioServer(int signal) { ::kill(-static_cast<pid_t>(server_.processId()), signal); }

    ToolRun Pactl(const QStringList& arguments) { return RunTool(QStringLiteral("pactl"), arguments, 10s, audio_); }

    // The deck's window in its row, once the player shows it on a disc of its own (by
    // default a silent one; no options make the demo disc's tunes).
    QString StartDeck(int row, const QStringList& discOptions = {"--tracks", "1", "--seconds", "30"})
    {
        const QString cue = root_.filePath(QStringLiteral("Volume Disc.cue"));
        const ToolRun made = RunTool(QStringLiteral(QUENDA_MAKEDISC), discOptions + QStringList{cue});
        EXPECT_TRUE(made.ok) << made.error.toStdString();
        QFile settings(root_.filePath(QStringLiteral("config/Quenda/CD Player.ini")));
        EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("[CD Player]\nX=%1\nY=%2\n").arg(kDeckX).arg(DeckY(row)).toUtf8());
        settings.close();

        QProcessEnvironment environment = audio_;
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        player_.setProcessEnvironment(environment);
        player_.setStandardErrorFile(root_.filePath(QStringLiteral("player.err")));
        player_.start(QStringLiteral(QUENDA_PLAYER), {cue});
        EXPECT_TRUE(player_.waitForStarted(5000));
        QString deck;
        WaitUntil(
            [&] {
                deck = VisibleWindows(kDeckTitle, player_.processId()).value(0);
                return !deck.isEmpty() || player_.state() == QProcess::NotRunning;
            },
            20s, kPoll);
        return deck;
    }

    static int BarOf(const QString& deck)
    {
        const QImage shot = Screenshot(deck);
        return shot.isNull() ? -1 : LitSegments(shot);
    }

    // Waits for the bar to light `segments`; the time it took in ms, or −1.
    static qint64 WaitForBar(const QString& deck, int segments, std::chrono::milliseconds limit, int* seen)
    {
        QElapsedTimer clock;
        clock.start();
        qint64 shownBy = -1;
        WaitUntil(
            [&] {
                const qint64 asked = clock.elapsed();
                *seen = BarOf(deck);
                if (*seen == segments)
                    shownBy = asked;
                return *seen == segments;
            },
            limit, kPoll);
        return shownBy;
    }

    // The player's standard error so far.
    QString PlayerErrors() const
    {
        QFile errors(root_.filePath(QStringLiteral("player.err")));
        return errors.open(QIODevice::ReadOnly) ? QString::fromUtf8(errors.readAll()) : QString();
    }

    // Whether the visualiser shows changing pictures within the time: three different
    // ones with something lit.
    static bool VisualiserMoves(const QString& deck, std::chrono::milliseconds limit)
    {
        std::vector<QImage> seen;
        return WaitUntil(
            [&] {
                const QImage area = Screenshot(deck).copy(kVisualiser);
                if (!Dark(area) && std::find(seen.begin(), seen.end(), area) == seen.end())
                    seen.push_back(area);
                return seen.size() >= 3;
            },
            limit, kPoll);
    }

    static bool Dark(const QImage& area)
    {
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                const QRgb p = area.pixel(x, y);
                if (qRed(p) + qGreen(p) + qBlue(p) > 3 * 40)
                    return false;
            }
        }
        return !area.isNull();
    }

    QString SinkPercent()
    {
        const ToolRun volume = Pactl({"get-sink-volume", "deck"});
        const QRegularExpressionMatch percent =
            QRegularExpression(QStringLiteral("(\\d+)%")).match(QString::fromLatin1(volume.out));
        return percent.hasMatch() ? percent.captured(1) + QLatin1Char('%') : QString::fromLatin1(volume.out);
    }

    QTemporaryDir root_;
    QProcessEnvironment audio_;
    QProcess server_;
    QProcess player_;
};

} // namespace

TEST_F(VolumeEndToEnd, TheBarShowsAndSetsTheDesktopsVolume)
{
    StartAudioServer();
    ASSERT_TRUE(Pactl({"set-sink-volume", "deck", "100%"}).ok);
    const QString deck = StartDeck(0);
    ASSERT_FALSE(deck.isEmpty()) << "no deck window appeared";
    int seen = -1;
    ASSERT_GE(WaitForBar(deck, 8, 10s, &seen), 0) << "the bar lights " << seen << " at 100 %";

    ASSERT_TRUE(Pactl({"set-sink-volume", "deck", "40%"}).ok);
    const qint64 followed = WaitForBar(deck, 3, 5s, &seen);
    ASSERT_GE(followed, 0) << "the bar lights " << seen << " at 40 %; the sink: " << SinkPercent().toStdString()
                           << "; the player " << (player_.state() == QProcess::Running ? "runs" : "has ended");
    EXPECT_LE(followed, 1000) << "the mixer's change showed only after " << followed << " ms";

    {
        const PointerLock pointer;
        ASSERT_TRUE(pointer.Held());
        const ToolRun clicked = ClickAt(deck, QPoint(kBarLeft + 7, kBarTop + 8));
        ASSERT_TRUE(clicked.ok) << clicked.error.toStdString();
    }
    ASSERT_GE(WaitForBar(deck, 4, 3s, &seen), 0) << "after the click the bar lights " << seen;
    EXPECT_TRUE(WaitUntil([this] { return SinkPercent() == QLatin1String("53%"); }, 3s, kPoll))
        << SinkPercent().toStdString();
    QThread::msleep(700);
    EXPECT_EQ(BarOf(deck), 4) << "the next tick leaves the bar where the click put it";
}

TEST_F(VolumeEndToEnd, TheBarFollowsAServerThatAppearsAfterTheStart)
{
    const QString deck = StartDeck(1);
    ASSERT_FALSE(deck.isEmpty()) << "no deck window appeared";
    // The desktop's sound comes up after the player has found none and plays silently.
    ASSERT_TRUE(WaitUntil([&] { return PlayerErrors().contains(QStringLiteral("no audio server")); }, 10s, kPoll))
        << "the player did not start without a server";
    StartAudioServer();
    ASSERT_TRUE(Pactl({"set-sink-volume", "deck", "40%"}).ok);
    int seen = -1;
    EXPECT_GE(WaitForBar(deck, 3, 5s, &seen), 0) << "the bar lights " << seen << " at 40 %";
    ASSERT_TRUE(Pactl({"set-sink-volume", "deck", "100%"}).ok);
    EXPECT_GE(WaitForBar(deck, 8, 3s, &seen), 0) << "the bar lights " << seen << " at 100 %";
}

TEST_F(VolumeEndToEnd, AFreshStartLeavesTheCdStreamAtFullVolume)
{
    StartAudioServer();
    const QString deck = StartDeck(2, {"--tracks", "1", "--seconds", "30", "--tone"});
    ASSERT_FALSE(deck.isEmpty()) << "no deck window appeared";
    const auto cdVolume = [this] {
        const QString list = QString::fromUtf8(Pactl({"list", "sink-inputs"}).out);
        const qsizetype named = list.indexOf(QStringLiteral("media.name = \"CD Audio\""));
        const qsizetype entry = named < 0 ? -1 : list.lastIndexOf(QStringLiteral("Sink Input #"), named);
        const QRegularExpressionMatch volume =
            QRegularExpression(QStringLiteral("Volume: front-left: \\d+ /\\s*(\\d+)%"))
                .match(list, std::max<qsizetype>(entry, 0));
        return entry >= 0 && volume.hasMatch() ? volume.captured(1).toInt() : -1;
    };
    ASSERT_TRUE(WaitUntil([&] { return cdVolume() >= 0; }, 10s, kPoll)) << "no CD Audio stream";
    // The start has judged the line by then: its level is read a second after the stream appears.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2500) {
        const int percent = cdVolume();
        ASSERT_EQ(percent, 100) << "after " << clock.elapsed() << " ms";
        QThread::msleep(100);
    }
}

TEST_F(VolumeEndToEnd, TheVisualiserDrawsAgainSoonAfterTheServerRestarts)
{
    StartAudioServer();
    const QString deck = StartDeck(3, {});
    ASSERT_FALSE(deck.isEmpty()) << "no deck window appeared";
    ASSERT_TRUE(VisualiserMoves(deck, 10s)) << "the visualiser does not draw the tunes";

    KillAudioServer();
    EXPECT_TRUE(WaitUntil([&] { return Dark(Screenshot(deck).copy(kVisualiser)); }, 3s, kPoll))
        << "the area is cleared, not left with its last picture";
    StartAudioServer();
    EXPECT_TRUE(VisualiserMoves(deck, 5s)) << "the visualiser is not back within 5 s of the server";
    EXPECT_TRUE(WaitUntil([&] { return PlayerErrors().contains(QStringLiteral("is back")); }, 10s, kPoll));
    // Of the player's lines (without a session bus it also says that it has no media controls),
    // one tells the loss and one the return.
    const QStringList lines =
        PlayerErrors().split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("media controls"));
    const QStringList audio = PlayerErrors().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(audio.size() - lines.size(), 2) << audio.join(QLatin1Char('|')).toStdString();
}

TEST_F(VolumeEndToEnd, TheVisualiserDrawsAgainAfterTheServerWasStoppedForTenSeconds)
{
    StartAudioServer();
    const QString deck = StartDeck(4, {});
    ASSERT_FALSE(deck.isEmpty()) << "no deck window appeared";
    ASSERT_TRUE(VisualiserMoves(deck, 10s)) << "the visualiser does not draw the tunes";

    // The fault itself: a server that answers nothing for ten seconds.
    SignalAudioServer(SIGSTOP);
    QThread::sleep(10);
    SignalAudioServer(SIGCONT);
    EXPECT_TRUE(VisualiserMoves(deck, 5s)) << "the visualiser is not back within 5 s of the server going on";
    int seen = -1;
    EXPECT_GE(WaitForBar(deck, 8, 5s, &seen), 0) << "the bar lights " << seen;
    const QStringList all = PlayerErrors().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const qsizetype audio = all.size() - all.filter(QStringLiteral("media controls")).size();
    EXPECT_LE(audio, 2) << "at most one line for a loss and one for the return: "
                        << all.join(QLatin1Char('|')).toStdString();
}
