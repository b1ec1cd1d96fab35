// Costs of the Linux CD audio device on a generated 5-track image: the time from
// Open to the first frame handed to the audio output, the price of PositionLsn,
// and the CPU time one second of playback takes on the silent output.
#include "GeneratedDisc.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

// Built on the first call and shared by the benchmarks here, so the image is generated once per
// run; five tracks of 30 s make 150 s of disc.
GeneratedDisc& Disc()
{
    static GeneratedDisc disc(QStringLiteral("bench"), {"--tracks", "5", "--seconds", "30,30,30,30,30", "--tone"});
    return disc;
}

// Argument 0: the audio server if one answers; 1: the silent output.
void SelectOutput(const benchmark::State& state)
{
    // The variable belongs to the whole process and outlives a benchmark, so the other case has to
    // unset what an earlier silent run left behind.
    if (state.range(0) == 1)
        qputenv("QUENDA_AUDIO", "null");
    else
        qunsetenv("QUENDA_AUDIO");
}

void BM_OpenToFirstFrame(benchmark::State& state)
{
    if (!Disc().Ok()) {
        state.SkipWithError("quenda-makedisc failed");
        return;
    }
    SelectOutput(state);
    for (auto _ : state) {
        auto device = Disc().NewDevice();
        // The clock starts before Open, so opening the drive counts towards the figure, while
        // creating the device does not.
        const auto start = Clock::now();
        if (device->Open(Disc().TheDrive()) != CdError::None) {
            state.SkipWithError("Open failed");
            return;
        }
        device->Play(0, 30 * kSectorsPerSecond, [](int) {});
        // Polls every 50 microseconds, which bounds how finely the time is resolved, and gives up
        // 5 s after the start so that a silent device cannot hang the run.
        while (device->FramesDelivered() == 0 && Clock::now() - start < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        // Manual time keeps Close out of the sample.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        device->Close();
    }
}
BENCHMARK(BM_OpenToFirstFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PositionLsn(benchmark::State& state)
{
    if (!Disc().Ok()) {
        state.SkipWithError("quenda-makedisc failed");
        return;
    }
    SelectOutput(state);
    auto device = Disc().NewDevice();
    device->Open(Disc().TheDrive());
    // The range covers all five tracks, so the position is queried while the device has a long
    // range to play.
    device->Play(0, 150 * kSectorsPerSecond, [](int) {});
    for (auto _ : state)
        benchmark::DoNotOptimize(device->PositionLsn());
}
BENCHMARK(BM_PositionLsn)->Arg(0)->Arg(1);

// User plus system time of every thread in the process, so the device's own threads are counted
// too.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_CpuPerSecondOfPlayback(benchmark::State& state)
{
    if (!Disc().Ok()) {
        state.SkipWithError("quenda-makedisc failed");
        return;
    }
    SelectOutput(state);
    constexpr int kSeconds = 3;
    auto device = Disc().NewDevice();
    device->Open(Disc().TheDrive());
    for (auto _ : state) {
        const double cpuBefore = CpuSeconds();
        // The 30 s range outlasts the 3 s sleep, so playback does not reach its end while being
        // measured.
        device->Play(0, 30 * kSectorsPerSecond, [](int) {});
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        // Taken before Stop, so stopping is not counted; 0.06 s of CPU over the 3 s gives 20 ms
        // per second.
        state.counters["cpu_ms_per_s"] = (CpuSeconds() - cpuBefore) * 1000.0 / kSeconds;
        device->Stop();
    }
}
BENCHMARK(BM_CpuPerSecondOfPlayback)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
