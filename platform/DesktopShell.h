#pragma once
// The desktop's shell, as an installer meets it: the user's folders, files
// copied into place, desktop entries (the launchers on the desktop and the
// applications of the menu and of media handling), the default application of
// a content type, and programs started on their own.
//
// Paths are absolute. Every operation returns at once with its outcome; a
// failure changes nothing that the operation had not already finished, and its
// reason is a short phrase ("its parent folder does not exist", "permission
// denied") for a line on standard error.
//
// Threads: UI thread.

#include <QString>

#include <memory>

namespace platform {

struct ShellResult {
    bool ok = true;
    QString reason; // why it failed; empty when ok

    static ShellResult Done() { return {}; }
    static ShellResult Failed(QString why) { return {false, std::move(why)}; }
};

// How a desktop entry file is meant to be used.
enum class DesktopEntryUse {
    Launcher, // a launcher on the desktop: runnable, and trusted where the file manager keeps that mark
    Application, // an application in $XDG_DATA_HOME/applications
};

class DesktopShell {
public:
    virtual ~DesktopShell() = default;

    // The user's home folder.
    virtual QString HomeFolder() const = 0;
    // The user's desktop folder: the XDG user folder DESKTOP, else ~/Desktop.
    // Empty when the user has switched the desktop off (it is the home folder).
    virtual QString DesktopFolder() const = 0;
    // $XDG_DATA_HOME/applications; ~/.local/share/applications when
    // XDG_DATA_HOME is unset, empty or not absolute.
    virtual QString ApplicationsFolder() const = 0;

    // Creates the folder's last level; an existing folder is done already. Never
    // creates a missing parent.
    virtual ShellResult CreateFolder(const QString& path) = 0;
    // Creates the folder with every missing parent.
    virtual ShellResult CreatePath(const QString& path) = 0;
    // Copies a regular file byte for byte with its permission bits, replacing
    // the target as a whole (a program that runs from the old file goes on).
    virtual ShellResult CopyFile(const QString& source, const QString& target) = 0;
    // Writes a desktop entry file of the given text, replacing an older one as a
    // whole.
    virtual ShellResult WriteDesktopEntry(const QString& path, const QString& text, DesktopEntryUse use) = 0;
    // Makes the application of a desktop id (its file name in an applications
    // folder, "quenda-cd-player.desktop") the default of a content type, for
    // this user.
    virtual ShellResult SetDefaultApplication(const QString& contentType, const QString& desktopId) = 0;
    // Starts a program with no arguments in its working folder, detached: it
    // goes on when the caller ends.
    virtual ShellResult StartDetached(const QString& program, const QString& workingFolder) = 0;
};

// The shell of the running desktop.
std::unique_ptr<DesktopShell> CreateSystemDesktopShell();

} // namespace platform
