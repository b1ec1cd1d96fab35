#pragma once
// What screen readers see of the deck. Every glyph button is a button named by
// its hint, or by what it does when it has none, and can be pressed through
// its accessible action, which names its key; the readout is a text such as
// "Track 3, 1 minute 12 seconds"; the text line reads as the text it scrolls; the
// volume bar is a slider over the levels 0 to 8. Changes of names, enabled
// states and visibility are announced as Qt's accessibility events.

#include <QString>

class QColor;
class QObject;
class QVariant;
class TForm1;

// Installs the interfaces for the player's own controls (once per process).
void InstallAccessibility();

// Installs those interfaces and the announcements of one deck's changes.
void InstallDeckAccessibility(TForm1& deck);

// Tells assistive tools that a control's accessible name has changed.
void AnnounceNameChange(QObject* control);
// Tells assistive tools that a control's value has changed.
void AnnounceValueChange(QObject* control, const QVariant& value);

// A colour as a reader speaks it: "red 255, green 128, blue 0".
QString ColourText(const QColor& colour);

// The readout's spoken form: "Track 3, 1 minute 12 seconds", "Track 1, 0 minutes 1 second".
QString ReadoutText(const TForm1& deck);
