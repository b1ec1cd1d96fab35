#pragma once

#include <QFlags>

// What changed on the deck, as its change notification tells listeners.
enum class TDeckChange : quint8 {
    State = 1, // the player's state: playing, pausing, stopped, no disc
    Track = 2, // the current track, or the disc
    Jump = 4, // the position jumped within the track: a seek, not play moving on
    Modes = 8, // the order or the repeat mode
    Volume = 16 // the volume bar's level
};
Q_DECLARE_FLAGS(TDeckChanges, TDeckChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDeckChanges)
