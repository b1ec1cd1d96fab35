// The cost of one full repaint of the deck, on the fake platform with a disc playing.

#include "platform/fake/FakePlatform.h"
#include "player/test.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void BM_DeckFullRepaint(benchmark::State& state)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    platform::fake::FakePlatform system;
    system.InsertDisc(QLatin1Char('D'),
        {platform::fake::MakeToc({30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140}), 0});
    TForm1 deck(TDeckEnvironment{system, {}, [](const QString&, const QString&) {}});
    QImage target(deck.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        deck.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_DeckFullRepaint)->Unit(benchmark::kMicrosecond);

} // namespace
