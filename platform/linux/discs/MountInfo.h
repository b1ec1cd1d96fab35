#pragma once
// The mounts the kernel lists in /proc/self/mountinfo: which folder a drive's
// file system is mounted on, and whether a drive is mounted at all.

#include <QString>

#include <vector>

namespace platform::os {

inline const QString kOwnMountInfo = QStringLiteral("/proc/self/mountinfo");

struct MountEntry {
    QString mountPoint;
    QString source; // the mounted device node, or a name such as "tmpfs"
    unsigned major = 0; // device number of the mounted file system
    unsigned minor = 0;
};

// Lines of mountinfo's format; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(const QByteArray& text);
// The mounts of a mountinfo file; empty when it cannot be read.
std::vector<MountEntry> ReadMountInfo(const QString& path = kOwnMountInfo);

// Whether a device node has a mounted file system, by device number where the
// node exists and by name otherwise.
bool IsMounted(const QString& node, const std::vector<MountEntry>& mounts);

} // namespace platform::os
