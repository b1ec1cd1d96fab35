#pragma once
// TCDROM: whether a disc is in the deck's drive, and which disc it is.

#include "platform/Platform.h"

#include <QObject>
#include <QString>

// At most 8 characters: the disc's serial in upper-case hexadecimal.
using TMYSerialString = QString;

class TCDROM : public QObject {
    Q_OBJECT
public:
    TCDROM(platform::Platform& platform, QObject* owner);

    QChar Drive() const { return FDrive; }
    void SetDrive(QChar Value);

    // Computed at every read: the serial number without leading zeros ("0" for a
    // serial of 0, so that such a disc still names a catalogue section).
    TMYSerialString SerialID() const;
    // Computed at every read: a CD volume with an audio track is in the drive.
    bool AudioDisc() const;

    // One ask of the system for the disc now in the drive, which both answers
    // above come from: a disc load asks once and takes both from it.
    std::optional<platform::VolumeInformation> ReadVolume() const;
    static bool IsAudioDisc(const std::optional<platform::VolumeInformation>& volume);
    static TMYSerialString SerialOf(const std::optional<platform::VolumeInformation>& volume);

private:
    platform::Platform& platform_;
    QChar FDrive = QLatin1Char('D');
};

// The serial number as 1 to 8 upper-case hexadecimal digits.
TMYSerialString SerialToString(quint32 serial);
