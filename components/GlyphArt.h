#pragma once
// The deck's glyphs: 17 x 17 round black buttons with a red symbol, silver
// outside the round shape and grey edge pixels, in the colours the glyph
// buttons recolour.

#include <QImage>

QImage PowerGlyph();
QImage MinimizeGlyph();
QImage PrevGlyph();
QImage NextGlyph();
QImage SkipBackGlyph();
QImage SkipNextGlyph();
QImage ConfigGlyph();
QImage SetNameGlyph();
QImage PlayGlyph();
QImage PauseGlyph();
QImage StopGlyph();
QImage EjectGlyph();
QImage RepeatGlyph();
QImage NoRepeatGlyph();
QImage DiscOrderGlyph();
QImage RandomOrderGlyph();
// The button showing n (0..99) in small digits; an empty image otherwise.
QImage NumberGlyph(int n);
// A page button: its number (10 or 20, or any 0..99) over a small plus.
QImage PageGlyph(int n);
