// The scrolling dot-matrix text line.

#include "player/desktop/Accessibility.h"
#include "player/test.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int kCellPixels = 9;
constexpr int kFontCellWidth = 7;
constexpr int kMaxCharacters = 255;

int GlyphCell(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return 1 + static_cast<int>(c - U'0');
    if (c >= U'A' && c <= U'Z')
        return 11 + static_cast<int>(c - U'A');
    if (c >= U'a' && c <= U'z')
        return 11 + static_cast<int>(c - U'a');
    return 0;
}

} // namespace

void TForm1::ShowText(const QString& s)
{
    TextTimer->stop();
    textLine_ = s;
    AnnounceNameChange(TextBox);
    // One cell a character: a character outside the Basic Multilingual Plane is two
    // UTF-16 units but one code point.
    QList<uint> text = s.toUcs4();
    text.resize(std::min<qsizetype>(text.size(), kMaxCharacters));
    const int n = static_cast<int>(text.size());
    TextBitmap = QImage(kCellPixels * n, Image1->pixmap().height(), QImage::Format_RGB32);
    textDrawn_ = false;
    TextBox->update();
    if (n == 0)
        return;
    TextBitmap.fill(Qt::black);
    const QImage font = Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    QPainter painter(&TextBitmap);
    for (int k = 0; k < n; ++k)
        painter.drawImage(kCellPixels * k + 1, 0, font,
            GlyphCell(text[k]) * kFontCellWidth, 0, kFontCellWidth, font.height());
    painter.end();
    if (PlayerState == psPlaying)
        RecolourText(clWhite, clAqua);
    TextX = TextBox->width();
    TextTimer->start();
}

void TForm1::TextTimerTimer(QObject*)
{
    TextX -= kCellPixels;
    textDrawn_ = true;
    if (TextBitmap.width() + TextX < 0) {
        TextTimer->stop();
        textDrawn_ = false;
        TextX = TextBox->width();
        TextTimer->start();
    }
    TextBox->update();
}

void TForm1::PaintTextBox(QPainter& painter)
{
    if (textDrawn_)
        painter.drawImage(TextX, 0, TextBitmap);
}
