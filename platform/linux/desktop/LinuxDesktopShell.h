#pragma once
// The desktop shell on Linux: folders of the XDG rules, files written through a
// temporary file and a rename, launchers marked trusted through GIO's file
// metadata (where GVfs keeps it), default applications through GIO.

#include "platform/DesktopShell.h"

namespace platform {

class LinuxDesktopShell final : public DesktopShell {
public:
    QString HomeFolder() const override;
    QString DesktopFolder() const override;
    QString ApplicationsFolder() const override;
    ShellResult CreateFolder(const QString& path) override;
    ShellResult CreatePath(const QString& path) override;
    ShellResult CopyFile(const QString& source, const QString& target) override;
    ShellResult WriteDesktopEntry(const QString& path, const QString& text, DesktopEntryUse use) override;
    ShellResult SetDefaultApplication(const QString& contentType, const QString& desktopId) override;
    ShellResult StartDetached(const QString& program, const QString& workingFolder) override;
};

} // namespace platform
