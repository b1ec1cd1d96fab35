#pragma once
// The drive table of the running system: the optical drives udev lists
// (ID_CDROM=1), ordered by device node and lettered from D, plus the disc images
// attached by Resolve.

#include "platform/Drives.h"

#include <QStringList>

#include <set>

namespace platform {

// Device nodes of the optical drives, sorted, each once; empty without udev.
QStringList ListOpticalDriveNodes();

class LinuxDriveTable final : public DriveTable {
public:
    LinuxDriveTable();
    // A table of the given drive nodes, for a system whose drives are known.
    explicit LinuxDriveTable(QStringList driveNodes);

    std::vector<Drive> List() const override { return drives_; }
    QChar Resolve(const QString& argument) override;
    bool IsEjected(QChar letter) const override;
    void SetEjected(QChar letter, bool ejected) override;

private:
    QChar AttachImage(const QString& path);
    QChar DeviceLetter(const QString& node);
    QChar LetterOfSource(const QString& source) const;
    QChar Add(const QString& source, bool image);
    QChar NextFreeLetter() const;
    bool IsImageDrive(QChar letter) const;

    std::vector<Drive> drives_;
    std::set<QChar> ejected_;
};

} // namespace platform
