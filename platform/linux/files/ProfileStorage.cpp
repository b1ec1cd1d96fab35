#include "platform/linux/files/ProfileStorage.h"

#include "platform/PrivateProfile.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::os::profile {

namespace {

constexpr qint64 kMaxFileSize = qint64(64) << 20;
constexpr int kMaxSymbolicLinks = 40;

using platform::os::Descriptor;

enum class ReadResult { Ok, Missing, Unreadable };

// Tells a file replaced or changed since it was read: every writer of ours
// renames a new file into place, and any other write moves the change time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0; // ns
    std::int64_t changed = 0; // ns
    bool operator==(const FileIdentity&) const = default;
};

struct FileContents {
    ReadResult result = ReadResult::Missing;
    QByteArray bytes;
    mode_t mode = 0; // permission bits
    FileIdentity identity;
    QString unreadable; // why, for an unreadable file
};

// An exclusive advisory lock held for the lifetime of the object.
class FileLock {
public:
    explicit FileLock(const QByteArray& path)
        : fd_(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666))
    {
        if (fd_ < 0)
            return;
        int result;
        do
            result = ::flock(fd_, LOCK_EX);
        while (result < 0 && errno == EINTR);
        locked_ = result == 0;
    }
    ~FileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

enum class TargetKind { Regular, Missing, Other, Failed };

struct Target {
    QByteArray path;
    TargetKind kind = TargetKind::Failed;
    bool throughLink = false;
};

// A file that is no regular file (a FIFO would block the reader for good), or
// one too large to be a catalogue, is never read nor replaced. Said once per
// file and run, since the catalogue is read at every change of track.
void ReportUnreadable(const QString& fileName, const QString& reason)
{
    static QMutex mutex;
    static QSet<QString> reported;
    const QMutexLocker locker(&mutex);
    if (reported.contains(fileName))
        return;
    reported.insert(fileName);
    std::fprintf(stderr, "Quenda CD Player: cannot read %s (%s); using its defaults and leaving it unchanged\n",
        qPrintable(fileName), qPrintable(reason));
}

FileIdentity IdentityOf(const struct stat& st)
{
    const auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return {st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

FileContents Unreadable(const QString& fileName, const QString& reason)
{
    ReportUnreadable(fileName, reason);
    return {ReadResult::Unreadable, {}, 0, {}, reason};
}

// Reads path, which stands for fileName in reports.
FileContents ReadProfileFile(const QByteArray& path, const QString& fileName)
{
    const Descriptor fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0)
        return errno == ENOENT ? FileContents{} : Unreadable(fileName, qt_error_string(errno));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return Unreadable(fileName, qt_error_string(errno));
    if (!S_ISREG(st.st_mode))
        return Unreadable(fileName, QStringLiteral("not a regular file"));
    if (st.st_size > kMaxFileSize)
        return Unreadable(fileName, QStringLiteral("larger than 64 MB"));
    FileContents contents{ReadResult::Ok, {}, static_cast<mode_t>(st.st_mode & 07777), IdentityOf(st), {}};
    contents.bytes.resize(static_cast<qsizetype>(st.st_size) + 1);
    qsizetype size = 0;
    // One byte beyond the size from fstat tells a file that grew meanwhile.
    for (;;) {
        if (size == contents.bytes.size()) {
            if (size > kMaxFileSize)
                return Unreadable(fileName, QStringLiteral("larger than 64 MB"));
            contents.bytes.resize(qMin(2 * size, kMaxFileSize + 1));
        }
        const ssize_t n =
            ::read(fd.Get(), contents.bytes.data() + size, static_cast<size_t>(contents.bytes.size() - size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Unreadable(fileName, qt_error_string(errno));
        if (n == 0)
            break;
        size += n;
    }
    contents.bytes.truncate(size);
    return contents;
}

// Whether this user may write the file: a read-only catalogue stays as it is,
// even in a folder that would allow replacing it.
bool IsWritableFile(const QByteArray& path)
{
    const Descriptor fd(::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    return fd.Get() >= 0;
}

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

bool IsFolder(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- The file a write replaces ---------------------------------------------

QByteArray LinkText(const QByteArray& path)
{
    QByteArray text(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(path.constData(), text.data(), static_cast<size_t>(text.size()));
    return (n > 0 && n < text.size()) ? text.left(n) : QByteArray();
}

// Follows symbolic links to the file they name: renaming over a link would cut it.
Target ResolveTarget(const QString& fileName)
{
    Target target{QFile::encodeName(QFileInfo(fileName).absoluteFilePath()), TargetKind::Failed, false};
    for (int links = 0; links <= kMaxSymbolicLinks; ++links) {
        struct stat st {};
        if (::lstat(target.path.constData(), &st) != 0) {
            target.kind = errno == ENOENT ? TargetKind::Missing : TargetKind::Failed;
            return target;
        }
        if (!S_ISLNK(st.st_mode)) {
            target.kind = S_ISREG(st.st_mode) ? TargetKind::Regular : TargetKind::Other;
            return target;
        }
        const QByteArray link = LinkText(target.path);
        if (link.isEmpty())
            return target;
        target.path = link.startsWith('/') ? link : FolderOf(target.path) + '/' + link;
        target.throughLink = true;
    }
    target.kind = TargetKind::Failed;
    errno = ELOOP;
    return target;
}

// Only a regular file is replaced, or a missing one created: never a device, a
// FIFO or a folder that a link leads to. A link's missing target needs its folder.
bool MayWrite(const Target& target, const QString& fileName)
{
    switch (target.kind) {
    case TargetKind::Regular:
        return true;
    case TargetKind::Missing:
        return !target.throughLink || IsFolder(FolderOf(target.path));
    case TargetKind::Other:
        ReportUnreadable(fileName, QStringLiteral("not a regular file"));
        return false;
    case TargetKind::Failed:
        break;
    }
    return false;
}

// ---- Safe replacement ------------------------------------------------------

// Whether the file is still what was read into `contents` (or still missing).
bool Unchanged(const QByteArray& path, const FileContents& contents)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return errno == ENOENT && contents.result == ReadResult::Missing;
    return contents.result == ReadResult::Ok && IdentityOf(st) == contents.identity;
}

// False with the reason in *why when the file could not be replaced.
bool ModifyFile(const QString& fileName, const Edit& edit, const StepHook& hook, QString* why)
{
    const auto failed = [why](const QString& reason) {
        *why = reason;
        return false;
    };
    const auto systemFailed = [&failed] { return failed(qt_error_string(errno)); };
    const Target target = ResolveTarget(fileName);
    if (!MayWrite(target, fileName))
        return target.kind == TargetKind::Other ? failed(QStringLiteral("not a regular file")) : systemFailed();
    // Edited first without the lock, so a write of what the file already holds,
    // or an erase of a missing section, touches nothing at all.
    FileContents contents = ReadProfileFile(target.path, fileName);
    if (contents.result == ReadResult::Unreadable)
        return failed(contents.unreadable);
    ProfileFile file = ReadLines(std::move(contents.bytes));
    if (!edit(file))
        return true;
    if (!QDir().mkpath(QFile::decodeName(FolderOf(target.path))))
        return systemFailed();
    const FileLock lock(target.path + ".lock");
    if (!lock.Locked())
        return systemFailed();
    platform::os::RemoveStaleTemporaries(target.path.toStdString());
    // Another writer may have replaced the file before the lock was ours: then
    // its version is the one to edit.
    if (!Unchanged(target.path, contents)) {
        contents = ReadProfileFile(target.path, fileName);
        if (contents.result == ReadResult::Unreadable)
            return failed(contents.unreadable);
        file = ReadLines(std::move(contents.bytes));
        if (!edit(file))
            return true;
    }
    std::optional<mode_t> mode;
    if (contents.result == ReadResult::Ok) {
        mode = contents.mode;
        if (!IsWritableFile(target.path))
            return systemFailed();
    }
    const std::string_view bytes(file.bytes.constData(), static_cast<size_t>(file.bytes.size()));
    if (const int error = platform::os::ReplaceFile(target.path.toStdString(), bytes, mode, hook)) {
        errno = error;
        return systemFailed();
    }
    return true;
}

} // namespace

void ModifyOrThrow(const QString& fileName, const Edit& edit, const StepHook& hook)
{
    QString why;
    if (!ModifyFile(fileName, edit, hook, &why))
        throw EIniFileException(("Unable to write to " + fileName).toStdString(), why.toStdString());
}

ProfileFile LoadProfile(const QString& fileName)
{
    return ReadLines(ReadProfileFile(QFile::encodeName(fileName), fileName).bytes);
}

} // namespace platform::os::profile
