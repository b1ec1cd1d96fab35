#pragma once
// A file descriptor that closes with its owner, and writing a file's bytes through
// it, for the routines that replace a file through a temporary one (the private
// profiles and the desktop shell).

#include <QByteArray>

#include <unistd.h>

namespace platform::linux_cd {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }
    // Closes now, with the result of close.
    int Close()
    {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// Writes every byte, going on after a signal or a short write; false on an error
// (errno tells which) or when the file takes no more.
bool WriteAll(int fd, const QByteArray& bytes);

} // namespace platform::linux_cd
