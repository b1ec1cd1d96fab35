#pragma once
// A simulated system for deterministic tests of the player's logic.
//
// The fake CD device simulates rather than stubs: it plays a disc built from a
// TOC table, its position advances only when the test says so, and notices are
// queued until the test delivers them, so a test decides exactly when a track
// ends. Knobs inject the faults a real drive shows.

#include "platform/Platform.h"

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
    bool heldElsewhere = false;   // another program holds it: Open fails with Busy
    bool open = false;            // a device has it open
    std::vector<int> unreadableTracks; // Play of these fails (code 8)
};

class FakeDriveTable final : public DriveTable {
public:
    std::vector<Drive> List() const override { return drives_; }
    QChar Resolve(const QString& argument) override;
    bool IsEjected(QChar letter) const override;
    void SetEjected(QChar letter, bool ejected) override;

    void Add(const Drive& drive) { drives_.push_back(drive); }

private:
    std::vector<Drive> drives_;
    std::map<QChar, bool> ejected_;
};

class FakeCdAudioDevice;

class FakePlatform final : public Platform {
public:
    FakePlatform();

    DriveTable& Drives() override { return drives_; }
    std::unique_ptr<CdAudioDevice> CreateCdAudioDevice() override;
    std::optional<VolumeInformation> GetVolumeInformation(QChar letter) override;

    // The simulated drive of a letter (created on first use, with a table entry).
    FakeDrive& DriveAt(QChar letter);
    void InsertDisc(QChar letter, FakeDisc disc);
    void RemoveDisc(QChar letter);

    // The most recently created device, for driving playback from tests.
    FakeCdAudioDevice* Device() const { return lastDevice_; }

    // Every device command in order ("Open D", "Play 0 1500", "Pause", …).
    QStringList commands;

private:
    friend class FakeCdAudioDevice;
    FakeDriveTable drives_;
    std::map<QChar, FakeDrive> state_;
    FakeCdAudioDevice* lastDevice_ = nullptr;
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
    void Pause() override;
    void Stop() override;
    void Eject() override;
    void CloseTray() override;

    // Test controls.
    // Moves the heard position on by n sectors while playing, up to the range's end.
    void Advance(int sectors);
    // Plays the current range to its end: position at its last sector, code 1 queued.
    void FinishRange();
    // Delivers queued notices in order, as the UI thread's event loop would.
    void DeliverNotices();
    int PendingNotices() const { return static_cast<int>(notices_.size()); }
    int RangeFrom() const { return from_; }
    int RangeTo() const { return to_; }

private:
    void EndRequest(int code);
    FakeDrive* Medium() const;

    FakePlatform& platform_;
    FakeDrive* drive_ = nullptr;
    QChar letter_;
    CdMode mode_ = CdMode::NotReady;
    int position_ = 0;
    int from_ = 0;
    int to_ = 0;
    NoticeHandler current_;
    std::deque<std::pair<NoticeHandler, int>> notices_;
};

} // namespace platform::fake
