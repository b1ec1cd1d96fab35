#pragma once
// The exclusive hold on a drive or disc image: a non-blocking flock on its device
// node or image file, kept for as long as the CD audio device has it open. Another
// instance, or any program that locks the same way, then finds it Busy. The lock's
// descriptor is opened O_RDONLY|O_NONBLOCK, so it works on a drive without a disc
// and serves as the descriptor for drive status queries.

#include "platform/CdAudioDevice.h"

#include <QString>

#include <utility>

namespace platform::os {

class DriveLock {
public:
    DriveLock() = default;
    ~DriveLock();
    DriveLock(const DriveLock&) = delete;
    DriveLock& operator=(const DriveLock&) = delete;

    // None, NoSuchDrive (no such file), NoAccess, Busy (locked elsewhere) or NotOpened.
    CdError Acquire(const QString& path);
    void Release();
    // The descriptor, which the caller now owns: the lock lasts until it is closed.
    int Take() { return std::exchange(fd_, -1); }
    bool Held() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

// Why a drive's node cannot be opened, in words for the user: a refused node
// names the group that owns it, a node that is no CD drive says so.
QString DriveOpenFailure(CdError error, const QString& node);

} // namespace platform::os
