// Cost of painting one deck glyph button: every paint builds a fresh work
// image and runs the three colour replacements, at 1x and on dense screens.

#include "components/GlyphArt.h"
#include "components/MMXOneFace.h"

#include <QImage>
#include <benchmark/benchmark.h>

namespace {
void BM_PaintGlyphButton(benchmark::State& state)
{
    const int ratio = int(state.range(0));
    TMMX1Button button(nullptr);
    button.SetGlyph(PowerGlyph());
    button.SetAutoSize(true);
    button.SetUpColor(clWhite);
    QImage target(button.size() * ratio, QImage::Format_RGB32);
    target.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        button.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PaintGlyphButton)->Arg(1)->Arg(2)->Arg(3);
} // namespace
