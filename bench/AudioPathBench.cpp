// The audio path of the Linux CD audio device against the audio server's own
// client, side by side in one run (under scripts/with-test-services.sh):
// - the silence heard at each track join when a continuous 441 Hz sine cut into
//   three tracks is played in disc order, recorded from the null sink's monitor;
// - CPU time and wake-ups of an open device while nothing plays;
// - CPU time of the device while playing, and its audio threads' wake-ups.
// The device runs inside this process without the deck, so its figures are the audio
// path's share alone; the player process against pacat is bench_player_table's.
#include "GeneratedDisc.h"
#include "SilentFrames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

constexpr int kTrackSeconds = 4;
constexpr int kTracks = 3;
constexpr int kMeasureSeconds = 5;

// A continuous 441 Hz sine cut into tracks, as a gapless recording is.
GeneratedDisc& Disc()
{
    static GeneratedDisc disc(QStringLiteral("sine"),
        {"--tracks", QString::number(kTracks), "--seconds", QString::number(kTrackSeconds), "--sine", "441"});
    return disc;
}

QString MonitorSource()
{
    const QByteArray sink = qgetenv("QUENDA_NULL_SINK");
    return sink.isEmpty() ? QStringLiteral("@DEFAULT_MONITOR@") : QString::fromLocal8Bit(sink) + ".monitor";
}

double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// Context switches of every thread but the calling one: each is a wake-up.
long OtherThreadsSwitches()
{
    long total = 0;
    const QString self = QString::number(gettid());
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (task == self)
            continue;
        std::ifstream status(("/proc/self/task/" + task + "/status").toStdString());
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

// Runs the event loop, which sleeps until an event comes, for the span.
void RunEventsFor(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// The deck's loop: the next track is asked for when the previous one's success
// notice arrives, and announced as the range that follows where the device can
// prepare one.
class DiscOrderPlayer {
public:
    explicit DiscOrderPlayer(CdAudioDevice& device) : device_(device), toc_(*device.ReadToc()) {}
    void Start() { PlayTrack(1); }
    bool Done() const { return done_; }

private:
    void PlayTrack(int track)
    {
        const TocTrack& t = *toc_.Track(track);
        device_.Play(t.startLsn, t.startLsn + toc_.TrackLengthSectors(track), [this, track](int code) {
            if (code != kNoticeSuccessful)
                return;
            if (track < kTracks)
                PlayTrack(track + 1);
            else
                done_ = true;
        });
        if (const TocTrack* next = toc_.Track(track + 1))
            device_.PrepareNext(next->startLsn, next->startLsn + toc_.TrackLengthSectors(track + 1));
    }

    CdAudioDevice& device_;
    Toc toc_;
    bool done_ = false;
};

void BM_SilencePerJoin(benchmark::State& state)
{
    if (!Disc().Ok()) {
        state.SkipWithError("quenda-makedisc failed");
        return;
    }
    qunsetenv("QUENDA_AUDIO");
    for (auto _ : state) {
        auto device = Disc().OpenDevice();
        if (!device) {
            state.SkipWithError("Open failed");
            return;
        }
        QProcess parec;
        parec.setStandardOutputFile(Disc().Path("recording.raw"));
        parec.start("parec",
            {"--device=" + MonitorSource(), "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=20",
                "--raw"});
        if (!parec.waitForStarted(5000)) {
            state.SkipWithError("parec did not start");
            return;
        }
        RunEventsFor(std::chrono::milliseconds(500));
        DiscOrderPlayer player(*device);
        player.Start();
        const auto deadline = Clock::now() + std::chrono::seconds(kTracks * kTrackSeconds + 10);
        while (!player.Done() && Clock::now() < deadline)
            RunEventsFor(std::chrono::milliseconds(20));
        RunEventsFor(std::chrono::milliseconds(500));
        parec.terminate();
        parec.waitForFinished(3000);
        QFile file(Disc().Path("recording.raw"));
        file.open(QIODevice::ReadOnly);
        const SilentFrames silent = FindSilentFrames(file.readAll());
        state.counters["silent_frames_per_join"] = static_cast<double>(silent.gap) / (kTracks - 1);
        state.counters["heard_frames"] = static_cast<double>(silent.heardTo - silent.heardFrom);
        state.counters["disc_frames"] = kTracks * kTrackSeconds * 44100.0;
    }
}
BENCHMARK(BM_SilencePerJoin)->Iterations(1)->Unit(benchmark::kSecond);

// The sine disc's device, playing to the audio server; nullptr, with the
// benchmark skipped, when the disc or the device cannot be had.
std::unique_ptr<CdAudioDevice> OpenOnTheServer(benchmark::State& state)
{
    if (!Disc().Ok()) {
        state.SkipWithError("quenda-makedisc failed");
        return nullptr;
    }
    qunsetenv("QUENDA_AUDIO");
    auto device = Disc().OpenDevice();
    if (!device)
        state.SkipWithError("Open failed");
    return device;
}

// Idle: a device that played and was stopped, then kMeasureSeconds of nothing.
void BM_IdleCpu(benchmark::State& state)
{
    auto device = OpenOnTheServer(state);
    if (!device)
        return;
    device->Play(0, kSectorsPerSecond, [](int) {});
    RunEventsFor(std::chrono::milliseconds(300));
    device->Stop();
    RunEventsFor(std::chrono::milliseconds(300));
    for (auto _ : state) {
        const double cpu = ProcessCpuSeconds();
        const long switches = OtherThreadsSwitches();
        RunEventsFor(std::chrono::seconds(kMeasureSeconds));
        state.counters["cpu_s_per_min"] = (ProcessCpuSeconds() - cpu) * 60.0 / kMeasureSeconds;
        state.counters["audio_wakeups_per_s"] =
            static_cast<double>(OtherThreadsSwitches() - switches) / kMeasureSeconds;
    }
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PlayingCpu(benchmark::State& state)
{
    auto device = OpenOnTheServer(state);
    if (!device)
        return;
    for (auto _ : state) {
        const Toc toc = *device->ReadToc();
        device->Play(0, toc.leadOutLsn, [](int) {});
        RunEventsFor(std::chrono::milliseconds(500));
        const double cpu = ProcessCpuSeconds();
        const long switches = OtherThreadsSwitches();
        RunEventsFor(std::chrono::seconds(kMeasureSeconds));
        const double ours = (ProcessCpuSeconds() - cpu) * 60.0 / kMeasureSeconds;
        state.counters["audio_wakeups_per_s"] =
            static_cast<double>(OtherThreadsSwitches() - switches) / kMeasureSeconds;
        device->Stop();
        state.counters["cpu_s_per_min"] = ours;
    }
}
BENCHMARK(BM_PlayingCpu)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
