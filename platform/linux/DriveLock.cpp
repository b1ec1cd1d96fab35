/*
 * Claims a drive among cooperating processes with an exclusive flock on its device node, held for
 * as long as the descriptor stays open. Failures to open or lock are turned into CdError values.
 */
#include "platform/linux/DriveLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform::linux_cd {

namespace {

CdError OpenError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV: return CdError::NoSuchDrive;
    case EACCES:
    case EPERM: return CdError::NoAccess;
    default: return CdError::NotOpened;
    }
}

int LockNonBlocking(int fd)
{
    int result;
    // A signal can interrupt the call before it has decided anything, so only EINTR is retried.
    do
        result = flock(fd, LOCK_EX | LOCK_NB);
    while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

DriveLock::~DriveLock()
{
    Release();
}

CdError DriveLock::Acquire(const QString& path)
{
    // A lock still held here would conflict even with a new open of the same path by this object.
    Release();
    const int fd = open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return OpenError(errno);
    if (LockNonBlocking(fd) < 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? CdError::Busy : CdError::NotOpened;
    }
    fd_ = fd;
    return CdError::None;
}

void DriveLock::Release()
{
    if (fd_ < 0)
        return;
    // Closing the last descriptor of the open file description drops the lock.
    close(fd_);
    fd_ = -1;
}

} // namespace platform::linux_cd
