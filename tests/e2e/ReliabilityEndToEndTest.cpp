// The real player in a hostile environment: told to end while its writes fail or
// hang, losing its X server, and given arguments that are no disc.
#include "support/E2eSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Starts the player as a child process with settings and runtime folders of its own, disturbs it,
// and judges it by how it ends, what it says on standard error and what its two .ini files then
// hold. The fixture prepares the folders and the environment. A test picks a display, completes
// its set-up, starts the player, waits until the deck shows, and only then ends it or takes its
// display away. The environment is copied into the process at the start, so changes to it must
// come before that.
const QString kDeckTitle = QStringLiteral("Quenda CD Player");

class ReliabilityEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip or a failed ASSERT in here keeps the test body from running, but TearDown still
        // runs, with player_ still null.
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        ASSERT_TRUE(root_.isValid());
        ASSERT_TRUE(QDir().mkpath(ConfigFolder()));
        ASSERT_TRUE(QDir().mkpath(runtime_));
        // The XDG rules ask for a runtime folder that only its owner can enter, mode 0700.
        ASSERT_TRUE(QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.filePath(QStringLiteral("config")));
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
        environment_.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        // A new runtime folder hides the audio server's default socket: name it.
        const QString pulse = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native");
        // The path above comes from the test's own XDG_RUNTIME_DIR, since environment_ already
        // names the temporary folder. A PULSE_SERVER that the run has set takes precedence.
        if (!environment_.contains(QStringLiteral("PULSE_SERVER")) && QFile::exists(pulse))
            environment_.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + pulse);
        QFile settings(SettingsFile());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        // Clear of the places the other end-to-end tests give their decks.
        settings.write("[CD Player]\nX=860\nY=900\n");
    }

    void TearDown() override
    {
        if (player_ && player_->state() != QProcess::NotRunning) {
            player_->kill();
            player_->waitForFinished(5000);
        }
    }

    // Reports by its result instead of skipping here: GTEST_SKIP returns only from the function it
    // stands in, so the test itself has to call it.
    bool UseDisplayOfTheRun()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return false;
        environment_.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
        return true;
    }

    QString ConfigFolder() const { return root_.filePath(QStringLiteral("config/Quenda")); }
    QString SettingsFile() const { return ConfigFolder() + QStringLiteral("/CD Player.ini"); }
    QString CatalogueFile() const { return ConfigFolder() + QStringLiteral("/CDPlayer.ini"); }

    // Uses EXPECT because ASSERT needs a function that returns void. After a failure the caller
    // still gets the path and goes on.
    QString MakeDisc()
    {
        const QString cue = root_.filePath(QStringLiteral("disc.cue"));
        const ToolRun made = RunTool(QStringLiteral(QUENDA_MAKEDISC),
            {QStringLiteral("--tracks"), QStringLiteral("2"), QStringLiteral("--seconds"), QStringLiteral("20"), cue},
            60s);
        EXPECT_TRUE(made.ok) << made.error.toStdString();
        return cue;
    }

    // Replacing player_ destroys the previous QProcess, so a test may start the player several
    // times. A failed ASSERT leaves only this function; the caller goes on, and its DeckShows then
    // returns false because nothing is running.
    void Start(const QString& program, const QStringList& arguments)
    {
        player_ = std::make_unique<QProcess>();
        player_->setProcessEnvironment(environment_);
        player_->start(program, arguments);
        ASSERT_TRUE(player_->waitForStarted(5000)) << player_->errorString().toStdString();
    }

    void StartPlayer(const QStringList& arguments) { Start(QStringLiteral(QUENDA_PLAYER), arguments); }

    // The wait also stops when the player ends, so an early exit does not use up the whole time
    // limit. The state check after it turns that case into false.
    bool DeckShows()
    {
        return WaitUntil([this] {
            return !e2e::VisibleWindows(ExactName(kDeckTitle), player_->processId(), environment_).isEmpty()
                || player_->state() == QProcess::NotRunning;
        }) && player_->state() == QProcess::Running;
    }

    // Waits for the end; the seconds it took, or -1 when it did not end within the limit.
    double SecondsToEnd(std::chrono::seconds limit)
    {
        // Call this while the player is still taken to be running: waitForFinished also returns
        // false for a process already known to have ended, which would read as -1.
        const auto start = Clock::now();
        if (!player_->waitForFinished(Millis(limit)))
            return -1;
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Reading empties the buffer, so a second call returns only what came since. Tests that check
    // the text more than once keep it in a variable.
    QString StandardError() { return QString::fromLocal8Bit(player_->readAllStandardError()); }

    QTemporaryDir root_;
    // Members are initialised in the order of declaration: root_ must stay above this line, which
    // uses its path.
    QString runtime_ = root_.filePath(QStringLiteral("runtime"));
    QProcessEnvironment environment_ = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<QProcess> player_;
};

TEST_F(ReliabilityEndToEnd, ATerminationSignalEndsAtOnceAndTellsEachRefusedWriteOnStandardError)
{
    if (!UseDisplayOfTheRun())
        GTEST_SKIP() << "DISPLAY is not set: this test needs an X server (Xvfb)";
    const QString cue = MakeDisc();
    // Links to themselves: every write to them is refused, whoever runs the test.
    ASSERT_TRUE(QFile::remove(SettingsFile()));
    // The link's target is the bare file name, which resolves in the link's own folder.
    // CDPlayer.ini thus points to CDPlayer.ini, and opening it fails with ELOOP, whose text is
    // expected below.
    for (const QString& file : {SettingsFile(), CatalogueFile()})
        ASSERT_TRUE(QFile::link(QFileInfo(file).fileName(), file));
    StartPlayer({cue});
    ASSERT_TRUE(DeckShows()) << StandardError().toStdString();

    player_->terminate();
    const double seconds = SecondsToEnd(10s);
    ASSERT_GE(seconds, 0) << "the player still runs 10 s after the signal";
    EXPECT_LT(seconds, 3) << "no box waits for a click";
    EXPECT_EQ(player_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player_->exitCode(), 0);
    const QString said = StandardError();
    for (const QString& file : {CatalogueFile(), SettingsFile()}) {
        const QString line =
            QStringLiteral("Quenda CD Player: Unable to write to %1: Too many levels of symbolic links\n").arg(file);
        // Exactly one: a refusal told twice fails the test just as a missing one does.
        EXPECT_EQ(said.count(line), 1) << said.toStdString();
    }
}

TEST_F(ReliabilityEndToEnd, AShutDownStuckInAWriteEndsWithinItsLimit)
{
    if (!UseDisplayOfTheRun())
        GTEST_SKIP() << "DISPLAY is not set: this test needs an X server (Xvfb)";
    const QString cue = MakeDisc();
    StartPlayer({cue});
    ASSERT_TRUE(DeckShows()) << StandardError().toStdString();
    // Another writer holds the catalogue's lock and never lets go.
    const FileLock held(CatalogueFile() + QStringLiteral(".lock"), false);
    ASSERT_TRUE(held.Held());

    player_->terminate();
    const double seconds = SecondsToEnd(15s);
    ASSERT_GE(seconds, 0) << "the player still runs 15 s after the signal";
    // The message below names a limit of 5 s; this leaves 3 s for a slow machine. The wait of 15 s
    // is longer still, so that a late end is measured and not just reported as -1.
    EXPECT_LT(seconds, 8);
    EXPECT_EQ(player_->exitCode(), 1);
    EXPECT_TRUE(StandardError().contains(
        QStringLiteral("Quenda CD Player: the shut-down did not end within 5 s; ending now\n")));
}

TEST_F(ReliabilityEndToEnd, TheXServerGoingAwayStillSavesTheSettingsAndTheOrderMode)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    const QString cue = MakeDisc();
    QProcess xvfb;
    // With -displayfd 1, Xvfb picks a free display itself and writes its number to standard
    // output, so no number has to be agreed with other tests.
    xvfb.start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24")});
    ASSERT_TRUE(xvfb.waitForStarted(5000));
    QByteArray display;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The number may arrive in pieces, so they are collected until the newline shows that
            // it is complete. "99\n" becomes ":99" below.
            xvfb.waitForReadyRead(100);
            display += xvfb.readAllStandardOutput();
            return display.contains('\n') || xvfb.state() != QProcess::Running;
        },
        10s));
    ASSERT_TRUE(display.contains('\n')) << "Xvfb gave no display number";
    environment_.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(display.trimmed()));
    StartPlayer({cue});
    ASSERT_TRUE(DeckShows()) << StandardError().toStdString();
    // SetUp wrote only X and Y. Finding no Repeat here proves that the line checked below was
    // written later.
    ASSERT_FALSE(ReadText(SettingsFile()).contains(QStringLiteral("Repeat=")));

    xvfb.kill();
    xvfb.waitForFinished(5000);
    ASSERT_GE(SecondsToEnd(10s), 0) << "the player still runs 10 s after its display went away";
    const QString settings = ReadText(SettingsFile());
    EXPECT_TRUE(HasLine(settings, QStringLiteral("^Repeat=1"))) << settings.toStdString();
    EXPECT_TRUE(HasLine(settings, QStringLiteral("^spectrum mode=1"))) << settings.toStdString();
    // The value SetUp wrote: the save must keep the deck's place even though the window's display
    // is gone.
    EXPECT_TRUE(HasLine(settings, QStringLiteral("^X=860"))) << settings.toStdString();
    const QString catalogue = ReadText(CatalogueFile());
    EXPECT_TRUE(HasLine(catalogue, QStringLiteral("^Random Mode=1"))) << catalogue.toStdString();
}

TEST_F(ReliabilityEndToEnd, ADeviceThatIsNoDiscIsReportedInOneLine)
{
    if (!UseDisplayOfTheRun())
        GTEST_SKIP() << "DISPLAY is not set: this test needs an X server (Xvfb)";
    // Both devices deliver bytes without end, so reading one to its end would never finish.
    for (const QString& device : {QStringLiteral("/dev/zero"), QStringLiteral("/dev/urandom")}) {
        SCOPED_TRACE(device.toStdString());
        StartPlayer({device});
        ASSERT_TRUE(DeckShows()) << StandardError().toStdString();
        player_->terminate();
        ASSERT_GE(SecondsToEnd(10s), 0);
        const QString said = StandardError();
        EXPECT_EQ(said.count(QStringLiteral("Quenda CD Player: cannot open %1: not a regular file\n").arg(device)), 1)
            << said.toStdString();
        // The path itself may occur only once as well, which rules out a second complaint in other
        // words.
        EXPECT_EQ(said.count(device), 1) << said.toStdString();
    }
}

TEST_F(ReliabilityEndToEnd, AnImageWhoseNameIsNotUtf8Plays)
{
    if (!UseDisplayOfTheRun())
        GTEST_SKIP() << "DISPLAY is not set: this test needs an X server (Xvfb)";
    MakeDisc();
    // A folder and a sheet named in Latin-1, as an older system wrote them.
    const QByteArray root = QFile::encodeName(root_.path());
    // Names Qt cannot remove: removed by their bytes.
    struct Removal {
        QByteArray folder;
        // Runs when the test body is left, also by a failed ASSERT, and before root_ removes its
        // folder. The files go first because rmdir takes only an empty folder; names that were
        // never created are simply not found.
        ~Removal()
        {
            for (const char* name : {"/d\xe9.cue", "/disc.bin"})
                std::remove(folder + name);
            rmdir(folder);
        }
    } removal{root + "/caf\xe9"};
    ASSERT_EQ(mkdir(root + "/caf\xe9", 0755), 0);
    // A \x escape takes in all hex digits that follow it. Here a slash and a dot end it; a letter
    // from a to f would become part of the number.
    ASSERT_EQ(std::rename(root + "/disc.cue", root + "/caf\xe9/d\xe9.cue"), 0);
    ASSERT_EQ(std::rename(root + "/disc.bin", root + "/caf\xe9/disc.bin"), 0);
    // The name goes to the player as bytes, which a QString cannot carry.
    Start(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf '%s/caf\\351/d\\351.cue' \"$1\")\""),
            QStringLiteral(QUENDA_PLAYER), root_.path()});
    // The shell's printf turns octal 351 into the byte E9. Because exec puts the player in the
    // shell's place, the process id stays the same, so the window search and terminate reach the
    // player and not a shell.
    ASSERT_TRUE(DeckShows()) << StandardError().toStdString();
    player_->terminate();
    ASSERT_GE(SecondsToEnd(10s), 0);
    const QString said = StandardError();
    EXPECT_FALSE(said.contains(QStringLiteral("cannot open"))) << said.toStdString();
    const QString catalogue = ReadText(CatalogueFile());
    // No complaint alone would not prove that the disc loaded, so the catalogue must also hold an
    // entry for it.
    EXPECT_TRUE(HasLine(catalogue, QStringLiteral("^Random Mode=1")))
        << "the disc was loaded: " << catalogue.toStdString();
}

} // namespace
