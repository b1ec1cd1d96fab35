// Termination signals before and after the deck takes them over. Each case runs
// in a child process of its own (a death test), as the signal ends it.
// Before any Qt header, whose "signals" keyword would break GIO's declarations.
#include <gio/gio.h>

#include "platform/TerminationSignals.h"
#include "platform/linux/desktop/GioAutoRunSwitch.h"
#include "support/Needs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

using namespace platform;

class TerminationSignalsTest : public ::testing::Test {
protected:
    // Forked children keep this process's memory, and so the folder's name.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }

    // Appends a line to the log file (from whichever thread).
    void Log(const char* line) const
    {
        QFile file(LogFile());
        if (file.open(QIODevice::Append))
            file.write(QByteArray(line) + '\n');
    }
    QString LogFile() const { return folder_.filePath(QStringLiteral("log")); }
    QByteArray LogText() const
    {
        QFile file(LogFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder_;
};

// The UI thread stuck where a start can hang (a blocking open): only a signal gets it out.
[[noreturn]] void HangLikeABlockedOpen()
{
    for (;;)
        pause();
}

TEST_F(TerminationSignalsTest, ASignalDuringTheStartRunsTheCleanUpsNewestFirstAndEndsTheProgram)
{
    EXPECT_EXIT(
        {
            WatchTerminationSignals();
            AddEarlyCleanUp([this] { Log("socket removed"); });
            const EarlyCleanUpId done = AddEarlyCleanUp([this] { Log("undone already"); });
            AddEarlyCleanUp([this] { Log("autorun put back"); });
            RemoveEarlyCleanUp(done);
            kill(getpid(), SIGTERM);
            HangLikeABlockedOpen();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(LogText(), "autorun put back\nsocket removed\n");
}

// A step that hangs (a settings write on a bus that never answers) delays the exit by a
// bounded time only, and the clean-ups registered so far still run.
TEST_F(TerminationSignalsTest, ASignalDuringAStepThatHangsStillEndsTheProgram)
{
    EXPECT_EXIT(
        {
            WatchTerminationSignals();
            WithoutEarlyExit([this] {
                AddEarlyCleanUp([this] { Log("autorun put back"); });
                kill(getpid(), SIGTERM);
                HangLikeABlockedOpen();
            });
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(LogText(), "autorun put back\n");
}

TEST_F(TerminationSignalsTest, EverySignalOfTheSessionEndsAStartThatHangs)
{
    for (int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                WatchTerminationSignals();
                kill(getpid(), signal);
                HangLikeABlockedOpen();
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(TerminationSignalsTest, AfterTheHandOverASignalIsAnEventOfTheUiThread)
{
    EXPECT_EXIT(
        {
            WatchTerminationSignals();
            AddEarlyCleanUp([this] { Log("early exit"); });
            QObject deck;
            HandTerminationSignalsTo(&deck, [this] {
                Log("deck closes");
                _exit(3);
            });
            kill(getpid(), SIGTERM);
            for (;;)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(LogText(), "deck closes\n");
}

TEST_F(TerminationSignalsTest, AWriteToAStandardErrorWhoseReaderHasGoneDoesNotEndTheProgram)
{
    EXPECT_EXIT(
        {
            WatchTerminationSignals();
            int ends[2];
            if (pipe(ends) != 0)
                std::_Exit(2);
            close(ends[0]);
            dup2(ends[1], STDERR_FILENO);
            std::fputs("Quenda CD Player: a line nobody reads\n", stderr);
            std::fflush(stderr);
            std::_Exit(errno == EPIPE ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(TerminationSignalsTest, ASignalDuringTheStartPutsTheAutorunSwitchBack)
{
    QUENDA_NEEDS(GioAutoRunSwitch::Create(folder_.filePath(QStringLiteral("probe"))),
        "the desktop's media-handling settings are not installed");
    // A key file of the test's own holds the setting, so the child's change can be read here.
    const QString keyFile = folder_.filePath(QStringLiteral("glib-2.0/settings/keyfile"));
    const QString savedFile = folder_.filePath(QStringLiteral("autorun-saved"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(keyFile).path()));
    QFile settings(keyFile);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[org/gnome/desktop/media-handling]\nautorun-never=true\n");
    settings.close();

    EXPECT_EXIT(
        {
            WatchTerminationSignals();
            g_setenv("GSETTINGS_BACKEND", "keyfile", TRUE);
            g_setenv("XDG_CONFIG_HOME", QFile::encodeName(folder_.path()).constData(), TRUE);
            std::unique_ptr<GioAutoRunSwitch> autoRun = GioAutoRunSwitch::Create(savedFile);
            autoRun->EnableForRun();
            GSettings* desktop = g_settings_new("org.gnome.desktop.media-handling");
            const bool turnedOn = !g_settings_get_boolean(desktop, "autorun-never");
            g_object_unref(desktop);
            if (!turnedOn)
                _exit(2);
            kill(getpid(), SIGTERM);
            HangLikeABlockedOpen();
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("autorun-never=true")) << "the desktop's value is back";
    EXPECT_FALSE(QFile::exists(savedFile)) << "nothing is left for the next start to mend";
}

} // namespace
