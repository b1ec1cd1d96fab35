// The visualiser on the deck: each drawing mode's pixels for buffers whose picture
// can be worked out by hand, the transform against a direct DFT, mode stepping,
// and where capture starts and stops.

#include "DeckFixture.h"

#include <QGuiApplication>
#include <QScreen>
#include <QApplication>
#include <QMouseEvent>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <map>
#include <numbers>

namespace {

constexpr QPoint kPaneOrigin(48 + 4, 13 + 4); // Panel3's place plus the panes' place in it
constexpr int kFrames = 128;

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kAqua = qRgb(0, 255, 255);
const QRgb kYellow = qRgb(255, 255, 0);

using Frames = std::array<std::array<qint16, 2>, kFrames>; // left, right
using Pixels = std::map<std::pair<int, int>, QRgb>; // (x, y) → colour of every lit pixel

QByteArray Bytes(const Frames& frames)
{
    QByteArray bytes(kFrames * 4, '\0');
    std::memcpy(bytes.data(), frames.data(), static_cast<std::size_t>(bytes.size()));
    return bytes;
}

Frames Sine(double hertz, double leftAmplitude, double rightAmplitude)
{
    Frames frames{};
    for (int f = 0; f < kFrames; ++f) {
        const double phase = std::sin(2.0 * std::numbers::pi * hertz * f / 8000.0);
        frames[f] = {static_cast<qint16>(std::lrint(leftAmplitude * phase)),
            static_cast<qint16>(std::lrint(rightAmplitude * phase))};
    }
    return frames;
}

Pixels Lit(const QImage& panes)
{
    Pixels lit;
    for (int y = 0; y < panes.height(); ++y)
        for (int x = 0; x < panes.width(); ++x)
            if ((panes.pixel(x, y) & 0xFFFFFF) != (kBlack & 0xFFFFFF))
                lit[{x, y}] = panes.pixel(x, y) | 0xFF000000;
    return lit;
}

std::vector<int> LitRows(const Pixels& lit, int x)
{
    std::vector<int> rows;
    for (const auto& [at, colour] : lit)
        if (at.first == x)
            rows.push_back(at.second);
    return rows;
}

QRgb Rgb(int r, int g, int b)
{
    return qRgb(r, g, b);
}

class VisualiserTest : public DeckTest {
protected:
    void StartShown()
    {
        InsertDisc({60, 60, 60});
        Start();
        deck->show();
        QCoreApplication::processEvents();
    }

    QImage Panes() const
    {
        const QImage window = QGuiApplication::primaryScreen()->grabWindow(deck->winId()).toImage();
        return window.copy(QRect(kPaneOrigin, QSize(128, 16)));
    }

    Pixels Draw(int mode, const Frames& frames)
    {
        deck->SpectrumMode = static_cast<quint8>(mode);
        QByteArray bytes = Bytes(frames);
        qint32 size = static_cast<qint32>(bytes.size());
        EXPECT_TRUE(deck->AudioinBufferFilled(reinterpret_cast<std::byte*>(bytes.data()), size));
        return Lit(Panes());
    }

    platform::fake::FakeWaveIn& WaveIn() { return *platform.WaveInDevice(); }

    // One captured buffer reaches the deck through the wave input.
    void Capture(const Frames& frames)
    {
        ASSERT_TRUE(WaveIn().Feed(Bytes(frames)));
        WaveIn().DeliverNotices();
    }
};

Pixels Row(int y, int fromX, int toX, QRgb colour, Pixels into = {})
{
    for (int x = fromX; x <= toX; ++x)
        into[{x, y}] = colour;
    return into;
}

TEST_F(VisualiserTest, SilenceDrawsNothingButTheTwoTracesOnTheMiddleRow)
{
    StartShown();
    const Frames silence{};
    for (int mode : {0, 1, 2, 3})
        EXPECT_TRUE(Draw(mode, silence).empty()) << "mode " << mode;
    // Both traces lie on row 7; the upper pane's shows: right (aqua) in mode 4, left (yellow) in mode 5.
    EXPECT_EQ(Draw(4, silence), Row(7, 0, 127, kAqua));
    EXPECT_EQ(Draw(5, silence), Row(7, 0, 127, kYellow));
}

TEST_F(VisualiserTest, FullScaleLeftSampleInTheFirstFrameRaisesAFullBarOfBandZero)
{
    StartShown();
    Frames frames{};
    frames[0][0] = 32767;
    Pixels aqua;
    Pixels coloured;
    // BarColor(1) .. BarColor(8): yellow-green at the top to red at the foot.
    const std::array<QRgb, 8> barColor = {Rgb(192, 255, 0), Rgb(224, 255, 0), Rgb(255, 255, 0), Rgb(255, 224, 0),
        Rgb(255, 192, 0), Rgb(255, 160, 0), Rgb(255, 128, 0), Rgb(255, 0, 0)};
    for (int k = 0; k < 8; ++k) {
        aqua = Row(15 - 2 * k, 1, 6, kAqua, aqua);
        coloured = Row(15 - 2 * k, 1, 6, barColor[static_cast<std::size_t>(7 - k)], coloured);
    }
    EXPECT_EQ(Draw(1, frames), aqua);
    EXPECT_EQ(Draw(2, frames), coloured);
}

TEST_F(VisualiserTest, NegativeSamplesRaiseNoBar)
{
    StartShown();
    Frames frames{};
    for (auto& frame : frames)
        frame = {-32768, -1};
    EXPECT_TRUE(Draw(1, frames).empty());
    EXPECT_TRUE(Draw(2, frames).empty());
}

TEST_F(VisualiserTest, SpectrumColumnsRoundHalvesToEven)
{
    StartShown();
    // Two impulses a quarter period of bin 1 apart give |X[k]| = v·|1 + (-i)^(3k)|: v·2 in
    // bins k ≡ 0 (mod 4), v·√2 in odd bins and nothing in bins k ≡ 2. Over √128 and 512:
    // v = 2048 puts the odd bins at exactly 256 (0.5: no pixel). A magnitude of exactly 768
    // cannot be made (√2 is rounded on the way), so v = 6160 puts them at 770 (two pixels).
    struct Case {
        qint16 v;
        int evenBinPixels; // k ≡ 0 (mod 4)
        int oddBinPixels;
    };
    const std::array<QRgb, 3> columnColor = {Rgb(128, 0, 0), Rgb(160, 0, 0), Rgb(192, 0, 0)};
    for (const Case& c : {Case{2048, 1, 0}, Case{6160, 2, 2}}) {
        SCOPED_TRACE(c.v);
        Frames frames{};
        frames[0] = {c.v, c.v};
        frames[96] = {c.v, c.v};
        const Pixels lit = Draw(3, frames);
        for (int x = 0; x < 128; ++x) {
            SCOPED_TRACE(x);
            const int h = x % 4 == 0 ? c.evenBinPixels : (x % 2 == 1 ? c.oddBinPixels : 0);
            std::vector<int> expected;
            for (int j = h - 1; j >= 0; --j)
                expected.push_back(15 - j);
            ASSERT_EQ(LitRows(lit, x), expected);
            for (int j = 0; j < h; ++j)
                EXPECT_EQ(lit.at({x, 15 - j}), columnColor[static_cast<std::size_t>(h - j - 1)]);
        }
    }
}

TEST_F(VisualiserTest, TraceRowsOfTheEdgeSamples)
{
    StartShown();
    Frames frames{};
    const std::array<std::pair<qint16, int>, 4> rows = {{{32767 - 2304, 0}, {32767 - 6912, 2}, {0, 7}, {-32768, 14}}};
    for (std::size_t f = 0; f < rows.size(); ++f)
        frames[f] = {rows[f].first, 0};
    // The silent right channel's dots (aqua) lie on row 7 beneath.
    const Pixels dots = Draw(5, frames);
    for (std::size_t f = 0; f < rows.size(); ++f) {
        SCOPED_TRACE(rows[f].first);
        const int row = rows[f].second;
        const std::vector<int> expected =
            row == 7 ? std::vector<int>{7} : std::vector<int>{std::min(row, 7), std::max(row, 7)};
        EXPECT_EQ(LitRows(dots, static_cast<int>(f)), expected);
        EXPECT_EQ(dots.at({static_cast<int>(f), row}), kYellow);
    }
    // As lines each step leaves out its end: from row 0 down to row 2 at x = 1, then to row 7.
    const Pixels lines = Draw(4, frames);
    EXPECT_EQ(LitRows(lines, 0), (std::vector<int>{0, 7}));
    EXPECT_EQ(lines.at({0, 0}), kYellow);
    EXPECT_EQ(lines.at({0, 7}), kAqua);
}

TEST_F(VisualiserTest, TracesTakeTheColoursOfTheSettings)
{
    StartShown();
    deck->LeftColor = clRed;
    deck->RightColor = 0x00FF00;
    Frames frames{};
    for (auto& frame : frames)
        frame = {32767, -32768};
    const Pixels dots = Draw(5, frames);
    EXPECT_EQ(dots.at({10, 0}), Rgb(255, 0, 0));
    EXPECT_EQ(dots.at({10, 14}), Rgb(0, 255, 0));
}

TEST_F(VisualiserTest, ToneOf440HertzInEachMode)
{
    StartShown();
    // Left at half scale, right at a quarter, so each trace keeps to its own rows.
    const Frames tone = Sine(440.0, 16384.0, 8192.0);

    // Peak bars: band 0 is frame 0 (zero), band 1 frame 1 (5550 → 1.35), band 2 frames 2..3
    // (14105 → 3.44), band 3 frames 4..7 (16183 → 3.95); band 4, frames 8..15, holds the
    // trough and only 6019 (→ 1.47) of the crest's way down; bands 5..7 reach a crest.
    // The right channel, at half the amplitude, is about half as tall.
    for (int mode : {1, 2}) {
        const Pixels bars = Draw(mode, tone);
        const std::array<int, 8> left = {0, 1, 3, 4, 1, 4, 4, 4};
        const std::array<int, 8> right = {0, 1, 2, 2, 1, 2, 2, 2};
        for (int b = 0; b < 8; ++b) {
            SCOPED_TRACE(b);
            EXPECT_EQ(int(LitRows(bars, 8 * b + 1).size()), left[static_cast<std::size_t>(b)]);
            EXPECT_EQ(int(LitRows(bars, 128 - 8 * b - 7).size()), right[static_cast<std::size_t>(b)]);
            EXPECT_TRUE(LitRows(bars, 8 * b).empty());
        }
    }

    // Spectrum: 440 Hz is bin 7.04, a full column at 7 and at its mirror 121. The tone does
    // not fit the window whole, so its leakage (from a direct DFT: above 0.5 · 512 up to
    // bin 33 on the left, up to bin 17 on the right) lights the columns near it only.
    const Pixels spectrum = Draw(3, tone);
    EXPECT_EQ(LitRows(spectrum, 7).size(), 16u);
    EXPECT_EQ(LitRows(spectrum, 121).size(), 16u);
    EXPECT_EQ(spectrum.at({7, 0}), Rgb(128, 0, 0));
    EXPECT_EQ(spectrum.at({7, 15}), Rgb(64, 255, 0));
    for (int x = 35; x <= 110; ++x)
        EXPECT_TRUE(LitRows(spectrum, x).empty()) << x;

    // Traces: the left swings over rows 4..11, the right over 5..9; every column is lit.
    for (int mode : {4, 5}) {
        SCOPED_TRACE(mode);
        const Pixels traces = Draw(mode, tone);
        for (int x = 0; x < 128; ++x) {
            const std::vector<int> rows = LitRows(traces, x);
            ASSERT_FALSE(rows.empty()) << x;
            EXPECT_GE(rows.front(), 4) << x;
            EXPECT_LE(rows.back(), 11) << x;
        }
        EXPECT_TRUE(std::any_of(traces.begin(), traces.end(), [](const auto& p) { return p.second == kYellow; }));
        EXPECT_TRUE(std::any_of(traces.begin(), traces.end(), [](const auto& p) { return p.second == kAqua; }));
    }
    // Dots: one per channel and column; the left's (yellow) lies above where both meet.
    const Pixels dots = Draw(5, tone);
    EXPECT_EQ(dots.at({0, 7}), kYellow);
    for (int x = 0; x < 128; ++x)
        EXPECT_LE(LitRows(dots, x).size(), 2u) << x;
}

TEST_F(VisualiserTest, PanesKeepNoPictureAClearedOrRepaintedAreaStaysBlack)
{
    StartShown();
    ASSERT_FALSE(Draw(4, Frames{}).empty());
    deck->ClearVisualiser();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Lit(Panes()).empty());

    // Any paint but a buffer's own, as when a window uncovers the area, shows black.
    ASSERT_FALSE(Draw(4, Frames{}).empty());
    deck->Glyphbox2->repaint();
    EXPECT_TRUE(Lit(Panes()).empty());
}

TEST_F(VisualiserTest, WhereTheWindowTakesDirectDrawingEachBufferGoesStraightOntoIt)
{
    StartShown();
    const Frames tone = Sine(440.0, 30000.0, 12000.0);
    for (int mode : {1, 3, 4}) {
        platform.Canvas().draws = false;
        const Pixels repainted = Draw(mode, tone);
        deck->ClearVisualiser();
        QCoreApplication::processEvents();

        platform.Canvas().draws = true;
        const int drawnBefore = platform.Canvas().drawn;
        EXPECT_TRUE(Draw(mode, tone).empty()) << "the toolkit's picture is left black, mode " << mode;
        EXPECT_EQ(platform.Canvas().drawn, drawnBefore + 1);
        EXPECT_EQ(platform.Canvas().lastArea, deck->Glyphbox2);
        ASSERT_FALSE(repainted.empty());
        EXPECT_EQ(Lit(platform.Canvas().lastImage), repainted) << "the same picture either way, mode " << mode;
    }
}

TEST(SineWave, TransformMatchesADirectDftOfTheSamePoints)
{
    Frames frames{};
    for (int f = 0; f < kFrames; ++f)
        frames[f] = {static_cast<qint16>((f * 7919) % 20000 - 10000),
            static_cast<qint16>(f % 5 == 0 ? 30000 : -f * 50)};
    const QByteArray bytes = Bytes(frames);
    for (const TChannel channel : {TChannel::ch_left, TChannel::ch_Right}) {
        TSinewave wave;
        wave.SetChannel(channel);
        EXPECT_EQ(wave.Points(), 128);
        EXPECT_EQ(wave.SampleRate(), 8000);
        EXPECT_DOUBLE_EQ(wave.MaxTape(), std::sqrt(128.0));
        wave.LoadSamples(reinterpret_cast<const std::byte*>(bytes.constData()), static_cast<qint32>(bytes.size()));
        wave.Transform();
        const int c = channel == TChannel::ch_left ? 0 : 1;
        for (int k = 0; k < kFrames; ++k) {
            std::complex<double> sum;
            for (int n = 0; n < kFrames; ++n)
                sum += static_cast<double>(frames[n][c]) * std::polar(1.0, -2.0 * std::numbers::pi * k * n / kFrames);
            EXPECT_NEAR(wave.Magnitude(k), std::abs(sum) / std::sqrt(128.0), 1e-6) << "bin " << k;
        }
    }
}

TEST_F(VisualiserTest, ClicksStepTheModesAndStartOrStopCaptureWhilePlaying)
{
    StartShown();
    ASSERT_EQ(deck->PlayerState, psPlaying);
    ASSERT_EQ(deck->SpectrumMode, 1); // the default, so playing started capture
    EXPECT_TRUE(deck->AudioIn->IsCapturing());

    for (quint8 expected = 2; expected <= 5; ++expected) {
        deck->GlyphBox2Click(deck->Glyphbox2);
        EXPECT_EQ(deck->SpectrumMode, expected);
    }
    Capture(Frames{});
    ASSERT_FALSE(Lit(Panes()).empty());
    deck->GlyphBox2Click(deck->Glyphbox2); // 5 → 0: capture drains, panes clear
    QCoreApplication::processEvents();
    EXPECT_EQ(deck->SpectrumMode, 0);
    EXPECT_FALSE(deck->AudioIn->KeepCapturing());
    EXPECT_TRUE(Lit(Panes()).empty());
    for (int n = 0; n < 4; ++n)
        Capture(Frames{});
    EXPECT_FALSE(deck->AudioIn->IsCapturing());
    EXPECT_TRUE(Lit(Panes()).empty());

    deck->GlyphBox2Click(deck->Glyphbox2); // 0 → 1 while playing: capture again
    EXPECT_TRUE(deck->AudioIn->IsCapturing());

    // A double click is a click and then a double click: two modes on.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
             QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const QPointF at(10, 5);
        QMouseEvent event(type, at, deck->Glyphbox2->mapToGlobal(at), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(deck->Glyphbox2, &event);
    }
    EXPECT_EQ(deck->SpectrumMode, 3);
    // Two clicks within one buffer both count; the next buffer is drawn in the mode reached.
    Frames loud{};
    loud[0] = {32767, 32767};
    deck->GlyphBox2Click(deck->Glyphbox2);
    deck->GlyphBox2Click(deck->Glyphbox2);
    Capture(loud);
    EXPECT_EQ(deck->SpectrumMode, 5);
    EXPECT_EQ(LitRows(Lit(Panes()), 0), (std::vector<int>{0}));
}

TEST_F(VisualiserTest, ClickToAModeWhileNotPlayingStartsNoCapture)
{
    StartShown();
    deck->PlayButtonClick(deck->PlayButton); // pause
    ASSERT_EQ(deck->PlayerState, psPausing);
    deck->SpectrumMode = 0;
    deck->GlyphBox2Click(deck->Glyphbox2);
    EXPECT_EQ(deck->SpectrumMode, 1);
    EXPECT_EQ(WaveIn().calls.count(QStringLiteral("Open -1")), 1);
}

TEST_F(VisualiserTest, CaptureRunsOnlyWhileADiscPlays)
{
    StartShown();
    auto capturing = [this] { return deck->AudioIn->KeepCapturing() && deck->AudioIn->IsCapturing(); };
    ASSERT_TRUE(capturing());

    // Pause drains and clears; resume starts again.
    Capture(Frames{});
    deck->PlayButtonClick(deck->PlayButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(deck->AudioIn->KeepCapturing());
    EXPECT_TRUE(Lit(Panes()).empty());
    WaveIn().Reset();
    WaveIn().DeliverNotices();
    EXPECT_FALSE(deck->AudioIn->DeviceOpen());
    deck->PlayButtonClick(deck->PlayButton);
    EXPECT_TRUE(capturing());

    // The visualiser switch: 0 stops while playing and capturing, 1 starts whatever the mode.
    deck->WMUser(0);
    EXPECT_FALSE(deck->AudioIn->KeepCapturing());
    WaveIn().Reset();
    WaveIn().DeliverNotices();
    deck->SpectrumMode = 0;
    deck->WMUser(1);
    EXPECT_TRUE(capturing());
    EXPECT_EQ(deck->SpectrumMode, 0);

    // A skip press stops at once and clears; the release starts again unless the mode is 0.
    deck->SpectrumMode = 2;
    deck->SkipNextButtonMouseDown(deck->SkipNextButton, Qt::LeftButton, {}, 0, 0);
    EXPECT_FALSE(deck->AudioIn->DeviceOpen());
    // Press and release may come together, before the buffers the press returned.
    deck->SkipBackButtonMouseUp(deck->SkipNextButton, Qt::LeftButton, {}, 0, 0);
    WaveIn().DeliverNotices();
    EXPECT_TRUE(capturing());
    Capture(Frames{});
    EXPECT_EQ(deck->AudioIn->QueuedCount(), 4);
    EXPECT_EQ(deck->AudioIn->HandledCount(), 1);

    // Stop drains.
    deck->StopButtonClick(deck->StopButton);
    EXPECT_FALSE(deck->AudioIn->KeepCapturing());
    WaveIn().Reset();
    WaveIn().DeliverNotices();

    // Closing drains a running capture.
    deck->PlayButtonClick(deck->PlayButton);
    ASSERT_TRUE(capturing());
    deck->close();
    EXPECT_FALSE(deck->AudioIn->KeepCapturing());
}

} // namespace
