// Seeking within the current track with the two auto-repeating skip buttons.

#include "player/test.h"

void TForm1::SkipNextButtonClick(QObject*)
{
    const quint8 minutes = TmsfMinute(Position);
    const quint8 seconds = TmsfSecond(Position);
    // At the track's end, or past it when the length belongs to another track.
    if (minutes > MsfMinute(TrackLength)
        || (minutes == MsfMinute(TrackLength) && seconds >= MsfSecond(TrackLength)))
        return;
    if (seconds == 59)
        Position = MakeTMSF(TmsfTrack(Position), minutes + 1u, 0, 0);
    else
        Position = MakeTMSF(TmsfTrack(Position), minutes, seconds + 1u, 0);
    ShowPosition();
}

void TForm1::SkipBackButtonClick(QObject*)
{
    const quint8 minutes = TmsfMinute(Position);
    const quint8 seconds = TmsfSecond(Position);
    if (minutes == 0 && seconds == 0)
        return;
    if (seconds == 0)
        Position = MakeTMSF(TmsfTrack(Position), minutes - 1u, 59, 0);
    else
        Position = MakeTMSF(TmsfTrack(Position), minutes, seconds - 1u, 0);
    ShowPosition();
}

void TForm1::SkipPress(bool forward, Qt::MouseButton Button)
{
    if (Button == Qt::RightButton)
        return;
    if (PreTrackTimer->isActive())
        CloseTrackPage();
    if (PlayerState == psStopped) {
        Position = CDAction1->TrackStart(static_cast<quint8>(HTrack->Value() * 10 + LTrack->Value()));
        SeekPending = true;
        // A back step at the start changes nothing: the readout must still show where
        // Play will start now, not an earlier prepared start.
        ShowPosition();
    }
    if (PositionTimer->isActive()) {
        if (forward)
            CDAction1->Stop();
        else
            CDAction1->Pause();
        PositionTimer->stop();
        SkipResume = true;
        if (!forward || AudioIn->IsCapturing()) {
            AudioIn->StopNow();
            ClearVisualiser();
        }
    }
    if (forward)
        SkipNextButtonClick(SkipNextButton);
    else
        SkipBackButtonClick(SkipBackButton);
}

void TForm1::SkipBackButtonMouseDown(QObject*, Qt::MouseButton Button, Qt::KeyboardModifiers, int, int)
{
    SkipPress(false, Button);
}

void TForm1::SkipNextButtonMouseDown(QObject*, Qt::MouseButton Button, Qt::KeyboardModifiers, int, int)
{
    SkipPress(true, Button);
}

void TForm1::SkipBackButtonMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    if (!SkipResume)
        return;
    SkipResume = false;
    CDAction1->PlayFrom(this, Position);
    PositionTimer->start();
    ClearVisualiser();
    if (SpectrumMode != 0)
        AudioIn->StartCapture();
}
