// The real installer under the X server named by DISPLAY, in a scratch home
// folder: Agree, a folder with a blank typed into the field, Install, Yes and
// Yes. The installed copy of the player must come up as a deck, and the desktop
// entry the installer registered must start it on a disc image through GIO.

#include "support/E2eSupport.h"
#include "support/Needs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// Operates the installer with synthetic clicks and keys, then checks the files it leaves and two
// starts of the installed player, one by the installer and one through gio. Those players are not
// child processes held by the test, so they are found by window title and recognised by what /proc
// says of their pid. SetUp builds one environment that both the installer and gio receive, which
// keeps them in the same scratch home. Each player found is noted in a list that TearDown kills.
const QString kInstallerTitle = QStringLiteral("Quenda Installation");
const QString kMessageTitle = QStringLiteral("Quenda CD Player Installation");
// This title also begins those of the message box and the error box, so a lookup by prefix would
// confuse them.
const QString kDeckTitle = QStringLiteral("Quenda CD Player");
constexpr int kWaitMs = 20000;
constexpr auto kToolLimit = 20s;

QString ExecutableOf(const QString& pid)
{
    // The link names the program file the process runs; the result is empty once the process is
    // gone.
    return QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).symLinkTarget();
}

QStringList ArgumentsOf(const QString& pid)
{
    QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    for (const QByteArray& part : file.readAll().split('\0'))
        arguments << QString::fromLocal8Bit(part);
    // Each argument ends with a NUL, so "a\0b\0" splits into "a", "b" and an empty part. Only that
    // one part is dropped: an argument that is itself empty stays in the list.
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    return arguments;
}

class InstallerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUENDA_NEEDS(!qEnvironmentVariableIsEmpty("DISPLAY"), "DISPLAY is not set: this test needs an X server (Xvfb)");
        QUENDA_NEEDS_TOOLS("xdotool", "gio");
        ASSERT_TRUE(root_.isValid());
        home_ = root_.filePath(QStringLiteral("home"));
        const QString runtime = root_.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(home_));
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        env_ = QProcessEnvironment::systemEnvironment();
        // Read from the test's own environment, because the runtime folder set below hides the
        // default socket from the child processes.
        const QString defaultSocket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native");
        if (!env_.contains(QStringLiteral("PULSE_SERVER")) && QFile::exists(defaultSocket))
            env_.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + defaultSocket);
        env_.insert(QStringLiteral("HOME"), home_);
        // Set explicitly, since inherited XDG values would win over HOME and lead the installer
        // into the user's real folders.
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), home_ + QStringLiteral("/.config"));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), home_ + QStringLiteral("/.local/share"));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // Settings stay in memory, and GIO uses its local file access instead of the desktop's
        // GVfs service.
        env_.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        env_.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }

    void TearDown() override
    {
        // QProcess holds only the installer, so the players have to be ended by pid.
        for (const QString& pid : started_)
            ::kill(pid.toInt(), SIGKILL);
        if (setup_.state() != QProcess::NotRunning) {
            setup_.kill();
            setup_.waitForFinished(5000);
        }
    }

    static QStringList Windows(const QString& name, const QString& pid = QString())
    {
        // An empty pid turns into 0, which WaitForWindowOf relies on to search before it knows the
        // process.
        return VisibleWindows(ExactName(name), pid.toLongLong());
    }

    QString WaitForWindow(const QString& name, const QString& pid, const QString& other = QString()) const
    {
        QString id;
        WaitUntil([&] {
            for (const QString& w : Windows(name, pid)) {
                // The installer's pages share one title, so the id of the page just left must be
                // ruled out. If several windows remain, the last one listed wins.
                if (w != other)
                    id = w;
            }
            return !id.isEmpty();
        });
        // Empty after a timeout; callers test for that, as the result of WaitUntil is not used.
        return id;
    }

    // A window of a player started from `program`, and that player's pid.
    std::pair<QString, QString> WaitForWindowOf(const QString& program, const QString& name = kDeckTitle)
    {
        std::pair<QString, QString> deck;
        WaitUntil([&] {
            for (const QString& w : Windows(name)) {
                const QString pid = QString::fromLatin1(
                    RunTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), w}).out.trimmed());
                // The title alone could match another copy of the player on the same display;
                // comparing the program file picks the one asked for.
                if (!pid.isEmpty() && ExecutableOf(pid) == program)
                    deck = {w, pid};
            }
            return !deck.first.isEmpty();
        });
        // Noted before the caller checks anything, so TearDown ends the player even if a later
        // check fails.
        if (!deck.second.isEmpty())
            started_ << deck.second;
        return deck;
    }

    static void Xdotool(const QStringList& arguments)
    {
        const ToolRun run = RunTool(QStringLiteral("xdotool"), arguments);
        EXPECT_TRUE(run.ok) << run.error.toStdString();
    }

    static void ClickAt(const QString& window, int x, int y)
    {
        // Qualified because this method's own name hides the helper in e2e.
        const ToolRun run = e2e::ClickAt(window, QPoint(x, y));
        EXPECT_TRUE(run.ok) << run.error.toStdString();
    }

    // Answers each message box of the installer with its default button (Yes) until `count` were answered.
    void AnswerMessages(int count)
    {
        for (int answered = 0; answered < count; ++answered) {
            const QString box = WaitForWindow(kMessageTitle, QString::number(setup_.processId()));
            ASSERT_FALSE(box.isEmpty()) << "message box " << answered + 1 << " did not appear";
            // A key that reaches the box before it takes input is lost: sent again while the box stays.
            for (int tries = 0; tries < 10 && Windows(kMessageTitle, QString::number(setup_.processId())).contains(box);
                 ++tries) {
                const PointerLock lock;
                Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
                Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
                // Gives the box time to close before the next look; otherwise a second Return
                // could be sent to a window that is vanishing.
                QThread::msleep(300);
            }
        }
    }

    QTemporaryDir root_;
    QString home_;
    QProcessEnvironment env_;
    QProcess setup_;
    QStringList started_;
};

TEST_F(InstallerEndToEnd, InstalledPlayerStartsAtTheEndAndFromItsDesktopEntry)
{
    const QString folder = home_ + QStringLiteral("/My Programs/Quenda");
    // Only the parent folder is made here; the last part of the path is left to the installer.
    ASSERT_TRUE(QDir().mkpath(home_ + QStringLiteral("/My Programs")));
    // The program's name contains blanks too, so the command in the desktop entry works only if it
    // is quoted.
    const QString installed = folder + QStringLiteral("/quenda cd player");

    setup_.setProcessEnvironment(env_);
    setup_.setWorkingDirectory(home_);
    setup_.setProcessChannelMode(QProcess::ForwardedChannels);
    setup_.start(QStringLiteral(QUENDA_SETUP), {});
    ASSERT_TRUE(setup_.waitForStarted(5000)) << setup_.errorString().toStdString();
    const QString setupPid = QString::number(setup_.processId());

    const QString licence = WaitForWindow(kInstallerTitle, setupPid);
    ASSERT_FALSE(licence.isEmpty()) << "no licence page appeared";
    {
        const PointerLock lock;
        ASSERT_TRUE(lock.Held());
        ClickAt(licence, 56 + 57, 296 + 12); // Agree
    }
    // Agree and Install are clicked at the same point, (113, 308), so the test must hold the new
    // page's id before it goes on.
    const QString page = WaitForWindow(kInstallerTitle, setupPid, licence);
    ASSERT_FALSE(page.isEmpty()) << "no install page appeared";
    {
        const PointerLock lock;
        Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), page});
        ClickAt(page, 80 + 80, 56 + 10); // the folder field
        // Selects whatever the field already holds, so that the typed path replaces it instead of
        // being added to it.
        Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), folder});
        ClickAt(page, 56 + 57, 296 + 12); // Install
    }
    AnswerMessages(2);
    ASSERT_TRUE(setup_.waitForFinished(kWaitMs)) << "setup still runs";
    EXPECT_EQ(setup_.exitCode(), 0);

    EXPECT_TRUE(QFileInfo(installed).isExecutable()) << installed.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/readme.txt")));
    // Started without arguments, the player opens the drive of its settings: on a
    // machine without an optical drive it shows its error box instead of the deck.
    const bool hasDrive = !QDir(QStringLiteral("/dev")).entryList({QStringLiteral("sr*")}, QDir::System).isEmpty();
    const auto [first, pid] =
        WaitForWindowOf(installed, hasDrive ? kDeckTitle : QStringLiteral("Quenda CD Player Error"));
    ASSERT_FALSE(first.isEmpty()) << "the installed player showed no " << (hasDrive ? "deck" : "error box");
    // The one entry is the program's own name.
    EXPECT_EQ(ArgumentsOf(pid).size(), 1) << "started without arguments";

    // The single-instance guard would hand a second start to this one: end it first.
    ASSERT_EQ(::kill(pid.toInt(), SIGTERM), 0);
    // A signal only asks the player to end, and without a QProcess for it there is no
    // waitForFinished: the test watches for its /proc entry to disappear.
    ASSERT_TRUE(WaitUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/") + pid); }))
        << "the player did not end";

    const QString cue = root_.filePath(QStringLiteral("Installed Disc.cue"));
    const ToolRun made = RunTool(QStringLiteral(QUENDA_MAKEDISC),
        {QStringLiteral("--tracks"), QStringLiteral("2"), QStringLiteral("--seconds"), QStringLiteral("5"), cue},
        kToolLimit);
    ASSERT_TRUE(made.ok) << made.error.toStdString();
    const QString handler = home_ + QStringLiteral("/.local/share/applications/quenda-cd-player.desktop");
    // The player inherits the environment of gio, so env_ has to be passed here for it to use the
    // scratch home as well.
    const ToolRun launched = RunTool(QStringLiteral("gio"), {QStringLiteral("launch"), handler, cue}, kToolLimit, env_);
    ASSERT_TRUE(launched.ok) << launched.error.toStdString();
    const auto [second, secondPid] = WaitForWindowOf(installed);
    ASSERT_FALSE(second.isEmpty()) << "gio launch started no deck of the installed player";
    const QStringList arguments = ArgumentsOf(secondPid);
    // Must stop the test on failure, as the next check reads arguments[1]. A path split at the
    // blank in "Installed Disc.cue" would give three entries.
    ASSERT_EQ(arguments.size(), 2);
    // A desktop entry may ask for a file path or a URL; in the URL the blank is written as %20.
    EXPECT_TRUE(arguments[1] == cue || arguments[1] == QUrl::fromLocalFile(cue).toString(QUrl::FullyEncoded))
        << arguments[1].toStdString();
    const QString mimeApps = QString::fromUtf8([&] {
        QFile file(home_ + QStringLiteral("/.config/mimeapps.list"));
        // A missing file yields empty text, so the check below fails in the ordinary way.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    // This entry ties the content type of audio CDs to the installed player.
    EXPECT_TRUE(mimeApps.contains(QStringLiteral("x-content/audio-cdda=quenda-cd-player.desktop")))
        << mimeApps.toStdString();
}

} // namespace
