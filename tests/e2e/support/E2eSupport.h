#pragma once
// What the end-to-end tests share: running a tool, waiting for a condition, the X tools that
// find, click and photograph windows, and the lock on the one pointer of a display.

#include "support/Wait.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace e2e {

inline int Millis(std::chrono::milliseconds duration)
{
    return static_cast<int>(duration.count());
}

struct ToolRun {
    bool ok = false; // ended normally with status 0 within its time
    QByteArray out;
    QString error;
};

inline ToolRun RunTool(const QString& program, const QStringList& arguments,
    std::chrono::milliseconds limit = std::chrono::seconds(10),
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ToolRun result;
    if (!process.waitForStarted(Millis(limit))) {
        result.error = program + QStringLiteral(" did not start: ") + process.errorString();
        return result;
    }
    if (!process.waitForFinished(Millis(limit))) {
        process.kill();
        process.waitForFinished(1000);
        result.error = program + QStringLiteral(" did not finish in time");
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!result.ok)
        result.error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

using quenda_test::WaitUntil;

// An advisory lock held for the lifetime of the object; the descriptor is not inherited.
class FileLock {
public:
    FileLock(const QString& path, bool wait)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0)
            return;
        int rc;
        do {
            rc = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
        } while (rc < 0 && errno == EINTR);
        held_ = rc == 0;
    }
    ~FileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// One pointer for every test on the display: a move and its click go together under this lock.
inline QString PointerLockPath()
{
    QString display = qEnvironmentVariable("DISPLAY");
    display.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    return QDir::tempPath() + QStringLiteral("/quenda-e2e-pointer") + display + QStringLiteral(".lock");
}

class PointerLock : public FileLock {
public:
    PointerLock() : FileLock(PointerLockPath(), true) {}
};

// A regular expression, as xdotool takes names, that matches the caption and nothing longer.
inline QString ExactName(const QString& caption)
{
    return QStringLiteral("^") + QRegularExpression::escape(caption) + QStringLiteral("$");
}

// The shown windows whose names match `name` (a regular expression), of one process when `pid` is given.
inline QStringList VisibleWindows(const QString& name, qint64 pid = 0,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QStringList arguments{QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible")};
    if (pid > 0)
        arguments << QStringLiteral("--pid") << QString::number(pid);
    arguments << QStringLiteral("--name") << name;
    const ToolRun found = RunTool(QStringLiteral("xdotool"), arguments, std::chrono::seconds(10), environment);
    QStringList ids;
    for (const QByteArray& line : found.out.split('\n')) {
        if (!line.trimmed().isEmpty())
            ids << QString::fromLatin1(line.trimmed());
    }
    return ids;
}

// Moves the pointer to a place in the window and clicks there.
inline ToolRun ClickAt(const QString& window, QPoint at, int button = 1,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    return RunTool(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()),
            QString::number(at.y()), QStringLiteral("click"), QString::number(button)},
        std::chrono::seconds(10), environment);
}

// The window's picture, or a null image when it cannot be taken.
inline QImage Screenshot(const QString& window,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    const ToolRun shot = RunTool(QStringLiteral("import"), {QStringLiteral("-window"), window, QStringLiteral("png:-")},
        std::chrono::seconds(10), environment);
    return shot.ok ? QImage::fromData(shot.out, "PNG") : QImage();
}

// The lit colour of the deck's readout and bars.
inline bool IsAqua(QRgb pixel)
{
    return qRed(pixel) < 96 && qGreen(pixel) > 160 && qBlue(pixel) > 160;
}

// A text file's contents; empty when it cannot be read.
inline QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Whether a line of text matches the pattern to its end (a CR before the line end allowed).
inline bool HasLine(const QString& text, const QString& pattern)
{
    return QRegularExpression(pattern + QStringLiteral("\\r?$"), QRegularExpression::MultilineOption)
        .match(text)
        .hasMatch();
}

} // namespace e2e
