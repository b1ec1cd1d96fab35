/*
 * Turns the text of a mountinfo file into device numbers, mount points and sources, and answers
 * whether a device node is among them. ReadMountInfo loads the file and hands its bytes to
 * ParseMountInfo, which drops the lines ParseLine refuses. IsMounted does not read the file
 * itself: it searches the list its caller passes, so its answer is as old as that list.
 */
#include "platform/linux/discs/MountInfo.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform::os {

namespace {

// mountinfo writes space, tab, newline and backslash as \ooo octal escapes.
QString Unescape(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte: \377 is 3*64 + 7*8 + 7 = 255.
        // \040 gives 4*8 = 32, a space. A backslash without three such digits after it is copied
        // as it stands.
        const bool octal = field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7';
        if (!octal) {
            out += field[i];
            continue;
        }
        out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
        i += 3;
    }
    return QString::fromLocal8Bit(out);
}

// "36 35 98:0 /root /mount/point options [optional fields…] - fstype source super-options"
std::optional<MountEntry> ParseLine(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split(' ');
    const qsizetype separator = fields.indexOf("-");
    // Six fixed fields, 0 to 5, precede any optional ones, so the lone "-" stands at index 6 at
    // the earliest. The source is two fields after it, at 8 in that case.
    if (fields.size() < 5 || separator < 6 || separator + 2 >= fields.size())
        return std::nullopt;
    const QList<QByteArray> numbers = fields[2].split(':');
    bool majorOk = false;
    bool minorOk = false;
    MountEntry entry;
    if (numbers.size() == 2) {
        entry.major = numbers[0].toUInt(&majorOk);
        entry.minor = numbers[1].toUInt(&minorOk);
    }
    if (!majorOk || !minorOk)
        return std::nullopt;
    entry.mountPoint = Unescape(fields[4]);
    entry.source = Unescape(fields[separator + 2]);
    return entry;
}

} // namespace

std::vector<MountEntry> ParseMountInfo(const QByteArray& text)
{
    std::vector<MountEntry> mounts;
    for (const QByteArray& line : text.split('\n'))
        if (const std::optional<MountEntry> entry = ParseLine(line))
            mounts.push_back(*entry);
    return mounts;
}

std::vector<MountEntry> ReadMountInfo(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ParseMountInfo(file.readAll());
}

bool IsMounted(const QString& node, const std::vector<MountEntry>& mounts)
{
    struct stat info {};
    // stat follows symbolic links, so a link to a drive yields the drive's own numbers.
    const bool device = stat(node.toLocal8Bit().constData(), &info) == 0 && S_ISBLK(info.st_mode);
    const QString canonical = QFileInfo(node).canonicalFilePath();
    for (const MountEntry& mount : mounts) {
        if (device && major(info.st_rdev) == mount.major && minor(info.st_rdev) == mount.minor)
            return true;
        // An empty canonical path means the node does not exist; it must not match an entry whose
        // source is empty.
        if (mount.source == node || (!canonical.isEmpty() && mount.source == canonical))
            return true;
    }
    return false;
}

} // namespace platform::os
