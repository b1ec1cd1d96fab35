// The player's states, disc loading, the Play and Stop buttons, position polling
// and the two messages that reach the deck.

#include "player/test.h"

void TForm1::SetTrackLength(quint8 n)
{
    TrackLength = CDAction1->GetTrackLength(n);
}

void TForm1::LoadDisc()
{
    LoadDisc(Cdrom1->ReadVolume());
}

void TForm1::LoadDisc(const std::optional<platform::VolumeInformation>& volume)
{
    // Audio discs hold at most 99 tracks; a larger count cannot be a disc we play, and
    // a disc of data tracks only has nothing to play.
    const quint32 tracks = TCDROM::IsAudioDisc(volume) ? CDAction1->GetNumberOfTracks() : 0;
    TrackCount = static_cast<quint8>(tracks > 99 ? 0 : tracks);
    ForgetPickAndSeek();
    ResetTrackButtons();
    if (TrackCount == 0) {
        EnterNoDisc();
        return;
    }
    DiscSection = TCDROM::SerialOf(volume);
    LoadPlayMode();
    if (PlayOrder.size() != static_cast<std::size_t>(TrackCount) + 1)
        PlayOrder.assign(static_cast<std::size_t>(TrackCount) + 1, 0);
    BuildPlayOrder();
    PlayPosition = 1;
    ShowPlayTrack();
    ClearTimeDigits();
    SetTrackLength(PlayOrder[PlayPosition]);
    StartTrack(PlayOrder[PlayPosition]);
    ShowPlayingLooks();
    PlayerState = psPlaying;
    ShowTrackName(PlayOrder[PlayPosition]);
    emit Changed(TDeckChange::State | TDeckChange::Track | TDeckChange::Modes);
}

void TForm1::ShowPlayingLooks()
{
    PlayButton->SetFace(2);
    PlayButton->setToolTip(QStringLiteral("Pause"));
    StopButton->SetFace(1);
    StopButton->setToolTip(QStringLiteral("Stop"));
    PositionTimer->start();
    if (SpectrumMode > 0)
        AudioIn->StartCapture();
}

void TForm1::ShowPausingLooks()
{
    PlayButton->SetFace(1);
    PlayButton->setToolTip(QStringLiteral("Resume"));
    StopButton->SetFace(1);
    StopButton->setToolTip(QStringLiteral("Stop"));
    PositionTimer->stop();
    if (AudioIn->IsCapturing()) {
        AudioIn->StopWhenDrained();
        ClearVisualiser();
    }
}

void TForm1::EnterStopped()
{
    PositionTimer->stop();
    if (AudioIn->IsCapturing()) {
        AudioIn->StopWhenDrained();
        ClearVisualiser();
    }
    PlayButton->SetFace(1);
    PlayButton->setToolTip(QStringLiteral("Play"));
    StopButton->SetFace(2);
    StopButton->setToolTip(QStringLiteral("Eject"));
    PlayerState = psStopped;
    ShowDiscTitle();
    BuildPlayOrder();
    PlayPosition = 1;
    SetTrackLength(PlayOrder[1]);
    ShowPlayTrack();
    ClearTimeDigits();
    ForgetPickAndSeek();
    FollowCurrentTrack(PlayOrder[1]);
    emit Changed(TDeckChange::State | TDeckChange::Track);
}

void TForm1::EnterStoppedFromPausing()
{
    // The device still holds the paused play, so the stop button keeps its face and
    // Stop stops it; Play now starts the current track, as the tip and hint say.
    PlayerState = psStopped;
    PlayButton->setToolTip(QStringLiteral("Play"));
    emit Changed(TDeckChange::State);
}

void TForm1::ForgetPickAndSeek()
{
    // Both describe the track that was current; kept past a change of track they
    // would make Play start a track the readout does not show.
    DirectPick = false;
    SeekPending = false;
}

void TForm1::FollowCurrentTrack(quint8 track)
{
    // While Stopped nothing is polled: the start of the current track is its position,
    // which a closing track page shows and a skip press seeks from.
    if (PlayerState == psStopped)
        Position = CDAction1->TrackStart(track);
}

void TForm1::DisableDiscControls()
{
    // An open track page belongs to the disc that was there.
    if (PreTrackTimer->isActive()) {
        PreTrackTimer->stop();
        PageOffset = 0;
        LTrack->Setcolor(clAqua);
    }
    for (TMMXNumButton* b : TrackButtons)
        b->setVisible(false);
    TrackButton10->setVisible(false);
    TrackButton20->setVisible(false);
    for (QWidget* w : std::initializer_list<QWidget*>{RandomButton, RepeatButton, SetNameButton, PrevButton,
             SkipBackButton, PlayButton, SkipNextButton, NextButton})
        w->setEnabled(false);
    StopButton->SetFace(2);
    ClearTimeDigits();
    ClearTrackDigits();
}

void TForm1::EnterNoDisc()
{
    DisableDiscControls();
    StopButton->SetFace(3);
    StopButton->setToolTip(QStringLiteral("Insert Disc"));
    PlayerState = psNoDisc;
    ClearTrackDigits();
    ClearTimeDigits();
    ClearVisualiser();
    ShowText(QStringLiteral("Please insert an Audio Disc"));
    SetNameButton->setEnabled(false);
    emit Changed(TDeckChange::State | TDeckChange::Track);
}

void TForm1::RecolourText(TColor from, TColor to)
{
    const QRgb fromRgb = ColorToQColor(from, palette()).rgb();
    const QRgb toRgb = ColorToQColor(to, palette()).rgb();
    for (int y = 0; y < TextBitmap.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(TextBitmap.scanLine(y));
        for (int x = 0; x < TextBitmap.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (fromRgb & 0xFFFFFF))
                line[x] = toRgb;
    }
}

void TForm1::PlayButtonClick(QObject*)
{
    if (PreTrackTimer->isActive())
        CloseTrackPage();
    if (PlayButton->Face() == 2) {
        CDAction1->Pause();
        PlayerState = psPausing;
        ShowPausingLooks();
        RecolourText(clAqua, clWhite);
        emit Changed(TDeckChange::State);
        return;
    }
    if (SeekPending) {
        // The start was prepared in the track the readout showed, which a random pick
        // puts outside the play order: show that track, not the play position's.
        ShowPositionTrack();
        CDAction1->PlayFrom(this, Position);
        PlayerState = psPlaying;
        ShowPlayingLooks();
        SeekPending = false;
        emit Changed(TDeckChange::State | TDeckChange::Track);
        return;
    }
    switch (PlayerState) {
    case psPausing:
        RecolourText(clWhite, clAqua);
        CDAction1->PlayFrom(this, Position);
        PlayerState = psPlaying;
        ShowPlayingLooks();
        emit Changed(TDeckChange::State);
        break;
    case psStopped:
        if (DirectPick) {
            StartTrack(PickedTrack);
            ShowPlayingLooks();
            PlayerState = psPlaying;
            emit Changed(TDeckChange::State | TDeckChange::Track);
            break;
        }
        PlayerState = psPlaying;
        ShowPlayTrack();
        StartTrack(PlayOrder[PlayPosition]);
        if (StopButton->Face() == 1)
            RecolourText(clWhite, clBtnHighlight);
        else
            ShowTrackName(PlayOrder[PlayPosition]);
        ShowPlayingLooks();
        emit Changed(TDeckChange::State | TDeckChange::Track);
        break;
    default:
        break;
    }
}

void TForm1::StopButtonClick(QObject*)
{
    if (PreTrackTimer->isActive())
        CloseTrackPage();
    switch (StopButton->Face()) {
    case 1:
        CDAction1->Stop();
        EnterStopped();
        break;
    case 2:
        CDAction1->OpenDoor();
        break;
    default:
        CDAction1->CloseDoor();
        break;
    }
}

void TForm1::PositionTimerActivate(QObject*)
{
    KeepVisualiserRunning();
    if (Beeper->active()) {
        Beeper->Setactive(false);
        return;
    }
    Position = CDAction1->GetPosition();
    if (TmsfMinute(Position) != MsfMinute(TrackLength) || TmsfSecond(Position) != MsfSecond(TrackLength)) {
        ShowPosition();
        Beeper->Setactive(true);
    }
}

void TForm1::KeepVisualiserRunning()
{
    // A capture that ended by itself while the disc plays (the audio server went away,
    // or a pause's drain outlasted the pause) starts again; until it records, the area
    // shows nothing rather than its last picture.
    if (SpectrumMode == 0 || PlayerState != psPlaying || AudioIn->IsCapturing())
        return;
    ClearVisualiser();
    AudioIn->StartCapture();
}

void TForm1::MMMciNotify(int code)
{
    // Only a playing deck has a track to finish: a disc taken out while playing still
    // ends its range at the device, and a notice queued before the close comes after it.
    if (shutDownDone_ || PlayerState != psPlaying)
        return;
    if (code == MCI_NOTIFY_SUCCESSFUL)
        AdvanceAfterTrack();
    else if (code == MCI_NOTIFY_FAILURE)
        // The current play cannot be read (an image deleted or cut short, a disc pulled
        // out): the disc has gone, and the deck waits for it to arrive again.
        CDEvents1AfterRemove(this, Cdrom1->Drive());
}

void TForm1::WMUser(int w)
{
    if (w == 0 && PlayerState == psPlaying && AudioIn->IsCapturing()) {
        AudioIn->StopWhenDrained();
        ClearVisualiser();
    } else if (w == 1 && PlayerState == psPlaying && !AudioIn->IsCapturing()) {
        AudioIn->StartCapture();
    }
}
