// The play order: disc order or a random permutation, Previous and Next, the
// order and repeat buttons, and the step taken when a track has played.

#include "player/catalogue/Catalogue.h"
#include "player/test.h"

#include <QTime>

#include <random>

namespace {

QString OrderHint(quint8 face)
{
    return face == 1 ? QStringLiteral("Disc Order") : QStringLiteral("Random Order");
}

} // namespace

void TForm1::BuildPlayOrder()
{
    std::mt19937 generator(static_cast<std::mt19937::result_type>(QTime::currentTime().msecsSinceStartOfDay()));
    if (RandomButton->Face() == 1) {
        for (int i = 1; i <= TrackCount; ++i)
            PlayOrder[i] = static_cast<quint8>(i);
        return;
    }
    std::uniform_int_distribution<int> draw(1, std::max<int>(1, TrackCount));
    for (int pos = 1; pos <= TrackCount; ++pos) {
        int c = draw(generator);
        for (int i = 1; i < pos; ++i) {
            if (PlayOrder[i] == c) {
                c = draw(generator);
                i = 0;
            }
        }
        PlayOrder[pos] = static_cast<quint8>(c);
    }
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
        PlayerState = psStopped;
    SeekPending = false;
    FollowCurrentTrack(PlayOrder[PlayPosition]);
    ShowTrackName(PlayOrder[PlayPosition]);
    ShowPlayTrack();
    ClearTimeDigits();
    if (PlayerState == psPlaying)
        StartTrack(PlayOrder[PlayPosition]);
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
        return;
    }
    CDAction1->Stop();
    BuildPlayOrder();
    PlayPosition = 1;
    SetTrackLength(PlayOrder[1]);
    ShowPlayTrack();
    ClearTimeDigits();
    if (RepeatButton->Face() == 1) {
        StartTrack(PlayOrder[1]);
        ShowTrackName(PlayOrder[1]);
        PositionTimer->start();
        ShowPlayingLooks();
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
