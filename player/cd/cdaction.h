#pragma once
// TCDAction: the player's only way to the CD drive's audio functions, with the
// packed time values the whole player uses.
//
// TMSF value (a disc position): track in bits 0-7, minutes 8-15, seconds 16-23,
// frames 24-31, the minutes, seconds and frames counted from the track's start.
// MSF value (a length): minutes 0-7, seconds 8-15, frames 16-23.

#include "platform/Platform.h"

#include <QObject>

#include <cstdint>
#include <memory>

quint32 MakeTMSF(quint32 track, quint32 minutes, quint32 seconds, quint32 frames);
quint8 TmsfTrack(quint32 v);
quint8 TmsfMinute(quint32 v);
quint8 TmsfSecond(quint32 v);
quint8 MsfMinute(quint32 v);
quint8 MsfSecond(quint32 v);
quint8 MsfFrame(quint32 v);

// Device modes, as the player keeps its own state in the same numbers.
inline constexpr int MCI_MODE_NOT_READY = 524;
inline constexpr int MCI_MODE_STOP = 525;
inline constexpr int MCI_MODE_PLAY = 526;
inline constexpr int MCI_MODE_PAUSE = 529;
inline constexpr int MCI_MODE_OPEN = 530;

inline constexpr int MCI_NOTIFY_SUCCESSFUL = platform::kNoticeSuccessful;
inline constexpr int MCI_NOTIFY_FAILURE = platform::kNoticeFailure;

// The window that receives the completion notice of a play request.
class TMciNotifyWindow {
public:
    virtual void MMMciNotify(int code) = 0;
    // The track that will follow the one starting now, which the device queues
    // behind it so that the two join without a gap; 0 when none follows.
    virtual quint8 TrackAfterCurrent() { return 0; }

protected:
    ~TMciNotifyWindow() = default;
};

class TCDAction : public QObject {
    Q_OBJECT
public:
    TCDAction(platform::Platform& platform, QObject* owner);
    // Stops a playing disc before the device is closed; a paused one is only closed.
    ~TCDAction() override;

    // The drive OpenCDAudio opens (the deck's drive letter).
    void SetDrive(QChar letter) { FDrive = letter; }

    quint16 DeviceID() const { return FDeviceID; }
    bool Opened() const { return FOpened; }

    // Opens the drive exclusively; 0 on success, else a non-zero error code.
    int OpenCDAudio();
    // Stops a playing disc and releases the drive, so OpenCDAudio can open another;
    // the play it ends gets no notice.
    void CloseCDAudio();

    // Plays the whole track; Window gets the notice when it has been heard to its end.
    void PlayTrack(TMciNotifyWindow* Window, quint8 Track);
    // Plays from a TMSF position to the end of that position's track.
    void PlayFrom(TMciNotifyWindow* Window, quint32 Position);
    // Asks Window again which track follows the one playing (the order changed).
    void PrepareNext(TMciNotifyWindow* Window);
    void Pause();
    void Stop();
    void OpenDoor();
    void CloseDoor();

    quint32 GetNumberOfTracks();
    // Current position as a TMSF value.
    quint32 GetPosition();
    int GetMode();
    bool IsReady();
    // Length of a track as an MSF value; 0 for no such track.
    quint32 GetTrackLength(quint8 Track);
    // First position of a track as a TMSF value.
    quint32 TrackStart(quint8 Track);

private:
    void PlayRange(TMciNotifyWindow* Window, int fromLsn, int toLsn);
    platform::CdAudioDevice* OpenDevice() const;
    // Ends the current request's claim to a success notice.
    void Supersede() { ++requestSerial_; }

    platform::Platform& platform_;
    std::unique_ptr<platform::CdAudioDevice> device_;
    QChar FDrive = QLatin1Char('D');
    quint16 FDeviceID = 0;
    bool FOpened = false;
    // A success or failure notice already on its way when a newer command replaced
    // its play must neither advance the deck nor end it: such notices of older
    // requests arrive as superseded.
    quint64 requestSerial_ = 0;
};
