#include "player/cd/CDROM.h"

TCDROM::TCDROM(platform::Platform& platform, QObject* owner)
    : QObject(owner), platform_(platform)
{
}

void TCDROM::SetDrive(QChar Value)
{
    if (Value != FDrive)
        FDrive = Value;
}

TMYSerialString SerialToString(quint32 serial)
{
    QString text = QStringLiteral("%1").arg(serial, 8, 16, QLatin1Char('0')).toUpper().left(8);
    while (text.size() > 1 && text.front() == QLatin1Char('0'))
        text.remove(0, 1);
    return text;
}

TMYSerialString TCDROM::SerialID() const
{
    const auto info = platform_.GetVolumeInformation(FDrive);
    return SerialToString(info ? info->serialNumber : 0);
}

bool TCDROM::AudioDisc() const
{
    const auto info = platform_.GetVolumeInformation(FDrive);
    return info && info->fileSystemName == QLatin1String("CDFS");
}
