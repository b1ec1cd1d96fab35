#pragma once
// The reader thread of a CD audio device: reads the CDDA sectors of the requested
// range into the PlaybackFeed, ahead of the output by as much as the ring holds.
//
// A real drive is read through libcdio-paranoia in overlap mode (never NEVERSKIP,
// which retries a bad sector forever): a sector that still fails after a few
// tries is replaced by silence, so the stream never stalls, and each stretch of
// such sectors is named once on standard error. A drive whose tray opens or
// whose disc goes is no damage: the range fails, and nothing is named. A disc
// image is read as an ImageDisc: a read that fails means the image shrank or
// went, and the range fails. The reader owns its disc: it is opened on the
// first range, opened again when the disc's lead-out has changed, and dropped
// on a release request (before an eject) and at the end.

#include "platform/Drives.h"
#include "platform/linux/discs/CdioSupport.h"
#include "platform/linux/discs/ImageDisc.h"
#include "platform/linux/audio/PlaybackFeed.h"

#include <memory>
#include <mutex>
#include <thread>

namespace platform::os {

class DiscReader {
public:
    // handle: a real drive's handle opened by the device (null for an image); the
    // thread takes it over.
    DiscReader(PlaybackFeed& feed, Drive drive, CdioHandle handle);
    ~DiscReader();
    DiscReader(const DiscReader&) = delete;
    DiscReader& operator=(const DiscReader&) = delete;

    // An image's disc as the device has just opened it, for the reader's next
    // opening of the image, so that a load opens the image's files once; it
    // replaces one offered before.
    void Offer(std::unique_ptr<ImageDisc> disc);

private:
    class Source;
    class ImageSource;
    class ParanoiaSource;

    void Run();
    void ReadRange(const ReaderTask& task);
    bool EnsureSource(const PlayRange& range);
    // The sector, or silence in its place; false when the disc has gone instead.
    bool ReadOrSilence(int lsn, std::byte* out);
    // One line on standard error for the stretch of sectors lost so far, if any.
    void ReportLost();

    PlaybackFeed& feed_;
    const Drive drive_;
    CdioHandle pending_;
    std::mutex offerMutex_;
    std::unique_ptr<ImageDisc> offered_;
    std::unique_ptr<Source> source_;
    int lostFirst_ = -1; // the stretch of sectors played as silence, not yet reported
    int lostLast_ = -1;
    std::thread thread_;
};

} // namespace platform::os
