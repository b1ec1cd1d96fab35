// The deck's volume: the bar sets the master device and follows it while no
// button is held on the bar; at start-up a silent CD line is raised.

#include "player/test.h"

void TForm1::RaiseSilentCdLine()
{
    // The CD line may be a stream that exists only once playback has begun: its
    // level is judged when it can first be read.
    const qint32 line = AuxVolume1->DeviceID();
    auxDevices_->WhenPresent(line, [this, line] {
        TAuxVolume cdLine(*auxDevices_, nullptr);
        cdLine.SetDeviceID(line);
        if (cdLine.GetVolumeLevel() == 0)
            cdLine.SetVolumeLevel(4);
    });
}

void TForm1::VolumebarClick(QObject*)
{
    AuxVolume1->SetVolumeLevel(Volumebar->Volume());
    emit Changed(TDeckChange::Volume);
}

void TForm1::VolumebarMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    if (VolumeTimer->isActive())
        VolumeTimer->stop();
}

void TForm1::VolumebarMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    if (!VolumeTimer->isActive())
        VolumeTimer->start();
}

void TForm1::VolumeTimerTimer(QObject*)
{
    const qint32 level = AuxVolume1->GetVolumeLevel();
    if (level == Volumebar->Volume())
        return;
    Volumebar->SetVolume(level);
    emit Changed(TDeckChange::Volume);
}
