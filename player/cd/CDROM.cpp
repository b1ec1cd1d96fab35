/*
 * Reads the volume in the chosen drive and derives the disc's serial text and the audio answer
 * from it, caching neither.
 */
#include "player/cd/CDROM.h"

TCDROM::TCDROM(platform::Platform& platform, QObject* owner) : QObject(owner), platform_(platform) {}

void TCDROM::SetDrive(QChar Value)
{
    if (Value != FDrive)
        FDrive = Value;
}

TMYSerialString SerialToString(quint32 serial)
{
    QString text = QStringLiteral("%1").arg(serial, 8, 16, QLatin1Char('0')).toUpper().left(8);
    // Stops at one digit: 0x00001A2B gives 1A2B, and 0 gives 0.
    while (text.size() > 1 && text.front() == QLatin1Char('0'))
        text.remove(0, 1);
    return text;
}

std::optional<platform::VolumeInformation> TCDROM::ReadVolume() const
{
    return platform_.GetVolumeInformation(FDrive);
}

TMYSerialString TCDROM::SerialOf(const std::optional<platform::VolumeInformation>& volume)
{
    // A missing volume gives the same text as a serial of 0, so the text alone doesn't show that a
    // disc is present.
    return SerialToString(volume ? volume->serialNumber : 0);
}

bool TCDROM::IsAudioDisc(const std::optional<platform::VolumeInformation>& volume)
{
    return volume && volume->fileSystemName == QLatin1String("CDFS");
}

TMYSerialString TCDROM::SerialID() const
{
    return SerialOf(ReadVolume());
}

bool TCDROM::AudioDisc() const
{
    return IsAudioDisc(ReadVolume());
}
