// The scrolling dot-matrix text line.

#include "player/desktop/Accessibility.h"
#include "player/test.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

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

// The columns in which two pictures of the same size differ, each run of such columns
// as one rectangle over the rows that differ in it.
QRegion ChangedColumns(const QImage& before, const QImage& after)
{
    // For each column, the first and last row in which it differs; none: first > last.
    const int width = after.width();
    std::vector<int> first(static_cast<std::size_t>(width), after.height());
    std::vector<int> last(static_cast<std::size_t>(width), -1);
    for (int y = 0; y < after.height(); ++y) {
        const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* now = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (was[x] != now[x]) {
                const auto column = static_cast<std::size_t>(x);
                first[column] = std::min(first[column], y);
                last[column] = y;
            }
        }
    }
    QRegion changed;
    for (int x = 0; x < width;) {
        if (last[static_cast<std::size_t>(x)] < 0) {
            ++x;
            continue;
        }
        const int runStart = x;
        int top = after.height();
        int bottom = -1;
        for (; x < width && last[static_cast<std::size_t>(x)] >= 0; ++x) {
            top = std::min(top, first[static_cast<std::size_t>(x)]);
            bottom = std::max(bottom, last[static_cast<std::size_t>(x)]);
        }
        changed += QRect(runStart, top, x - runStart, bottom - top + 1);
    }
    return changed;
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
    ShowTextChanges();
    if (n == 0)
        return;
    TextBitmap.fill(Qt::black);
    const QImage font = Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    QPainter painter(&TextBitmap);
    for (int k = 0; k < n; ++k)
        painter.drawImage(kCellPixels * k + 1, 0, font, GlyphCell(text[k]) * kFontCellWidth, 0, kFontCellWidth,
            font.height());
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
    ShowTextChanges();
}

void TForm1::ShowTextChanges()
{
    // A scroll step moves the text by one cell: only the dots that differ from the
    // picture shown are put on the deck, straight onto the window where the platform
    // can, the fewest pixels five times a second.
    ComposeTextLine(textNext_);
    std::swap(textShown_, textNext_);
    if (environment_.platform.Canvas().DrawNow(*TextBox, textShown_))
        return;
    if (textNext_.size() == textShown_.size())
        TextBox->update(ChangedColumns(textNext_, textShown_));
    else
        TextBox->update();
}

void TForm1::ComposeTextLine(QImage& picture) const
{
    if (picture.size() != TextBox->size())
        picture = QImage(TextBox->size(), QImage::Format_RGB32);
    picture.fill(Panel3->palette().color(QPalette::Window));
    if (!textDrawn_)
        return;
    const int from = std::max(0, TextX);
    const int to = std::min(picture.width(), TextX + TextBitmap.width());
    if (from >= to)
        return;
    const auto bytes = static_cast<std::size_t>(to - from) * sizeof(QRgb);
    for (int y = 0; y < std::min(picture.height(), TextBitmap.height()); ++y)
        std::memcpy(reinterpret_cast<QRgb*>(picture.scanLine(y)) + from,
            reinterpret_cast<const QRgb*>(TextBitmap.constScanLine(y)) + (from - TextX), bytes);
}

void TForm1::PaintTextBox(QPainter& painter)
{
    // One rectangle of the repainted area at a time: under a clip of several, the
    // paint engine hands the drawing to a thread pool, which then wakes with every step.
    const QRegion area = painter.paintEngine() ? painter.paintEngine()->systemClip() : QRegion();
    if (area.rectCount() <= 1) {
        painter.drawImage(0, 0, textShown_);
        return;
    }
    for (const QRect& part : area) {
        const QRect local = part.translated(-painter.deviceTransform().map(QPoint(0, 0)));
        painter.drawImage(local.topLeft(), textShown_, local);
    }
}
