#pragma once
// libcdio plumbing shared by the drive table, the platform and the CD audio device:
// quiet logging, owned handles, TOC conversion, the drive status of a device node,
// and the line that says why a drive or image did not open.
//
// Threads: a handle belongs to the thread that uses it; libcdio has no locking of
// its own. Logging is raised above every level libcdio uses, so its process-wide
// logging state is never entered from two threads at once.

#include "platform/CdAudioDevice.h"
#include "platform/CdText.h"
#include "platform/Drives.h"
#include "platform/Toc.h"

#include <QString>

#include <memory>
#include <optional>

typedef struct _CdIo CdIo_t;

namespace platform::os {

// Keeps libcdio off standard error and prepares its driver table. Call on the UI
// thread before any backend thread uses libcdio; calling it again does no harm.
void QuietCdio();

struct CdioCloser {
    void operator()(CdIo_t* cdio) const;
};
using CdioHandle = std::unique_ptr<CdIo_t, CdioCloser>;

// A drive through the Linux driver, opened O_EXCL where the system allows it.
// Null with Busy in error when another program holds the drive exclusively (a
// mounted disc is held by its file system only and opens shared), with
// NotOpened when libcdio cannot open it at all.
CdioHandle OpenDriveExclusive(const QString& node, CdError* error = nullptr);
// A drive through the Linux driver, shared, for short queries.
CdioHandle OpenDriveShared(const QString& node);

// One line on standard error naming the drive, disc image or argument that cannot be
// used and why; the deck's box for a failed open says nothing of the reason.
void ReportOpenFailure(const QString& source, const QString& reason);

// The TOC a handle reports, tracks of a later session marked; nullopt when it has
// no readable tracks.
std::optional<Toc> TocOf(CdIo_t* cdio);

// The CD-Text a handle reports for the disc and the TOC's tracks; empty without.
CdText CdTextOf(CdIo_t* cdio, const Toc& toc);

enum class DriveStatus { DiscOk, NoDisc, TrayOpen, NotReady, Unknown };
// CDROM_DRIVE_STATUS on an fd opened O_NONBLOCK (which neither pulls the tray in nor
// needs a disc).
DriveStatus QueryDriveStatus(int fd);
DriveStatus QueryDriveStatus(const QString& node);
// Whether the disc changed since the last call through any descriptor of the
// drive (CDROM_MEDIA_CHANGED; one flag per drive for every caller).
bool MediaChanged(int fd);
// Opens the tray through a descriptor that must be the drive's only open one
// (the kernel refuses an eject while the drive is open more than once).
bool EjectTray(int fd);

// The TOC of a drive's disc through a short-lived handle of its own. An empty or
// open drive is asked only for its status, so the query never pulls a tray in.
// An image is read as an ImageDisc.
std::optional<Toc> ReadTocOnce(const Drive& drive);
// The CD-Text of a drive's disc or an image, the same way; nullopt without a
// readable disc or without any CD-Text. May take seconds on a drive.
std::optional<CdText> ReadCdTextOnce(const Drive& drive);

} // namespace platform::os
