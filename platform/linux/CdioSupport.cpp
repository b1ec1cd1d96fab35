/*
 * Wraps libcdio and the kernel's CD-ROM ioctls for opening images and drives, reading a table of
 * contents and asking for the drive status. Opened handles are owned by CdioHandle, and a failed
 * open gives a null one, which TocOf turns into an empty result. ReadTocOnce joins the pieces: an
 * image is opened directly, while a drive is first asked for its status and opened only if that
 * allows it.
 */
#include "platform/linux/CdioSupport.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform::linux_cd {

namespace {

void DiscardLogMessage(cdio_log_level_t, const char*) {}

QByteArray Native(const QString& path)
{
    // The returned array owns the bytes, so a constData pointer taken from a temporary is good
    // only until the end of that full expression.
    return path.toLocal8Bit();
}

} // namespace

void QuietCdio()
{
    cdio_log_set_handler(DiscardLogMessage);
    // One above the highest level, so that even assert messages fall below the threshold.
    cdio_loglevel_default = static_cast<cdio_log_level_t>(CDIO_LOG_ASSERT + 1);
    cdio_init();
}

void CdioCloser::operator()(CdIo_t* cdio) const
{
    cdio_destroy(cdio);
}

CdioHandle OpenImage(const QString& path)
{
    return CdioHandle(cdio_open(Native(path).constData(), DRIVER_UNKNOWN));
}

CdioHandle OpenDriveExclusive(const QString& node)
{
    // O_EXCL fails while the disc is mounted or another O_EXCL holder exists, and
    // needs write access: the shared mode still plays the disc.
    const QByteArray name = Native(node);
    if (CdIo_t* cdio = cdio_open_am(name.constData(), DRIVER_LINUX, "MMC_RDWR_EXCL"))
        return CdioHandle(cdio);
    return OpenDriveShared(node);
}

CdioHandle OpenDriveShared(const QString& node)
{
    return CdioHandle(cdio_open_am(Native(node).constData(), DRIVER_LINUX, "IOCTL"));
}

bool IsImageSheet(const QString& path)
{
    const QByteArray name = Native(path);
    // A cue sheet yields an allocated name of its bin file, which the caller must free; only its
    // presence matters here.
    if (char* bin = cdio_is_cuefile(name.constData())) {
        std::free(bin);
        return true;
    }
    return cdio_is_tocfile(name.constData()) || cdio_is_nrg(name.constData());
}

std::optional<Toc> TocOf(CdIo_t* cdio)
{
    if (!cdio)
        return std::nullopt;
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t last = cdio_get_last_track_num(cdio);
    // Past this check there is at least one track, which the back() call below relies on.
    if (first == CDIO_INVALID_TRACK || last == CDIO_INVALID_TRACK || first < 1 || last < first)
        return std::nullopt;
    Toc toc;
    for (track_t t = first; t <= last; ++t) {
        const lsn_t start = cdio_get_track_lsn(cdio, t);
        // One unreadable start rejects the whole table, so a result has no gaps in its track
        // numbers.
        if (start == CDIO_INVALID_LSN)
            return std::nullopt;
        toc.tracks.push_back({t, start, cdio_get_track_format(cdio, t) == TRACK_FORMAT_AUDIO});
    }
    const lsn_t leadOut = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
    // The lead-out ends the last track, so it must lie beyond its start: with a last start of
    // 30000, a lead-out of 30000 is refused and 30001 accepted.
    if (leadOut == CDIO_INVALID_LSN || leadOut <= toc.tracks.back().startLsn)
        return std::nullopt;
    toc.leadOutLsn = leadOut;
    return toc;
}

DriveStatus QueryDriveStatus(int fd)
{
    switch (ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT)) {
    case CDS_DISC_OK: return DriveStatus::DiscOk;
    case CDS_NO_DISC: return DriveStatus::NoDisc;
    case CDS_TRAY_OPEN: return DriveStatus::TrayOpen;
    case CDS_DRIVE_NOT_READY: return DriveStatus::NotReady;
    // Also reached when the ioctl fails and returns -1.
    default: return DriveStatus::Unknown;
    }
}

DriveStatus QueryDriveStatus(const QString& node)
{
    const int fd = open(Native(node).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOMEDIUM ? DriveStatus::NoDisc : DriveStatus::Unknown;
    const DriveStatus status = QueryDriveStatus(fd);
    close(fd);
    return status;
}

bool EjectTray(int fd)
{
    return ioctl(fd, CDROMEJECT) == 0;
}

std::optional<Toc> ReadTocOnce(const Drive& drive)
{
    if (drive.image)
        return TocOf(OpenImage(drive.source).get());
    // Drives that cannot tell their status (Unknown) are asked for the TOC anyway.
    const DriveStatus status = QueryDriveStatus(drive.source);
    if (status != DriveStatus::DiscOk && status != DriveStatus::Unknown)
        return std::nullopt;
    // The temporary handle lives until TocOf has returned and is then closed, so the drive is not
    // held open.
    return TocOf(OpenDriveShared(drive.source).get());
}

} // namespace platform::linux_cd
