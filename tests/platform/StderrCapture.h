#pragma once
// Standard error of the process, caught in a temporary file while the object lives.

#include <QByteArray>
#include <QString>

#include <unistd.h>

#include <cstdio>

namespace quenda_test {

class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        file_ = std::tmpfile();
        if (file_)
            dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        Restore();
        if (file_)
            std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // What was written so far; capturing ends here.
    QString Text()
    {
        Restore();
        if (!file_)
            return {};
        std::rewind(file_);
        QByteArray text;
        char buffer[512];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file_))
            text.append(buffer, static_cast<qsizetype>(n));
        return QString::fromLocal8Bit(text);
    }

private:
    void Restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

} // namespace quenda_test
