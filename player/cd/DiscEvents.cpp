// Discs going in and out of the deck's drive.

#include "player/test.h"

namespace {

bool IsDeckDrive(QChar reported, QChar deckDrive)
{
    return reported.toUpper() == deckDrive.toUpper();
}

} // namespace

void TForm1::CDEvents1AfterArrival(QObject*, QChar FirstDriveLetter)
{
    // A report queued before the close finds the deck shut down.
    if (shutDownDone_ || !IsDeckDrive(FirstDriveLetter, Cdrom1->Drive()))
        return;
    DiscArrived(Cdrom1->ReadVolume());
}

void TForm1::DiscArrived(const std::optional<platform::VolumeInformation>& volume)
{
    for (QWidget* w : std::initializer_list<QWidget*>{PlayButton, PrevButton, NextButton, SkipBackButton,
             SkipNextButton, SetNameButton, RandomButton, RepeatButton})
        w->setEnabled(true);
    LoadDisc(volume);
}

void TForm1::CDEvents1AfterRemove(QObject*, QChar FirstDriveLetter)
{
    if (shutDownDone_ || !IsDeckDrive(FirstDriveLetter, Cdrom1->Drive()))
        return;
    PositionTimer->stop();
    // A skip button held while the disc went must not resume playing at its release.
    SkipResume = false;
    // No device command: the disc is already gone.
    EnterNoDisc();
}
