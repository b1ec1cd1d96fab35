/*
 * Builds the faces of the deck's round buttons as 17-pixel-wide images from pictures typed as
 * text. The fixed faces go straight from a table of rows through FromRows, which turns each
 * character into a pixel by way of PixelColour. Numbered faces start from the blank button and
 * have small digits, and for a page a plus sign, inked on top. Nothing is cached or shared: a call
 * makes a fresh image, and the tables are only read.
 */
#include "components/GlyphArt.h"

#include <array>

namespace {
// Width of a button and also the number of rows in its table. Being odd, it leaves a true centre
// at column 8 and row 8, on which the digit positions further down depend.
constexpr int kSide = 17;

// One character per pixel: '.' silver key, 'g' grey edge, '#' black body, 'r' red ink.
QRgb PixelColour(char c)
{
    // The values are 0xAARRGGBB with full alpha, so red sits in the high colour byte, the other
    // way round from a TColor.
    switch (c) {
    case '.':
        return 0xFFC0C0C0;
    case 'g':
        return 0xFF808080;
    case 'r':
        return 0xFFFF0000;
    // Body pixels and unknown characters both end here, so a mistyped letter in a table shows up
    // as a black pixel and not as an error.
    default:
        return 0xFF000000;
    }
}

// The height N comes from the array's type, while the width is taken on trust: each row has to
// hold at least kSide characters, or the inner loop reads past the end of its string. Characters
// beyond kSide would be dropped silently.
template <std::size_t N>
QImage FromRows(const char* const (&rows)[N])
{
    // RGB32 has no transparency, so the corners outside the round edge are solid silver. setPixel
    // takes a colour in this format; in an indexed one it would expect a palette index.
    QImage image(kSide, int(N), QImage::Format_RGB32);
    for (int y = 0; y < int(N); ++y) {
        for (int x = 0; x < kSide; ++x)
            image.setPixel(x, y, PixelColour(rows[y][x]));
    }
    return image;
}

// The rim and corners are the same in all the button tables; only the red ink inside differs.
// Declaring the array with kSide entries lets the compiler reject an extra row, but a missing one
// would become a null pointer that FromRows then follows.
const char* const kPowerRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g#############g.",
    ".g#############g.",
    "g###############g",
    "g####rrrrrrr####g",
    "g####rrrrrrr####g",
    "g####rrrrrrr####g",
    "g###############g",
    ".g#############g.",
    ".g#############g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

const char* const kMinimizeRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g#############g.",
    ".g#############g.",
    "g###rrrrrrrrr###g",
    "g####rrrrrrr####g",
    "g#####rrrrr#####g",
    "g######rrr######g",
    "g#######r#######g",
    ".g#############g.",
    ".g#############g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

// A bar with a triangle pointing left at it. kNextRows is its mirror image, column c going to 16 -
// c: the bar in columns 5 and 6 lands in 11 and 10. Change the two together.
const char* const kPrevRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g#############g.",
    ".g###rr####r###g.",
    "g####rr###rr####g",
    "g####rr##rrr####g",
    "g####rr#rrrr####g",
    "g####rr##rrr####g",
    "g####rr###rr####g",
    ".g###rr####r###g.",
    ".g#############g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

const char* const kNextRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g#############g.",
    ".g###r####rr###g.",
    "g####rr###rr####g",
    "g####rrr##rr####g",
    "g####rrrr#rr####g",
    "g####rrr##rr####g",
    "g####rr###rr####g",
    ".g###r####rr###g.",
    ".g#############g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

// Two triangles pointing left, mirrored in kSkipNextRows. At its widest the ink covers columns 4
// to 11 here and 5 to 12 there, so each sits half a pixel off centre towards the side it points
// to.
const char* const kSkipBackRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g#############g.",
    ".g#####r###r###g.",
    "g#####rr##rr####g",
    "g####rrr#rrr####g",
    "g###rrrrrrrr####g",
    "g####rrr#rrr####g",
    "g#####rr##rr####g",
    ".g#####r###r###g.",
    ".g#############g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

const char* const kSkipNextRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g#############g.",
    ".g###r###r#####g.",
    "g####rr##rr#####g",
    "g####rrr#rrr####g",
    "g####rrrrrrrr###g",
    "g####rrr#rrr####g",
    "g####rr##rr#####g",
    ".g###r###r#####g.",
    ".g#############g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

const char* const kConfigRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g##########r##g.",
    ".g#########r###g.",
    "g#########r#####g",
    "g########r######g",
    "g######rr#######g",
    "g#####rrr#######g",
    "g####rrr########g",
    ".g###rr########g.",
    ".g##r##########g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

const char* const kSetNameRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g#############g.",
    ".g#####rrr#####g.",
    "g#####r###r#####g",
    "g####r#####r####g",
    "g####r#####r####g",
    "g####r#####r####g",
    "g#####r###r#####g",
    ".g#####rrr#####g.",
    ".g#############g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

const char* const kPlayRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g####r########g.",
    ".g####rr#######g.",
    "g#####rrr#######g",
    "g#####rrrr######g",
    "g#####rrrrr#####g",
    "g#####rrrr######g",
    "g#####rrr#######g",
    ".g####rr#######g.",
    ".g####r########g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

const char* const kPauseRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g#############g.",
    ".g###rr###rr###g.",
    "g####rr###rr####g",
    "g####rr###rr####g",
    "g####rr###rr####g",
    "g####rr###rr####g",
    "g####rr###rr####g",
    ".g###rr###rr###g.",
    ".g#############g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

// A 7 by 7 square in rows and columns 5 to 11, the same extent as the two bars of kPauseRows.
const char* const kStopRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g#############g.",
    ".g###rrrrrrr###g.",
    "g####rrrrrrr####g",
    "g####rrrrrrr####g",
    "g####rrrrrrr####g",
    "g####rrrrrrr####g",
    "g####rrrrrrr####g",
    ".g###rrrrrrr###g.",
    ".g#############g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

const char* const kEjectRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g#############g.",
    ".g######r######g.",
    "g######rrr######g",
    "g#####rrrrr#####g",
    "g####rrrrrrr####g",
    "g###############g",
    "g####rrrrrrr####g",
    ".g###rrrrrrr###g.",
    ".g#############g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

// Two arrows chasing each other round a loop. The ink is unchanged by a half turn: the pixel at
// row 4, column 10 has its partner at row 12, column 6. An edit to one arrow needs the matching
// edit to the other.
const char* const kRepeatRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g########r####g.",
    ".g###rrrrrrr###g.",
    "g###r#####r#####g",
    "g###r###########g",
    "g###r#######r###g",
    "g###########r###g",
    "g#####r#####r###g",
    ".g###rrrrrrr###g.",
    ".g####r########g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

const char* const kNoRepeatRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g#############g.",
    ".g########r####g.",
    "g###rrrrrrrr####g",
    "g#########r#####g",
    "g###############g",
    "g#########r#####g",
    "g###rrrrrrrr####g",
    ".g########r####g.",
    ".g#############g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

const char* const kDiscOrderRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g#############g.",
    ".g#######r#####g.",
    "g#########r#####g",
    "g##########r####g",
    "g###rrrrrrrrr###g",
    "g##########r####g",
    "g#########r#####g",
    ".g#######r#####g.",
    ".g#############g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

const char* const kRandomOrderRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g#############g.",
    ".g#####rrr#####g.",
    "g#####r###r#####g",
    "g#########r#####g",
    "g########r######g",
    "g#######r#######g",
    "g#######r#######g",
    ".g#############g.",
    ".g######r######g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

// The bare button without ink, used as the ground for the numbered faces. Its rim has to stay in
// step with the other tables, or numbered buttons would look different beside them.
const char* const kBlankRows[kSide] = {
    "......ggggg......",
    "....gg#####gg....",
    "...g#########g...",
    "..g###########g..",
    ".g#############g.",
    ".g#############g.",
    "g###############g",
    "g###############g",
    "g###############g",
    "g###############g",
    "g###############g",
    ".g#############g.",
    ".g#############g.",
    "..g###########g..",
    "...g#########g...",
    "....gg#####gg....",
    "......ggggg......",
};

// Two digits and their gap take 3 + 1 + 3 = 7 columns, which fit between the edges of the button.
constexpr int kDigitWidth = 3;
constexpr int kDigitHeight = 5;

// Indexed by the digit's value, so the order matters. Here '.' means "leave the pixel alone", not
// silver as in the button tables.
const std::array<std::array<const char*, kDigitHeight>, 10> kDigitRows = {{
    {"rrr", "r.r", "r.r", "r.r", "rrr"},
    {".r.", "rr.", ".r.", ".r.", "rrr"},
    {"rrr", "..r", "rrr", "r..", "rrr"},
    {"rrr", "..r", "rrr", "..r", "rrr"},
    {"r.r", "r.r", "rrr", "..r", "..r"},
    {"rrr", "r..", "rrr", "..r", "rrr"},
    {"rrr", "r..", "rrr", "r.r", "rrr"},
    {"rrr", "..r", "..r", ".r.", ".r."},
    {"rrr", "r.r", "rrr", "r.r", "rrr"},
    {"rrr", "r.r", "rrr", "..r", "rrr"},
}};

// Inks only the 'r' cells, so the black body shows through the rest. The digit must be 0 to 9,
// since the table lookup is unchecked, and the whole cell must lie inside the image.
void DrawDigit(QImage& image, int digit, int left, int top)
{
    const auto& rows = kDigitRows[std::size_t(digit)];
    for (int y = 0; y < kDigitHeight; ++y) {
        for (int x = 0; x < kDigitWidth; ++x) {
            if (rows[std::size_t(y)][x] == 'r')
                image.setPixel(left + x, top + y, PixelColour('r'));
        }
    }
}

// One digit centred on the button, two digits side by side with a gap of one pixel.
void DrawNumber(QImage& image, int n, int top)
{
    // Column 7 puts the three-pixel digit in columns 7 to 9, around the centre column 8. Zero
    // takes this path too and is drawn as a single 0.
    if (n < 10) {
        DrawDigit(image, n, 7, top);
        return;
    }
    // For 42 the 4 fills columns 5 to 7 and the 2 columns 9 to 11, leaving column 8 empty. From
    // 100 up, n / 10 would run off the digit table, which is why callers test Shown first.
    DrawDigit(image, n / 10, 5, top);
    DrawDigit(image, n % 10, 9, top);
}

// The range DrawNumber can draw: no sign and at most two digits.
bool Shown(int n)
{
    return n >= 0 && n <= 99;
}
} // namespace

QImage PowerGlyph()
{
    return FromRows(kPowerRows);
}
QImage MinimizeGlyph()
{
    return FromRows(kMinimizeRows);
}
QImage PrevGlyph()
{
    return FromRows(kPrevRows);
}
QImage NextGlyph()
{
    return FromRows(kNextRows);
}
QImage SkipBackGlyph()
{
    return FromRows(kSkipBackRows);
}
QImage SkipNextGlyph()
{
    return FromRows(kSkipNextRows);
}
QImage ConfigGlyph()
{
    return FromRows(kConfigRows);
}
QImage SetNameGlyph()
{
    return FromRows(kSetNameRows);
}
QImage PlayGlyph()
{
    return FromRows(kPlayRows);
}
QImage PauseGlyph()
{
    return FromRows(kPauseRows);
}
QImage StopGlyph()
{
    return FromRows(kStopRows);
}
QImage EjectGlyph()
{
    return FromRows(kEjectRows);
}
QImage RepeatGlyph()
{
    return FromRows(kRepeatRows);
}
QImage NoRepeatGlyph()
{
    return FromRows(kNoRepeatRows);
}
QImage DiscOrderGlyph()
{
    return FromRows(kDiscOrderRows);
}
QImage RandomOrderGlyph()
{
    return FromRows(kRandomOrderRows);
}

// A number outside 0 to 99 gives a null image, which a caller can detect with isNull().
QImage NumberGlyph(int n)
{
    if (!Shown(n))
        return QImage();
    QImage image = FromRows(kBlankRows);
    // Five rows from row 6 end at row 10, which centres the number on row 8.
    DrawNumber(image, n, 6);
    return image;
}

// Accepts the same range as NumberGlyph and likewise returns a null image outside it; the plus
// sign below the number tells the two faces apart.
QImage PageGlyph(int n)
{
    if (!Shown(n))
        return QImage();
    QImage image = FromRows(kBlankRows);
    // One row higher than on a plain number button: the digits end at row 9 and row 10 stays empty
    // above the plus sign.
    DrawNumber(image, n, 5);
    const QRgb ink = PixelColour('r');
    // Five pixels form a plus centred on column 8, row 12. Its lowest pixel, in row 13, is still
    // on the black body, as the rim there is at columns 2 and 14.
    image.setPixel(8, 11, ink);
    image.setPixel(7, 12, ink);
    image.setPixel(8, 12, ink);
    image.setPixel(9, 12, ink);
    image.setPixel(8, 13, ink);
    return image;
}
