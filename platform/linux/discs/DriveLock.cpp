/*
 * Holds an exclusive flock on a drive node or image file, and turns failures into a CdError and
 * words for the user. Acquire asks RetiringLocks for a descriptor kept for the same path, and
 * opens the path itself only when there is none. A descriptor given to Keep leaves through
 * TakeOver, which passes it on still locked, or through Release with its token, which closes it.
 */
#include "platform/linux/discs/DriveLock.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/cdrom.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform::os {

namespace {

CdError OpenError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
        return CdError::NoSuchDrive;
    case EACCES:
    case EPERM:
        return CdError::NoAccess;
    default:
        return CdError::NotOpened;
    }
}

int LockNonBlocking(int fd)
{
    int result;
    // A signal that interrupts flock says nothing about the lock, so the call is repeated. Other
    // failures leave errno for the caller.
    do
        result = flock(fd, LOCK_EX | LOCK_NB);
    while (result < 0 && errno == EINTR);
    return result;
}

QString GroupName(gid_t gid)
{
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(4096);
    // ERANGE means the entry did not fit: the buffer doubles, from 4096 to 8192 and on. A gid
    // without an entry leaves found null and is shown as its number.
    while (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found ? QString::fromLocal8Bit(found->gr_name) : QString::number(gid);
}

QString NoAccessText(const QString& node)
{
    struct stat info {};
    if (stat(node.toLocal8Bit().constData(), &info) != 0)
        return QStringLiteral("permission denied");
    return QStringLiteral("permission denied; the drive belongs to the group \"%1\": add your user to it "
                          "(sudo usermod -aG %1 $USER) and log in again")
        .arg(GroupName(info.st_gid));
}

bool IsCdDrive(const QString& node)
{
    const int fd = open(node.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool drive = ioctl(fd, CDROM_GET_CAPABILITY, 0) >= 0;
    close(fd);
    return drive;
}

} // namespace

QString DriveOpenFailure(CdError error, const QString& node)
{
    switch (error) {
    case CdError::NoSuchDrive:
        return QStringLiteral("no such drive");
    case CdError::Busy:
        return QStringLiteral("busy: another program holds the drive");
    case CdError::NoAccess:
        return NoAccessText(node);
    case CdError::None:
    case CdError::NotOpened:
        break;
    }
    return IsCdDrive(node) ? QStringLiteral("the drive cannot be opened") : QStringLiteral("not a CD drive");
}

DriveLock::~DriveLock()
{
    Release();
}

CdError DriveLock::Acquire(const QString& path)
{
    // flock counts a second open of the same file as a rival even within one process: without
    // this, acquiring the held path again would give Busy.
    Release();
    if (const int kept = RetiringLocks::Shared().TakeOver(path); kept >= 0) {
        fd_ = kept;
        takenOver_ = true;
        return CdError::None;
    }
    const int fd = open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return OpenError(errno);
    if (LockNonBlocking(fd) < 0) {
        // Saved first, as close may change errno.
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? CdError::Busy : CdError::NotOpened;
    }
    fd_ = fd;
    return CdError::None;
}

void DriveLock::Release()
{
    takenOver_ = false;
    if (fd_ < 0)
        return;
    // Closing the last descriptor of the open file description drops the lock.
    close(fd_);
    fd_ = -1;
}

RetiringLocks& RetiringLocks::Shared()
{
    static RetiringLocks locks;
    return locks;
}

std::uint64_t RetiringLocks::Keep(const QString& path, int fd)
{
    std::lock_guard lock(mutex_);
    const std::uint64_t token = ++lastToken_;
    // One device at a time holds a drive's lock: a path is kept once.
    kept_[path] = Kept{token, fd};
    return token;
}

void RetiringLocks::Release(std::uint64_t token)
{
    std::lock_guard lock(mutex_);
    // A token taken over earlier matches nothing here, even when its path has been kept again
    // since, because that entry has a newer token.
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->second.token == token) {
            close(it->second.fd);
            kept_.erase(it);
            return;
        }
    }
}

int RetiringLocks::TakeOver(const QString& path)
{
    std::lock_guard lock(mutex_);
    const auto it = kept_.find(path);
    if (it == kept_.end())
        return -1;
    const int fd = it->second.fd;
    // Erased under the same mutex hold as the lookup, so a later Release cannot close the
    // descriptor the caller now owns.
    kept_.erase(it);
    return fd;
}

} // namespace platform::os
