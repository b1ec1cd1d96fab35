// The real player program under the X server named by DISPLAY: driven with xdotool, watched
// through screenshots of its readout and heard through a null sink of its own.
//
// Test processes run in parallel on one X server and one audio server, so each test gives its
// player a private config and runtime folder, a private null sink and its own place on the
// screen, and moves the shared pointer only while it holds a lock that all tests share.

#include "support/E2eSupport.h"
#include "support/Needs.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kWaitLimit = 20s;
constexpr auto kExitLimit = 5s;
constexpr int kSampleRate = 44100;
constexpr int kBytesPerFrame = 4; // 16-bit stereo
const QString kDeckTitle = QStringLiteral("Quenda CD Player");
const QString kErrorTitle = QStringLiteral("Quenda CD Player Error");

// A tone the disc generator writes is half of full scale (RMS about 11585); silence is zeros.
constexpr double kSilentRms = 200.0;
constexpr double kSoundingRms = 2000.0;

// Places on the deck window: the readout panel, the digits inside it, button corners.
const QPoint kPanel(94, 53);
constexpr std::array<int, 6> kDigitLeft = {4, 12, 24, 32, 44, 52};
constexpr int kDigitTop = 3;
constexpr int kButtonCentre = 8;
const QPoint kPlayButton(256, 52);
const QPoint kStopButton(328, 52);
const QPoint kNextButton(304, 52);
const QPoint kSkipNextButton(280, 52);
const QPoint kTrackButton3(256, 12);

// ---------------------------------------------------------------------------------------------
// Reading the seven-segment readout from a screenshot

// One sample point per segment, in the order top, upper left, upper right, middle, lower left,
// lower right, bottom; bit i of a pattern is segment i.
constexpr std::array<std::array<int, 2>, 7> kSegmentPoints = {{{2, 0}, {0, 2}, {4, 2}, {2, 4}, {0, 6}, {4, 6}, {2, 8}}};
constexpr std::array<int, 10> kDigitPatterns = {
    0b1110111, // 0: all but middle
    0b0100100, // 1: upper right, lower right
    0b1011101, // 2: top, upper right, middle, lower left, bottom
    0b1101101, // 3: top, upper right, middle, lower right, bottom
    0b0101110, // 4: upper left, upper right, middle, lower right
    0b1101011, // 5: top, upper left, middle, lower right, bottom
    0b1111010, // 6: upper left, middle, lower left, lower right, bottom
    0b0100101, // 7: top, upper right, lower right
    0b1111111, // 8: all
    0b1101111, // 9: all but lower left
};

// The numeral a digit shows, or -1 for a blank or unreadable digit.
int DecodeDigit(const QImage& image, QPoint origin)
{
    int pattern = 0;
    for (std::size_t i = 0; i < kSegmentPoints.size(); ++i) {
        const QPoint at = origin + QPoint(kSegmentPoints[i][0], kSegmentPoints[i][1]);
        if (IsAqua(image.pixel(at)))
            pattern |= 1 << i;
    }
    for (std::size_t n = 0; n < kDigitPatterns.size(); ++n) {
        if (kDigitPatterns[n] == pattern)
            return static_cast<int>(n);
    }
    return -1;
}

struct Readout {
    int track = -1;
    int minutes = -1;
    int seconds = -1;

    bool Readable() const { return track >= 0 && minutes >= 0 && seconds >= 0; }
    int TotalSeconds() const { return minutes * 60 + seconds; }
    bool operator==(const Readout&) const = default;
};

std::string Describe(const std::optional<Readout>& r)
{
    if (!r)
        return "no screenshot";
    char text[32];
    std::snprintf(text, sizeof text, "%02d %02d:%02d", r->track, r->minutes, r->seconds);
    return r->Readable() ? text : std::string("unreadable (") + text + ")";
}

std::optional<Readout> DecodeReadout(const QImage& image)
{
    if (image.width() < kPanel.x() + 61 || image.height() < kPanel.y() + 15)
        return std::nullopt;
    std::array<int, 6> digit{};
    for (std::size_t i = 0; i < digit.size(); ++i)
        digit[i] = DecodeDigit(image, kPanel + QPoint(kDigitLeft[i], kDigitTop));
    const auto number = [](int high, int low) { return high < 0 || low < 0 ? -1 : high * 10 + low; };
    return Readout{number(digit[0], digit[1]), number(digit[2], digit[3]), number(digit[4], digit[5])};
}

// ---------------------------------------------------------------------------------------------
// Sound

double Rms(const std::vector<qint16>& samples)
{
    if (samples.empty())
        return 0.0;
    double sum = 0.0;
    for (const qint16 s : samples)
        sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Counts sign changes with a hysteresis band, so noise near zero adds no crossings.
double ToneFrequency(const std::vector<qint16>& samples)
{
    constexpr int band = 1000;
    int crossings = 0;
    int sign = 0;
    for (const qint16 s : samples) {
        const int now = s > band ? 1 : (s < -band ? -1 : 0);
        if (now != 0 && now != sign) {
            if (sign != 0)
                ++crossings;
            sign = now;
        }
    }
    const double seconds = static_cast<double>(samples.size()) / kSampleRate;
    return seconds > 0 ? crossings / 2.0 / seconds : 0.0;
}

// ---------------------------------------------------------------------------------------------
// The fixture

struct Window {
    QString id;
    QString name;
};

class PlayerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUENDA_NEEDS(!qEnvironmentVariableIsEmpty("DISPLAY"),
            "DISPLAY is not set: these tests need an X server (Xvfb)");
        QUENDA_NEEDS_TOOLS("xdotool", "import", "parec", "pactl");
        ASSERT_TRUE(QFile::exists(QStringLiteral(QUENDA_PLAYER))) << QUENDA_PLAYER;
        ASSERT_TRUE(QFile::exists(QStringLiteral(QUENDA_MAKEDISC))) << QUENDA_MAKEDISC;
        ASSERT_TRUE(root_.isValid());
        configHome_ = root_.filePath(QStringLiteral("config"));
        runtimeDir_ = root_.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(configHome_ + QStringLiteral("/Quenda")));
        ASSERT_TRUE(QDir().mkpath(runtimeDir_));
        ASSERT_TRUE(QFile::setPermissions(runtimeDir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        LoadPrivateSink();
    }

    void TearDown() override
    {
        for (const auto& player : players_) {
            if (player->state() != QProcess::NotRunning) {
                player->kill();
                player->waitForFinished(Millis(kExitLimit));
            }
        }
        if (!sinkModule_.isEmpty())
            RunTool(QStringLiteral("pactl"), {QStringLiteral("unload-module"), sinkModule_});
    }

    bool AudioServerAnswers() const { return !sinkName_.isEmpty(); }

    // A deck started on a new disc in its own screen slot, once track 1 is seen playing;
    // empty, with the reason recorded as a failure, when it is not.
    QString StartPlayingDeck(const QStringList& discOptions, int slot, QProcess** started = nullptr)
    {
        PlaceDeck(slot);
        QProcess* player = StartPlayer({MakeDisc(discOptions)});
        if (started)
            *started = player;
        const QString deck = WaitForDeck(player);
        if (deck.isEmpty()) {
            ADD_FAILURE() << "no deck window appeared";
            return {};
        }
        bool matched = false;
        const auto seen = WaitForReadout(
            deck, [](const Readout& r) { return r.track == 1 && r.TotalSeconds() >= 1; }, matched);
        if (!matched) {
            ADD_FAILURE() << "not playing track 1: " << Describe(seen);
            return {};
        }
        return deck;
    }

    QString SettingsFile() const { return configHome_ + QStringLiteral("/Quenda/CD Player.ini"); }

    // Writes a window place for the deck, so decks of parallel tests never overlap.
    void PlaceDeck(int slot)
    {
        QFile file(SettingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("[CD Player]\nX=%1\nY=%2\n").arg(kSlotX).arg(SlotY(slot)).toUtf8());
    }
    static constexpr int kSlotX = 20;
    static int SlotY(int slot) { return 20 + 90 * slot; }

    QString MakeDisc(const QStringList& options)
    {
        const QString cue = root_.filePath(QStringLiteral("Test Disc.cue"));
        const ToolRun made = RunTool(QStringLiteral(QUENDA_MAKEDISC), QStringList(options) << cue, 60s);
        EXPECT_TRUE(made.ok) << made.error.toStdString();
        return cue;
    }

    QProcess* StartPlayer(const QStringList& arguments)
    {
        auto player = std::make_unique<QProcess>();
        player->setProcessEnvironment(PlayerEnvironment());
        player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        player->start(QStringLiteral(QUENDA_PLAYER), arguments);
        EXPECT_TRUE(player->waitForStarted(Millis(kExitLimit))) << player->errorString().toStdString();
        players_.push_back(std::move(player));
        return players_.back().get();
    }

    static std::vector<Window> VisibleWindows(const QProcess* player)
    {
        std::vector<Window> windows;
        for (const QString& id : e2e::VisibleWindows(kDeckTitle, player->processId())) {
            const ToolRun name = RunTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id});
            if (name.ok)
                windows.push_back({id, QString::fromUtf8(name.out.trimmed())});
        }
        return windows;
    }

    // The deck and the error box by their exact captions.
    static bool IsErrorBox(const Window& w) { return w.name == kErrorTitle; }
    static bool IsDeck(const Window& w) { return w.name == kDeckTitle; }

    static std::vector<Window> DeckWindows(const QProcess* player)
    {
        std::vector<Window> decks;
        for (const Window& w : VisibleWindows(player)) {
            if (IsDeck(w))
                decks.push_back(w);
        }
        return decks;
    }

    static QString WaitForWindow(const QProcess* player, bool (*wanted)(const Window&))
    {
        QString id;
        WaitUntil([&] {
            for (const Window& w : VisibleWindows(player)) {
                if (wanted(w))
                    id = w.id;
            }
            return !id.isEmpty() || player->state() == QProcess::NotRunning;
        });
        return id;
    }

    static QString WaitForDeck(const QProcess* player) { return WaitForWindow(player, IsDeck); }

    static void Click(const QString& window, QPoint button)
    {
        const PointerLock pointer;
        ASSERT_TRUE(pointer.Held()) << "cannot lock " << PointerLockPath().toStdString();
        const QPoint at = button + QPoint(kButtonCentre, kButtonCentre);
        const ToolRun clicked = ClickAt(window, at);
        ASSERT_TRUE(clicked.ok) << clicked.error.toStdString();
    }

    static std::optional<Readout> ReadReadout(const QString& window) { return DecodeReadout(Screenshot(window)); }

    // Polls the readout until it satisfies the condition; returns the last readout seen.
    static std::optional<Readout> WaitForReadout(const QString& window,
        const std::function<bool(const Readout&)>& wanted, bool& matched, std::chrono::milliseconds limit = kWaitLimit)
    {
        std::optional<Readout> last;
        matched = WaitUntil(
            [&] {
                last = ReadReadout(window);
                return last && last->Readable() && wanted(*last);
            },
            limit);
        return last;
    }

    // Left channel of what plays on the private sink for the given time.
    // Whether the sink falls silent within a few seconds (what was buffered when the sound
    // was stopped may still be heard for a moment).
    bool FallsSilent()
    {
        return WaitUntil([&] { return Rms(Record(0.3)) < kSilentRms; }, std::chrono::seconds(5),
            std::chrono::milliseconds(0));
    }

    std::vector<qint16> Record(double seconds)
    {
        const qint64 wanted = static_cast<qint64>(seconds * kSampleRate) * kBytesPerFrame;
        QProcess parec;
        parec.start(QStringLiteral("parec"),
            {QStringLiteral("-d"), sinkName_ + QStringLiteral(".monitor"), QStringLiteral("--format=s16le"),
                QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20")});
        QByteArray raw;
        if (parec.waitForStarted(Millis(kExitLimit))) {
            const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000)) + 10s;
            while (raw.size() < wanted && Clock::now() < deadline && parec.state() == QProcess::Running) {
                parec.waitForReadyRead(100);
                raw += parec.readAllStandardOutput();
            }
            parec.kill();
            parec.waitForFinished(Millis(kExitLimit));
        }
        EXPECT_GE(raw.size(), wanted) << "parec delivered too little from " << sinkName_.toStdString();
        std::vector<qint16> left;
        const qint64 frames = std::min<qint64>(raw.size(), wanted) / kBytesPerFrame;
        left.reserve(static_cast<std::size_t>(frames));
        for (qint64 i = 0; i < frames; ++i) {
            const auto* at = reinterpret_cast<const unsigned char*>(raw.constData() + i * kBytesPerFrame);
            left.push_back(static_cast<qint16>(static_cast<std::uint16_t>(at[0] | at[1] << 8)));
        }
        return left;
    }

    QTemporaryDir root_;
    QString configHome_;
    QString runtimeDir_;
    // "keyfile" keeps the desktop settings in a file under configHome_, readable from here.
    QString gsettingsBackend_ = QStringLiteral("memory");

private:
    void LoadPrivateSink()
    {
        if (!RunTool(QStringLiteral("pactl"), {QStringLiteral("info")}).ok)
            return;
        static std::atomic<int> count{0};
        const QString name =
            QStringLiteral("quenda_e2e_%1_%2").arg(QCoreApplication::applicationPid()).arg(count.fetch_add(1));
        const ToolRun loaded = RunTool(QStringLiteral("pactl"),
            {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name});
        ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
        sinkModule_ = QString::fromLatin1(loaded.out.trimmed());
        sinkName_ = name;
    }

    QProcessEnvironment PlayerEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The test runner renders off screen; the player must reach the X server.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome_);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir_);
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), gsettingsBackend_);
        // A new runtime folder hides the audio server's default socket: name it.
        const QString defaultSocket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native");
        if (!env.contains(QStringLiteral("PULSE_SERVER")) && QFile::exists(defaultSocket))
            env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + defaultSocket);
        if (!sinkName_.isEmpty())
            env.insert(QStringLiteral("PULSE_SINK"), sinkName_);
        return env;
    }

    QString sinkName_;
    QString sinkModule_;
    std::vector<std::unique_ptr<QProcess>> players_;
};

::testing::AssertionResult ExitsCleanly(QProcess& player)
{
    if (player.state() != QProcess::NotRunning && !player.waitForFinished(Millis(kExitLimit)))
        return ::testing::AssertionFailure() << "the player still runs after " << kExitLimit.count() << " s";
    if (player.exitStatus() != QProcess::NormalExit)
        return ::testing::AssertionFailure() << "the player crashed";
    if (player.exitCode() != 0)
        return ::testing::AssertionFailure() << "the player exited with code " << player.exitCode();
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// Tests

TEST_F(PlayerEndToEnd, PlaysTheFirstTrackAtOnceAndTheNextWhenItEnds)
{
    QUENDA_NEEDS(AudioServerAnswers(), "no PulseAudio server answers");
    const QString cue = MakeDisc({QStringLiteral("--tracks"), QStringLiteral("3"), QStringLiteral("--seconds"),
        QStringLiteral("5"), QStringLiteral("--tone")});
    PlaceDeck(0);
    QProcess* player = StartPlayer({cue});
    const QString deck = WaitForDeck(player);
    ASSERT_FALSE(deck.isEmpty()) << "no deck window appeared";
    EXPECT_EQ(Screenshot(deck).size(), QSize(350, 71));

    bool matched = false;
    const auto first = WaitForReadout(
        deck, [](const Readout& r) { return r.track == 1; }, matched);
    ASSERT_TRUE(matched) << "readout: " << Describe(first);
    const auto later = WaitForReadout(
        deck, [&](const Readout& r) { return r.track == 1 && r.TotalSeconds() > first->TotalSeconds(); }, matched, 5s);
    ASSERT_TRUE(matched) << "time stands at " << Describe(later);
    EXPECT_NEAR(ToneFrequency(Record(0.5)), 440.0, 44.0);

    const auto second = WaitForReadout(
        deck, [](const Readout& r) { return r.track == 2; }, matched, 10s);
    ASSERT_TRUE(matched) << "track 2 never came: " << Describe(second);
    EXPECT_NEAR(ToneFrequency(Record(0.5)), 880.0, 88.0);
}

TEST_F(PlayerEndToEnd, SecondStartLeavesTheFirstDeckAlone)
{
    const QString cue = MakeDisc({QStringLiteral("--tracks"), QStringLiteral("2"), QStringLiteral("--seconds"),
        QStringLiteral("5"), QStringLiteral("--tone")});
    PlaceDeck(1);
    QProcess* first = StartPlayer({cue});
    ASSERT_FALSE(WaitForDeck(first).isEmpty()) << "no deck window appeared";

    QProcess* second = StartPlayer({cue});
    EXPECT_TRUE(ExitsCleanly(*second));
    EXPECT_EQ(first->state(), QProcess::Running);
    // The first deck shows itself again when asked, which may briefly unmap it.
    EXPECT_TRUE(WaitUntil([&] { return DeckWindows(first).size() == 1u; })) << "the first deck is gone or doubled";
}

TEST_F(PlayerEndToEnd, HeldImageShowsTheErrorBoxAndStillSavesSettings)
{
    const QString cue =
        MakeDisc({QStringLiteral("--tracks"), QStringLiteral("2"), QStringLiteral("--seconds"), QStringLiteral("5")});
    QString bin = cue;
    bin.replace(QRegularExpression(QStringLiteral("cue$")), QStringLiteral("bin"));
    const FileLock cueHeld(cue, false);
    const FileLock binHeld(bin, false);
    ASSERT_TRUE(cueHeld.Held() && binHeld.Held());

    QProcess* player = StartPlayer({cue});
    const QString box = WaitForWindow(player, IsErrorBox);
    ASSERT_FALSE(box.isEmpty()) << "no window named \"" << kErrorTitle.toStdString() << "\" appeared";
    // The press alone closes the box, so sending the release fails on the vanished window:
    // only the player's exit tells whether the key arrived. A key that reaches the box before
    // it takes input is lost, so it is sent again while the box stays.
    int presses = 0;
    // The key stays down when its release fails: let go of it, or its repeats close every box
    // that shows on this display later. Under the pointer lock no other test's box is up meanwhile.
    do {
        ++presses;
        const PointerLock pointer;
        RunTool(QStringLiteral("xdotool"),
            {QStringLiteral("key"), QStringLiteral("--window"), box, QStringLiteral("Return")});
        RunTool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Return")});
    } while (!player->waitForFinished(1000) && presses < 5);
    ASSERT_TRUE(ExitsCleanly(*player));

    const QString settings = ReadText(SettingsFile());
    EXPECT_TRUE(HasLine(settings, QStringLiteral("^X=-?\\d+"))) << settings.toStdString();
    EXPECT_TRUE(HasLine(settings, QStringLiteral("^Y=-?\\d+"))) << settings.toStdString();
}

TEST_F(PlayerEndToEnd, ControlsPauseStopPickNextAndSkip)
{
    QUENDA_NEEDS(AudioServerAnswers(), "no PulseAudio server answers");
    const QString deck = StartPlayingDeck({QStringLiteral("--tracks"), QStringLiteral("4"), QStringLiteral("--seconds"),
                                              QStringLiteral("20"), QStringLiteral("--tone")},
        2);
    ASSERT_FALSE(deck.isEmpty());
    bool matched = false;
    std::optional<Readout> seen;

    // Pause: nothing sounds, and the time stands still while a second and a half is recorded.
    Click(deck, kPlayButton);
    EXPECT_TRUE(FallsSilent()) << "the tone goes on after Pause";
    const auto paused = ReadReadout(deck);
    ASSERT_TRUE(paused && paused->Readable()) << Describe(paused);
    EXPECT_LT(Rms(Record(1.5)), kSilentRms);
    EXPECT_EQ(Describe(ReadReadout(deck)), Describe(paused));

    // Resume: the time moves on and the tone is back.
    Click(deck, kPlayButton);
    seen = WaitForReadout(
        deck, [&](const Readout& r) { return r.TotalSeconds() > paused->TotalSeconds(); }, matched, 5s);
    EXPECT_TRUE(matched) << "time stands at " << Describe(seen);
    EXPECT_GT(Rms(Record(0.3)), kSoundingRms);

    // Stop: back to the first track at 00:00, silent.
    Click(deck, kStopButton);
    seen = WaitForReadout(
        deck,
        [](const Readout& r) {
            return r == Readout{1, 0, 0};
        },
        matched, 5s);
    EXPECT_TRUE(matched) << "after Stop: " << Describe(seen);
    EXPECT_TRUE(FallsSilent()) << "the tone goes on after Stop";

    // A pick while stopped only selects; Play then starts it.
    Click(deck, kTrackButton3);
    seen = WaitForReadout(
        deck,
        [](const Readout& r) {
            return r == Readout{3, 0, 0};
        },
        matched, 5s);
    EXPECT_TRUE(matched) << "after track button 3: " << Describe(seen);
    Click(deck, kPlayButton);
    seen = WaitForReadout(
        deck, [](const Readout& r) { return r.track == 3 && r.TotalSeconds() >= 1; }, matched, 5s);
    ASSERT_TRUE(matched) << "track 3 does not play: " << Describe(seen);
    EXPECT_NEAR(ToneFrequency(Record(0.5)), 1320.0, 132.0);

    Click(deck, kNextButton);
    seen = WaitForReadout(
        deck, [](const Readout& r) { return r.track == 4 && r.TotalSeconds() >= 1; }, matched, 5s);
    ASSERT_TRUE(matched) << "track 4 does not play after Next: " << Describe(seen);
    EXPECT_NEAR(ToneFrequency(Record(0.5)), 1760.0, 176.0);

    // Skip forward: one step at the press and one at the release. Clicking right after the
    // time digits change leaves the most room before the next poll rewrites them.
    const auto before = ReadReadout(deck);
    ASSERT_TRUE(before && before->Readable()) << Describe(before);
    seen = WaitForReadout(
        deck, [&](const Readout& r) { return r.TotalSeconds() != before->TotalSeconds(); }, matched, 3s);
    ASSERT_TRUE(matched) << "time stands at " << Describe(seen);
    Click(deck, kSkipNextButton);
    const auto skipped = ReadReadout(deck);
    ASSERT_TRUE(skipped && skipped->Readable()) << Describe(skipped);
    EXPECT_EQ(skipped->track, 4);
    const int jump = skipped->TotalSeconds() - seen->TotalSeconds();
    EXPECT_TRUE(jump >= 2 && jump <= 3) << Describe(seen) << " became " << Describe(skipped);
}

TEST_F(PlayerEndToEnd, TerminationSignalDuringTheStartEndsItCleanly)
{
    // The start stops in the error box of a held image, before the deck exists.
    const QString cue =
        MakeDisc({QStringLiteral("--tracks"), QStringLiteral("1"), QStringLiteral("--seconds"), QStringLiteral("4")});
    QString bin = cue;
    bin.replace(QRegularExpression(QStringLiteral("cue$")), QStringLiteral("bin"));
    const FileLock cueHeld(cue, false);
    const FileLock binHeld(bin, false);
    ASSERT_TRUE(cueHeld.Held() && binHeld.Held());
    gsettingsBackend_ = QStringLiteral("keyfile");
    const QString desktopSettings = configHome_ + QStringLiteral("/glib-2.0/settings/keyfile");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(desktopSettings).path()));
    QFile keyFile(desktopSettings);
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
    keyFile.write("[org/gnome/desktop/media-handling]\nautorun-never=true\n");
    keyFile.close();
    const QString socket = runtimeDir_ + QStringLiteral("/Quenda Cdplayer");
    // The box takes the keys another test sends to its own box: hold the pointer lock while it is up.
    const PointerLock pointer;
    ASSERT_TRUE(pointer.Held());

    QProcess* player = StartPlayer({cue});
    ASSERT_FALSE(WaitForWindow(player, IsErrorBox).isEmpty()) << "no error box appeared";
    EXPECT_TRUE(QFile::exists(socket)) << "the instance guard listens";
    // gsettings-desktop-schemas is among the test dependencies.
    EXPECT_TRUE(HasLine(ReadText(desktopSettings), QStringLiteral("^autorun-never=false")))
        << "autorun is on for the run";
    player->terminate();
    ASSERT_TRUE(ExitsCleanly(*player));
    EXPECT_FALSE(QFile::exists(socket)) << "the instance socket is released";
    EXPECT_TRUE(HasLine(ReadText(desktopSettings), QStringLiteral("^autorun-never=true"))) << "autorun is put back";
    EXPECT_FALSE(QFile::exists(configHome_ + QStringLiteral("/Quenda/autorun-saved")));
}

TEST_F(PlayerEndToEnd, TerminationSignalClosesThePlayerAndSavesSettings)
{
    QProcess* player = nullptr;
    const QString deck = StartPlayingDeck({QStringLiteral("--tracks"), QStringLiteral("2"), QStringLiteral("--seconds"),
                                              QStringLiteral("5"), QStringLiteral("--tone")},
        3, &player);
    ASSERT_FALSE(deck.isEmpty());

    player->terminate();
    ASSERT_TRUE(ExitsCleanly(*player));
    const QString settings = ReadText(SettingsFile());
    EXPECT_TRUE(HasLine(settings, QStringLiteral("^spectrum mode=\\d+"))) << settings.toStdString();
    EXPECT_TRUE(HasLine(settings, QStringLiteral("^Repeat=\\d+"))) << settings.toStdString();
    EXPECT_TRUE(HasLine(settings, QStringLiteral("^X=%1").arg(kSlotX))) << settings.toStdString();
    EXPECT_TRUE(HasLine(settings, QStringLiteral("^Y=%1").arg(SlotY(3)))) << settings.toStdString();
}

} // namespace

TEST_F(PlayerEndToEnd, EjectAndLoadAnImageDriveGoThroughNoDisc)
{
    QUENDA_NEEDS(AudioServerAnswers(), "no PulseAudio server answers");
    const QString deck = StartPlayingDeck({QStringLiteral("--tracks"), QStringLiteral("2"), QStringLiteral("--seconds"),
                                              QStringLiteral("20"), QStringLiteral("--tone")},
        4);
    ASSERT_FALSE(deck.isEmpty());
    bool matched = false;
    std::optional<Readout> seen;

    Click(deck, kStopButton); // Stop
    seen = WaitForReadout(
        deck,
        [](const Readout& r) {
            return r == Readout{1, 0, 0};
        },
        matched, 5s);
    ASSERT_TRUE(matched) << "after Stop: " << Describe(seen);
    Click(deck, kStopButton); // Eject: the image drive reports its removal
    seen = WaitForReadout(
        deck,
        [](const Readout& r) {
            return r == Readout{0, 0, 0};
        },
        matched, 5s);
    ASSERT_TRUE(matched) << "after Eject: " << Describe(seen);
    EXPECT_TRUE(FallsSilent()) << "the tone goes on after Eject";

    Click(deck, kStopButton); // Insert Disc: the image comes back and plays from track 1
    seen = WaitForReadout(
        deck, [](const Readout& r) { return r.track == 1 && r.TotalSeconds() >= 1; }, matched, 8s);
    ASSERT_TRUE(matched) << "after loading: " << Describe(seen);
    EXPECT_NEAR(ToneFrequency(Record(0.5)), 440.0, 44.0);
}

TEST_F(PlayerEndToEnd, PowerButtonSavesThePlaceAndTheRepeatMode)
{
    const QString cue =
        MakeDisc({QStringLiteral("--tracks"), QStringLiteral("2"), QStringLiteral("--seconds"), QStringLiteral("5")});
    PlaceDeck(5);
    QProcess* player = StartPlayer({cue});
    const QString deck = WaitForDeck(player);
    ASSERT_FALSE(deck.isEmpty()) << "no deck window appeared";
    Click(deck, QPoint(48, 52)); // Repeat: off
    Click(deck, QPoint(16, 12)); // Power
    ASSERT_TRUE(ExitsCleanly(*player));
    const QString settings = ReadText(SettingsFile());
    EXPECT_TRUE(HasLine(settings, QStringLiteral("^Repeat=2"))) << settings.toStdString();
    EXPECT_TRUE(HasLine(settings, QStringLiteral("^X=%1").arg(kSlotX))) << settings.toStdString();
    EXPECT_TRUE(HasLine(settings, QStringLiteral("^Y=%1").arg(SlotY(5)))) << settings.toStdString();
}

namespace {

// The visualiser's area on the deck: Panel3's place plus the panes' place in it.
const QRect kVisualiser(52, 17, 128, 16);

struct PaneColours {
    int aqua = 0;
    int yellow = 0;
    int spectrumRed = 0; // the dark reds at the foot of spectrum columns
    int lit = 0;
};

PaneColours CountPaneColours(const QImage& deck)
{
    PaneColours count;
    if (deck.width() < kVisualiser.right() + 1 || deck.height() < kVisualiser.bottom() + 1)
        return count;
    for (int y = kVisualiser.top(); y <= kVisualiser.bottom(); ++y) {
        for (int x = kVisualiser.left(); x <= kVisualiser.right(); ++x) {
            const QRgb p = deck.pixel(x, y);
            const bool aqua = qRed(p) < 40 && qGreen(p) > 215 && qBlue(p) > 215;
            const bool yellow = qRed(p) > 215 && qGreen(p) > 215 && qBlue(p) < 40;
            count.aqua += aqua;
            count.yellow += yellow;
            count.spectrumRed += qRed(p) > 110 && qGreen(p) < 40 && qBlue(p) < 40;
            count.lit += (qRed(p) | qGreen(p) | qBlue(p)) > 40;
        }
    }
    return count;
}

bool HalveRightChannel(const QString& bin)
{
    QFile file(bin);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray audio = file.readAll();
    for (qsizetype at = 2; at + 1 < audio.size(); at += kBytesPerFrame) {
        auto* bytes = reinterpret_cast<unsigned char*>(audio.data() + at);
        const auto right = static_cast<qint16>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
        const auto half = static_cast<std::uint16_t>(static_cast<qint16>(right / 2));
        bytes[0] = static_cast<unsigned char>(half & 0xFF);
        bytes[1] = static_cast<unsigned char>(half >> 8);
    }
    return file.seek(0) && file.write(audio) == audio.size();
}

} // namespace

TEST_F(PlayerEndToEnd, VisualiserShowsTheMusicInEachModeAndKeepsTheModeAtExit)
{
    QUENDA_NEEDS(AudioServerAnswers(), "no PulseAudio server answers");
    // A tone whose right channel is half as loud, so the two traces part.
    const QString cue = MakeDisc({QStringLiteral("--tracks"), QStringLiteral("2"), QStringLiteral("--seconds"),
        QStringLiteral("30"), QStringLiteral("--tone")});
    ASSERT_TRUE(
        HalveRightChannel(QString(cue).replace(QRegularExpression(QStringLiteral("cue$")), QStringLiteral("bin"))));
    PlaceDeck(6);
    QProcess* player = StartPlayer({cue});
    const QString deck = WaitForDeck(player);
    ASSERT_FALSE(deck.isEmpty()) << "no deck window appeared";
    bool matched = false;
    const auto playing = WaitForReadout(
        deck, [](const Readout& r) { return r.track == 1 && r.TotalSeconds() >= 1; }, matched);
    ASSERT_TRUE(matched) << "not playing track 1: " << Describe(playing);
    PaneColours seen;
    const auto waitForPanes = [&](const std::function<bool(const PaneColours&)>& wanted) {
        return WaitUntil(
            [&] {
                seen = CountPaneColours(Screenshot(deck));
                return wanted(seen);
            },
            5s);
    };
    const QPoint visualiser = kVisualiser.topLeft() + QPoint(40, 0);

    // Mode 1, the default: aqua peak bars.
    EXPECT_TRUE(waitForPanes([](const PaneColours& c) { return c.aqua >= 12 && c.aqua == c.lit; }))
        << "aqua " << seen.aqua << " of " << seen.lit;

    // Pause: the area clears and stays black.
    Click(deck, kPlayButton);
    EXPECT_TRUE(waitForPanes([](const PaneColours& c) { return c.lit == 0; })) << "lit " << seen.lit;
    QThread::msleep(300);
    EXPECT_EQ(CountPaneColours(Screenshot(deck)).lit, 0);
    Click(deck, kPlayButton);
    EXPECT_TRUE(waitForPanes([](const PaneColours& c) { return c.aqua >= 12; })) << "aqua " << seen.aqua;

    // Two clicks on the area: mode 3, spectrum columns red at their foot.
    Click(deck, visualiser);
    QThread::msleep(600); // two separate clicks, not a double click
    Click(deck, visualiser);
    EXPECT_TRUE(waitForPanes([](const PaneColours& c) { return c.spectrumRed >= 2 && c.aqua == 0; }))
        << "red " << seen.spectrumRed << ", aqua " << seen.aqua;

    // One more: mode 4, the left trace yellow and the right one aqua.
    Click(deck, visualiser);
    EXPECT_TRUE(waitForPanes([](const PaneColours& c) { return c.yellow >= 16 && c.aqua >= 16 && c.spectrumRed == 0; }))
        << "yellow " << seen.yellow << ", aqua " << seen.aqua;

    Click(deck, QPoint(16, 12)); // Power
    ASSERT_TRUE(ExitsCleanly(*player));
    const QString settings = ReadText(SettingsFile());
    EXPECT_TRUE(HasLine(settings, QStringLiteral("^spectrum mode=4"))) << settings.toStdString();
}
