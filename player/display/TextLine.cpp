// The scrolling dot-matrix text line.

#include "player/test.h"

#include <QPainter>

namespace {

constexpr int kCellPixels = 9;
constexpr int kFontCellWidth = 7;
constexpr int kMaxCharacters = 255;

int GlyphCell(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return 1 + (u - u'0');
    if (u >= u'A' && u <= u'Z')
        return 11 + (u - u'A');
    if (u >= u'a' && u <= u'z')
        return 11 + (u - u'a');
    return 0;
}

} // namespace

void TForm1::ShowText(const QString& s)
{
    TextTimer->stop();
    const QString text = s.left(kMaxCharacters);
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
