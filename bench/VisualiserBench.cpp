// The cost of one captured buffer in each visualiser mode: loading, the two
// transforms of mode 3, the drawing and the paint of the area, on a deck shown
// off screen with a disc playing; the same without the paint (deck hidden); and
// the same handed to a canvas that draws straight onto the window.

#include "platform/fake/FakePlatform.h"
#include "player/test.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace {

// One buffer of a 440 Hz tone at half scale, both channels.
QByteArray ToneBuffer()
{
    QByteArray bytes(512, '\0');
    auto* samples = reinterpret_cast<qint16*>(bytes.data());
    for (int f = 0; f < 128; ++f) {
        const double s = 16384.0 * std::sin(2.0 * std::numbers::pi * 440.0 * f / 8000.0);
        samples[2 * f] = samples[2 * f + 1] = static_cast<qint16>(std::lrint(s));
    }
    return bytes;
}

void BufferFilled(benchmark::State& state, bool shown, bool drawnStraight = false)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    platform::fake::FakePlatform system;
    system.InsertDisc(QLatin1Char('D'), {platform::fake::MakeToc({300}), 0});
    system.Canvas().draws = drawnStraight;
    TForm1 deck(TDeckEnvironment{system, {}, [](const QString&, const QString&) {}});
    if (shown) {
        deck.show();
        QCoreApplication::processEvents();
    }
    deck.SpectrumMode = static_cast<quint8>(state.range(0));
    QByteArray buffer = ToneBuffer();
    for (auto _ : state) {
        qint32 size = 512;
        benchmark::DoNotOptimize(deck.AudioinBufferFilled(reinterpret_cast<std::byte*>(buffer.data()), size));
    }
}

void BM_BufferFilledShown(benchmark::State& state)
{
    BufferFilled(state, true);
}
BENCHMARK(BM_BufferFilledShown)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_BufferFilledHidden(benchmark::State& state)
{
    BufferFilled(state, false);
}
BENCHMARK(BM_BufferFilledHidden)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// Handed to a window canvas that draws straight onto the window, as on X11; the
// canvas here only copies the picture.
void BM_BufferFilledDrawnStraight(benchmark::State& state)
{
    BufferFilled(state, true, true);
}
BENCHMARK(BM_BufferFilledDrawnStraight)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_SpectrumTransforms(benchmark::State& state)
{
    TSinewave left;
    left.SetChannel(TChannel::ch_left);
    TSinewave right;
    const QByteArray buffer = ToneBuffer();
    const auto* bytes = reinterpret_cast<const std::byte*>(buffer.constData());
    for (auto _ : state) {
        right.LoadSamples(bytes, 512);
        left.LoadSamples(bytes, 512);
        right.Transform();
        left.Transform();
        benchmark::DoNotOptimize(left.Magnitude(7) + right.Magnitude(121));
    }
}
BENCHMARK(BM_SpectrumTransforms)->Unit(benchmark::kMicrosecond);

} // namespace
