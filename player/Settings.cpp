// The player's settings: read once at start-up, written once at shut-down.

#include "components/CDAux.h"
#include "player/DeckPlace.h"
#include "platform/SettingsStore.h"
#include "platform/StrToInt.h"
#include "player/test.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

const QString kSpectrumMode = QStringLiteral("spectrum mode");
const QString kLeftColor = QStringLiteral("Left Color");
const QString kRightColor = QStringLiteral("Right Color");
const QString kRepeat = QStringLiteral("Repeat");
const QString kBalloon = QStringLiteral("Balloon");
const QString kX = QStringLiteral("X");
const QString kY = QStringLiteral("Y");
const QString kCdText = QStringLiteral("CD-Text");

int ReadInteger(const TRegistry& key, const QString& name, int def)
{
    // Settings are stored as text, as SaveSettings writes them, so a number is parsed here and
    // text that is no number gives def.
    return StrToIntDef(key.ReadString(name), def);
}

// A byte-sized value outside 0..255 is no value the player wrote: it takes the default.
quint8 ReadByte(const TRegistry& key, const QString& name, quint8 def)
{
    const int value = ReadInteger(key, name, def);
    // The range is checked before the cast, which would wrap: a stored 300 would become 44 instead
    // of the default.
    return static_cast<quint8>(value >= 0 && value <= 255 ? value : def);
}

QRect PrimaryScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

QList<QRect> Screens()
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->geometry();
    return screens;
}

} // namespace

void TForm1::LoadSettings()
{
    TRegistry key;
    key.OpenKey(kPlayerSettingsKey, true);
    SpectrumMode = ReadByte(key, kSpectrumMode, 1);
    LeftColor = static_cast<TColor>(ReadInteger(key, kLeftColor, 65535));
    RightColor = static_cast<TColor>(ReadInteger(key, kRightColor, 16776960));
    RepeatButton->SetFace(ReadByte(key, kRepeat, 1));
    RepeatButton->setToolTip(
        RepeatButton->Face() == 1 ? QStringLiteral("Repeat mode") : QStringLiteral("Non repeat mode"));
    SetShowHints(ReadInteger(key, kBalloon, 1) != 0);
    const QRect primary = PrimaryScreen();
    // Without a stored position the deck starts from the middle of the primary screen: 512, 384 on
    // a 1024 by 768 screen at the origin.
    const int x = ReadInteger(key, kX, primary.x() + primary.width() / 2);
    const int y = ReadInteger(key, kY, primary.y() + primary.height() / 2);
    move(DeckPlace(x, y, frameGeometry().size(), primary, Screens()));
    // The first command-line argument outranks the stored drive; "D" is used only when there is
    // neither.
    const QString driveText = environment_.arguments.isEmpty()
        ? (key.ValueExists(kDefaultDriveValue) ? key.ReadString(kDefaultDriveValue) : QStringLiteral("D"))
        : environment_.arguments.front();
    const QChar letter = environment_.platform.Drives().Resolve(driveText);
    if (!letter.isNull())
        Cdrom1->SetDrive(letter);
    BalloonMenu->setChecked(ShowHints());
    // ReadByte lets 6 to 255 through, so a stored 7 becomes mode 1 here, before ApplyTraceColours
    // chooses by the mode.
    if (SpectrumMode > 5)
        SpectrumMode = 1;
    ApplyTraceColours();
    UseCdText = ReadInteger(key, kCdText, 1) != 0;
    // AuxVolume1 serves two devices in turn. It points at the CD line first because
    // RaiseSilentCdLine takes the line's number from it, and then at the master device, which the
    // volume bar sets and follows. In the other order a silent master would be raised.
    AuxVolume1->SetDeviceID(ReadInteger(key, kCdVolumeValue, DefaultCdLine()));
    RaiseSilentCdLine();
    AuxVolume1->SetDeviceID(ReadInteger(key, kMasterVolumeValue, auxDevices_->Count() - 1));
    key.CloseKey();
}

qint32 TForm1::DefaultCdLine() const
{
    // Without the installer's choice the CD line is the device it would choose,
    // the one named for it; device 1 may be any other, here the master output,
    // which a start must never raise from silence.
    const TCDAux search(*auxDevices_, nullptr);
    return search.Active() ? search.DeviceID() : 1;
}

void TForm1::ApplyTraceColours()
{
    // Other modes leave both pens as they are, and mode 1 sets only the first.
    if (SpectrumMode == 1) {
        GlyphBox1->PenColor = clAqua;
    } else if (SpectrumMode == 2) {
        GlyphBox1->PenColor = LeftColor;
        Glyphbox2->PenColor = RightColor;
    }
}

// The drive, the CD-Text switch and the two volume devices are read by LoadSettings but not
// written here, so running the player does not store their defaults.
void TForm1::SaveSettings()
{
    TRegistry key;
    key.OpenKey(kPlayerSettingsKey, true);
    key.WriteString(kSpectrumMode, QString::number(SpectrumMode));
    key.WriteString(kLeftColor, QString::number(static_cast<qint32>(LeftColor)));
    key.WriteString(kRightColor, QString::number(static_cast<qint32>(RightColor)));
    key.WriteString(kRepeat, QString::number(RepeatButton->Face()));
    key.WriteString(kBalloon, ShowHints() ? QStringLiteral("1") : QStringLiteral("0"));
    // pos() and move() both count from the window frame's corner, so a saved position does not
    // drift by the frame's width from run to run.
    key.WriteString(kX, QString::number(pos().x()));
    key.WriteString(kY, QString::number(pos().y()));
    key.CloseKey();
}
