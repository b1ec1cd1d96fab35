#include "player/DeckPlace.h"

namespace {

bool OnAScreen(const QList<QRect>& screens, qint64 x, qint64 y)
{
    for (const QRect& s : screens) {
        if (x >= s.x() && y >= s.y() && x < qint64(s.x()) + s.width() && y < qint64(s.y()) + s.height())
            return true;
    }
    return false;
}

// Every corner on a screen: a deck across the edge between two screens stays where it was.
bool AllOnScreens(const QList<QRect>& screens, qint64 x, qint64 y, QSize deck)
{
    const qint64 right = x + deck.width() - 1;
    const qint64 bottom = y + deck.height() - 1;
    return OnAScreen(screens, x, y) && OnAScreen(screens, right, y) && OnAScreen(screens, x, bottom)
        && OnAScreen(screens, right, bottom);
}

// From the screen's own edge; the arithmetic is 64-bit so that no stored value overflows.
int PlaceOnAxis(qint64 stored, int screenStart, int deckSize, int screenSize)
{
    const qint64 offset = stored - screenStart;
    if (offset < 0 || offset > screenSize - deckSize)
        return screenStart + (screenSize - deckSize) / 2;
    return static_cast<int>(stored);
}

} // namespace

QPoint DeckPlace(qint64 x, qint64 y, QSize deck, QRect primary, const QList<QRect>& screens)
{
    if (AllOnScreens(screens, x, y, deck))
        return {static_cast<int>(x), static_cast<int>(y)};
    return {PlaceOnAxis(x, primary.x(), deck.width(), primary.width()),
        PlaceOnAxis(y, primary.y(), deck.height(), primary.height())};
}
