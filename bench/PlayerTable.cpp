// The player process against the audio server's own clients, side by side in one run:
// rounds of every case one after the other (interleaved), min / median over the rounds,
// each ratio taken within its round. Needs an X server and an audio server whose default
// sink is a null sink: run it inside scripts/with-test-services.sh.
//
//   bash scripts/with-test-services.sh build/bin/bench_player_table [--rounds N] [--seconds S] [--player PATH]
//
// What it measures:
// - exec -> first sound heard: from the exec of the program to the first non-silent sample
//   on the default sink's monitor (a record stream kept running through the case; the time
//   of a sample is the monitor's clock, anchored at the earliest any block arrived, so the
//   record stream's own delivery delay is not counted). The player starts from a fresh
//   settings folder on the demo disc; its reference is paplay playing the disc's first
//   track as a WAVE file.
// - CPU: time on a CPU of every thread of the process over S seconds of playing,
//   after a warm-up, in seconds per minute; the server's figure is the PulseAudio process's
//   over the same span. References: pacat playing the same PCM at 150 ms latency, and
//   pacat with parec recording its stream's monitor as the visualiser does (8000 Hz,
//   2 channels, 512-byte fragments).
// - context switches/s: voluntary and involuntary switches of all threads.
// - wake-ups/s: voluntary switches of all threads (a thread that sleeps again after each
//   wake-up), while the deck is Stopped on the demo disc and with an empty drive.
// - peers, where installed (scripts/install-bench-deps.sh): audacious playing the demo
//   disc's cue sheet over a WAVE file of the whole disc, and mpv playing the first track's
//   WAVE file, for first sound and client CPU. audacious keeps one settings folder over the
//   run, made by a first start before the rounds, as a user's second start finds it.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kFrameBytes = 4;
// A sample this far from zero is sound; the demo disc's silence is exact zeros.
constexpr int kHeardThreshold = 64;
constexpr int kWarmUpMs = 2000;
constexpr int kFirstSoundTimeoutMs = 10000;

double Now()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

QByteArray ReadProcFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the kernel counts for a process and all its threads.
struct Counters {
    double cpuSeconds = 0;
    double voluntary = 0;
    double involuntary = 0;
};

std::optional<Counters> CountersOf(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    if (!tasks.exists())
        return std::nullopt;
    Counters counters;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Time on a CPU in nanoseconds, exact where the clock-tick figures of stat are 10 ms steps.
        const QByteArray schedstat = ReadProcFile(tasks.filePath(task) + QStringLiteral("/schedstat"));
        counters.cpuSeconds += schedstat.left(schedstat.indexOf(' ')).toDouble() / 1e9;
        const QByteArray status = ReadProcFile(tasks.filePath(task) + QStringLiteral("/status"));
        for (const QByteArray& line : status.split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                counters.voluntary += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
            else if (line.startsWith("nonvoluntary_ctxt_switches:"))
                counters.involuntary += line.mid(line.indexOf(':') + 1).trimmed().toDouble();
        }
    }
    return counters;
}

// The PulseAudio server behind $PULSE_SERVER (the test services start it with its socket
// on the command line), or PipeWire's pulse server (started with the socket's folder as
// its PULSE_RUNTIME_PATH); 0 when none is found.
qint64 ServerPid()
{
    const QString socket = qEnvironmentVariable("PULSE_SERVER").remove(QStringLiteral("unix:"));
    if (socket.isEmpty())
        return 0;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray cmdline = ReadProcFile(proc.filePath(entry) + QStringLiteral("/cmdline"));
        if (cmdline.startsWith("pulseaudio") && cmdline.contains(("socket=" + socket).toUtf8()))
            return pid;
        const QByteArray runtime = "PULSE_RUNTIME_PATH=" + QFile::encodeName(QFileInfo(socket).path());
        if (cmdline.startsWith("pipewire-pulse")
            && ReadProcFile(proc.filePath(entry) + QStringLiteral("/environ")).split('\0').contains(runtime))
            return pid;
    }
    return 0;
}

void End(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

// The path of an installed program; empty when it is not installed.
QString Installed(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

QString Executable(const QString& name)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        std::fprintf(stderr, "bench_player_table: %s is not installed\n", qPrintable(name));
        std::exit(2);
    }
    return path;
}

// A program to run: what, with which arguments, and with its own settings folder.
struct Subject {
    QString program;
    QStringList arguments;
    QString configHome; // empty: the environment's own
};

void Start(QProcess& process, const Subject& subject)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!subject.configHome.isEmpty())
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), subject.configHome);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(subject.program, subject.arguments);
}

// The monitor of the default sink, read as it arrives; the time of a frame is the
// monitor's clock, anchored at the earliest arrival of any block.
class Monitor {
public:
    Monitor()
    {
        parec_.start(Executable(QStringLiteral("parec")),
            {QStringLiteral("--device=@DEFAULT_MONITOR@"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--channels=2"),
                QStringLiteral("--latency-msec=5")});
        parec_.waitForStarted(5000);
    }
    ~Monitor() { End(parec_); }

    // Reads for this long; the first non-silent frame seen is kept.
    void ReadFor(double seconds)
    {
        const double until = Now() + seconds;
        while (Now() < until && parec_.state() == QProcess::Running) {
            parec_.waitForReadyRead(20);
            Take(parec_.readAllStandardOutput(), Now());
        }
    }
    void ReadUntilHeard(double timeout)
    {
        const double until = Now() + timeout;
        while (!heardFrame_ && Now() < until && parec_.state() == QProcess::Running) {
            parec_.waitForReadyRead(20);
            Take(parec_.readAllStandardOutput(), Now());
        }
        // A little more, so that the anchor can settle on the earliest arrival.
        ReadFor(0.2);
    }
    // parec takes a while to deliver its first block; false when it never did.
    bool ReadUntilFrames(qint64 frames)
    {
        const double until = Now() + 10.0;
        while (frames_ < frames && Now() < until && parec_.state() == QProcess::Running) {
            parec_.waitForReadyRead(20);
            Take(parec_.readAllStandardOutput(), Now());
        }
        return frames_ >= frames;
    }
    void Forget() { heardFrame_.reset(); }

    std::optional<double> HeardAt() const
    {
        if (!heardFrame_)
            return std::nullopt;
        return anchor_ + static_cast<double>(*heardFrame_) / kRate;
    }

private:
    void Take(const QByteArray& data, double arrived)
    {
        pending_ += data;
        const qsizetype whole = pending_.size() / kFrameBytes;
        if (whole == 0)
            return;
        const auto* samples = reinterpret_cast<const qint16*>(pending_.constData());
        for (qsizetype i = 0; i < whole * 2 && !heardFrame_; ++i)
            if (std::abs(int(samples[i])) > kHeardThreshold)
                heardFrame_ = frames_ + i / 2;
        frames_ += whole;
        pending_.remove(0, whole * kFrameBytes);
        anchor_ = std::min(anchor_, arrived - static_cast<double>(frames_) / kRate);
    }

    QProcess parec_;
    QByteArray pending_;
    qint64 frames_ = 0;
    double anchor_ = 1e30;
    std::optional<qint64> heardFrame_;
};

// Milliseconds from the exec of the subject to its first sound on the monitor.
std::optional<double> FirstSound(const Subject& subject)
{
    Monitor monitor;
    // The anchor, and any sound still draining from the case before.
    if (!monitor.ReadUntilFrames(kRate / 2))
        return std::nullopt;
    monitor.Forget();
    QProcess process;
    const double exec = Now();
    Start(process, subject);
    monitor.ReadUntilHeard(kFirstSoundTimeoutMs / 1000.0);
    End(process);
    const std::optional<double> heard = monitor.HeardAt();
    if (!heard)
        return std::nullopt;
    return (*heard - exec) * 1000.0;
}

struct Span {
    double clientCpu = 0; // seconds per minute
    double serverCpu = 0; // seconds per minute
    double switches = 0; // per second
    double wakeUps = 0; // per second
};

std::optional<Counters> Sum(const std::vector<qint64>& pids)
{
    Counters sum;
    for (qint64 pid : pids) {
        const std::optional<Counters> one = CountersOf(pid);
        if (!one)
            return std::nullopt;
        sum.cpuSeconds += one->cpuSeconds;
        sum.voluntary += one->voluntary;
        sum.involuntary += one->involuntary;
    }
    return sum;
}

std::optional<Span> MeasureSpan(const std::vector<qint64>& clients, qint64 server, double seconds)
{
    const std::optional<Counters> clientBefore = Sum(clients);
    const std::optional<Counters> serverBefore = CountersOf(server);
    QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
    const std::optional<Counters> clientAfter = Sum(clients);
    const std::optional<Counters> serverAfter = CountersOf(server);
    if (!clientBefore || !clientAfter || !serverBefore || !serverAfter)
        return std::nullopt;
    Span span;
    span.clientCpu = (clientAfter->cpuSeconds - clientBefore->cpuSeconds) * 60.0 / seconds;
    span.serverCpu = (serverAfter->cpuSeconds - serverBefore->cpuSeconds) * 60.0 / seconds;
    span.wakeUps = (clientAfter->voluntary - clientBefore->voluntary) / seconds;
    span.switches = span.wakeUps + (clientAfter->involuntary - clientBefore->involuntary) / seconds;
    return span;
}

// A stream the server plays for a process: its index, and whether it is corked.
struct SinkInput {
    QString index;
    bool corked = false;
};

// The streams that the process with this pid plays.
std::vector<SinkInput> SinkInputsOf(qint64 pid)
{
    QProcess pactl;
    pactl.start(Executable(QStringLiteral("pactl")), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    pactl.waitForFinished(5000);
    const QString out = QString::fromUtf8(pactl.readAllStandardOutput());
    std::vector<SinkInput> inputs;
    SinkInput input;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch start = QRegularExpression(QStringLiteral("^Sink Input #(\\d+)")).match(line);
        if (start.hasMatch())
            input = {start.captured(1), false};
        if (line.trimmed() == QStringLiteral("Corked: yes"))
            input.corked = true;
        if (line.contains(QStringLiteral("application.process.id = \"%1\"").arg(pid)))
            inputs.push_back(input);
    }
    return inputs;
}

QString SinkInputOf(qint64 pid)
{
    const std::vector<SinkInput> inputs = SinkInputsOf(pid);
    return inputs.empty() ? QString() : inputs.front().index;
}

// Whether the server plays a stream of the process that is not corked.
bool Sounding(qint64 pid)
{
    const std::vector<SinkInput> inputs = SinkInputsOf(pid);
    return std::any_of(inputs.begin(), inputs.end(), [](const SinkInput& input) { return !input.corked; });
}

QString DeckWindowOf(qint64 pid)
{
    for (int tries = 0; tries < 50; ++tries) {
        QProcess search;
        search.start(Executable(QStringLiteral("xdotool")),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
        search.waitForFinished(5000);
        const QString window =
            QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n')).first().trimmed();
        if (!window.isEmpty())
            return window;
        QThread::msleep(100);
    }
    return {};
}

// A click on the middle of the stop button; true once the player's stream is silent.
bool ClickStop(qint64 pid)
{
    const QString window = DeckWindowOf(pid);
    if (window.isEmpty()
        || QProcess::execute(Executable(QStringLiteral("xdotool")),
               {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("336"),
                   QStringLiteral("60"), QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("mousemove"),
                   QStringLiteral("0"), QStringLiteral("0")})
            != 0)
        return false;
    for (int tries = 0; tries < 20; ++tries) {
        if (!Sounding(pid))
            return true;
        QThread::msleep(100);
    }
    return false;
}

enum class Then { Play, Stop };

std::optional<Span> PlayerSpan(const Subject& subject, Then then, qint64 server, double seconds)
{
    QProcess player;
    Start(player, subject);
    if (!player.waitForStarted(5000))
        return std::nullopt;
    QThread::msleep(kWarmUpMs);
    if (then == Then::Stop) {
        if (!ClickStop(player.processId())) {
            End(player);
            return std::nullopt;
        }
        QThread::msleep(1000);
    }
    const std::optional<Span> span = MeasureSpan({player.processId()}, server, seconds);
    End(player);
    return span;
}

// pacat playing the PCM; with capture, parec recording pacat's stream's monitor as the
// visualiser records the player's.
std::optional<Span> ReferenceSpan(const QString& pcm, bool capture, qint64 server, double seconds)
{
    QProcess pacat;
    pacat.setStandardOutputFile(QProcess::nullDevice());
    pacat.start(Executable(QStringLiteral("pacat")),
        {QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(kRate),
            QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=150"), pcm});
    if (!pacat.waitForStarted(5000))
        return std::nullopt;
    QProcess parec;
    std::vector<qint64> clients{pacat.processId()};
    if (capture) {
        QString input;
        for (int tries = 0; tries < 50 && input.isEmpty(); ++tries) {
            input = SinkInputOf(pacat.processId());
            if (input.isEmpty())
                QThread::msleep(50);
        }
        parec.setStandardOutputFile(QProcess::nullDevice());
        parec.start(Executable(QStringLiteral("parec")),
            {QStringLiteral("--monitor-stream=%1").arg(input), QStringLiteral("--raw"),
                QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"), QStringLiteral("--channels=2"),
                QStringLiteral("--latency=512"), QStringLiteral("--process-time=512")});
        if (input.isEmpty() || !parec.waitForStarted(5000)) {
            End(pacat);
            return std::nullopt;
        }
        clients.push_back(parec.processId());
    }
    QThread::msleep(kWarmUpMs);
    const std::optional<Span> span = MeasureSpan(clients, server, seconds);
    End(parec);
    End(pacat);
    return span;
}

QByteArray WaveHeader(qint64 dataBytes)
{
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    return "RIFF" + le32(quint32(36 + dataBytes)) + "WAVEfmt " + le32(16) + le16(1) + le16(2) + le32(kRate)
        + le32(kRate * kFrameBytes) + le16(kFrameBytes) + le16(16) + "data" + le32(quint32(dataBytes));
}

// The first track of the demo disc as raw PCM and as a WAVE file.
struct FirstTrack {
    QString raw;
    QString wave;
};

FirstTrack WriteFirstTrack(const QString& cue, const QTemporaryDir& work)
{
    QFile bin(QFileInfo(cue).path() + QStringLiteral("/Quenda Demo.bin"));
    if (!bin.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_player_table: cannot read %s\n", qPrintable(bin.fileName()));
        std::exit(2);
    }
    // Track 2 starts at 00:30:23 on the demo disc.
    const QByteArray pcm = bin.read(qint64(30 * 75 + 23) * 2352);
    FirstTrack track{work.filePath(QStringLiteral("track1.raw")), work.filePath(QStringLiteral("track1.wav"))};
    QFile raw(track.raw);
    raw.open(QIODevice::WriteOnly);
    raw.write(pcm);
    QFile wave(track.wave);
    wave.open(QIODevice::WriteOnly);
    wave.write(WaveHeader(pcm.size()) + pcm);
    return track;
}

// The demo disc as one WAVE file and a cue sheet of its tracks over it; the path of the sheet.
QString WriteDemoOverWave(const QString& cue, const QTemporaryDir& work)
{
    QFile bin(QFileInfo(cue).path() + QStringLiteral("/Quenda Demo.bin"));
    QFile sheet(cue);
    if (!bin.open(QIODevice::ReadOnly) || !sheet.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_player_table: cannot read the demo disc\n");
        std::exit(2);
    }
    const QByteArray pcm = bin.readAll();
    QFile wave(work.filePath(QStringLiteral("demo.wav")));
    wave.open(QIODevice::WriteOnly);
    wave.write(WaveHeader(pcm.size()) + pcm);
    QByteArray text = sheet.readAll();
    text.replace("FILE \"Quenda Demo.bin\" BINARY", "FILE \"demo.wav\" WAVE");
    const QString overWave = work.filePath(QStringLiteral("demo.cue"));
    QFile out(overWave);
    out.open(QIODevice::WriteOnly);
    out.write(text);
    return overWave;
}

// A settings folder for one player run; mode < 0 leaves the visualiser at its default.
QString PlayerConfig(const QTemporaryDir& work, const QString& name, int mode)
{
    const QString config = work.filePath(name);
    QDir().mkpath(config + QStringLiteral("/Quenda"));
    QFile settings(config + QStringLiteral("/Quenda/CD Player.ini"));
    settings.open(QIODevice::WriteOnly);
    QByteArray text = "[CD Player]\nX=10\nY=10\n";
    if (mode >= 0)
        text += "spectrum mode=" + QByteArray::number(mode) + "\n";
    settings.write(text);
    return config;
}

using Series = std::vector<double>;

QString MinMedian(Series values, int decimals)
{
    if (values.empty())
        return QStringLiteral("n/a");
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return QStringLiteral("%1 / %2").arg(values.front(), 0, 'f', decimals).arg(median, 0, 'f', decimals);
}

// Per round: the player's figure over the reference's, where both were measured.
Series Ratios(const Series& player, const Series& reference)
{
    Series ratios;
    for (size_t i = 0; i < std::min(player.size(), reference.size()); ++i)
        if (reference[i] > 0)
            ratios.push_back(player[i] / reference[i]);
    return ratios;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 5;
    // --player: another build of the player, on the demo disc of this one.
    QString player = QStringLiteral(QUENDA_PLAYER);
    double seconds = 6.0;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QStringLiteral("--seconds"))
            seconds = std::max(1.0, args[i + 1].toDouble());
        else if (args[i] == QStringLiteral("--player"))
            player = args[i + 1];
    }
    const qint64 server = ServerPid();
    if (server == 0) {
        std::fprintf(stderr,
            "bench_player_table: no audio server at $PULSE_SERVER; run it inside "
            "scripts/with-test-services.sh\n");
        return 2;
    }
    const QString demo = QStringLiteral(QUENDA_DEMO_CUE);
    QTemporaryDir work;
    const FirstTrack track = WriteFirstTrack(demo, work);
    const QString paplay = Executable(QStringLiteral("paplay"));
    const QString audacious = Installed(QStringLiteral("audacious"));
    const QString mpv = Installed(QStringLiteral("mpv"));
    const Subject audaciousDemo{audacious, {WriteDemoOverWave(demo, work)}, work.filePath(QStringLiteral("audacious"))};
    const Subject mpvTrack{mpv,
        {QStringLiteral("--no-config"), QStringLiteral("--no-video"), QStringLiteral("--no-terminal"), track.wave}, {}};
    QDir().mkpath(audaciousDemo.configHome);
    if (!audacious.isEmpty())
        FirstSound(audaciousDemo);

    // Every series holds one value per round, in round order; a failed case is reported and left out.
    std::map<QString, Series> s;
    auto keep = [&s](const QString& name, const std::optional<double>& value) {
        if (value)
            s[name].push_back(*value);
        else
            std::fprintf(stderr, "bench_player_table: %s failed this round\n", qPrintable(name));
    };
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
        const QString tag = QString::number(round);
        keep(QStringLiteral("first player"),
            FirstSound({player, {demo}, PlayerConfig(work, QStringLiteral("first") + tag, -1)}));
        keep(QStringLiteral("first paplay"), FirstSound({paplay, {track.wave}, {}}));
        if (!audacious.isEmpty())
            keep(QStringLiteral("first audacious"), FirstSound(audaciousDemo));
        if (!mpv.isEmpty())
            keep(QStringLiteral("first mpv"), FirstSound(mpvTrack));

        const std::optional<Span> off = PlayerSpan({player, {demo}, PlayerConfig(work, QStringLiteral("off") + tag, 0)},
            Then::Play, server, seconds);
        const std::optional<Span> fresh = PlayerSpan(
            {player, {demo}, PlayerConfig(work, QStringLiteral("fresh") + tag, -1)}, Then::Play, server, seconds);
        const std::optional<Span> spectrum = PlayerSpan(
            {player, {demo}, PlayerConfig(work, QStringLiteral("spectrum") + tag, 3)}, Then::Play, server, seconds);
        const std::optional<Span> audaciousPlaying =
            audacious.isEmpty() ? std::nullopt : PlayerSpan(audaciousDemo, Then::Play, server, seconds);
        const std::optional<Span> mpvPlaying =
            mpv.isEmpty() ? std::nullopt : PlayerSpan(mpvTrack, Then::Play, server, seconds);
        const std::optional<Span> pacat = ReferenceSpan(track.raw, false, server, seconds);
        const std::optional<Span> capture = ReferenceSpan(track.raw, true, server, seconds);
        const std::optional<Span> stopped = PlayerSpan(
            {player, {demo}, PlayerConfig(work, QStringLiteral("stopped") + tag, -1)}, Then::Stop, server, seconds);
        const std::optional<Span> empty = PlayerSpan({player, {work.filePath(QStringLiteral("no disc.cue"))},
                                                         PlayerConfig(work, QStringLiteral("empty") + tag, -1)},
            Then::Play, server, seconds);

        auto field = [](const std::optional<Span>& span, double Span::*member) {
            return span ? std::optional<double>(*span.*member) : std::nullopt;
        };
        keep(QStringLiteral("cpu off"), field(off, &Span::clientCpu));
        keep(QStringLiteral("cpu fresh"), field(fresh, &Span::clientCpu));
        keep(QStringLiteral("cpu spectrum"), field(spectrum, &Span::clientCpu));
        keep(QStringLiteral("cpu pacat"), field(pacat, &Span::clientCpu));
        keep(QStringLiteral("cpu capture"), field(capture, &Span::clientCpu));
        if (!audacious.isEmpty())
            keep(QStringLiteral("cpu audacious"), field(audaciousPlaying, &Span::clientCpu));
        if (!mpv.isEmpty())
            keep(QStringLiteral("cpu mpv"), field(mpvPlaying, &Span::clientCpu));
        keep(QStringLiteral("server off"), field(off, &Span::serverCpu));
        keep(QStringLiteral("server spectrum"), field(spectrum, &Span::serverCpu));
        keep(QStringLiteral("server pacat"), field(pacat, &Span::serverCpu));
        keep(QStringLiteral("server capture"), field(capture, &Span::serverCpu));
        keep(QStringLiteral("switches off"), field(off, &Span::switches));
        keep(QStringLiteral("switches spectrum"), field(spectrum, &Span::switches));
        keep(QStringLiteral("switches pacat"), field(pacat, &Span::switches));
        keep(QStringLiteral("switches capture"), field(capture, &Span::switches));
        keep(QStringLiteral("wake-ups stopped"), field(stopped, &Span::wakeUps));
        keep(QStringLiteral("wake-ups empty"), field(empty, &Span::wakeUps));
    }

    auto row = [](const QString& figure, const QString& playerFigure, const QString& references, const QString& ratio,
                   const QString& goal) {
        std::printf("| %s | %s | %s | %s | %s |\n", qPrintable(figure), qPrintable(playerFigure),
            qPrintable(references), qPrintable(ratio), qPrintable(goal));
    };
    std::printf("\n%d rounds, %.0f s measured per case; min / median; ratios per round\n\n", rounds, seconds);
    std::printf("| figure | player | references | ratio | goal |\n|---|---|---|---|---|\n");
    row(QStringLiteral("exec -> first sound heard, demo disc (ms)"), MinMedian(s["first player"], 1),
        QStringLiteral("paplay, first track as WAVE: ") + MinMedian(s["first paplay"], 1),
        MinMedian(Ratios(s["first player"], s["first paplay"]), 1) + QStringLiteral(" x"),
        QStringLiteral("<= 3 x paplay"));
    const auto peer = [&s](const QString& program, const QString& what, const QString& series, int decimals) {
        return s[series].empty() && QStandardPaths::findExecutable(program).isEmpty()
            ? program + QStringLiteral(": not installed")
            : program + what + MinMedian(s[series], decimals);
    };
    row(QStringLiteral("exec -> first sound heard, against peers (ms)"), MinMedian(s["first player"], 1),
        peer(QStringLiteral("audacious"), QStringLiteral(" (demo cue over WAVE): "), QStringLiteral("first audacious"),
            1)
            + QStringLiteral("; ")
            + peer(QStringLiteral("mpv"), QStringLiteral(" (first track as WAVE): "), QStringLiteral("first mpv"), 1),
        MinMedian(Ratios(s["first player"], s["first audacious"]), 2) + QStringLiteral(" x audacious; ")
            + MinMedian(Ratios(s["first player"], s["first mpv"]), 2) + QStringLiteral(" x mpv"),
        QStringLiteral("ahead of audacious (< 1 x)"));
    row(QStringLiteral("client CPU playing, visualiser off (s/min)"), MinMedian(s["cpu off"], 2),
        QStringLiteral("pacat, same PCM, 150 ms: ") + MinMedian(s["cpu pacat"], 2),
        MinMedian(Ratios(s["cpu off"], s["cpu pacat"]), 1) + QStringLiteral(" x"), QStringLiteral("<= 1.5 x"));
    row(QStringLiteral("client CPU playing, visualiser off, against peers (s/min)"), MinMedian(s["cpu off"], 2),
        peer(QStringLiteral("audacious"), QStringLiteral(": "), QStringLiteral("cpu audacious"), 2)
            + QStringLiteral("; ") + peer(QStringLiteral("mpv"), QStringLiteral(": "), QStringLiteral("cpu mpv"), 2),
        MinMedian(Ratios(s["cpu off"], s["cpu audacious"]), 2) + QStringLiteral(" x audacious; ")
            + MinMedian(Ratios(s["cpu off"], s["cpu mpv"]), 2) + QStringLiteral(" x mpv"),
        QStringLiteral("-"));
    row(QStringLiteral("client CPU playing, default mode 1, fresh settings (s/min)"), MinMedian(s["cpu fresh"], 2),
        QStringLiteral("pacat + parec of its stream (8000 Hz, 2 ch, 512 B): ") + MinMedian(s["cpu capture"], 2),
        MinMedian(Ratios(s["cpu fresh"], s["cpu capture"]), 1) + QStringLiteral(" x"), QStringLiteral("<= 1.5 x"));
    row(QStringLiteral("client CPU playing, mode 3 (s/min)"), MinMedian(s["cpu spectrum"], 2),
        QStringLiteral("pacat + parec: ") + MinMedian(s["cpu capture"], 2),
        MinMedian(Ratios(s["cpu spectrum"], s["cpu capture"]), 1) + QStringLiteral(" x"), QStringLiteral("-"));
    row(QStringLiteral("server CPU, mode 3 (s/min)"), MinMedian(s["server spectrum"], 2),
        QStringLiteral("pacat's share: ") + MinMedian(s["server pacat"], 2) + QStringLiteral("; pacat + parec's: ")
            + MinMedian(s["server capture"], 2),
        MinMedian(Ratios(s["server spectrum"], s["server pacat"]), 1) + QStringLiteral(" x pacat; ")
            + MinMedian(Ratios(s["server spectrum"], s["server capture"]), 1) + QStringLiteral(" x pacat + parec"),
        QStringLiteral("<= 1.5 x pacat"));
    row(QStringLiteral("server CPU, visualiser off (s/min)"), MinMedian(s["server off"], 2),
        QStringLiteral("pacat's share: ") + MinMedian(s["server pacat"], 2),
        MinMedian(Ratios(s["server off"], s["server pacat"]), 1) + QStringLiteral(" x"), QStringLiteral("-"));
    row(QStringLiteral("context switches/s playing, mode 0"), MinMedian(s["switches off"], 0),
        QStringLiteral("pacat: ") + MinMedian(s["switches pacat"], 0),
        MinMedian(Ratios(s["switches off"], s["switches pacat"]), 1) + QStringLiteral(" x"), QStringLiteral("-"));
    row(QStringLiteral("context switches/s playing, mode 3"), MinMedian(s["switches spectrum"], 0),
        QStringLiteral("pacat + parec: ") + MinMedian(s["switches capture"], 0),
        MinMedian(Ratios(s["switches spectrum"], s["switches capture"]), 1) + QStringLiteral(" x"),
        QStringLiteral("-"));
    row(QStringLiteral("wake-ups/s while Stopped"), MinMedian(s["wake-ups stopped"], 1), QStringLiteral("-"),
        QStringLiteral("-"), QStringLiteral("the deck's own timers only"));
    row(QStringLiteral("wake-ups/s with an empty drive"), MinMedian(s["wake-ups empty"], 1), QStringLiteral("-"),
        QStringLiteral("-"), QStringLiteral("the deck's own timers only"));
    return 0;
}
