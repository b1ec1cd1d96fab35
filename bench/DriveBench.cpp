// The CD audio device on a simulated drive (tests/drivesim) with no per-read latency and
// with 40 ms a read, side by side in one run: rounds of every case one after the other
// (interleaved), min / median over the rounds. Needs an audio server whose default sink is
// a null sink: run it inside scripts/with-test-services.sh.
//
//   bash scripts/with-test-services.sh build/bin/bench_drive [--rounds N]
//
// What it measures, with the real libcdio, paranoia and audio output in this process (the
// simulator is preloaded by the bench itself):
// - first sound: from Play on a device just opened on the drive to the first frame handed
//   to the audio output, and the READ CD commands the drive answered in that time;
// - seek to sound: from Play elsewhere on the disc, one second into a range, to the first
//   frame of the new range handed to the audio output, and its READ CDs;
// - frames lost at a read error: five sectors the drive can never read, played through;
//   the frames of silence in the middle of the sound recorded from the sink's monitor
//   (the lost sectors themselves are 5 x 588 = 2940 frames).
// The reference of each figure is the drive without latency in the same round.

#include "SilentFrames.h"
#include "SimulatedDrives.h"

#include "platform/linux/discs/CdioSupport.h"
#include "platform/linux/discs/LinuxCdAudioDevice.h"
#include "platform/linux/discs/LinuxDriveTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace platform;

constexpr int kTrackSeconds = 60;
constexpr int kBadFirst = 3 * 75 * 60 / 2; // in the middle of track 2
constexpr int kBadSectors = 5;
constexpr int kLatenciesMs[] = {0, 40};
constexpr int kTimeoutMs = 30000;

// Preloads the simulator, with its command log, by running this program again with it;
// returns only when it is loaded.
void EnsureSimulator(char** argv)
{
    if (quenda_test::SimulatedDrives::Loaded())
        return;
    setenv("LD_PRELOAD", QUENDA_DRIVESIM, 1);
    const std::string log = "/tmp/bench_drive." + std::to_string(getpid()) + ".log";
    setenv("DRIVESIM_LOG", log.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("bench_drive: cannot run itself with the drive simulator");
    std::exit(2);
}

// Runs the event loop (which the device's queued hand-overs need) until the condition
// holds; false on the timeout.
template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs = kTimeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Opens the drive once the device before has let go of it (it does on its own thread) and
// waits until its TOC has been read; false when it does not open.
bool OpenWhenFree(LinuxCdAudioDevice& device, LinuxDriveTable& table)
{
    const bool free = WaitFor([] {
        const int fd = open("/dev/sr0", O_RDONLY | O_NONBLOCK | O_EXCL);
        if (fd < 0)
            return errno != EBUSY;
        const bool unlocked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
        return unlocked;
    });
    if (!free || device.Open(*table.Find('D')) != CdError::None || !WaitFor([&] { return device.IsReady(); })) {
        std::fprintf(stderr, "bench_drive: the simulated drive did not open\n");
        return false;
    }
    return true;
}

// The drive's command log: READ CD commands answered from a mark on.
class CommandLog {
public:
    explicit CommandLog(QString path) : path_(std::move(path)) {}
    ~CommandLog() { QFile::remove(path_); }
    CommandLog(const CommandLog&) = delete;
    CommandLog& operator=(const CommandLog&) = delete;
    void Mark() { mark_ = Lines().size(); }
    int ReadCdsSinceMark() const
    {
        const QList<QByteArray> lines = Lines();
        int reads = 0;
        for (qsizetype i = mark_; i < lines.size(); ++i) {
            // "<pid> <ms> <node> <via> <command bytes in hex> ...": READ CD is BEh.
            const QList<QByteArray> fields = lines[i].split(' ');
            if (fields.size() > 4 && fields[4].startsWith("be"))
                ++reads;
        }
        return reads;
    }

private:
    QList<QByteArray> Lines() const
    {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
    }

    QString path_;
    qsizetype mark_ = 0;
};

// The sink's monitor recorded into a file while it lives.
class Recording {
public:
    explicit Recording(const QString& path) : path_(path)
    {
        const QByteArray sink = qgetenv("QUENDA_NULL_SINK");
        const QString source = sink.isEmpty() ? QStringLiteral("@DEFAULT_MONITOR@") : QString(sink) + ".monitor";
        parec_.setStandardOutputFile(path);
        parec_.start(QStringLiteral("parec"),
            {"--device=" + source, "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=20", "--raw"});
    }
    bool Started() { return parec_.waitForStarted(5000); }
    QByteArray Stop()
    {
        parec_.terminate();
        parec_.waitForFinished(3000);
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString path_;
    QProcess parec_;
};

std::string Latency(int ms)
{
    return std::to_string(ms).append(" ms a read");
}

class Bench {
public:
    Bench() : log_(qEnvironmentVariable("DRIVESIM_LOG"))
    {
        disc_ = folder_.filePath(QStringLiteral("bench.cue"));
        QProcess tool;
        tool.start(QStringLiteral(QUENDA_MAKEDISC_BUILT),
            {"--tracks", "3", "--seconds", QString::number(kTrackSeconds), "--tone", disc_});
        ok_ = tool.waitForFinished(60000) && tool.exitCode() == 0;
    }
    bool Ok() const { return ok_; }

    void Round(int round)
    {
        for (const int latency : kLatenciesMs)
            PlayAndSeek(round, latency);
        for (const int latency : kLatenciesMs)
            ReadError(latency);
    }
    void Print() const
    {
        std::printf("%-36s %10s %10s\n", "", "min", "median");
        for (const auto& [name, values] : figures_)
            std::printf("%-36s %10.1f %10.1f\n", name.c_str(), Min(values), Median(values));
        std::printf("(first sound and seek: ms from Play to the first frame handed to the audio output; reads: "
                    "READ CD commands until it was seen, which without latency include some read after it; lost: "
                    "frames of silence, 2940 for the sectors themselves)\n");
    }

private:
    // One drive's device from Open to a range playing one second, then Play elsewhere.
    void PlayAndSeek(int round, int latencyMs)
    {
        drives_.Add("sr0", disc_, [latencyMs](drivesim::DriveConfig& c) { c.slowMs = latencyMs; });
        LinuxDriveTable table(QStringList{QStringLiteral("/dev/sr0")});
        LinuxCdAudioDevice device(table);
        if (!OpenWhenFree(device, table))
            return;
        const std::string at = Latency(latencyMs);
        // Somewhere else on the disc every round, in track 1 and then in track 3.
        const int from = 75 * (5 + round % 40);
        Measure("first sound " + at, device, from, "first sound reads " + at);
        WaitFor([] { return false; }, 1000);
        const int elsewhere = 2 * 75 * kTrackSeconds + 75 * (10 + round % 40);
        Measure("seek to sound " + at, device, elsewhere, "seek to sound reads " + at);
        device.Stop();
        device.Close();
    }

    void Measure(const std::string& name, LinuxCdAudioDevice& device, int fromLsn, const std::string& readsName)
    {
        log_.Mark();
        QElapsedTimer clock;
        clock.start();
        device.Play(fromLsn, fromLsn + 75 * 30, [](int) {});
        if (!WaitFor([&] { return device.FramesDelivered() > 0; })) {
            std::fprintf(stderr, "bench_drive: %s: no sound within %d s\n", name.c_str(), kTimeoutMs / 1000);
            return;
        }
        figures_[name].push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        figures_[readsName].push_back(log_.ReadCdsSinceMark());
    }

    // Two seconds either side of sectors the drive cannot read, recorded from the monitor.
    void ReadError(int latencyMs)
    {
        drives_.Add("sr0", disc_, [latencyMs](drivesim::DriveConfig& c) {
            c.slowMs = latencyMs;
            c.bad = {{kBadFirst, kBadFirst + kBadSectors - 1, -1}};
        });
        LinuxDriveTable table(QStringList{QStringLiteral("/dev/sr0")});
        LinuxCdAudioDevice device(table);
        if (!OpenWhenFree(device, table))
            return;
        Recording recording(folder_.filePath(QStringLiteral("recording.raw")));
        if (!recording.Started()) {
            std::fprintf(stderr, "bench_drive: parec did not start\n");
            return;
        }
        WaitFor([] { return false; }, 500);
        bool done = false;
        device.Play(kBadFirst - 150, kBadFirst + 150, [&done](int) { done = true; });
        WaitFor([&] { return done; });
        WaitFor([] { return false; }, 500);
        const std::string at = Latency(latencyMs);
        figures_["lost at a read error " + at].push_back(static_cast<double>(FindSilentFrames(recording.Stop()).gap));
        device.Close();
    }

    static double Min(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
    static double Median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    QTemporaryDir folder_;
    quenda_test::SimulatedDrives drives_;
    CommandLog log_;
    QString disc_;
    bool ok_ = false;
    std::map<std::string, std::vector<double>> figures_;
};

} // namespace

int main(int argc, char** argv)
{
    EnsureSimulator(argv);
    QCoreApplication app(argc, argv);
    int rounds = 5;
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--rounds"));
    if (at > 0 && at + 1 < arguments.size())
        rounds = std::max(1, arguments[at + 1].toInt());
    os::QuietCdio();
    Bench bench;
    if (!bench.Ok()) {
        std::fprintf(stderr, "bench_drive: quenda-makedisc failed\n");
        return 2;
    }
    for (int round = 0; round < rounds; ++round)
        bench.Round(round);
    bench.Print();
    return 0;
}
