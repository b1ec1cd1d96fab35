#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

// The other end of a FIFO, opened and closed again and again until the object
// goes: whoever blocks opening the FIFO comes free, and a reader gets payload
// and then the end of the file. So a test of something that must never block on
// a FIFO fails instead of hanging when it does.
class FifoPartner {
public:
    FifoPartner(const QString& path, QByteArray payload)
        : path_(QFile::encodeName(path)), payload_(std::move(payload)), thread_([this] { Run(); })
    {
    }
    ~FifoPartner()
    {
        stop_ = true;
        thread_.join();
    }

private:
    void Run()
    {
        while (!stop_) {
            const int fd = ::open(path_.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t written = ::write(fd, payload_.constData(), payload_.size());
                ::close(fd);
            }
            std::this_thread::yield();
        }
    }

    QByteArray path_;
    QByteArray payload_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};
