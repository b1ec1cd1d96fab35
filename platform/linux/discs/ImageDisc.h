#pragma once
// A disc image read as a disc: its TOC and its audio sectors.
//
// Cue sheets are read by our own reader (CueDisc) through their FILE lines;
// cdrdao TOC files and NRG images by libcdio's drivers, each chosen from the
// file's kind, never by letting libcdio probe every driver. Only regular files
// are opened, non-blocking first, so a FIFO or device never hangs the caller.
//
// Threads: an ImageDisc belongs to the thread that uses it; opening one does
// file reads and header parsing only, quick enough for the UI thread.

#include "platform/CdText.h"
#include "platform/Toc.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

namespace platform::os {

class ImageDisc {
public:
    virtual ~ImageDisc() = default;

    virtual const Toc& TableOfContents() const = 0;
    // Every file the image is read from, the image itself first.
    virtual std::vector<QString> Files() const = 0;
    // count sectors from lsn as little-endian audio into out (count * 2352 bytes);
    // false when they cannot be read (the file shrank or went away).
    virtual bool ReadAudio(int lsn, int count, std::byte* out) = 0;
    // The names the image carries (a cue sheet's TITLE and PERFORMER, CD-Text of
    // a TOC or NRG image); empty when it has none.
    virtual CdText Text() const = 0;
};

struct ImageOpening {
    std::unique_ptr<ImageDisc> disc;
    QString failure; // why there is no disc, in words for the user
};

// A disc longer than a CD can be (its lead-out beyond 99:59:74, the last MSF
// address) is refused with the reason.
ImageOpening OpenImageDisc(const QString& path);

// Why a disc whose lead-out lies at leadOutLsn can be no CD; empty when it can.
QString BeyondMsfReach(qint64 leadOutLsn);

// The descriptor of a regular file opened for reading (close it), or -1 with the
// reason in *failure: missing, not a regular file, permission denied, …
int OpenRegularFile(const QString& path, QString* failure);

// Reads bytes at the offset, through interruptions and short reads; false when the
// file ends first or cannot be read.
bool ReadAt(int fd, qint64 at, void* out, std::size_t bytes);

} // namespace platform::os
