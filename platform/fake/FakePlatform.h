#pragma once
// A simulated system for deterministic tests of the player's logic.
//
// The fake CD device simulates rather than stubs: it plays a disc built from a
// TOC table, its position advances only when the test says so, and notices are
// queued until the test delivers them, so a test decides exactly when a track
// ends. Knobs inject the faults a real drive shows.

#include "platform/Platform.h"
#include "platform/fake/FakeWaveIn.h"
#include "platform/fake/FakeWindowCanvas.h"
#include "platform/fake/FakeWindowShell.h"

#include <QStringList>

#include <deque>
#include <map>

namespace platform::fake {

// A TOC of audio tracks with the given lengths in seconds, track 1 at LSN 0.
Toc MakeToc(const std::vector<int>& trackSeconds);

struct FakeDisc {
    Toc toc;
    std::uint32_t serial = 0; // 0: computed from the TOC
};

// State of one simulated drive, shared by every device and query on it. Its
// tray behaves as an image drive's: ejecting and loading are announced by the
// drive table.
struct FakeDrive {
    std::optional<FakeDisc> disc; // nullopt: empty drive
    bool trayOpen = false;
    bool heldElsewhere = false; // another program holds it: Open fails with Busy
    bool open = false; // a device has it open
    std::vector<int> unreadableTracks; // Play of these fails (code 8)
    std::optional<CdText> cdText; // the disc's CD-Text; goes with the disc
    // The disc's TOC is still being read (a slow drive): it answers as an empty
    // drive until FinishTocRead, which announces the disc if anyone asked.
    bool tocUnread = false;
    bool tocAsked = false;
};

class FakeDriveTable final : public DriveTable {
public:
    FakeDriveTable() = default;
    // Takes the other table's drives, as a table set up afresh; the listeners stay.
    FakeDriveTable& operator=(FakeDriveTable&& other) noexcept
    {
        drives_ = std::move(other.drives_);
        ejected_ = std::move(other.ejected_);
        models = std::move(other.models);
        return *this;
    }

    std::vector<Drive> List() const override { return drives_; }
    QChar Resolve(const QString& argument) override;
    bool IsEjected(QChar letter) const override;
    void SetEjected(QChar letter, bool ejected) override;

    void Add(const Drive& drive) { drives_.push_back(drive); }
    QString Model(QChar letter) const override;

    std::map<QChar, QString> models;

private:
    std::vector<Drive> drives_;
    std::map<QChar, bool> ejected_;
};

// One scripted volume device.
struct FakeAuxDevice {
    QString name;
    std::uint32_t value = 0;
    bool present = true; // false: not there until Appear
    bool capsReadable = true; // false: its capabilities cannot be read
    bool stereo = true;
    std::uint16_t technology = kAuxTechnologyAuxIn;
};

// Scripted volume devices. Every write is logged; a test changes a value
// "elsewhere" as a mixer would, and makes a missing device appear.
class FakeAuxDevices final : public AuxDevices {
public:
    int Count() const override { return static_cast<int>(devices.size()); }
    std::optional<std::uint32_t> GetVolume(int device) const override;
    bool SetVolume(int device, std::uint32_t value) override;
    std::optional<AuxCaps> GetCaps(int device) const override;
    void WhenPresent(int device, std::function<void()> action) override;

    // Another program sets a device's value.
    void ChangeElsewhere(int device, std::uint32_t value);
    // A missing device comes, with its value; waiting actions run.
    void Appear(int device, std::uint32_t value);
    // WhenPresent for a handle: its waiting actions go with ForgetWaiting(owner).
    void WhenPresentFor(const void* owner, int device, std::function<void()> action);
    void ForgetWaiting(const void* owner);

    std::vector<FakeAuxDevice> devices;
    // Every write in order: "<device> $<value in 8 hex digits>".
    QStringList writes;

private:
    const FakeAuxDevice* Present(int device) const;
    struct Waiting {
        const void* owner;
        int device;
        std::function<void()> action;
    };
    std::vector<Waiting> waiting_;
};

class FakeCdAudioDevice;

class FakePlatform final : public Platform {
public:
    FakePlatform();

    DriveTable& Drives() override { return drives_; }
    std::unique_ptr<CdAudioDevice> CreateCdAudioDevice() override;
    std::optional<VolumeInformation> GetVolumeInformation(QChar letter) override;
    // A handle on `aux`: every handle sees the same scripted devices.
    std::unique_ptr<AuxDevices> CreateAuxDevices() override;
    std::unique_ptr<WaveIn> CreateWaveIn() override;
    // The disc's text as it is when read; delivered through the event queue.
    void ReadCdText(QChar letter, QObject* context, std::function<void(std::optional<CdText>)> done) override;
    FakeWindowShell& Shell() override { return shell_; }
    FakeWindowCanvas& Canvas() override { return canvas_; }

    // The simulated drive of a letter (created on first use, with a table entry).
    FakeDrive& DriveAt(QChar letter);
    void InsertDisc(QChar letter, FakeDisc disc);
    void RemoveDisc(QChar letter);
    // The drive has read the TOC of its disc (see FakeDrive::tocUnread).
    void FinishTocRead(QChar letter);

    // The most recently created device, for driving playback from tests.
    FakeCdAudioDevice* Device() const { return lastDevice_; }
    // The most recently created wave input.
    FakeWaveIn* WaveInDevice() const { return lastWaveIn_; }

    // Every device command in order ("Open D", "Play 0 1500", "Pause", …).
    QStringList commands;
    // Letters of every CD-Text read, in order.
    QStringList cdTextReads;
    // Letters of every volume information asked for, in order.
    QStringList volumeReads;
    FakeAuxDevices aux;

private:
    friend class FakeCdAudioDevice;
    // Whether the drive's TOC is unread; a query of a disc that finds it so is remembered.
    static bool TocUnread(FakeDrive& drive);

    FakeDriveTable drives_;
    std::map<QChar, FakeDrive> state_;
    FakeCdAudioDevice* lastDevice_ = nullptr;
    FakeWaveIn* lastWaveIn_ = nullptr;
    FakeWindowShell shell_;
    FakeWindowCanvas canvas_;
};

class FakeCdAudioDevice final : public CdAudioDevice {
public:
    explicit FakeCdAudioDevice(FakePlatform& platform) : platform_(platform) {}
    ~FakeCdAudioDevice() override;

    CdError Open(const Drive& drive) override;
    void Close() override;
    bool IsOpen() const override { return drive_ != nullptr; }
    bool IsReady() override;
    std::optional<Toc> ReadToc() override;
    CdMode Mode() override;
    void Play(int fromLsn, int toLsn, NoticeHandler notice) override;
    int PositionLsn() override { return position_; }
    void PrepareNext(int fromLsn, int toLsn) override;
    void Pause() override;
    void Stop() override;
    void Eject() override;
    void CloseTray() override;

    // Test controls.
    // Moves the heard position on by n sectors while playing, up to the range's end.
    void Advance(int sectors);
    // Plays the current range to its end: code 1 queued; the position at its last
    // sector, or, with a range prepared, at the prepared range's first, which
    // sounds on until the next Play.
    void FinishRange();
    // The disc stops reading in the middle of the range (an image deleted or cut
    // short): playing ends where it is, code 8 queued.
    void FailRange();
    // Delivers queued notices in order, as the UI thread's event loop would.
    void DeliverNotices();
    int PendingNotices() const { return static_cast<int>(notices_.size()); }
    int RangeFrom() const { return from_; }
    int RangeTo() const { return to_; }
    // The range queued behind the playing one; nullopt for none.
    std::optional<std::pair<int, int>> Prepared() const { return prepared_; }
    // Whether the last Play went on with the audio queued by PrepareNext.
    bool LastPlayWentOn() const { return wentOn_; }

private:
    void EndRequest(int code);
    void DropPrepared();
    // Plays as audio: on an audio track that reads, within the disc.
    bool Playable(int fromLsn, int toLsn) const;
    FakeDrive* Medium() const;

    FakePlatform& platform_;
    FakeDrive* drive_ = nullptr;
    QChar letter_;
    CdMode mode_ = CdMode::NotReady;
    int position_ = 0;
    int from_ = 0;
    int to_ = 0;
    NoticeHandler current_;
    std::optional<std::pair<int, int>> prepared_;
    bool sounding_ = false; // a prepared range sounds on, waiting for its Play
    bool wentOn_ = false;
    std::deque<std::pair<NoticeHandler, int>> notices_;
};

} // namespace platform::fake
