#pragma once
// The CD audio device: one drive or disc image opened for playing audio.
//
// Threads: every operation is called on the UI thread and returns after at most
// a status query's worth of work, however slow the drive: reading the disc and
// its TOC, moving the tray and feeding the audio output happen on the backend's
// own threads. Completion notices are delivered on the UI thread, never from
// inside a call to this interface, and never after the device object has been
// destroyed.
//
// A drive's TOC may take seconds to read: until it has been read the drive
// answers as one without a disc (IsReady false, ReadToc nullopt, Mode NotReady,
// a Play fails). A query that finds it so is answered later: once the TOC has
// been read, the drive table announces the disc's arrival in the drive
// (DriveTable::DiscChanged), and the asker asks again.
//
// Units: sector addresses (LSN, see Toc.h). Positions are of the frames actually
// heard, not the frames read ahead.
//
// Mandatory: every operation but PrepareNext. A backend that cannot do something
// (close the tray of an image, say) does nothing and stays consistent.

#include "platform/Drives.h"
#include "platform/Toc.h"

#include <functional>
#include <optional>

namespace platform {

enum class CdError {
    None,
    NoSuchDrive, // the letter names no drive
    Busy, // another program or instance holds the drive or image
    NoAccess, // permission denied on the device node or image
    NotOpened, // the drive or image could not be opened for another reason
};
const char* CdErrorText(CdError error);

enum class CdMode {
    NotReady, // no disc, unreadable disc, or drive spinning up
    Open, // tray open or image ejected
    Stopped,
    Playing,
    Paused,
};

// Notice codes of a finished play request.
enum NoticeCode : int {
    kNoticeSuccessful = 1, // the range's last frame has been heard
    kNoticeSuperseded = 2, // a newer Play replaced this one
    kNoticeAborted = 4, // Pause, Stop or Eject ended it
    kNoticeFailure = 8, // the range could not be played
};
using NoticeHandler = std::function<void(int code)>;

class CdAudioDevice {
public:
    virtual ~CdAudioDevice() = default;

    // Opens the drive exclusively: while it is open here, another Open of the same
    // drive or image (by this or another process) fails with Busy. A drive with no
    // disc or an open tray still opens; IsReady tells whether a disc can be played.
    // The TOC is read from the open on.
    virtual CdError Open(const Drive& drive) = 0;
    // Stops playing and releases the drive. Safe to call when not open. A drive
    // read in progress ends on the backend's thread, which holds the drive until
    // then; an Open of the same drive in this process meanwhile is not Busy.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // A disc is in the drive and its TOC reads.
    virtual bool IsReady() = 0;
    // The TOC of the disc in the drive; nullopt without a readable disc.
    virtual std::optional<Toc> ReadToc() = 0;
    virtual CdMode Mode() = 0;

    // Plays sectors [fromLsn, toLsn) and then stops by itself. Each call gets
    // exactly one notice: kNoticeSuccessful when the last frame has been heard;
    // kNoticeSuperseded when a later Play replaces it; kNoticeAborted on Pause,
    // Stop, Eject or Close; kNoticeFailure when the range is empty, outside the
    // disc, or the disc cannot be read. A range starting on a data track is not
    // sent to the audio output: it counts as played at once (kNoticeSuccessful)
    // when the disc has an audio track, and fails otherwise, so that a disc of
    // data tracks only never loops.
    virtual void Play(int fromLsn, int toLsn, NoticeHandler notice) = 0;
    // Sector being heard now; frozen while paused; after Stop or the end of a
    // range, the last sector heard.
    virtual int PositionLsn() = 0;

    // Optional (a backend without it plays each range after a restart). Names the
    // range [fromLsn, toLsn) that follows the one playing; an empty range names
    // none. Taken only while a range plays. The device reads it and queues it
    // right behind the playing range, so the two join without a gap: the playing
    // range still gets kNoticeSuccessful once its last frame has been heard, and
    // the queued range sounds on (Mode Playing, the position in that range) until
    // the next Play, which goes on with it when it asks for exactly that range.
    // Any other Play, Pause, Stop, Eject, Close or a PrepareNext of another range
    // drops the queued audio before a sample of it is heard.
    virtual void PrepareNext(int fromLsn, int toLsn)
    {
        static_cast<void>(fromLsn);
        static_cast<void>(toLsn);
    }

    virtual void Pause() = 0;
    virtual void Stop() = 0;
    // Stops, and opens the tray (an image drive becomes empty until CloseTray).
    // The tray may still be moving when it returns: the disc's removal is reported
    // as the system reports media, or by the drive table for an image drive.
    virtual void Eject() = 0;
    // Closes the tray (an ejected image drive holds its image again); the disc's
    // arrival is reported the same way.
    virtual void CloseTray() = 0;
};

} // namespace platform
