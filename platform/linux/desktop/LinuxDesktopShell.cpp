// Before any Qt header, whose "signals" keyword would break GIO's declarations.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/linux/desktop/LinuxDesktopShell.h"
#include "platform/linux/files/SafeFileWrite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// Masks the file type and the set-user-ID, set-group-ID and sticky bits out of st_mode: 0104755
// becomes 0755.
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kLauncherMode = 0755;
constexpr mode_t kApplicationMode = 0644;

// Takes the error as an argument, so a caller can keep errno before a later call overwrites it.
ShellResult FromErrno(int error)
{
    return ShellResult::Failed(QString::fromLocal8Bit(std::strerror(error)));
}

using os::Descriptor;

// Replaces `target` with a file of these bytes and permission bits, so the target is never
// seen half written and a program running from the old file goes on.
ShellResult ReplaceFile(const QString& target, const QByteArray& bytes, mode_t mode)
{
    const std::string_view contents(bytes.constData(), static_cast<size_t>(bytes.size()));
    const int error = os::ReplaceFile(QFile::encodeName(target).toStdString(), contents, mode);
    return error == 0 ? ShellResult::Done() : FromErrno(error);
}

// The whole of a regular file, opened without blocking (a FIFO never stalls the caller).
ShellResult ReadRegularFile(const QString& path, QByteArray& bytes, mode_t& mode)
{
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0)
        return FromErrno(errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return FromErrno(errno);
    // The check is made on the open descriptor, not the path, so the file checked is the file read
    // even if the path is replaced in between.
    if (!S_ISREG(st.st_mode))
        return ShellResult::Failed(QStringLiteral("not a regular file"));
    mode = st.st_mode & kPermissionBits;
    bytes.clear();
    char buffer[65536];
    // Reads to the end rather than to the size fstat gave. A file of 100000 bytes usually arrives
    // as 65536, then 34464, then 0, which ends the loop.
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FromErrno(errno);
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    return ShellResult::Done();
}

// Gives back the one reference a GPtr owns; unique_ptr does not call it for null.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Copies the message, then frees the error, so the caller must not use the pointer afterwards. A
// null error gives "unknown failure".
QString TakeMessage(GError* error)
{
    const QString message = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown failure");
    if (error)
        g_error_free(error);
    return message;
}

// Sets a metadata attribute; a system without a metadata store (no GVfs) has
// no file manager that reads it, so that is no failure.
ShellResult SetMetadata(GFile* file, const char* attribute, const QByteArray& value)
{
    GError* error = nullptr;
    if (g_file_set_attribute_string(file, attribute, value.constData(), G_FILE_QUERY_INFO_NONE, nullptr, &error))
        return ShellResult::Done();
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) {
        g_error_free(error);
        return ShellResult::Done();
    }
    // The launcher file is already in place by now and stays there, which the message tells the
    // user.
    return ShellResult::Failed(QStringLiteral("written, but not marked trusted: ") + TakeMessage(error));
}

// GNOME's desktop icons, Nemo and Caja run a launcher marked trusted; Xfce one
// whose recorded checksum matches its contents.
ShellResult MarkTrusted(const QString& path, const QByteArray& bytes)
{
    const GPtr<GFile> file(g_file_new_for_path(QFile::encodeName(path).constData()));
    const ShellResult trusted = SetMetadata(file.get(), "metadata::trusted", "true");
    if (!trusted.ok)
        return trusted;
    // Hashes the bytes in memory, so they must be exactly those written to path; any later edit of
    // the launcher breaks the match.
    return SetMetadata(file.get(), "metadata::xfce-exe-checksum",
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

QString LinuxDesktopShell::HomeFolder() const
{
    return QDir::homePath();
}

// Empty when the desktop is the home folder itself. Both sides are cleaned first, so "/home/a/"
// and "/home/a" compare equal.
QString LinuxDesktopShell::DesktopFolder() const
{
    const QString desktop = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    return desktop == QDir::cleanPath(HomeFolder()) ? QString() : desktop;
}

QString LinuxDesktopShell::ApplicationsFolder() const
{
    // The XDG rules ignore a relative path: "data" or an unset variable both lead to .local/share
    // in the home folder.
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    const QString dataHome =
        !xdg.isEmpty() && QDir::isAbsolutePath(xdg) ? xdg : HomeFolder() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/applications");
}

// Makes one level only, and a folder that exists already counts as success. The umask narrows
// 0777: with 022 the folder gets 0755.
ShellResult LinuxDesktopShell::CreateFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0777) == 0)
        return ShellResult::Done();
    // Kept before stat can overwrite errno. stat follows links, so a link to a folder passes as a
    // folder.
    const int error = errno;
    struct stat st {};
    if (error == EEXIST && ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return ShellResult::Done();
    if (error == EEXIST)
        return ShellResult::Failed(QStringLiteral("a file of that name is in the way"));
    if (error == ENOENT)
        return ShellResult::Failed(QStringLiteral("its parent folder does not exist"));
    return FromErrno(error);
}

// Level by level from the first missing one, so a failure names its reason.
ShellResult LinuxDesktopShell::CreatePath(const QString& path)
{
    // Recurses upwards until a folder exists, then creates on the way back: with only /a present,
    // /a/b/c makes /a/b, then /a/b/c. Cleaning drops a trailing slash, without which the parent of
    // "/a/b/" would be "/a/b" again.
    const QString folder = QDir::cleanPath(path);
    if (QFileInfo(folder).isDir())
        return ShellResult::Done();
    const QString parent = QFileInfo(folder).path();
    // The root is its own parent, which ends the recursion.
    if (parent != folder) {
        if (const ShellResult made = CreatePath(parent); !made.ok)
            return made;
    }
    return CreateFolder(folder);
}

// Reads the whole source into memory before the target is touched, so an unreadable source leaves
// the target as it was. The permission bits go along, so a copied program stays executable.
ShellResult LinuxDesktopShell::CopyFile(const QString& source, const QString& target)
{
    QByteArray bytes;
    mode_t mode = 0;
    const ShellResult read = ReadRegularFile(source, bytes, mode);
    if (!read.ok)
        return ShellResult::Failed(source + QStringLiteral(" cannot be read: ") + read.reason);
    return ReplaceFile(target, bytes, mode);
}

ShellResult LinuxDesktopShell::WriteDesktopEntry(const QString& path, const QString& text, DesktopEntryUse use)
{
    const QByteArray bytes = text.toUtf8();
    const bool launcher = use == DesktopEntryUse::Launcher;
    // Marking comes after the write, because the replacement puts a new file at path. An
    // application entry needs neither execute bits nor marks.
    const ShellResult written = ReplaceFile(path, bytes, launcher ? kLauncherMode : kApplicationMode);
    if (!written.ok || !launcher)
        return written;
    return MarkTrusted(path, bytes);
}

ShellResult LinuxDesktopShell::SetDefaultApplication(const QString& contentType, const QString& desktopId)
{
    // GIO looks the ID up among the installed entries, so the desktop file must be in an
    // applications folder first.
    const GPtr<GDesktopAppInfo> info(g_desktop_app_info_new(desktopId.toUtf8().constData()));
    if (!info)
        return ShellResult::Failed(QStringLiteral("no application ") + desktopId + QStringLiteral(" is known to GIO"));
    GError* error = nullptr;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info.get()), contentType.toUtf8().constData(), &error))
        return ShellResult::Failed(TakeMessage(error));
    return ShellResult::Done();
}

ShellResult LinuxDesktopShell::StartDetached(const QString& program, const QString& workingFolder)
{
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(workingFolder);
    // The started program goes on after this QProcess is destroyed; success says only that it
    // started.
    if (!process.startDetached())
        return ShellResult::Failed(process.errorString());
    return ShellResult::Done();
}

std::unique_ptr<DesktopShell> CreateSystemDesktopShell()
{
    return std::make_unique<LinuxDesktopShell>();
}

} // namespace platform
