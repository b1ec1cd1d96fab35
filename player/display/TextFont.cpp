#include "player/display/TextFont.h"

#include <array>

namespace {

constexpr int kCellWidth = 7;
constexpr int kCells = 37;
constexpr int kGlyphRows = 5;

// Each glyph as five rows of five dots; a dot row lands on every second pixel
// row of its cell, and the five columns sit in the middle of the 7-pixel cell.
constexpr std::array<std::array<const char*, kGlyphRows>, kCells> kGlyphs = {{
    {".....", ".....", ".....", ".....", "....."}, // blank
    {".XXX.", "X..XX", "X.X.X", "XX..X", ".XXX."}, // 0
    {"..X..", ".XX..", "..X..", "..X..", ".XXX."}, // 1
    {"XXXX.", "....X", ".XXX.", "X....", "XXXXX"}, // 2
    {"XXXX.", "....X", ".XXX.", "....X", "XXXX."}, // 3
    {"X..X.", "X..X.", "XXXXX", "...X.", "...X."}, // 4
    {"XXXXX", "X....", "XXXX.", "....X", "XXXX."}, // 5
    {".XXX.", "X....", "XXXX.", "X...X", ".XXX."}, // 6
    {"XXXXX", "...X.", "..X..", ".X...", ".X..."}, // 7
    {".XXX.", "X...X", ".XXX.", "X...X", ".XXX."}, // 8
    {".XXX.", "X...X", ".XXXX", "....X", ".XXX."}, // 9
    {".XXX.", "X...X", "XXXXX", "X...X", "X...X"}, // A
    {"XXXX.", "X...X", "XXXX.", "X...X", "XXXX."}, // B
    {".XXXX", "X....", "X....", "X....", ".XXXX"}, // C
    {"XXXX.", "X...X", "X...X", "X...X", "XXXX."}, // D
    {"XXXXX", "X....", "XXXX.", "X....", "XXXXX"}, // E
    {"XXXXX", "X....", "XXXX.", "X....", "X...."}, // F
    {".XXXX", "X....", "X..XX", "X...X", ".XXXX"}, // G
    {"X...X", "X...X", "XXXXX", "X...X", "X...X"}, // H
    {".XXX.", "..X..", "..X..", "..X..", ".XXX."}, // I
    {"..XXX", "...X.", "...X.", "X..X.", ".XX.."}, // J
    {"X...X", "X..X.", "XXX..", "X..X.", "X...X"}, // K
    {"X....", "X....", "X....", "X....", "XXXXX"}, // L
    {"X...X", "XX.XX", "X.X.X", "X...X", "X...X"}, // M
    {"X...X", "XX..X", "X.X.X", "X..XX", "X...X"}, // N
    {".XXX.", "X...X", "X...X", "X...X", ".XXX."}, // O
    {"XXXX.", "X...X", "XXXX.", "X....", "X...."}, // P
    {".XXX.", "X...X", "X.X.X", "X..X.", ".XX.X"}, // Q
    {"XXXX.", "X...X", "XXXX.", "X..X.", "X...X"}, // R
    {".XXXX", "X....", ".XXX.", "....X", "XXXX."}, // S
    {"XXXXX", "..X..", "..X..", "..X..", "..X.."}, // T
    {"X...X", "X...X", "X...X", "X...X", ".XXX."}, // U
    {"X...X", "X...X", "X...X", ".X.X.", "..X.."}, // V
    {"X...X", "X...X", "X.X.X", "XX.XX", "X...X"}, // W
    {"X...X", ".X.X.", "..X..", ".X.X.", "X...X"}, // X
    {"X...X", ".X.X.", "..X..", "..X..", "..X.."}, // Y
    {"XXXXX", "...X.", "..X..", ".X...", "XXXXX"}, // Z
}};

} // namespace

QImage TextFontBitmap()
{
    QImage font(260, 9, QImage::Format_RGB32);
    font.fill(Qt::black);
    for (int g = 0; g < kCells; ++g)
        for (int row = 0; row < kGlyphRows; ++row)
            for (int col = 0; col < 5; ++col)
                if (kGlyphs[g][row][col] == 'X')
                    font.setPixel(g * kCellWidth + 1 + col, row * 2, qRgb(255, 255, 255));
    return font;
}
