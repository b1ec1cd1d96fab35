#pragma once
// What screen readers see of the deck. Every glyph button is a button named by
// its hint, or by what it does when it has none, and can be pressed through
// its accessible action, which names its key; the readout is a text such as
// "Track 3, 1 minute 12"; the text line reads as the text it scrolls; the
// volume bar is a slider over the levels 0 to 8. Changes of names, enabled
// states and visibility are announced as Qt's accessibility events.

#include <QString>

class QObject;
class TForm1;

// Installs the interfaces for the deck's own controls (once per process) and
// the announcements of one deck's changes.
void InstallDeckAccessibility(TForm1& deck);

// Tells assistive tools that a control's accessible name has changed.
void AnnounceNameChange(QObject* control);

// The readout's spoken form: "Track 3, 1 minute 12".
QString ReadoutText(const TForm1& deck);
