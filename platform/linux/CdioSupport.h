#pragma once
// libcdio plumbing shared by the drive table, the platform and the CD audio device:
// quiet logging, owned handles, TOC conversion and the drive status of a device node.
//
// Threads: a handle belongs to the thread that uses it; libcdio has no locking of
// its own. Logging is raised above every level libcdio uses, so its process-wide
// logging state is never entered from two threads at once.

#include "platform/Drives.h"
#include "platform/Toc.h"

#include <QString>

#include <memory>
#include <optional>

typedef struct _CdIo CdIo_t;

namespace platform::linux_cd {

// Keeps libcdio off standard error and prepares its driver table. Call on the UI
// thread before any backend thread uses libcdio; calling it again does no harm.
void QuietCdio();

struct CdioCloser {
    void operator()(CdIo_t* cdio) const;
};
using CdioHandle = std::unique_ptr<CdIo_t, CdioCloser>;

// A disc image (.cue, .toc, .nrg) through libcdio's image drivers; null when it cannot be read.
CdioHandle OpenImage(const QString& path);
// A drive through the Linux driver, opened O_EXCL where the system allows it.
CdioHandle OpenDriveExclusive(const QString& node);
// A drive through the Linux driver, shared, for short queries.
CdioHandle OpenDriveShared(const QString& node);

// A file that libcdio takes for a cue sheet, cdrdao TOC or NRG image, even when the
// audio file it names is missing.
bool IsImageSheet(const QString& path);

// The TOC a handle reports; nullopt when it has no readable tracks.
std::optional<Toc> TocOf(CdIo_t* cdio);

enum class DriveStatus { DiscOk, NoDisc, TrayOpen, NotReady, Unknown };
// CDROM_DRIVE_STATUS on an fd opened O_NONBLOCK (which neither pulls the tray in nor
// needs a disc).
DriveStatus QueryDriveStatus(int fd);
DriveStatus QueryDriveStatus(const QString& node);
// Opens the tray through a descriptor that must be the drive's only open one
// (the kernel refuses an eject while the drive is open more than once).
bool EjectTray(int fd);

// The TOC of a drive's disc through a short-lived handle of its own. An empty or
// open drive is asked only for its status, so the query never pulls a tray in.
std::optional<Toc> ReadTocOnce(const Drive& drive);

} // namespace platform::linux_cd
