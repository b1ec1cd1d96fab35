// The real player on a simulated drive: started without an argument under the X server named
// by DISPLAY, it opens drive D (/dev/sr0, the simulator preloaded into it), plays its disc to a
// null sink of the test's own, and at exit writes the disc's catalogue section under the
// identity the same disc has as an image.

#include "SimulatedDrives.h"
#include "platform/AudioCdSerial.h"
#include "platform/linux/discs/ImageDisc.h"
#include "support/E2eSupport.h"
#include "support/Needs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// Runs the player as a child process and judges it from outside: by its window, by the sound
// recorded from a sink loaded for each test, and by the ini file it leaves. SetUp loads the sink
// and creates the scratch folders, whose names StartPlayer then hands to the player through its
// environment. The test makes the disc and adds it to the simulated drives before that start, and
// reads the ini file only after the player has ended.
const QString kDeckTitle = QStringLiteral("Quenda CD Player");
// The disc generator's tones are half of full scale (RMS about 11585).
constexpr double kSoundingRms = 2000.0;

// The RMS of the left channel of what the sink plays for a fifth of a second.
double SinkRms(const QString& sink)
{
    // 44100 / 5 = 8820 frames of 4 bytes (two 16-bit channels), so 35280 bytes.
    constexpr qint64 kBytes = 44100 / 5 * 4;
    QProcess parec;
    parec.start(QStringLiteral("parec"),
        {QStringLiteral("-d"), sink + QStringLiteral(".monitor"), QStringLiteral("--format=s16le"),
            QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20")});
    QByteArray raw;
    if (parec.waitForStarted(5000)) {
        // At most 50 waits of 100 ms, about 5 s; enough data or the end of parec stops the loop
        // sooner.
        for (int i = 0; i < 50 && raw.size() < kBytes && parec.state() == QProcess::Running; ++i) {
            parec.waitForReadyRead(100);
            raw += parec.readAllStandardOutput();
        }
        // parec records until it is stopped, so it has to be ended here.
        parec.kill();
        parec.waitForFinished(5000);
    }
    double sum = 0;
    // Cuts what was read beyond the fifth of a second and drops a partial frame: 35283 bytes still
    // give 8820 frames.
    const qint64 frames = std::min<qint64>(raw.size(), kBytes) / 4;
    for (qint64 i = 0; i < frames; ++i) {
        const auto* at = reinterpret_cast<const unsigned char*>(raw.constData() + i * 4);
        // The low byte comes first; the cast to 16 signed bits restores the sign, so bytes 00 80
        // become 0x8000, which is -32768. Bytes 2 and 3 of the frame, the right channel, are
        // skipped.
        const double left = static_cast<qint16>(static_cast<std::uint16_t>(at[0] | at[1] << 8));
        sum += left * left;
    }
    // Without a frame the division would give NaN; 0.0 counts as silence, and the caller's wait
    // simply measures again.
    return frames > 0 ? std::sqrt(sum / static_cast<double>(frames)) : 0.0;
}

class DriveEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUENDA_NEEDS(!qEnvironmentVariableIsEmpty("DISPLAY"),
            "DISPLAY is not set: these tests need an X server (Xvfb)");
        QUENDA_NEEDS_TOOLS("xdotool", "parec", "pactl");
        QUENDA_NEEDS(RunTool(QStringLiteral("pactl"), {QStringLiteral("info")}).ok, "no audio server answers");
        ASSERT_TRUE(QFile::exists(QStringLiteral(QUENDA_DRIVESIM))) << QUENDA_DRIVESIM;
        ASSERT_TRUE(QDir().mkpath(root_.filePath(QStringLiteral("config/Quenda"))));
        ASSERT_TRUE(QDir().mkpath(root_.filePath(QStringLiteral("runtime"))));
        // The XDG rules want the runtime folder accessible to its owner alone.
        ASSERT_TRUE(QFile::setPermissions(root_.filePath(QStringLiteral("runtime")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        static std::atomic<int> count{0};
        // The process id separates test programs running at once, the counter the tests within
        // one: quenda_drive_4711_0, then quenda_drive_4711_1.
        sink_ = QStringLiteral("quenda_drive_%1_%2").arg(QCoreApplication::applicationPid()).arg(count.fetch_add(1));
        const ToolRun loaded = RunTool(QStringLiteral("pactl"),
            {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + sink_});
        ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
        // pactl prints the index of the loaded module, which TearDown needs to unload it.
        sinkModule_ = QString::fromLatin1(loaded.out.trimmed());
    }
    void TearDown() override
    {
        // The player goes first, so that its sink is not unloaded while it still plays.
        if (player_.state() != QProcess::NotRunning) {
            player_.kill();
            player_.waitForFinished(5000);
        }
        // Empty when SetUp ended before the sink was loaded.
        if (!sinkModule_.isEmpty())
            RunTool(QStringLiteral("pactl"), {QStringLiteral("unload-module"), sinkModule_});
    }

    QString MakeDisc(const QStringList& options)
    {
        const QString cue = root_.filePath(QStringLiteral("Drive Disc.cue"));
        const ToolRun made = RunTool(QStringLiteral(QUENDA_MAKEDISC), QStringList(options) << cue, 60s);
        // ASSERT needs a function returning void, so a failure is only noted here and the path is
        // returned all the same.
        EXPECT_TRUE(made.ok) << made.error.toStdString();
        return cue;
    }

    void StartPlayer()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Forces X11 even in a Wayland session, since xdotool finds only X windows.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        // A new runtime folder hides the audio server's default socket: name it.
        const QString defaultSocket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native");
        if (!env.contains(QStringLiteral("PULSE_SERVER")) && QFile::exists(defaultSocket))
            env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + defaultSocket);
        env.insert(QStringLiteral("PULSE_SINK"), sink_);
        env.insert(QStringLiteral("DRIVESIM_DIR"), QString::fromStdString(drives_.Folder()));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUENDA_DRIVESIM));
        // An instrumented player takes the simulator, which is built without the sanitizers.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        // Inherited options are kept and this one is appended: "a=1" becomes
        // "a=1:verify_asan_link_order=0".
        env.insert(QStringLiteral("ASAN_OPTIONS"),
            (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
        player_.setProcessEnvironment(env);
        player_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        player_.start(QStringLiteral(QUENDA_PLAYER), {});
        ASSERT_TRUE(player_.waitForStarted(5000)) << player_.errorString().toStdString();
    }

    QString CatalogueText() const { return ReadText(root_.filePath(QStringLiteral("config/Quenda/CDPlayer.ini"))); }

    QTemporaryDir root_;
    quenda_test::SimulatedDrives drives_;
    QString sink_;
    QString sinkModule_;
    QProcess player_;
};

TEST_F(DriveEndToEnd, StartedWithoutArgumentItPlaysDriveDAndNamesTheDiscAsItsImage)
{
    const QString cue = MakeDisc({QStringLiteral("--tracks"), QStringLiteral("3"), QStringLiteral("--seconds"),
        QStringLiteral("20"), QStringLiteral("--tone")});
    drives_.Add("sr0", cue);
    // The expected identity is computed from the same cue sheet opened as an image, so no fixed
    // number has to follow changes of the generator.
    const platform::os::ImageOpening image = platform::os::OpenImageDisc(cue);
    ASSERT_TRUE(image.disc) << image.failure.toStdString();
    const QString section = QString::number(platform::AudioCdSerial(image.disc->TableOfContents()), 16).toUpper();

    StartPlayer();
    ASSERT_TRUE(WaitUntil([&] {
        // A player that ends early also ends the wait; the check of its state below then reports
        // it without sitting out the time limit.
        return !VisibleWindows(ExactName(kDeckTitle), player_.processId()).isEmpty()
            || player_.state() == QProcess::NotRunning;
    })) << "no deck window appeared";
    ASSERT_EQ(player_.state(), QProcess::Running);
    EXPECT_TRUE(WaitUntil([&] { return SinkRms(sink_) > kSoundingRms; }, 20s)) << "drive D's disc sounds";

    // SIGTERM lets the player shut down by itself; SIGKILL would leave it no chance to write the
    // catalogue.
    player_.terminate();
    ASSERT_TRUE(player_.waitForFinished(10000));
    EXPECT_EQ(player_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player_.exitCode(), 0);
    EXPECT_TRUE(HasLine(CatalogueText(), QStringLiteral("^\\[") + section + QStringLiteral("\\]")))
        << "the disc's section, named as the image's:\n"
        << CatalogueText().toStdString();
}

} // namespace
