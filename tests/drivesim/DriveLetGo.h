#pragma once
// Waiting for a simulated drive to be free: a closed device lets go of its drive on the
// backend's thread, a little after Close returns.

#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace quenda_test {

// Whether, within the limit, every device of this process let go of the node: its
// exclusive open and its lock on it.
inline bool WaitUntilDriveLetGo(const char* node, int limitMs = 10000)
{
    return QTest::qWaitFor(
        [node] {
            const int fd = open(node, O_RDONLY | O_NONBLOCK | O_EXCL);
            if (fd < 0)
                return errno != EBUSY;
            const bool unlocked = flock(fd, LOCK_EX | LOCK_NB) == 0;
            close(fd);
            return unlocked;
        },
        limitMs);
}

} // namespace quenda_test
