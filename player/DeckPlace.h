#pragma once
// Where the deck opens, from the corner stored at the last shut-down.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// The stored corner is kept when the whole deck lies on the screens, so that a deck left on a
// second screen, or across the edge of two, opens there again. Otherwise each axis on which
// the deck would leave the primary screen is centred on it: on a single screen, the rule of
// old. Stored values may be anything a settings file holds, up to the integer limits.
QPoint DeckPlace(qint64 x, qint64 y, QSize deck, QRect primary, const QList<QRect>& screens);
