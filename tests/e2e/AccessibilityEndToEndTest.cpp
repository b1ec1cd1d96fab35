// The real player as a screen reader meets it: on a session bus of the test's own
// with the accessibility bus launched on it, under the X server named by DISPLAY,
// on an audio server of the test's own whose default sink is the deck's master
// volume. The tree is read and worked through pyatspi, as readers do.

#include "support/E2eSupport.h"
#include "support/Needs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The launcher lives outside PATH, so SetUp looks for this file itself instead of listing it among
// the tools.
const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
// Debian's own interpreter, which python3-pyatspi is for.
const QString kPython = QStringLiteral("/usr/bin/python3");

// One object of the tree as the probe prints it.
struct Node {
    // Tree() fills these from the last three of the four tab-separated fields of a probe line; the
    // first field is dropped.
    QString role;
    QString name;
    // Kept as the probe's text, so a slider standing at 2 compares equal to "2.0" and not to "2".
    QString value;
};

// Fixture whose helpers build on environment_: the audio server adds its socket to it, the session
// bus its address, and the tools and the player are then started with it. That fixes the order:
// audio server, buses, and last the player, which the test itself starts.
class AccessibilityEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUENDA_NEEDS(!qEnvironmentVariableIsEmpty("DISPLAY"), "DISPLAY is not set: this test needs an X server (Xvfb)");
        QUENDA_NEEDS_TOOLS("dbus-daemon", "pactl", "pulseaudio");
        QUENDA_NEEDS(QFile::exists(kLauncher), "at-spi2-core is not installed (scripts/install-deps.sh installs it)");
        QUENDA_NEEDS(RunTool(kPython, {QStringLiteral("-c"), QStringLiteral("import pyatspi")}).ok,
            "python3-pyatspi is not installed for /usr/bin/python3 (scripts/install-deps.sh installs it)");
        ASSERT_TRUE(root_.isValid());
        // The player gets config and runtime as its XDG directories; the audio server keeps its
        // socket and state under server.
        for (const char* folder : {"config", "runtime", "server"})
            ASSERT_TRUE(QDir().mkpath(root_.filePath(QString::fromLatin1(folder))));
        // The XDG rules want a runtime directory that its owner alone can enter, whatever the
        // umask made of it.
        ASSERT_TRUE(
            QFile::setPermissions(root_.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        environment_ = QProcessEnvironment::systemEnvironment();
        // GSettings then lives in each process's memory, so the desktop settings of whoever runs
        // the test are neither read nor changed.
        environment_.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        StartAudioServer();
        StartBuses();
    }

    void TearDown() override
    {
        // Dependants go first: the player before the buses and the audio server it talks to. A
        // process that was never started is in the state NotRunning and is skipped, so this also
        // works after a SetUp that stopped early.
        for (QProcess* process : {&player_, &launcher_, &bus_, &server_}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            // A process that ignores the polite request for five seconds is killed, so that
            // nothing outlives the test and its temporary directory.
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }

    void StartAudioServer()
    {
        const QString socket = root_.filePath(QStringLiteral("server/native"));
        environment_.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
        // An inherited PULSE_SINK would override the server's default sink; without it, streams go
        // to "deck", the one sink loaded here.
        environment_.remove(QStringLiteral("PULSE_SINK"));
        // The runtime and state directories below are set on a copy, because they are meant for
        // the server alone; its clients find it through PULSE_SERVER.
        QProcessEnvironment serverEnvironment = environment_;
        serverEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath(QStringLiteral("server")));
        serverEnvironment.insert(QStringLiteral("PULSE_STATE_PATH"), root_.filePath(QStringLiteral("server/state")));
        server_.setProcessEnvironment(serverEnvironment);
        // With -n the server skips its default script and loads just the two modules given here.
        // The idle time of -1 keeps it up while no client is connected, and anonymous access
        // spares the clients a cookie.
        server_.start(QStringLiteral("pulseaudio"),
            {"-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
                "--high-priority=no", "--disable-shm=yes", "--log-level=error", "-L", "module-null-sink sink_name=deck",
                "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1"});
        ASSERT_TRUE(server_.waitForStarted(5000));
        // A started process may not be listening on its socket yet, so pactl is asked again until
        // it gets an answer.
        ASSERT_TRUE(WaitUntil([this] { return Pactl({"info"}).ok; }, 10s))
            << "the private audio server does not answer";
    }

    // The session bus, and the accessibility bus announced on it.
    void StartBuses()
    {
        // Without forking the daemon stays this object's child, so TearDown can end it; its
        // address comes through the standard output that QProcess captures.
        bus_.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus_.waitForStarted(5000));
        // A line that is already buffered is looked for first, since waitForReadyRead reports new
        // data alone.
        ASSERT_TRUE(WaitUntil([this] { return bus_.canReadLine() || bus_.waitForReadyRead(100); }, 10s))
            << "dbus-daemon gave no address";
        // This has to come before the launcher, the probe and the player are given their copies of
        // environment_; the trailing newline is not part of the address.
        environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus_.readLine()).trimmed());
        launcher_.setProcessEnvironment(environment_);
        // The option brings the accessibility bus up at once instead of at the first request for
        // it.
        launcher_.start(kLauncher, {QStringLiteral("--launch-immediately")});
        ASSERT_TRUE(launcher_.waitForStarted(5000));
        // A reply to GetAddress shows both that the launcher owns its name on the session bus and
        // that it has an address to hand out.
        ASSERT_TRUE(WaitUntil(
            [this] {
                return RunTool(QStringLiteral("dbus-send"),
                    {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
                    5s, environment_)
                    .ok;
            },
            10s))
            << "the accessibility bus was not announced";
    }

    ToolRun Pactl(const QStringList& arguments)
    {
        return RunTool(QStringLiteral("pactl"), arguments, 10s, environment_);
    }

    // The first percentage in pactl's text stands for the sink: "27% / -34.11 dB" gives "27%".
    // Without a match the whole output is returned, so a failed comparison prints what pactl said.
    QString SinkPercent()
    {
        const ToolRun volume = Pactl({"get-sink-volume", "deck"});
        const QRegularExpressionMatch percent =
            QRegularExpression(QStringLiteral("(\\d+)%")).match(QString::fromLatin1(volume.out));
        return percent.hasMatch() ? percent.captured(1) + QLatin1Char('%') : QString::fromLatin1(volume.out);
    }

    void StartPlayer()
    {
        const QString cue = root_.filePath(QStringLiteral("Reader Disc.cue"));
        const ToolRun made = RunTool(QStringLiteral(QUENDA_MAKEDISC), {"--tracks", "2", "--seconds", "60", cue});
        ASSERT_TRUE(made.ok) << made.error.toStdString();
        // The player's own settings go on a copy, so pactl and the probe keep running with the
        // plain environment_.
        QProcessEnvironment environment = environment_;
        // Qt otherwise waits for the desktop to report that assistive technology is in use before
        // it puts its tree on the bus.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath(QStringLiteral("runtime")));
        player_.setProcessEnvironment(environment);
        player_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        player_.start(QStringLiteral(QUENDA_PLAYER), {cue});
        ASSERT_TRUE(player_.waitForStarted(5000));
    }

    // The process id goes ahead of the command and tells the probe which program to work on, so
    // this needs StartPlayer() first.
    ToolRun Probe(const QStringList& arguments)
    {
        return RunTool(kPython,
            QStringList{QStringLiteral(QUENDA_ATSPI_PROBE), QString::number(player_.processId())} + arguments, 10s,
            environment_);
    }

    // The player's tree as readers get it; empty while it is not on the bus.
    QList<Node> Tree()
    {
        const ToolRun tree = Probe({QStringLiteral("tree")});
        QList<Node> nodes;
        // Empty lines are skipped but empty fields are kept: an object without a name still splits
        // into four fields and stays in the list, where the test can complain about it.
        for (const QString& line : QString::fromUtf8(tree.out).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u'\t');
            if (fields.size() == 4)
                nodes.append({fields[1], fields[2], fields[3]});
        }
        return nodes;
    }

    // The first object in tree order wins, and the name need only begin with the given text, so
    // "Track 1, 0 minutes" finds a readout whatever its seconds.
    static std::optional<Node> Find(const QList<Node>& tree, const QString& role, const QString& name)
    {
        for (const Node& node : tree) {
            if (node.role == role && node.name.startsWith(name))
                return node;
        }
        return std::nullopt;
    }

    // Reads a fresh tree on each try for up to ten seconds; with shown false it waits for the
    // object to go away.
    bool TreeShows(const QString& role, const QString& name, bool shown = true)
    {
        return WaitUntil([&] { return Find(Tree(), role, name).has_value() == shown; }, 10s);
    }

    // Presses the object through its action; the seconds the call took, or a negative number.
    double Press(const QString& role, const QString& name)
    {
        const ToolRun press = Probe({QStringLiteral("press"), role, name});
        bool ok = false;
        const double seconds = QString::fromLatin1(press.out).trimmed().toDouble(&ok);
        // Both the probe's success and a readable number are needed; empty output fails the
        // conversion and gives -1, which the callers' check for at least 0 catches.
        return press.ok && ok ? seconds : -1;
    }

    // Declared first and so destroyed last, after the process objects whose files lie in it.
    QTemporaryDir root_;
    QProcessEnvironment environment_;
    QProcess server_;
    QProcess bus_;
    QProcess launcher_;
    QProcess player_;
};

} // namespace

TEST_F(AccessibilityEndToEnd, AReaderReadsTheDeckPressesItsButtonsAndSetsTheVolume)
{
    StartPlayer();
    // The button carries the name of what a press would do, so "Pause" means that the deck is
    // playing.
    ASSERT_TRUE(TreeShows(QStringLiteral("push button"), QStringLiteral("Pause")))
        << "the deck never played on the bus";

    // One snapshot serves the checks below, so they all describe the same moment although the time
    // readout keeps moving.
    const QList<Node> tree = Tree();
    // The blank at the end of "Track 1 " matters: it keeps the label apart from the time readout,
    // whose name goes on with a comma.
    for (const auto& [role, name] :
        {std::pair{"frame", "Quenda CD Player"}, std::pair{"push button", "Power"},
            std::pair{"push button", "Disc Names"}, std::pair{"push button", "Color Settings"},
            std::pair{"push button", "Track 2"}, std::pair{"slider", "Volume Control"}, std::pair{"label", "Track 1 "}})
        EXPECT_TRUE(Find(tree, QString::fromLatin1(role), QString::fromLatin1(name))) << role << " " << name;
    const std::optional<Node> readout = Find(tree, QStringLiteral("label"), QStringLiteral("Track 1, 0 minutes"));
    ASSERT_TRUE(readout);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Track 1, 0 minutes \\d+ seconds?$")).match(readout->name).hasMatch())
        << readout->name.toStdString();
    // There must be exactly one visualiser, and panels alone may go without a name, since a reader
    // has nothing to say for an unnamed control.
    int visualisers = 0;
    for (const Node& node : tree) {
        visualisers += node.name == QLatin1String("Visualiser") ? 1 : 0;
        EXPECT_FALSE(node.name.isEmpty() && node.role != QLatin1String("panel"))
            << "an unnamed " << node.role.toStdString();
    }
    EXPECT_EQ(visualisers, 1);

    const double play = Press(QStringLiteral("push button"), QStringLiteral("Pause"));
    EXPECT_GE(play, 0) << "the press failed";
    EXPECT_TRUE(TreeShows(QStringLiteral("push button"), QStringLiteral("Resume"))) << "the deck did not pause";

    ASSERT_TRUE(Probe({QStringLiteral("set-value"), QStringLiteral("Volume Control"), QStringLiteral("2")}).ok);
    // Polled, since the end of the probe's call does not promise that the sink already has its new
    // level.
    EXPECT_TRUE(WaitUntil([this] { return SinkPercent() == QLatin1String("27%"); }, 5s)) << SinkPercent().toStdString();
    const std::optional<Node> slider = Find(Tree(), QStringLiteral("slider"), QStringLiteral("Volume Control"));
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->value, QStringLiteral("2.0"));

    const double names = Press(QStringLiteral("push button"), QStringLiteral("Disc Names"));
    EXPECT_GE(names, 0) << "the press failed";
    // The editor stays open until the Cancel pressed further down, so a press that waited for it
    // to close could not return this quickly.
    EXPECT_LT(names, 1.0) << "the modal names editor held the reader's call";
    ASSERT_TRUE(TreeShows(QStringLiteral("dialog"), QStringLiteral("Disc No. "))) << "the names editor did not open";
    EXPECT_GE(Press(QStringLiteral("push button"), QStringLiteral("Cancel")), 0);
    EXPECT_TRUE(TreeShows(QStringLiteral("dialog"), QStringLiteral("Disc No. "), false))
        << "Cancel left the editor open";
}
