#pragma once
// The drive table of the running system: the optical drives udev lists
// (ID_CDROM=1), or libcdio's list where udevd does not run, ordered by device
// node and lettered from D; drives that appear later and disc images attached by
// Resolve get the next free letter.

#include "platform/CdAudioDevice.h"
#include "platform/Drives.h"

#include <QStringList>

#include <map>
#include <set>

namespace platform {

class LinuxCdAudioDevice;

// Whether udevd runs: without it udev's database and events stay empty.
bool UdevDaemonRuns();

// Device nodes of the optical drives, from udev where udevd runs and from
// libcdio's probe otherwise (links and duplicates are left to the table).
QStringList ListOpticalDriveNodes();

class LinuxDriveTable final : public DriveTable {
public:
    LinuxDriveTable();
    // A table of the given drive nodes, for a system whose drives are known;
    // mountInfo is the mount table that arguments naming a mounted disc are
    // looked up in.
    explicit LinuxDriveTable(QStringList driveNodes, QString mountInfo = QString());

    std::vector<Drive> List() const override { return drives_; }
    QChar Resolve(const QString& argument) override;
    // The vendor and model the kernel reports in sysfs for the drive's node.
    QString Model(QChar letter) const override;
    bool IsEjected(QChar letter) const override;
    void SetEjected(QChar letter, bool ejected) override;

    // The letter of an optical drive's node: its own when listed, else the next
    // free one (a drive plugged in during the run). Null when no letter is free.
    QChar AddDrive(const QString& node);

    // The CD audio device that has a drive open (null for none), which answers
    // for its disc without another read of the drive.
    LinuxCdAudioDevice* Holder(QChar letter) const;
    void SetHolder(QChar letter, LinuxCdAudioDevice* device);

private:
    QChar ResolvePath(const QString& path, const QString& argument);
    QChar DriveOfNode(const QString& node, const QString& argument);
    QChar MountedDrive(const QString& folder) const;
    QChar AttachImage(const QString& path);
    QChar LetterOfSource(const QString& source) const;
    QChar Add(const QString& source, bool image);
    QChar NextFreeLetter() const;
    bool IsImageDrive(QChar letter) const;

    std::vector<Drive> drives_;
    std::set<QChar> ejected_;
    std::map<QChar, LinuxCdAudioDevice*> holders_;
    QString mountInfo_;
};

} // namespace platform
