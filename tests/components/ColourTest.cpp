/*
 * Checks that a TColor splits into red, green and blue from its low byte upwards and converts back
 * unchanged, and that three system colours are looked up in the palette passed to the conversion.
 */
#include "components/Colour.h"

#include <gtest/gtest.h>

TEST(ColourTest, PlainValuesKeepRedInTheLowByte)
{
    const QPalette palette;
    EXPECT_EQ(ColorToQColor(clRed, palette), QColor(255, 0, 0));
    EXPECT_EQ(ColorToQColor(clAqua, palette), QColor(0, 255, 255));
    // The low byte 0x56 becomes red, 0x34 green and 0x12 blue.
    EXPECT_EQ(ColorToQColor(0x123456, palette), QColor(0x56, 0x34, 0x12));
    for (TColor c : {clBlack, clWhite, clYellow, clSilver, TColor(0x0080FF)})
        EXPECT_EQ(QColorToColor(ColorToQColor(c, palette)), c);
}

TEST(ColourTest, SystemColoursComeFromThePalette)
{
    QPalette palette;
    palette.setColor(QPalette::Button, QColor(1, 2, 3));
    palette.setColor(QPalette::Dark, QColor(4, 5, 6));
    palette.setColor(QPalette::Light, QColor(7, 8, 9));
    EXPECT_EQ(ColorToQColor(clBtnFace, palette), QColor(1, 2, 3));
    EXPECT_EQ(ColorToQColor(clBtnShadow, palette), QColor(4, 5, 6));
    EXPECT_EQ(ColorToQColor(clBtnHighlight, palette), QColor(7, 8, 9));
}
