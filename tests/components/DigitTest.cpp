/*
 * Renders the seven-segment digit and the two-dot beeper into images and compares the pixels that
 * differ from the background with hand-written sets. Expected turns a row of the truth table into
 * such a set and LitPixels extracts one from an image, so most shape checks come down to comparing
 * two sets. The last test shows both controls on a panel and counts paint events, which needs
 * FlushPaints before the counters are attached and again after each group of changes.
 */
#include "ComponentTestSupport.h"

#include "components/Beeper.h"
#include "components/Digit.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

using namespace quenda_test;

namespace {
using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

const QColor kPanel(Qt::black);
const QColor kAqua(0, 255, 255);

// The segments as pixel lists, in the order top, upper left, upper right,
// middle, lower left, lower right, bottom.
const std::vector<PixelSet> kSegmentPixels = {
    {{1, 0}, {2, 0}, {3, 0}},
    {{0, 1}, {0, 2}, {0, 3}},
    {{4, 1}, {4, 2}, {4, 3}},
    {{1, 4}, {2, 4}, {3, 4}},
    {{0, 5}, {0, 6}, {0, 7}},
    {{4, 5}, {4, 6}, {4, 7}},
    {{1, 8}, {2, 8}, {3, 8}},
};

// Which segments each numeral lights, written as the readout's truth table.
const char* const kLit[10] = {
    "ttt-ttt",
    "--t--t-",
    "t-ttt-t",
    "t-tt-tt",
    "-ttt-t-",
    "tt-t-tt",
    "-t-tttt",
    "t-t--t-",
    "ttttttt",
    "tttt-tt",
};

// Joins the pixels of the segments marked 't' in the row for value, which must be 0 to 9 because
// it indexes kLit directly. Row 1 has marks at positions 2 and 5, upper right and lower right,
// which gives six pixels in column 4.
PixelSet Expected(int value)
{
    PixelSet pixels;
    for (std::size_t s = 0; s < kSegmentPixels.size(); ++s) {
        if (kLit[value][s] == 't')
            pixels.insert(kSegmentPixels[s].begin(), kSegmentPixels[s].end());
    }
    return pixels;
}

// A pixel counts as lit as soon as it differs from the background, whatever its colour, so tests
// that care about the colour check it separately.
PixelSet LitPixels(const QImage& image, QColor background)
{
    PixelSet lit;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background)
                lit.insert({x, y});
    return lit;
}

// At 5 by 9 the control just holds columns 0 to 4 and rows 0 to 8 of the segment table. The colour
// must be set because the default black would not stand out from kPanel.
struct DeckDigit {
    DeckDigit()
    {
        digit.resize(5, 9);
        digit.Setcolor(clAqua);
    }
    TDigit digit{nullptr};
};
} // namespace

TEST(DigitTest, EachNumeralLightsExactlyItsSegmentsInItsColour)
{
    DeckDigit d;
    for (int value = 0; value <= 9; ++value) {
        SCOPED_TRACE(value);
        d.digit.SetValue(quint8(value));
        const QImage image = RenderOver(d.digit, kPanel);
        EXPECT_EQ(LitPixels(image, kPanel), Expected(value));
        for (const Pixel& p : Expected(value))
            EXPECT_EQ(image.pixelColor(p.first, p.second), kAqua);
    }
}

TEST(DigitTest, EightLightsTwentyOnePixelsAndLeavesTheCornersDark)
{
    DeckDigit d;
    d.digit.SetValue(8);
    const PixelSet lit = LitPixels(RenderOver(d.digit, kPanel), kPanel);
    // Seven segments of three pixels with none shared make 21.
    EXPECT_EQ(lit.size(), 21u);
    for (Pixel corner : {Pixel{0, 0}, Pixel{4, 0}, Pixel{0, 4}, Pixel{4, 4}, Pixel{0, 8}, Pixel{4, 8}})
        EXPECT_EQ(lit.count(corner), 0u);
}

TEST(DigitTest, ValuesAboveNineAndABlackColourShowNothing)
{
    DeckDigit d;
    // 10 is the first value past the numerals and 255 the largest a quint8 can hold.
    for (int value : {10, 255}) {
        d.digit.SetValue(quint8(value));
        EXPECT_TRUE(LitPixels(RenderOver(d.digit, kPanel), kPanel).empty()) << value;
    }
    d.digit.SetValue(8);
    d.digit.Setcolor(clBlack);
    EXPECT_TRUE(LitPixels(RenderOver(d.digit, kPanel), kPanel).empty());
}

TEST(DigitTest, PaintsOnlyLitPixelsOverWhateverIsBehind)
{
    DeckDigit d;
    d.digit.SetValue(1);
    const QColor behind(10, 20, 30);
    const QImage image = RenderOver(d.digit, behind);
    EXPECT_EQ(LitPixels(image, behind), Expected(1));
    // (2, 4) is the centre of the middle bar, which 1 leaves unlit, so the background must show
    // through.
    EXPECT_EQ(image.pixelColor(2, 4), behind);
}

TEST(DigitTest, ScalesByWholePixelsOnAHighDensityScreen)
{
    DeckDigit d;
    d.digit.SetValue(7);
    for (int ratio : {2, 3}) {
        SCOPED_TRACE(ratio);
        const QImage image = RenderOver(d.digit, kPanel, ratio);
        ASSERT_EQ(image.size(), QSize(5 * ratio, 9 * ratio));
        const PixelSet expected = Expected(7);
        // Integer division maps a device pixel back to its logical one: at ratio 3, x from 3 to 5
        // gives column 1.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                EXPECT_EQ(image.pixelColor(x, y), expected.count({x / ratio, y / ratio}) ? kAqua : kPanel)
                    << x << "," << y;
    }
}

TEST(DigitTest, DefaultsAndConstructionBounds)
{
    TDigit digit(nullptr);
    EXPECT_EQ(digit.Value(), 0);
    EXPECT_EQ(digit.color(), clBlack);
    EXPECT_EQ(digit.size(), QSize(4, 10));
    TBeeper beeper(nullptr);
    EXPECT_FALSE(beeper.active());
    EXPECT_EQ(beeper.color(), clBlack);
    EXPECT_EQ(beeper.size(), QSize(8, 9));
}

TEST(BeeperTest, ActiveColonShowsTwoDotsInColumnTwo)
{
    TBeeper beeper(nullptr);
    beeper.resize(4, 8);
    beeper.Setcolor(clAqua);
    beeper.Setactive(true);
    const QImage image = RenderOver(beeper, kPanel);
    EXPECT_EQ(LitPixels(image, kPanel), (PixelSet{{2, 2}, {2, 3}, {2, 6}, {2, 7}}));
    EXPECT_EQ(image.pixelColor(2, 2), kAqua);

    beeper.Setactive(false);
    EXPECT_TRUE(LitPixels(RenderOver(beeper, kPanel), kPanel).empty());
}

TEST(ReadoutTest, RepaintsOnChangeOnly)
{
    QWidget panel;
    panel.resize(40, 20);
    auto* digit = new TDigit(&panel);
    auto* beeper = new TBeeper(&panel);
    beeper->move(10, 0);
    panel.show();
    // Showing the panel triggers the first paints. They are delivered before the counters exist,
    // so counting starts at zero.
    FlushPaints();
    PaintCounter digitPaints(*digit);
    PaintCounter beeperPaints(*beeper);

    // These are the values both controls start with, so none of the setters may ask for a repaint.
    digit->SetValue(0);
    digit->Setcolor(clBlack);
    beeper->Setactive(false);
    beeper->Setcolor(clBlack);
    FlushPaints();
    EXPECT_EQ(digitPaints.Count(), 0);
    EXPECT_EQ(beeperPaints.Count(), 0);

    digit->SetValue(3);
    beeper->Setactive(true);
    FlushPaints();
    EXPECT_EQ(digitPaints.Count(), 1);
    EXPECT_EQ(beeperPaints.Count(), 1);

    digit->Setcolor(clAqua);
    beeper->Setcolor(clAqua);
    FlushPaints();
    EXPECT_EQ(digitPaints.Count(), 2);
    EXPECT_EQ(beeperPaints.Count(), 2);
}
