// The play order: disc order or a random permutation, Previous and Next, the
// order and repeat buttons, and the step taken when a track has played.

#include "player/catalogue/Catalogue.h"
#include "player/test.h"

#include <QTime>

#include <random>
#include <utility>

namespace {

QString OrderHint(quint8 face)
{
    return face == 1 ? QStringLiteral("Disc Order") : QStringLiteral("Random Order");
}

} // namespace

void TForm1::BuildPlayOrder()
{
    DrawPlayOrder(PlayOrder);
    NextRoundOrder.clear();
}

void TForm1::DrawPlayOrder(std::vector<quint8>& order) const
{
    std::mt19937 generator(static_cast<std::mt19937::result_type>(QTime::currentTime().msecsSinceStartOfDay()));
    if (RandomButton->Face() == 1) {
        for (int i = 1; i <= TrackCount; ++i)
            order[i] = static_cast<quint8>(i);
        return;
    }
    std::uniform_int_distribution<int> draw(1, std::max<int>(1, TrackCount));
    for (int pos = 1; pos <= TrackCount; ++pos) {
        int c = draw(generator);
        for (int i = 1; i < pos; ++i) {
            if (order[i] == c) {
                c = draw(generator);
                i = 0;
            }
        }
        order[pos] = static_cast<quint8>(c);
    }
}

void TForm1::StartNextRound()
{
    if (NextRoundOrder.size() != PlayOrder.size()) {
        BuildPlayOrder();
        return;
    }
    PlayOrder = std::exchange(NextRoundOrder, {});
}

quint8 TForm1::TrackAfterCurrent()
{
    if (PlayPosition < TrackCount)
        return PlayOrder[PlayPosition + 1];
    if (RepeatButton->Face() != 1 || TrackCount == 0)
        return 0;
    if (NextRoundOrder.size() != PlayOrder.size()) {
        NextRoundOrder.assign(PlayOrder.size(), 0);
        DrawPlayOrder(NextRoundOrder);
    }
    return NextRoundOrder[1];
}

void TForm1::StartTrack(quint8 track)
{
    CDAction1->PlayTrack(this, track);
    // Otherwise a skip or a resume before the first poll would use the previous track's position.
    Position = CDAction1->TrackStart(track);
}

void TForm1::PrevButtonClick(QObject* Sender)
{
    if (PreTrackTimer->isActive())
        CloseTrackPage();
    DirectPick = false;
    if (Sender == PrevButton) {
        if (PlayPosition > 1)
            --PlayPosition;
    } else if (PlayPosition < TrackCount) {
        ++PlayPosition;
    } else {
        PlayPosition = 1;
    }
    SetTrackLength(PlayOrder[PlayPosition]);
    if (PlayerState == psPausing)
        EnterStoppedFromPausing();
    SeekPending = false;
    FollowCurrentTrack(PlayOrder[PlayPosition]);
    ShowTrackName(PlayOrder[PlayPosition]);
    ShowPlayTrack();
    ClearTimeDigits();
    if (PlayerState == psPlaying)
        StartTrack(PlayOrder[PlayPosition]);
    emit Changed(TDeckChange::Track);
}

void TForm1::RandomButtonClick(QObject*)
{
    RandomButton->SetFace(RandomButton->Face() == 2 ? 1 : 2);
    BuildPlayOrder();
    if (PlayerState == psStopped) {
        PlayPosition = 1;
        EnterStopped();
    }
    RandomButton->setToolTip(OrderHint(RandomButton->Face()));
    CDAction1->PrepareNext(this);
    emit Changed(TDeckChange::Modes | TDeckChange::Track);
}

void TForm1::RepeatButtonClick(QObject*)
{
    if (RepeatButton->Face() == 2) {
        RepeatButton->SetFace(1);
        RepeatButton->setToolTip(QStringLiteral("Repeat mode"));
    } else {
        RepeatButton->SetFace(2);
        RepeatButton->setToolTip(QStringLiteral("Non repeat mode"));
    }
    CDAction1->PrepareNext(this);
    emit Changed(TDeckChange::Modes);
}

void TForm1::AdvanceAfterTrack()
{
    DirectPick = false;
    PositionTimer->stop();
    if (PlayPosition < TrackCount) {
        ++PlayPosition;
        SetTrackLength(PlayOrder[PlayPosition]);
        ShowPlayTrack();
        ClearTimeDigits();
        ShowTrackName(PlayOrder[PlayPosition]);
        StartTrack(PlayOrder[PlayPosition]);
        PositionTimer->start();
        emit Changed(TDeckChange::Track);
        return;
    }
    // With repeat on the device already plays the next round's first track, queued
    // behind the last one: a stop would cut it and leave a gap.
    if (RepeatButton->Face() != 1)
        CDAction1->Stop();
    StartNextRound();
    PlayPosition = 1;
    SetTrackLength(PlayOrder[1]);
    ShowPlayTrack();
    ClearTimeDigits();
    if (RepeatButton->Face() == 1) {
        StartTrack(PlayOrder[1]);
        ShowTrackName(PlayOrder[1]);
        PositionTimer->start();
        ShowPlayingLooks();
        emit Changed(TDeckChange::Track);
        return;
    }
    EnterStopped();
}

void TForm1::LoadPlayMode()
{
    const int mode = TIniFile(CatalogueFile()).ReadInteger(DiscSection, QStringLiteral("Random Mode"), 1);
    // The face is a byte: a stored number outside it is no mode we wrote, so it means disc order.
    RandomButton->SetFace(static_cast<quint8>(mode >= 0 && mode <= 255 ? mode : 1));
    RandomButton->setToolTip(OrderHint(RandomButton->Face()));
}

void TForm1::SavePlayMode()
{
    TIniFile(CatalogueFile()).WriteInteger(DiscSection, QStringLiteral("Random Mode"), RandomButton->Face());
}
