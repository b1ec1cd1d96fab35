/*
 * Opens CD drives through libcdio, asks the Linux kernel about tray and disc, and turns the
 * answers into Toc, CdText and DriveStatus values. TocOf and CdTextOf read from a handle the
 * caller holds open; the two functions ending in Once check the drive, open it shared, read and
 * close it again before returning, or take the same data from a disc image. Failure shows in the
 * return value: a null handle, an empty result or a status.
 */
#include "platform/linux/discs/CdioSupport.h"

#include "platform/linux/discs/ImageDisc.h"
#include "platform/linux/discs/MountInfo.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform::os {

namespace {

void DiscardLogMessage(cdio_log_level_t, const char*) {}

QByteArray Native(const QString& path)
{
    return path.toLocal8Bit();
}

// A block device opened O_EXCL elsewhere (or mounted) refuses O_EXCL with EBUSY.
bool ExclusiveOpenRefused(const QByteArray& node)
{
    // O_NONBLOCK lets the open succeed with no disc in the drive. Errors other than EBUSY, such as
    // missing rights, do not count as a refusal.
    const int fd = open(node.constData(), O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY;
    close(fd);
    return false;
}

} // namespace

void QuietCdio()
{
    cdio_log_set_handler(DiscardLogMessage);
    // One above libcdio's highest level, so no message reaches the threshold.
    cdio_loglevel_default = static_cast<cdio_log_level_t>(CDIO_LOG_ASSERT + 1);
    cdio_init();
}

void CdioCloser::operator()(CdIo_t* cdio) const
{
    cdio_destroy(cdio);
}

// Tries exclusive access, then falls back to shared. If another program holds the drive, the
// result is null with Busy; a mounted disc refuses O_EXCL too but goes on to the shared open. The
// error is written only on failure, so it keeps its old value on success.
CdioHandle OpenDriveExclusive(const QString& node, CdError* error)
{
    const QByteArray name = Native(node);
    if (CdIo_t* cdio = cdio_open_am(name.constData(), DRIVER_LINUX, "MMC_RDWR_EXCL"))
        return CdioHandle(cdio);
    // libcdio keeps no errno: a read-only exclusive open of our own tells whether
    // another holder is the reason. Without write access the shared mode plays.
    if (ExclusiveOpenRefused(name) && !IsMounted(node, ReadMountInfo())) {
        if (error)
            *error = CdError::Busy;
        return nullptr;
    }
    CdioHandle shared = OpenDriveShared(node);
    if (!shared && error)
        *error = CdError::NotOpened;
    return shared;
}

CdioHandle OpenDriveShared(const QString& node)
{
    return CdioHandle(cdio_open_am(Native(node).constData(), DRIVER_LINUX, "IOCTL"));
}

void ReportOpenFailure(const QString& source, const QString& reason)
{
    std::fprintf(stderr, "Quenda CD Player: cannot open %s: %s\n", qPrintable(source), qPrintable(reason));
}

std::optional<Toc> TocOf(CdIo_t* cdio)
{
    if (!cdio)
        return std::nullopt;
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t last = cdio_get_last_track_num(cdio);
    // Guarantees at least one track, which tracks.back() below relies on; and with
    // CDIO_INVALID_TRACK, 255, excluded, the 8-bit counter can pass last without wrapping.
    if (first == CDIO_INVALID_TRACK || last == CDIO_INVALID_TRACK || first < 1 || last < first)
        return std::nullopt;
    // A drive reports where its last session starts; 0 or no answer: one session.
    lsn_t lastSession = 0;
    if (cdio_get_last_session(cdio, &lastSession) != DRIVER_OP_SUCCESS)
        lastSession = 0;
    Toc toc;
    for (track_t t = first; t <= last; ++t) {
        const lsn_t start = cdio_get_track_lsn(cdio, t);
        if (start == CDIO_INVALID_LSN)
            return std::nullopt;
        // With a last session at 200000, a track at 0 gets session 1 and one at 200000 gets 2. On
        // a disc of three sessions the first two both count as 1.
        const int session = lastSession > 0 && start >= lastSession ? 2 : 1;
        toc.tracks.push_back({t, start, cdio_get_track_format(cdio, t) == TRACK_FORMAT_AUDIO, session});
    }
    const lsn_t leadOut = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
    if (leadOut == CDIO_INVALID_LSN || leadOut <= toc.tracks.back().startLsn)
        return std::nullopt;
    toc.leadOutLsn = leadOut;
    return toc;
}

DriveStatus QueryDriveStatus(int fd)
{
    const int status = ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    // A drive unplugged under an open descriptor answers ENODEV (or ENXIO): it holds no disc.
    if (status < 0 && (errno == ENODEV || errno == ENXIO))
        return DriveStatus::NoDisc;
    switch (status) {
    case CDS_DISC_OK:
        return DriveStatus::DiscOk;
    case CDS_NO_DISC:
        return DriveStatus::NoDisc;
    case CDS_TRAY_OPEN:
        return DriveStatus::TrayOpen;
    case CDS_DRIVE_NOT_READY:
        return DriveStatus::NotReady;
    default:
        return DriveStatus::Unknown;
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

bool MediaChanged(int fd)
{
    // A failed ioctl gives -1 and so counts as no change.
    return ioctl(fd, CDROM_MEDIA_CHANGED, CDSL_CURRENT) == 1;
}

bool EjectTray(int fd)
{
    return ioctl(fd, CDROMEJECT) == 0;
}

std::optional<Toc> ReadTocOnce(const Drive& drive)
{
    if (drive.image) {
        // The table is copied out, as the opened image goes away with this local.
        const ImageOpening image = OpenImageDisc(drive.source);
        return image.disc ? std::optional<Toc>(image.disc->TableOfContents()) : std::nullopt;
    }
    // Drives that cannot tell their status (Unknown) are asked for the TOC anyway.
    const DriveStatus status = QueryDriveStatus(drive.source);
    if (status != DriveStatus::DiscOk && status != DriveStatus::Unknown)
        return std::nullopt;
    // The temporary handle lives to the end of this statement, so the drive stays open while TocOf
    // reads and closes straight after; a null handle gives no table.
    return TocOf(OpenDriveShared(drive.source).get());
}

// Takes the names as copies, since the strings belong to the handle. Track 0 stands for the whole
// disc; tracks without a title, or with a blank one, get no entry in names.tracks.
CdText CdTextOf(CdIo_t* cdio, const Toc& toc)
{
    // The handle owns and caches its CD-Text; the default language block is read.
    cdtext_t* text = cdio ? cdio_get_cdtext(cdio) : nullptr;
    if (!text)
        return {};
    const auto field = [text](cdtext_field_t which, int track) {
        const char* value = cdtext_get_const(text, which, static_cast<track_t>(track));
        return value ? QString::fromUtf8(value).trimmed() : QString();
    };
    CdText names{field(CDTEXT_FIELD_PERFORMER, 0), field(CDTEXT_FIELD_TITLE, 0), {}};
    for (const TocTrack& track : toc.tracks) {
        const QString title = field(CDTEXT_FIELD_TITLE, track.number);
        if (!title.isEmpty())
            names.tracks[track.number] = title;
    }
    return names;
}

std::optional<CdText> ReadCdTextOnce(const Drive& drive)
{
    std::optional<CdText> text;
    if (drive.image) {
        const ImageOpening image = OpenImageDisc(drive.source);
        if (image.disc)
            text = image.disc->Text();
    } else {
        const DriveStatus status = QueryDriveStatus(drive.source);
        if (status != DriveStatus::DiscOk && status != DriveStatus::Unknown)
            return std::nullopt;
        const CdioHandle cdio = OpenDriveShared(drive.source);
        // The table comes first because it says which track numbers to ask for.
        if (const std::optional<Toc> toc = TocOf(cdio.get()))
            text = CdTextOf(cdio.get(), *toc);
    }
    if (!text || text->Empty())
        return std::nullopt;
    return text;
}

} // namespace platform::os
