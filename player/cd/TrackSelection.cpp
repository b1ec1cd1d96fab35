// Direct track selection: the numbered buttons, the 10 and 20 page buttons and
// the page that stays open for eight seconds.

#include "player/test.h"

namespace {
// Fifteen ticks count and blink; the sixteenth finds the limit reached and closes the page.
constexpr quint8 kPageTicks = 15;
}

// Restores the closed-page layout from TrackCount: with 14 tracks, buttons 1 to 9 and the 10
// button show, and the 20 button is hidden. Button 0 is used on an open page only.
void TForm1::ResetTrackButtons()
{
    if (TrackCount == 0) {
        for (TMMXNumButton* b : TrackButtons)
            b->setVisible(false);
        TrackButton10->setVisible(false);
        TrackButton20->setVisible(false);
        return;
    }
    TrackButton10->setVisible(TrackCount >= 10);
    TrackButton20->setVisible(TrackCount >= 20);
    TrackButton(0)->setVisible(false);
    for (int k = 1; k <= 9; ++k) {
        TrackButton(k)->setVisible(k <= TrackCount);
        TrackButton(k)->SetNumber(static_cast<quint8>(k));
    }
}

int TForm1::TrackButtonIndex(QObject* Sender) const
{
    for (int k = 0; k < 10; ++k)
        if (TrackButtons[k] == Sender)
            return k;
    // An unknown sender gets the same answer as button 0.
    return 0;
}

void TForm1::LeavePausingForPick()
{
    // As Previous and Next do: Play starts the pick instead of resuming a track the
    // readout no longer shows.
    if (PlayerState == psPausing)
        EnterStoppedFromPausing();
}

void TForm1::ShowPickedTrack()
{
    SetTrackLength(PickedTrack);
    HTrack->SetValue(PickedTrack / 10);
    LTrack->SetValue(PickedTrack % 10);
    ClearTimeDigits();
    ShowTrackName(PickedTrack);
    // Outside playing nothing starts here; the Play button starts the pick later.
    if (PlayerState == psPlaying)
        StartTrack(PickedTrack);
}

void TForm1::TrackButton1Click(QObject* Sender)
{
    int k = TrackButtonIndex(Sender);
    if (PreTrackTimer->isActive()) {
        // On the 20 page, button 7 picks track 27. PageOffset needs no reset here, since it is
        // read only while the timer runs and set before each start.
        k += PageOffset;
        PreTrackTimer->stop();
        LTrack->Setcolor(clAqua);
        TrackButton(0)->setVisible(false);
        for (int i = 1; i <= 9; ++i)
            TrackButton(i)->SetNumber(static_cast<quint8>(i));
    }
    PickedTrack = static_cast<quint8>(k);
    // Must come before FollowCurrentTrack, which moves Position only in the Stopped state this
    // call may enter.
    LeavePausingForPick();
    SeekPending = false;
    FollowCurrentTrack(PickedTrack);
    // In disc order a track's number is also its place in PlayOrder. In random order PlayPosition
    // stays where it was, so the order goes on from there after the pick.
    if (RandomButton->Face() == 1) {
        PlayPosition = PickedTrack;
        SetTrackLength(PlayOrder[PlayPosition]);
        ShowPlayTrack();
        ClearTimeDigits();
        ShowTrackName(PlayOrder[PlayPosition]);
        if (PlayerState == psPlaying)
            StartTrack(PlayOrder[PlayPosition]);
    } else {
        DirectPick = true;
        ShowPickedTrack();
    }
    ResetTrackButtons();
    emit Changed(TDeckChange::Track);
}

void TForm1::TrackButton10Click(QObject* Sender)
{
    const quint8 offset = Sender == TrackButton20 ? 20 : 10;
    if (TrackCount % 10 == 0) {
        PickedTrack = offset;
        LeavePausingForPick();
        SeekPending = false;
        FollowCurrentTrack(PickedTrack);
        if (RandomButton->Face() == 1)
            PlayPosition = PickedTrack;
        else
            DirectPick = true;
        ShowPickedTrack();
        ResetTrackButtons();
        emit Changed(TDeckChange::Track);
        return;
    }
    PageTicks = 0;
    PageOffset = offset;
    // With 14 tracks the 10 page has last = 4 and shows buttons 0 to 4 as tracks 10 to 14; with 25
    // tracks last is 15 and all ten buttons show.
    const int last = TrackCount - offset;
    TrackButton10->setVisible(false);
    TrackButton20->setVisible(false);
    for (int i = 0; i <= 9; ++i)
        TrackButton(i)->setVisible(i <= last);
    TrackButton(0)->SetNumber(offset);
    // isVisibleTo asks about visibility relative to the form, so the numbers are set even while
    // the form itself is hidden.
    for (int k = 1; k <= 9; ++k)
        if (TrackButton(k)->isVisibleTo(this))
            TrackButton(k)->SetNumber(static_cast<quint8>(offset + k));
    HTrack->SetValue(offset / 10);
    LTrack->SetValue(0);
    PreTrackTimer->start();
}

void TForm1::PreTrackTimerTimer(QObject*)
{
    if (PageTicks == kPageTicks) {
        CloseTrackPage();
        return;
    }
    ++PageTicks;
    LTrack->Setcolor(LTrack->color() == clBlack ? clAqua : clBlack);
}

// Closes the page without a pick. The colour is set back because the last blink may have left the
// digit black, and the readout returns from the page's number to the track of Position.
void TForm1::CloseTrackPage()
{
    PageOffset = 0;
    LTrack->setVisible(true);
    LTrack->Setcolor(clAqua);
    ShowPositionTrack();
    PreTrackTimer->stop();
    ResetTrackButtons();
}
