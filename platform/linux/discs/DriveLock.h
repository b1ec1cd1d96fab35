#pragma once
// The exclusive hold on a drive or disc image: a non-blocking flock on its device
// node or image file, kept for as long as the CD audio device has it open. Another
// instance, or any program that locks the same way, then finds it Busy. The lock's
// descriptor is opened O_RDONLY|O_NONBLOCK, so it works on a drive without a disc
// and serves as the descriptor for drive status queries.

#include "platform/CdAudioDevice.h"

#include <QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace platform::os {

class DriveLock {
public:
    DriveLock() = default;
    ~DriveLock();
    DriveLock(const DriveLock&) = delete;
    DriveLock& operator=(const DriveLock&) = delete;

    // None, NoSuchDrive (no such file), NoAccess, Busy (locked elsewhere) or NotOpened.
    // A lock this process still holds for a closed device (RetiringLocks) is taken over.
    CdError Acquire(const QString& path);
    // Whether the lock held was taken over from a closed device of this process.
    bool TakenOver() const { return takenOver_; }
    void Release();
    // The descriptor, which the caller now owns: the lock lasts until it is closed.
    int Take() { return std::exchange(fd_, -1); }
    bool Held() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
    bool takenOver_ = false;
};

// The locks of drives that closed devices of this process still hold, until their
// work on the control thread has ended (a reader in the middle of a read). A device
// that opens such a drive meanwhile takes its lock over: the drive is this process's
// all along, so no other program can take it in between, and the open is not Busy.
class RetiringLocks {
public:
    static RetiringLocks& Shared();

    // Keeps fd, the lock on path; the token to let it go by.
    std::uint64_t Keep(const QString& path, int fd);
    // Closes the descriptor kept under the token, unless it has been taken over.
    void Release(std::uint64_t token);
    // The descriptor kept for path, now the caller's; -1 when there is none.
    int TakeOver(const QString& path);

private:
    struct Kept {
        std::uint64_t token = 0;
        int fd = -1;
    };
    std::mutex mutex_;
    std::uint64_t lastToken_ = 0;
    std::map<QString, Kept> kept_;
};

// Why a drive's node cannot be opened, in words for the user: a refused node
// names the group that owns it, a node that is no CD drive says so.
QString DriveOpenFailure(CdError error, const QString& node);

} // namespace platform::os
