/*
 * Carries out the installer's shell operations on a set of folder paths and a map of file
 * contents. The operations that change something log themselves first, then ask Refused whether
 * the test wants them to fail, and only then check and change the tables. A refused call therefore
 * shows in the log but leaves the tables as they were.
 */
#include "platform/fake/FakeDesktopShell.h"

#include <QFileInfo>

namespace platform::fake {

namespace {

QString Parent(const QString& path)
{
    return QFileInfo(path).path();
}

} // namespace

// The initialiser reads home, desktop and applications, which works because the header declares
// them before `folders`. Changing one of them later adds no folder to the set.
FakeDesktopShell::FakeDesktopShell()
    : folders{QStringLiteral("/"), QStringLiteral("/home"), home, desktop, QStringLiteral("/home/user/.local"),
        QStringLiteral("/home/user/.local/share"), applications}
{
}

ShellResult FakeDesktopShell::Refused(const QString& operation) const
{
    return failing.count(operation) ? ShellResult::Failed(QStringLiteral("refused")) : ShellResult::Done();
}

bool FakeDesktopShell::FolderExists(const QString& path) const
{
    // Folders are kept and looked up in absolute form, so a relative path is resolved against the
    // current directory first.
    return folders.count(QFileInfo(path).absoluteFilePath()) > 0;
}

ShellResult FakeDesktopShell::CreateFolder(const QString& path)
{
    operations << QStringLiteral("CreateFolder ") + path;
    if (const ShellResult refused = Refused(QStringLiteral("CreateFolder")); !refused.ok)
        return refused;
    if (!FolderExists(Parent(path)))
        return ShellResult::Failed(QStringLiteral("its parent folder does not exist"));
    folders.insert(QFileInfo(path).absoluteFilePath());
    return ShellResult::Done();
}

ShellResult FakeDesktopShell::CreatePath(const QString& path)
{
    operations << QStringLiteral("CreatePath ") + path;
    if (const ShellResult refused = Refused(QStringLiteral("CreatePath")); !refused.ok)
        return refused;
    // Walks upwards and stops at the first folder that exists: for /home/user/a/b it adds b, then
    // a, and ends at /home/user.
    for (QString folder = QFileInfo(path).absoluteFilePath(); !FolderExists(folder); folder = Parent(folder))
        folders.insert(folder);
    return ShellResult::Done();
}

ShellResult FakeDesktopShell::CopyFile(const QString& source, const QString& target)
{
    operations << QStringLiteral("CopyFile ") + source + u' ' + target;
    if (const ShellResult refused = Refused(QStringLiteral("CopyFile")); !refused.ok)
        return refused;
    // Files, unlike folders, are keyed by the path exactly as given.
    const auto found = files.find(source);
    if (found == files.end())
        return ShellResult::Failed(source + QStringLiteral(" cannot be read: No such file or directory"));
    if (!FolderExists(Parent(target)))
        return ShellResult::Failed(QStringLiteral("No such file or directory"));
    // An existing target is overwritten.
    files[target] = found->second;
    return ShellResult::Done();
}

ShellResult FakeDesktopShell::WriteDesktopEntry(const QString& path, const QString& text, DesktopEntryUse)
{
    operations << QStringLiteral("WriteDesktopEntry ") + path;
    if (const ShellResult refused = Refused(QStringLiteral("WriteDesktopEntry")); !refused.ok)
        return refused;
    if (!FolderExists(Parent(path)))
        return ShellResult::Failed(QStringLiteral("No such file or directory"));
    files[path] = text.toUtf8();
    return ShellResult::Done();
}

ShellResult FakeDesktopShell::SetDefaultApplication(const QString& contentType, const QString& desktopId)
{
    operations << QStringLiteral("SetDefaultApplication ") + contentType + u' ' + desktopId;
    if (const ShellResult refused = Refused(QStringLiteral("SetDefaultApplication")); !refused.ok)
        return refused;
    defaults[contentType] = desktopId;
    return ShellResult::Done();
}

ShellResult FakeDesktopShell::StartDetached(const QString& program, const QString& workingFolder)
{
    operations << QStringLiteral("StartDetached ") + program + u' ' + workingFolder;
    // Nothing is started; the answer depends on `failing` alone.
    return Refused(QStringLiteral("StartDetached"));
}

} // namespace platform::fake
