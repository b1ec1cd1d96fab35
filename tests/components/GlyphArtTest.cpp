/*
 * Builds the named glyphs and checks properties they share: size, format, four permitted colours,
 * ink kept away from the background, and no two images alike. AllGlyphs makes a fresh list for
 * each test that loops over it, and At reduces a pixel to a value comparable with the colour
 * constants. The final test covers numbers that yield a null image.
 */
#include "components/GlyphArt.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {
constexpr QRgb kKey = 0xC0C0C0;
constexpr QRgb kInk = 0xFF0000;
constexpr QRgb kBevel = 0x808080;
constexpr QRgb kBody = 0x000000;

// An RGB32 pixel reads back with 0xFF in its top byte, so without the mask 0xFFFF0000 would never
// equal kInk.
QRgb At(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

std::vector<std::pair<std::string, QImage>> AllGlyphs()
{
    std::vector<std::pair<std::string, QImage>> glyphs = {
        {"power", PowerGlyph()},
        {"minimize", MinimizeGlyph()},
        {"prev", PrevGlyph()},
        {"next", NextGlyph()},
        {"skip back", SkipBackGlyph()},
        {"skip next", SkipNextGlyph()},
        {"config", ConfigGlyph()},
        {"set name", SetNameGlyph()},
        {"play", PlayGlyph()},
        {"pause", PauseGlyph()},
        {"stop", StopGlyph()},
        {"eject", EjectGlyph()},
        {"repeat", RepeatGlyph()},
        {"no repeat", NoRepeatGlyph()},
        {"disc order", DiscOrderGlyph()},
        {"random order", RandomOrderGlyph()},
        {"page 10", PageGlyph(10)},
        {"page 20", PageGlyph(20)},
    };
    for (int n = 1; n <= 29; ++n)
        glyphs.emplace_back("number " + std::to_string(n), NumberGlyph(n));
    return glyphs;
}
} // namespace

TEST(GlyphArtTest, EveryGlyphIsARoundButtonInTheFourMeaningfulColours)
{
    for (const auto& [name, glyph] : AllGlyphs()) {
        SCOPED_TRACE(name);
        ASSERT_EQ(glyph.size(), QSize(17, 17));
        EXPECT_EQ(glyph.format(), QImage::Format_RGB32);
        int ink = 0;
        for (int y = 0; y < 17; ++y) {
            for (int x = 0; x < 17; ++x) {
                const QRgb c = At(glyph, x, y);
                EXPECT_TRUE(c == kKey || c == kInk || c == kBevel || c == kBody) << x << "," << y;
                ink += c == kInk;
            }
        }
        // A glyph without ink would pass the colour check and still show no symbol.
        EXPECT_GT(ink, 0);
        for (QPoint corner : {QPoint(0, 0), QPoint(16, 0), QPoint(0, 16), QPoint(16, 16)})
            EXPECT_EQ(At(glyph, corner.x(), corner.y()), kKey);
        // The corners are background but the middles of the top and left edges are not, so the
        // round shape reaches the image border.
        EXPECT_NE(At(glyph, 8, 0), kKey);
        EXPECT_NE(At(glyph, 0, 8), kKey);
    }
}

TEST(GlyphArtTest, SymbolsStayInsideTheBlackBody)
{
    // Ink touching the edge or the outside would leak the symbol's look past
    // the round shape.
    for (const auto& [name, glyph] : AllGlyphs()) {
        SCOPED_TRACE(name);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 17; ++x) {
                if (At(glyph, x, y) != kInk)
                    continue;
                // Only the four direct neighbours are tested, so ink may meet the background
                // diagonally.
                for (QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)})
                    EXPECT_NE(At(glyph, x + d.x(), y + d.y()), kKey) << x << "," << y;
            }
    }
}

TEST(GlyphArtTest, AllGlyphsDiffer)
{
    std::set<std::string> seen;
    for (const auto& [name, glyph] : AllGlyphs()) {
        // The raw bytes serve as the set key. A row is 17 pixels of 4 bytes, 68 in all, which
        // needs no padding, so the 1156 bytes hold nothing but pixels.
        const std::string bits(reinterpret_cast<const char*>(glyph.constBits()), std::size_t(glyph.sizeInBytes()));
        EXPECT_TRUE(seen.insert(bits).second) << name;
    }
}

TEST(GlyphArtTest, NumbersBeyondTwoDigitsHaveNoGlyph)
{
    EXPECT_TRUE(NumberGlyph(100).isNull());
    EXPECT_TRUE(NumberGlyph(-1).isNull());
    // Zero has a glyph although AllGlyphs starts its numbers at 1.
    EXPECT_FALSE(NumberGlyph(0).isNull());
    EXPECT_TRUE(PageGlyph(100).isNull());
}
