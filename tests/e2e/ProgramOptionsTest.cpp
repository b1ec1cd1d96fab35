// --help and --version of the real program: they answer without a display, an
// instance check or a window.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the player as a child process, once for each option, and checks the text it prints, its
// exit code and what it leaves on disk. RunPlayer builds the child's environment, waits for it to
// end and packs the result into an Answer, which the test then compares with the expected opening
// text. Both runs share one temporary folder for runtime and configuration files, so a single
// check after the loop covers them both.
struct Answer {
    bool finished = false;
    int exitCode = -1;
    QString out;
};

Answer RunPlayer(const QString& option, const QString& runtimeDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With a window to make, the program would fail here: there is no display.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runtimeDir + QStringLiteral("/config"));
    QProcess player;
    player.setProcessEnvironment(environment);
    player.start(QStringLiteral(QUENDA_PLAYER), {option});
    Answer answer;
    // False after a 10 s timeout and also after a crash, so true means that the program ended by
    // itself. If it still runs, the destructor of the local QProcess kills it on return.
    answer.finished = player.waitForFinished(10000) && player.exitStatus() == QProcess::NormalExit;
    answer.exitCode = player.exitCode();
    answer.out = QString::fromLocal8Bit(player.readAllStandardOutput());
    return answer;
}

TEST(ProgramOptions, HelpAndVersionPrintAndExitWithoutStartingThePlayer)
{
    QTemporaryDir runtime;
    const struct {
        const char* option;
        const char* starts;
    } cases[] = {
        {"--help", "Usage: quenda cd player [DRIVE]\n"},
        {"--version", "Quenda CD Player " QUENDA_VERSION "\n"},
    };
    for (const auto& c : cases) {
        const Answer answer = RunPlayer(QString::fromLatin1(c.option), runtime.path());
        EXPECT_TRUE(answer.finished) << c.option;
        EXPECT_EQ(answer.exitCode, 0) << c.option;
        EXPECT_TRUE(answer.out.startsWith(QString::fromLatin1(c.starts))) << c.option << ": " << qPrintable(answer.out);
    }
    EXPECT_TRUE(QDir(runtime.path()).isEmpty()) << "no instance socket, no settings";
}

} // namespace
