// The tray menu's "Drive" submenu: the optical drives and attached disc images,
// the deck's own drive checked. Picking another makes it the deck's drive as if
// it had been named at start: the current play stops, its disc's order mode is
// kept as at exit, the new drive opens and its disc loads; the choice is stored
// as the next start's drive.

#include "platform/SettingsStore.h"
#include "player/test.h"

#include <QApplication>
#include <QFileInfo>

namespace {

QString DriveLabel(const platform::Drive& drive, const QString& model)
{
    const QString what = drive.image ? QFileInfo(drive.source).fileName() : model;
    QString label = drive.letter + QLatin1Char(':');
    if (!what.isEmpty())
        label += QStringLiteral("  ") + what;
    // A menu text takes "&" for a mnemonic.
    return label.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

void TForm1::DriveMenuPopup()
{
    DriveMenu->clear();
    const platform::DriveTable& drives = environment_.platform.Drives();
    for (const platform::Drive& drive : drives.List()) {
        QAction* item = DriveMenu->addAction(DriveLabel(drive, drives.Model(drive.letter)));
        item->setCheckable(true);
        item->setChecked(drive.letter == Cdrom1->Drive().toUpper());
        const QChar letter = drive.letter;
        connect(item, &QAction::triggered, this, [this, letter] { DriveMenuClick(letter); });
    }
}

void TForm1::PopupMenu1Popup()
{
    // A dialog works on the loaded disc: the drive stays while one is open.
    DriveMenu->menuAction()->setEnabled(QApplication::activeModalWidget() == nullptr);
}

void TForm1::DriveMenuClick(QChar letter)
{
    const QChar previous = Cdrom1->Drive();
    if (shutDownDone_ || letter == previous.toUpper())
        return;
    LeaveDrive();
    if (OpenDrive(letter)) {
        EnterDrive(letter);
        // A refused write is shown once the deck stands on the new drive.
        ReportWriteFailure([this, letter] { StoreStartDrive(letter); });
        return;
    }
    environment_.errorBox(QStringLiteral("Quenda CD Player Error"),
        QStringLiteral("CD-Audio Device not ready\nor being used by another application"));
    OpenDrive(previous);
    EnterDrive(previous);
}

void TForm1::LeaveDrive()
{
    if (PreTrackTimer->isActive())
        CloseTrackPage();
    if (AudioIn->IsCapturing()) {
        AudioIn->StopWhenDrained();
        ClearVisualiser();
    }
    PositionTimer->stop();
    SkipResume = false;
    // The drive is left whether or not the catalogue takes the disc's order mode.
    if (Cdrom1->AudioDisc() && !DiscSection.isEmpty())
        ReportWriteFailure([this] { SavePlayMode(); });
    CDAction1->CloseCDAudio();
}

bool TForm1::OpenDrive(QChar letter)
{
    Cdrom1->SetDrive(letter);
    CDAction1->SetDrive(letter);
    return CDAction1->OpenCDAudio() == 0;
}

void TForm1::EnterDrive(QChar letter)
{
    // As a disc arriving in, or leaving, the deck's drive; the load takes the volume
    // information asked for here.
    const std::optional<platform::VolumeInformation> volume =
        CDAction1->IsReady() ? Cdrom1->ReadVolume() : std::nullopt;
    if (TCDROM::IsAudioDisc(volume))
        DiscArrived(volume);
    else
        CDEvents1AfterRemove(this, letter);
}

void TForm1::StoreStartDrive(QChar letter)
{
    // An image gets its letter when it is attached: the next start finds it by its path.
    const std::optional<platform::Drive> drive = environment_.platform.Drives().Find(letter);
    TRegistry key;
    key.OpenKey(kPlayerSettingsKey, true);
    key.WriteString(kDefaultDriveValue, drive && drive->image ? drive->source : QString(letter));
    key.CloseKey();
}
