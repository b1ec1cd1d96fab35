/*
 * Writes a byte array to a descriptor piece by piece; an empty array succeeds without a write, and
 * a failure can leave the first part written.
 */
#include "platform/linux/SafeFileWrite.h"

#include <unistd.h>

#include <cerrno>

namespace platform::linux_cd {

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // If 4 of 10 bytes went out, the next round writes 6 from offset 4.
        done += n;
    }
    return true;
}

} // namespace platform::linux_cd
