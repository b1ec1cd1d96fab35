// The track and time readout: six seven-segment digits and the colon.

#include "player/desktop/Accessibility.h"
#include "player/test.h"

// Splits track, minute and second into tens and units, one digit control each, and announces
// Panel1's name change only after the digits are set.
void TForm1::ShowPlayTrack()
{
    HTrack->SetValue(PlayOrder[PlayPosition] / 10);
    LTrack->SetValue(PlayOrder[PlayPosition] % 10);
    AnnounceNameChange(Panel1);
}

// Reads the track from Position, not from PlayOrder: track 12 there shows as 1 and 2 whatever
// PlayPosition selects.
void TForm1::ShowPositionTrack()
{
    HTrack->SetValue(TmsfTrack(Position) / 10);
    LTrack->SetValue(TmsfTrack(Position) % 10);
    AnnounceNameChange(Panel1);
}

void TForm1::ClearTrackDigits()
{
    HTrack->SetValue(0);
    LTrack->SetValue(0);
    AnnounceNameChange(Panel1);
}

void TForm1::ClearTimeDigits()
{
    Beeper->Setactive(true);
    HMin->SetValue(0);
    LMin->SetValue(0);
    HSec->SetValue(0);
    LSec->SetValue(0);
    AnnounceNameChange(Panel1);
}

void TForm1::ShowPosition()
{
    HMin->SetValue(TmsfMinute(Position) / 10);
    LMin->SetValue(TmsfMinute(Position) % 10);
    HSec->SetValue(TmsfSecond(Position) / 10);
    LSec->SetValue(TmsfSecond(Position) % 10);
    AnnounceNameChange(Panel1);
}

// Holds no picture itself: update() only queues a repaint of both boxes.
void TForm1::ClearVisualiser()
{
    GlyphBox1->update();
    Glyphbox2->update();
}
