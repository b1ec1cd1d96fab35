// The real player's CPU while it plays a tone disc, with the visualiser off
// (mode 0) and on in spectrum mode (3), run one after the other; and beside them
// the floor of the capture alone: parec recording the same monitor at the deck's
// format and fragment size while pacat plays the tone. Needs an X server and an
// audio server: run it inside scripts/with-test-services.sh.
//
//   bench_visualiser_cpu --benchmark_counters_tabular=true

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

constexpr int kWarmUpMs = 2000;
constexpr int kMeasureMs = 10000;

// User and system time of a process in seconds, from /proc/PID/stat.
double CpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1.0;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1.0;
    const double ticks = fields[11].toDouble() + fields[12].toDouble(); // utime, stime
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A one-track tone disc in root; false when it could not be made.
bool MakeToneDisc(const QTemporaryDir& root, benchmark::State& state)
{
    if (QProcess::execute(QStringLiteral(QUENDA_MAKEDISC),
            {QStringLiteral("--tracks"), QStringLiteral("1"), QStringLiteral("--seconds"), QStringLiteral("30"),
                QStringLiteral("--tone"), root.filePath(QStringLiteral("tone.cue"))}) == 0)
        return true;
    state.SkipWithError("quenda-makedisc failed");
    return false;
}

// The CPU of a started process over the measured span, after the warm-up, as
// the iteration's "cpu_percent".
void MeasureCpu(benchmark::State& state, const QProcess& process)
{
    QThread::msleep(kWarmUpMs);
    const double before = CpuSeconds(process.processId());
    QThread::msleep(kMeasureMs);
    const double after = CpuSeconds(process.processId());
    if (before < 0 || after < 0) {
        state.SkipWithError("the measured process ended early");
        return;
    }
    state.SetIterationTime(kMeasureMs / 1000.0);
    state.counters["cpu_percent"] = 100.0 * (after - before) / (kMeasureMs / 1000.0);
}

void BM_PlayerCpu(benchmark::State& state)
{
    QTemporaryDir root;
    const QString config = root.filePath(QStringLiteral("config"));
    QDir().mkpath(config + QStringLiteral("/Quenda"));
    if (!MakeToneDisc(root, state))
        return;
    QFile settings(config + QStringLiteral("/Quenda/CD Player.ini"));
    settings.open(QIODevice::WriteOnly);
    settings.write(QStringLiteral("[CD Player]\nX=10\nY=10\nspectrum mode=%1\n").arg(state.range(0)).toUtf8());
    settings.close();

    for (auto _ : state) {
        QProcess player;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        player.setProcessEnvironment(env);
        player.start(QStringLiteral(QUENDA_PLAYER), {root.filePath(QStringLiteral("tone.cue"))});
        if (!player.waitForStarted(5000)) {
            state.SkipWithError("the player did not start");
            return;
        }
        MeasureCpu(state, player);
        player.terminate();
        player.waitForFinished(5000);
    }
}
BENCHMARK(BM_PlayerCpu)->Arg(0)->Arg(3)->Arg(0)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_ParecCaptureFloor(benchmark::State& state)
{
    QTemporaryDir root;
    if (!MakeToneDisc(root, state))
        return;
    for (auto _ : state) {
        QProcess player;
        player.start(QStringLiteral("pacat"), {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
            QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"), root.filePath(QStringLiteral("tone.bin"))});
        QProcess capture;
        capture.setStandardOutputFile(QProcess::nullDevice());
        capture.start(QStringLiteral("parec"), {QStringLiteral("--device=@DEFAULT_MONITOR@"), QStringLiteral("--raw"),
            QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"), QStringLiteral("--channels=2"),
            QStringLiteral("--latency=512"), QStringLiteral("--process-time=512")});
        if (!player.waitForStarted(5000) || !capture.waitForStarted(5000)) {
            state.SkipWithError("pacat or parec did not start");
            return;
        }
        MeasureCpu(state, capture);
        capture.terminate();
        player.terminate();
        capture.waitForFinished(5000);
        player.waitForFinished(5000);
    }
}
BENCHMARK(BM_ParecCaptureFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
