// The visualiser: every captured buffer drawn at once on the two panes, in the
// mode the clicks on the area have chosen.

#include "player/test.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kPaneWidth = 128;
constexpr int kPaneHeight = 16;
// Each bar step takes two pixel rows, so eight steps fill the sixteen rows of a pane.
constexpr int kBarBands = 8;
constexpr int kBarSteps = 8;
constexpr double kFullScale = 32767.0;
constexpr double kSpectrumStep = 512.0;
constexpr double kTraceStep = 4608.0;

// Alpha is always full, because ShowInFrontOf takes the top alpha bit as the mark of a drawn
// pixel.
constexpr QRgb Rgb(int r, int g, int b)
{
    return 0xFF000000u | static_cast<QRgb>(r) << 16 | static_cast<QRgb>(g) << 8 | static_cast<QRgb>(b);
}

constexpr QRgb kAqua = Rgb(0, 255, 255);

// BarColor(n), n = 1..8, at index n - 1.
constexpr std::array<QRgb, 8> kBarColor = {Rgb(192, 255, 0), Rgb(224, 255, 0), Rgb(255, 255, 0), Rgb(255, 224, 0),
    Rgb(255, 192, 0), Rgb(255, 160, 0), Rgb(255, 128, 0), Rgb(255, 0, 0)};

// ColumnColor(n), n = 1..16, at index n - 1.
constexpr std::array<QRgb, 16> kColumnColor = {Rgb(128, 0, 0), Rgb(160, 0, 0), Rgb(192, 0, 0), Rgb(224, 0, 0),
    Rgb(255, 0, 0), Rgb(255, 128, 0), Rgb(255, 160, 0), Rgb(255, 192, 0), Rgb(255, 224, 0), Rgb(255, 255, 0),
    Rgb(224, 255, 0), Rgb(192, 255, 0), Rgb(160, 255, 0), Rgb(128, 255, 0), Rgb(96, 255, 0), Rgb(64, 255, 0)};

// The index is not checked, so n must stay within 1 to 8. DrawBar keeps to this, as a peak of
// 32767 gives a height of exactly 8.
QRgb BarColor(int n)
{
    return kBarColor[static_cast<std::size_t>(n - 1)];
}

QRgb ColumnColor(int n)
{
    return kColumnColor[static_cast<std::size_t>(n - 1)];
}

// The index counts 16-bit values, not frames: even ones are left, odd ones right. The low byte
// comes first.
qint16 Sample(const std::byte* Buffer, int index)
{
    const auto* at = Buffer + 2 * index;
    return static_cast<qint16>(static_cast<quint16>(std::to_integer<quint8>(at[0]))
        | static_cast<quint16>(std::to_integer<quint8>(at[1]) << 8));
}

// The nearest whole number, halves to the even one (the default rounding mode).
int Nearest(double value)
{
    return static_cast<int>(std::lrint(value));
}

// Louder positive samples lie higher: 32767 gives row 0, silence 32767 / 4608 = 7.11 gives row 7,
// and -32768 gives 14.22, so row 14. Every sample thus fits in the pane.
int TraceRow(qint16 sample)
{
    return Nearest((kFullScale - sample) / kTraceStep);
}

} // namespace

bool TForm1::AudioinBufferFilled(std::byte* Buffer, qint32& Size)
{
    GlyphBox1Canvas.Clear();
    Glyphbox2Canvas.Clear();
    switch (SpectrumMode) {
    case 1:
    case 2:
        DrawPeakBars(Buffer, Size);
        break;
    case 3:
        DrawSpectrum(Buffer, Size);
        break;
    case 4:
    case 5:
        DrawTraces(Buffer, Size);
        break;
    default:
        break;
    }
    ShowPanes();
    // Always accepts the buffer, so it goes back to the device, even in mode 0, where the panes
    // are shown empty.
    return true;
}

// The bars show peaks over stretches of time, not frequencies. The stretches double in length,
// covering samples 0-1, 2-3, 4-7 and so on, and the eighth takes everything from 128 to the end.
// With only 10 samples the fourth stretch is cut to 8-9 and no further bars are drawn.
void TForm1::DrawPeakBars(const std::byte* Buffer, qint32 Size)
{
    const int samples = Size / 2;
    int start = 0;
    int end = 2;
    for (int b = 0; b < kBarBands && start < samples; ++b) {
        end = b == kBarBands - 1 ? samples : std::min(end, samples);
        // Starting from 0 means that negative samples never raise a peak.
        int peakLeft = 0;
        int peakRight = 0;
        for (int i = start; i < end; ++i) {
            const int s = Sample(Buffer, i);
            int& peak = i % 2 == 0 ? peakLeft : peakRight;
            peak = std::max(peak, s);
        }
        // Left bars run inwards from x = 1 and right bars inwards from x = 121, so the two
        // channels mirror each other. A peak of 16384 gives a height of 4.
        DrawBar(8 * b + 1, Nearest(peakLeft * kBarSteps / kFullScale));
        DrawBar(kPaneWidth - 8 * b - 7, Nearest(peakRight * kBarSteps / kFullScale));
        start = end;
        end *= 2;
    }
}

void TForm1::DrawBar(int left, int height)
{
    for (int k = 0; k < height; ++k) {
        // Colours are counted from the top of the bar, so its tip always has colour 1 and its foot
        // the colour of its full height. A bar of 3 has colours 3, 2, 1 from the bottom up.
        const QRgb colour = SpectrumMode == 1 ? kAqua : BarColor(height - k);
        GlyphBox1Canvas.HorizontalLine(kPaneHeight - 1 - 2 * k, left, left + 6, colour);
    }
}

void TForm1::DrawSpectrum(const std::byte* Buffer, qint32 Size)
{
    RightSinewave->LoadSamples(Buffer, Size);
    LeftSinewave->LoadSamples(Buffer, Size);
    RightSinewave->Transform();
    LeftSinewave->Transform();
    for (int x = 0; x < kPaneWidth; ++x) {
        // The input is real, so bins k and 128 - k have equal magnitudes. Reading bins 64 to 127
        // for the right channel therefore mirrors its spectrum, with low frequencies at the outer
        // edges of both halves.
        const TSinewave* channel = x < kPaneWidth / 2 ? LeftSinewave : RightSinewave;
        // The cap keeps the column inside the pane and the colour number within ColumnColor's 1 to
        // 16.
        const int h = std::min(Nearest(channel->Magnitude(x) / kSpectrumStep), kPaneHeight);
        for (int j = 0; j < h; ++j)
            Glyphbox2Canvas.SetPixel(x, kPaneHeight - 1 - j, ColumnColor(h - j));
    }
}

void TForm1::DrawTraces(const std::byte* Buffer, qint32 Size)
{
    const int frames = std::min(Size / 4, static_cast<int>(LeftSamples.size()));
    for (int f = 0; f < frames; ++f) {
        LeftSamples[static_cast<std::size_t>(f)] = TraceRow(Sample(Buffer, 2 * f));
        RightSamples[static_cast<std::size_t>(f)] = TraceRow(Sample(Buffer, 2 * f + 1));
    }
    const QRgb left = ColorToQColor(LeftColor, palette()).rgb();
    const QRgb right = ColorToQColor(RightColor, palette()).rgb();
    // Mode 4 joins the samples with lines, left channel on the rear canvas; mode 5 sets single
    // dots with the canvases exchanged. Where the traces meet, right covers left in mode 4 and
    // left covers right in mode 5.
    if (SpectrumMode == 4) {
        GlyphBox1->PenColor = LeftColor;
        Glyphbox2->PenColor = RightColor;
        GlyphBox1Canvas.MoveTo({0, LeftSamples[0]});
        Glyphbox2Canvas.MoveTo({0, RightSamples[0]});
        for (int x = 1; x < kPaneWidth; ++x) {
            GlyphBox1Canvas.LineTo({x, LeftSamples[static_cast<std::size_t>(x)]}, left);
            Glyphbox2Canvas.LineTo({x, RightSamples[static_cast<std::size_t>(x)]}, right);
        }
        // LineTo leaves out its end point, so this last stroke to just beyond the edge is what
        // draws column 127.
        GlyphBox1Canvas.LineTo({kPaneWidth, 8}, left);
        Glyphbox2Canvas.LineTo({kPaneWidth, 8}, right);
        return;
    }
    for (int x = 0; x < kPaneWidth; ++x) {
        GlyphBox1Canvas.SetPixel(x, RightSamples[static_cast<std::size_t>(x)], right);
        Glyphbox2Canvas.SetPixel(x, LeftSamples[static_cast<std::size_t>(x)], left);
    }
}

void TForm1::ShowPanes()
{
    Glyphbox2Canvas.ShowInFrontOf(GlyphBox1Canvas, Panel3->palette().color(QPalette::Window).rgb(), panesPicture_);
    // Straight onto the window where the platform can: a toolkit repaint costs
    // many times the drawing, 62 times a second.
    if (environment_.platform.Canvas().DrawNow(*Glyphbox2, panesPicture_))
        return;
    // repaint() paints before it returns, so the flag is up for this one paint only. A deferred
    // update() would find it down again and show the plain background.
    panesShowing_ = true;
    Glyphbox2->repaint();
    panesShowing_ = false;
}

void TForm1::PaintPanes(QPainter& painter) const
{
    // Any paint but a buffer's own shows the panel's black alone.
    if (panesShowing_)
        painter.drawImage(Glyphbox2->rect(), panesPicture_);
    else
        painter.fillRect(Glyphbox2->rect(), Panel3->palette().color(QPalette::Window));
}

void TForm1::GlyphBox2Click(QObject*)
{
    if (SpectrumMode >= 5) {
        SpectrumMode = 0;
        if (AudioIn->IsCapturing()) {
            // Buffers still at the device return without being drawn, so the panes cleared here
            // stay empty.
            AudioIn->StopWhenDrained();
            ClearVisualiser();
        }
        return;
    }
    ++SpectrumMode;
    // Capture starts only while the CD plays, and any click that leaves a mode above 0 can start
    // it. The address of the member is passed so that the receiver looks the component up at each
    // notice.
    if (CDAction1->GetMode() == MCI_MODE_PLAY && !AudioIn->IsCapturing())
        AudioIn->StartCapture(&AudioIn);
}

// Counts as a further click, so a quick second press still moves the mode on.
void TForm1::GlyphBox2DblClick(QObject* Sender)
{
    GlyphBox2Click(Sender);
}
