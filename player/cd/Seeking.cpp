// Seeking within the current track with the two auto-repeating skip buttons.

#include "player/test.h"

#include <algorithm>

void TForm1::SkipNextButtonClick(QObject*)
{
    const quint8 minutes = TmsfMinute(Position);
    const quint8 seconds = TmsfSecond(Position);
    // At the track's end, or past it when the length belongs to another track.
    if (minutes > MsfMinute(TrackLength) || (minutes == MsfMinute(TrackLength) && seconds >= MsfSecond(TrackLength)))
        return;
    if (seconds == 59)
        Position = MakeTMSF(TmsfTrack(Position), minutes + 1u, 0, 0);
    else
        Position = MakeTMSF(TmsfTrack(Position), minutes, seconds + 1u, 0);
    ShowPosition();
    emit Changed(TDeckChange::Jump);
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
    emit Changed(TDeckChange::Jump);
}

void TForm1::PrepareSkip(bool forward)
{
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
}

void TForm1::SkipPress(bool forward, Qt::MouseButton Button)
{
    if (Button == Qt::RightButton)
        return;
    PrepareSkip(forward);
    if (forward)
        SkipNextButtonClick(SkipNextButton);
    else
        SkipBackButtonClick(SkipBackButton);
}

void TForm1::SkipBy(int seconds)
{
    if (seconds == 0)
        return;
    PrepareSkip(seconds > 0);
    // As far as the steps of a held button would go: the track's start, or its
    // length's last second (no further forward when the position lies past it).
    const int from = TmsfMinute(Position) * 60 + TmsfSecond(Position);
    const int last = MsfMinute(TrackLength) * 60 + MsfSecond(TrackLength);
    const int to = std::clamp(from + seconds, 0, std::max(last, from));
    if (to != from) {
        Position = MakeTMSF(TmsfTrack(Position), static_cast<quint32>(to / 60), static_cast<quint32>(to % 60), 0);
        ShowPosition();
        emit Changed(TDeckChange::Jump);
    }
    SkipBackButtonMouseUp(this, Qt::LeftButton, Qt::NoModifier, 0, 0);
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
