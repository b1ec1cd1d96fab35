// The real player on a private session bus of its own, driven with playerctl as
// the desktop's media keys and sound menus drive it.

#include "support/E2eSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// Starts the player on a generated disc image and checks what it answers over D-Bus. The fixture
// builds the disc in a temporary folder, and its helpers start a bus daemon, start the player with
// that bus address, and put questions to it through short-lived playerctl processes. One test
// walks the deck through its controls, each step relying on the state the step before left. The
// other gives the player a bus address where nothing listens and reads its error output.
// StartPlayer must come before Ctl, because it stores the address Ctl uses.
const QString kPlayerName = QStringLiteral("quenda_cd_player");

class MprisEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QDir(folder.path()).mkpath(QStringLiteral("runtime"));
        // The XDG rules want a runtime folder that its owner alone can reach, hence the narrowed
        // permissions.
        QFile::setPermissions(folder.filePath(QStringLiteral("runtime")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess makedisc;
        makedisc.start(QStringLiteral(QUENDA_MAKEDISC), {Disc()});
        ASSERT_TRUE(makedisc.waitForFinished(30000) && makedisc.exitCode() == 0)
            << makedisc.readAllStandardError().toStdString();
    }

    void TearDown() override
    {
        // The player goes first, so its bus is still there while it shuts down. Each process gets
        // 5 seconds to end by itself before it is killed; one that was never started is skipped.
        for (QProcess* process : {&player, &bus}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }

    QString Disc() const { return folder.filePath(QStringLiteral("Demo.cue")); }

    // A session bus of the test's own.
    QString StartBus()
    {
        // Without forking, the daemon stays the child that this QProcess holds, so TearDown can
        // stop it. It prints its address on standard output, descriptor 1.
        bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--print-address=1")});
        if (!bus.waitForStarted(5000)
            || !WaitUntil([this] { return bus.canReadLine() || bus.waitForReadyRead(100); }, 10s))
            return {};
        return QString::fromUtf8(bus.readLine()).trimmed();
    }

    void StartPlayer(const QString& busAddress)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        // The catalogue that the first test writes lies under this folder, so the user's own
        // settings stay out of the run.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUENDA_AUDIO"), QStringLiteral("null"));
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        player.setProcessEnvironment(env);
        player.start(QStringLiteral(QUENDA_PLAYER), {Disc()});
        ASSERT_TRUE(player.waitForStarted(5000));
        // Reached only after a successful start: a failed assertion above leaves this helper early
        // and the address stays empty.
        address = busAddress;
    }

    // playerctl's answer for the deck, trimmed; empty when it fails.
    QString Ctl(const QStringList& arguments)
    {
        QProcess ctl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        ctl.setProcessEnvironment(env);
        ctl.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("-p"), kPlayerName} + arguments);
        if (!ctl.waitForFinished(10000) || ctl.exitCode() != 0)
            return {};
        return QString::fromUtf8(ctl.readAllStandardOutput()).trimmed();
    }

    bool CtlShows(const QStringList& arguments, const QString& expected)
    {
        // Each try runs a new playerctl, since a command can return before the deck shows its
        // effect.
        return WaitUntil([&] { return Ctl(arguments) == expected; });
    }

    // A failed call gives an empty string and so 0.0, which cannot satisfy a wait for a position
    // of 1 second or more.
    double PositionSeconds() { return Ctl({QStringLiteral("position")}).toDouble(); }

    // Declared first and so destroyed last, after the process objects that use files in it.
    QTemporaryDir folder;
    QProcess bus;
    QProcess player;
    QString address;
};

TEST_F(MprisEndToEnd, PlayerctlControlsTheDeck)
{
    const QString busAddress = StartBus();
    ASSERT_FALSE(busAddress.isEmpty()) << "dbus-daemon gave no address";
    StartPlayer(busAddress);
    ASSERT_TRUE(CtlShows({QStringLiteral("status")}, QStringLiteral("Playing")))
        << player.readAllStandardError().toStdString();

    // The demo disc's CD-Text names it while the catalogue does not.
    EXPECT_TRUE(CtlShows({QStringLiteral("metadata"), QStringLiteral("title")},
        QStringLiteral("Twinkle, Twinkle, Little Star")));
    EXPECT_EQ(Ctl({QStringLiteral("metadata"), QStringLiteral("album")}), QStringLiteral("Quenda Demo"));
    EXPECT_EQ(Ctl({QStringLiteral("metadata"), QStringLiteral("artist")}), QStringLiteral("The Quenda Ensemble"));

    // The disc's section in the catalogue is the serial in its track id (playerctl quotes an object path).
    const QString trackId =
        Ctl({QStringLiteral("metadata"), QStringLiteral("mpris:trackid")}).remove(QLatin1Char('\''));
    // The path begins with a slash, so the first part is empty: "/a/b/c/d/e/f/g" splits into 8
    // parts, and parts[5] is "e".
    const QStringList parts = trackId.split(QLatin1Char('/'));
    ASSERT_EQ(parts.size(), 8) << trackId.toStdString();
    QDir().mkpath(folder.filePath(QStringLiteral("config/Quenda")));
    QFile catalogue(folder.filePath(QStringLiteral("config/Quenda/CDPlayer.ini")));
    ASSERT_TRUE(catalogue.open(QIODevice::WriteOnly));
    // Keys count from 0, so 0 names track 1 and 1 names track 2, which the step to the next track
    // checks later. The player is already running and has to pick the file up without a restart.
    catalogue.write("[" + parts[5].toUtf8() + "]\r\n0=Opening Number\r\n1=Second Number\r\n");
    catalogue.close();
    EXPECT_TRUE(CtlShows({QStringLiteral("metadata"), QStringLiteral("title")}, QStringLiteral("Opening Number")))
        << "the catalogue's name wins";
    // The section written above has no album entry, so the CD-Text name must remain.
    EXPECT_EQ(Ctl({QStringLiteral("metadata"), QStringLiteral("album")}), QStringLiteral("Quenda Demo"));

    EXPECT_TRUE(WaitUntil([this] { return PositionSeconds() >= 1.0; })) << "the position moves while playing";

    Ctl({QStringLiteral("play-pause")});
    EXPECT_TRUE(CtlShows({QStringLiteral("status")}, QStringLiteral("Paused")));
    const double paused = PositionSeconds();
    // A disc still playing would move on by about 1.2 seconds here, far beyond the 0.01 allowed
    // below.
    QThread::msleep(1200);
    EXPECT_NEAR(PositionSeconds(), paused, 0.01) << "a paused disc holds its place";
    Ctl({QStringLiteral("play-pause")});
    EXPECT_TRUE(CtlShows({QStringLiteral("status")}, QStringLiteral("Playing")));

    Ctl({QStringLiteral("next")});
    EXPECT_TRUE(CtlShows({QStringLiteral("metadata"), QStringLiteral("xesam:trackNumber")}, QStringLiteral("2")));
    EXPECT_TRUE(CtlShows({QStringLiteral("metadata"), QStringLiteral("title")}, QStringLiteral("Second Number")));

    Ctl({QStringLiteral("position"), QStringLiteral("7")});
    // At least 7, not exactly 7, because playback continues between the seek and the answer.
    EXPECT_TRUE(WaitUntil([this] { return PositionSeconds() >= 7.0; }));

    Ctl({QStringLiteral("stop")});
    EXPECT_TRUE(CtlShows({QStringLiteral("status")}, QStringLiteral("Stopped")));

    // A strict client's write of the wrong type is refused and changes nothing.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    QProcess send;
    send.setProcessEnvironment(env);
    // Shuffle is a boolean in MPRIS, and this sends a string. Asking for the reply makes dbus-send
    // wait for the error and report it in its exit code.
    send.start(QStringLiteral("dbus-send"),
        {"--session", "--print-reply", "--dest=org.mpris.MediaPlayer2." + kPlayerName, "/org/mpris/MediaPlayer2",
            "org.freedesktop.DBus.Properties.Set", "string:org.mpris.MediaPlayer2.Player", "string:Shuffle",
            "variant:string:yes"});
    ASSERT_TRUE(send.waitForFinished(10000));
    EXPECT_NE(send.exitCode(), 0);
    EXPECT_TRUE(send.readAllStandardError().contains("org.freedesktop.DBus.Error.InvalidArgs"));
    EXPECT_EQ(Ctl({QStringLiteral("shuffle")}), QStringLiteral("Off"));
}

TEST_F(MprisEndToEnd, WithoutASessionBusThePlayerRunsAndSaysSoOnce)
{
    // Nothing creates this socket, so connecting to the bus fails. StartBus is not called, and
    // TearDown passes over the idle bus process.
    StartPlayer(QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus")));
    QByteArray errors;
    EXPECT_TRUE(WaitUntil([&] {
        player.waitForReadyRead(100);
        // Reading empties the buffer, so the pieces are collected; the message may arrive split
        // over several reads.
        errors += player.readAllStandardError();
        return errors.contains("media controls");
    })) << errors.toStdString();
    EXPECT_EQ(errors.count("media controls"), 1);
    QThread::msleep(500);
    EXPECT_EQ(player.state(), QProcess::Running) << "the deck plays on without the bus";
}

} // namespace
