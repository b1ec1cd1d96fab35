#pragma once
// A desktop shell in memory, for tests of the installer's logic: every
// operation is logged, folders and files exist only here, and any operation can
// be made to fail.

#include "platform/DesktopShell.h"

#include <QStringList>

#include <map>
#include <set>

namespace platform::fake {

class FakeDesktopShell final : public DesktopShell {
public:
    FakeDesktopShell();

    QString HomeFolder() const override { return home; }
    QString DesktopFolder() const override { return desktop; }
    QString ApplicationsFolder() const override { return applications; }
    ShellResult CreateFolder(const QString& path) override;
    ShellResult CreatePath(const QString& path) override;
    ShellResult CopyFile(const QString& source, const QString& target) override;
    ShellResult WriteDesktopEntry(const QString& path, const QString& text, DesktopEntryUse use) override;
    ShellResult SetDefaultApplication(const QString& contentType, const QString& desktopId) override;
    ShellResult StartDetached(const QString& program, const QString& workingFolder) override;

    QString home = QStringLiteral("/home/user");
    QString desktop = QStringLiteral("/home/user/Desktop");
    QString applications = QStringLiteral("/home/user/.local/share/applications");

    // Folders that exist; files with their contents.
    std::set<QString> folders;
    std::map<QString, QByteArray> files;
    // Defaults set: content type → desktop id.
    std::map<QString, QString> defaults;
    // Every operation in order: "CreateFolder <path>", "CreatePath <path>", "CopyFile <source> <target>",
    // "WriteDesktopEntry <path>", "SetDefaultApplication <type> <id>", "StartDetached <program> <folder>".
    QStringList operations;
    // Operations (by their first word) that fail with the reason "refused".
    std::set<QString> failing;

private:
    ShellResult Refused(const QString& operation) const;
    bool FolderExists(const QString& path) const;
};

} // namespace platform::fake
