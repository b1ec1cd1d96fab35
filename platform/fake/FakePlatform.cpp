/*
 * Simulates CD drives and volume devices whose changes a test controls step by step. The state of
 * a drive lives in the platform's map, and an open CD device points into that map, so a disc
 * inserted or a tray opened there shows at once in the device's answers. Play stores a handler,
 * EndRequest moves it with a result code to a queue, and DeliverNotices calls it later. Volume
 * devices are reached through handles that share one table, where actions for a missing device
 * wait until Appear.
 */
#include "platform/fake/FakePlatform.h"

#include "platform/AudioCdSerial.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace platform::fake {

// Each track starts where the one before it ends, and the lead-out follows the last. At 75 sectors
// a second, lengths of 20 and 10 give starts 0 and 1500 and a lead-out of 2250.
Toc MakeToc(const std::vector<int>& trackSeconds)
{
    Toc toc;
    int lsn = 0;
    for (std::size_t i = 0; i < trackSeconds.size(); ++i) {
        toc.tracks.push_back({static_cast<int>(i) + 1, lsn, true});
        lsn += trackSeconds[i] * kSectorsPerSecond;
    }
    toc.leadOutLsn = lsn;
    return toc;
}

// Only the first character counts, so "d:" gives D; whether such a drive exists is not checked.
QChar FakeDriveTable::Resolve(const QString& argument)
{
    return argument.isEmpty() ? QChar() : argument.front().toUpper();
}

QString FakeDriveTable::Model(QChar letter) const
{
    const auto it = models.find(letter.toUpper());
    return it == models.end() ? QString() : it->second;
}

bool FakeDriveTable::IsEjected(QChar letter) const
{
    const auto it = ejected_.find(letter.toUpper());
    return it != ejected_.end() && it->second;
}

void FakeDriveTable::SetEjected(QChar letter, bool ejected)
{
    ejected_[letter.toUpper()] = ejected;
    // The state is stored before the signal, so a listener that calls IsEjected from it gets the
    // new answer. The signal is sent even when the state did not change.
    emit DiscChanged(letter.toUpper(), !ejected);
}

// Null stands both for a number out of range and for a device that has not appeared. The pointer
// goes into `devices` and must not be kept while that vector grows.
const FakeAuxDevice* FakeAuxDevices::Present(int device) const
{
    if (device < 0 || device >= Count() || !devices[device].present)
        return nullptr;
    return &devices[device];
}

std::optional<std::uint32_t> FakeAuxDevices::GetVolume(int device) const
{
    const FakeAuxDevice* d = Present(device);
    return d ? std::optional<std::uint32_t>(d->value) : std::nullopt;
}

bool FakeAuxDevices::SetVolume(int device, std::uint32_t value)
{
    if (!Present(device))
        return false;
    devices[device].value = value;
    // Value 0x8000ffff on device 0 is logged as "0 $8000FFFF". A write to a missing device returns
    // earlier and is not logged.
    writes << QStringLiteral("%1 $%2").arg(device).arg(value, 8, 16, QLatin1Char('0')).toUpper();
    return true;
}

std::optional<AuxCaps> FakeAuxDevices::GetCaps(int device) const
{
    // Tests capsReadable, not `present`: a device that has not appeared can still describe itself.
    if (device < 0 || device >= Count() || !devices[device].capsReadable)
        return std::nullopt;
    const FakeAuxDevice& d = devices[device];
    return AuxCaps{d.name, d.stereo, d.technology};
}

void FakeAuxDevices::WhenPresent(int device, std::function<void()> action)
{
    // Waits under the table's own address, so the end of a handle does not remove the action.
    WhenPresentFor(this, device, std::move(action));
}

void FakeAuxDevices::WhenPresentFor(const void* owner, int device, std::function<void()> action)
{
    if (device < 0 || device >= Count())
        return;
    // For a present device the action runs inside this call, before it returns; for a number out
    // of range it is dropped.
    if (Present(device)) {
        action();
        return;
    }
    waiting_.push_back({owner, device, std::move(action)});
}

void FakeAuxDevices::ForgetWaiting(const void* owner)
{
    std::erase_if(waiting_, [owner](const Waiting& w) { return w.owner == owner; });
}

void FakeAuxDevices::ChangeElsewhere(int device, std::uint32_t value)
{
    devices.at(device).value = value;
}

void FakeAuxDevices::Appear(int device, std::uint32_t value)
{
    devices.at(device).value = value;
    devices.at(device).present = true;
    // Due actions leave the waiting list before the first one runs, because an action may register
    // another and so change the list. Value and presence are already set, so the actions can read
    // the device.
    std::vector<std::function<void()>> due;
    for (Waiting& w : waiting_) {
        if (w.device == device)
            due.push_back(std::move(w.action));
    }
    std::erase_if(waiting_, [device](const Waiting& w) { return w.device == device; });
    for (const auto& action : due)
        action();
}

namespace {

// The deck owns its devices; the test scripts the platform's.
class FakeAuxHandle final : public AuxDevices {
public:
    explicit FakeAuxHandle(FakeAuxDevices& devices) : devices_(devices) {}
    // Drops the actions still waiting for this handle, so a later Appear does not call back into
    // an owner that is gone.
    ~FakeAuxHandle() override { devices_.ForgetWaiting(this); }
    FakeAuxHandle(const FakeAuxHandle&) = delete;
    FakeAuxHandle& operator=(const FakeAuxHandle&) = delete;
    int Count() const override { return devices_.Count(); }
    std::optional<std::uint32_t> GetVolume(int device) const override { return devices_.GetVolume(device); }
    bool SetVolume(int device, std::uint32_t value) override { return devices_.SetVolume(device, value); }
    std::optional<AuxCaps> GetCaps(int device) const override { return devices_.GetCaps(device); }
    void WhenPresent(int device, std::function<void()> action) override
    {
        devices_.WhenPresentFor(this, device, std::move(action));
    }

private:
    FakeAuxDevices& devices_;
};

} // namespace

std::unique_ptr<AuxDevices> FakePlatform::CreateAuxDevices()
{
    return std::make_unique<FakeAuxHandle>(aux);
}

FakePlatform::FakePlatform()
{
    DriveAt('D');
}

std::unique_ptr<CdAudioDevice> FakePlatform::CreateCdAudioDevice()
{
    auto device = std::make_unique<FakeCdAudioDevice>(*this);
    // A plain pointer for the tests; the caller owns the device, whose destructor clears this if
    // it is still the latest.
    lastDevice_ = device.get();
    return device;
}

std::unique_ptr<WaveIn> FakePlatform::CreateWaveIn()
{
    auto waveIn = std::make_unique<FakeWaveIn>();
    lastWaveIn_ = waveIn.get();
    return waveIn;
}

std::optional<VolumeInformation> FakePlatform::GetVolumeInformation(QChar letter)
{
    volumeReads << QString(letter.toUpper());
    const auto it = state_.find(letter.toUpper());
    if (it == state_.end() || !it->second.disc || it->second.trayOpen || TocUnread(it->second))
        return std::nullopt;
    const FakeDisc& disc = *it->second.disc;
    // A serial of 0 in the disc means one computed from its TOC.
    return VolumeInformation{disc.toc.HasAudioTrack() ? QStringLiteral("CDFS") : QString(),
        disc.serial ? disc.serial : AudioCdSerial(disc.toc)};
}

void FakePlatform::ReadCdText(QChar letter, QObject* context, std::function<void(std::optional<CdText>)> done)
{
    cdTextReads << QString(letter.toUpper());
    const auto it = state_.find(letter.toUpper());
    std::optional<CdText> text;
    if (it != state_.end() && it->second.disc && !it->second.trayOpen)
        text = it->second.cdText;
    // The text was copied above, so a disc change before delivery does not alter it. Qt drops the
    // queued call if the context is destroyed first.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), text = std::move(text)] { done(text); }, Qt::QueuedConnection);
}

// Keeps the drive table and the state map in step. References into a std::map survive later
// insertions, which open devices rely on for their drive pointer.
FakeDrive& FakePlatform::DriveAt(QChar letter)
{
    const QChar upper = letter.toUpper();
    if (!drives_.Find(upper))
        drives_.Add({upper, QStringLiteral("/dev/fake-") + upper, false});
    return state_[upper];
}

// Puts the disc in silently: no DiscChanged is sent.
void FakePlatform::InsertDisc(QChar letter, FakeDisc disc)
{
    FakeDrive& drive = DriveAt(letter);
    drive.disc = std::move(disc);
    drive.trayOpen = false;
}

void FakePlatform::RemoveDisc(QChar letter)
{
    DriveAt(letter).disc.reset();
    DriveAt(letter).cdText.reset();
}

void FakePlatform::FinishTocRead(QChar letter)
{
    FakeDrive& drive = DriveAt(letter);
    // Cleared before the signal, so a listener that queries the drive finds the disc. The exchange
    // also resets tocAsked, so one slow read is announced at most once, and not at all if nobody
    // asked.
    drive.tocUnread = false;
    if (std::exchange(drive.tocAsked, false) && drive.disc && !drive.trayOpen)
        emit drives_.DiscChanged(letter.toUpper(), true);
}

// A query with a side effect: asking about a loaded disc sets tocAsked, which makes FinishTocRead
// announce it.
bool FakePlatform::TocUnread(FakeDrive& drive)
{
    if (drive.tocUnread && drive.disc && !drive.trayOpen)
        drive.tocAsked = true;
    return drive.tocUnread;
}

// Frees the drive for another device but, unlike Close, logs nothing and ends no request; notices
// still queued vanish with the device.
FakeCdAudioDevice::~FakeCdAudioDevice()
{
    if (platform_.lastDevice_ == this)
        platform_.lastDevice_ = nullptr;
    if (drive_)
        drive_->open = false;
}

CdError FakeCdAudioDevice::Open(const Drive& drive)
{
    platform_.commands << QStringLiteral("Open ") + drive.letter;
    const auto it = platform_.state_.find(drive.letter.toUpper());
    if (it == platform_.state_.end())
        return CdError::NoSuchDrive;
    // A drive serves one device at a time, so a second Open of it gives Busy until the first
    // device is closed or destroyed.
    if (it->second.heldElsewhere || it->second.open)
        return CdError::Busy;
    drive_ = &it->second;
    drive_->open = true;
    letter_ = drive.letter.toUpper();
    mode_ = CdMode::Stopped;
    return CdError::None;
}

void FakeCdAudioDevice::Close()
{
    if (!drive_)
        return;
    platform_.commands << QStringLiteral("Close");
    DropPrepared();
    // The aborted notice is only queued here and can still be delivered after the device is
    // closed.
    if (current_)
        EndRequest(kNoticeAborted);
    drive_->open = false;
    drive_ = nullptr;
}

// The one test for a readable disc: null when the device is closed, the drive is empty, the tray
// is open or the TOC is unread.
FakeDrive* FakeCdAudioDevice::Medium() const
{
    return drive_ && drive_->disc && !drive_->trayOpen && !FakePlatform::TocUnread(*drive_) ? drive_ : nullptr;
}

bool FakeCdAudioDevice::IsReady()
{
    return Medium() != nullptr;
}

std::optional<Toc> FakeCdAudioDevice::ReadToc()
{
    if (!Medium())
        return std::nullopt;
    return drive_->disc->toc;
}

CdMode FakeCdAudioDevice::Mode()
{
    if (!drive_)
        return CdMode::NotReady;
    // Tested before the disc, so an open tray reports Open whether or not a disc lies in it.
    if (drive_->trayOpen)
        return CdMode::Open;
    if (!drive_->disc || FakePlatform::TocUnread(*drive_))
        return CdMode::NotReady;
    return mode_;
}

void FakeCdAudioDevice::EndRequest(int code)
{
    if (current_)
        notices_.emplace_back(std::move(current_), code);
    // Cleared explicitly, since a move need not leave the handler empty. A request thus gets one
    // notice at most: ending it again queues nothing.
    current_ = nullptr;
}

void FakeCdAudioDevice::DropPrepared()
{
    prepared_.reset();
    sounding_ = false;
}

// The end is exclusive, so toLsn may equal the lead-out. Only the track at fromLsn is checked for
// audio and readability.
bool FakeCdAudioDevice::Playable(int fromLsn, int toLsn) const
{
    FakeDrive* medium = Medium();
    const TocTrack* track = medium ? medium->disc->toc.TrackAt(fromLsn) : nullptr;
    const auto& unreadable = medium ? medium->unreadableTracks : std::vector<int>{};
    return track && track->audio && fromLsn < toLsn && toLsn <= medium->disc->toc.leadOutLsn
        && std::find(unreadable.begin(), unreadable.end(), track->number) == unreadable.end();
}

void FakeCdAudioDevice::PrepareNext(int fromLsn, int toLsn)
{
    // While a prepared range already sounds and waits for its Play, no further one is accepted.
    if (mode_ != CdMode::Playing || sounding_)
        return;
    // Only audio that plays can be queued; anything else starts as a Play of its own.
    if (Playable(fromLsn, toLsn))
        prepared_ = std::pair(fromLsn, toLsn);
    else
        prepared_.reset();
}

void FakeCdAudioDevice::Play(int fromLsn, int toLsn, NoticeHandler notice)
{
    platform_.commands << QStringLiteral("Play %1 %2").arg(fromLsn).arg(toLsn);
    EndRequest(kNoticeSuperseded);
    // Must be worked out before DropPrepared clears sounding_. With 1500 to 2250 prepared behind 0
    // to 1500, FinishRange lets it sound, and Play(1500, 2250) then only attaches its notice and
    // keeps the position. The mode is tested too because sounding_ stays set when such a range
    // ends before its Play.
    wentOn_ = sounding_ && mode_ == CdMode::Playing && fromLsn == from_ && toLsn == to_;
    DropPrepared();
    current_ = std::move(notice);
    if (wentOn_)
        return;
    from_ = fromLsn;
    to_ = toLsn;
    FakeDrive* medium = Medium();
    const TocTrack* track = medium ? medium->disc->toc.TrackAt(fromLsn) : nullptr;
    const bool unreadable = track
        && std::find(medium->unreadableTracks.begin(), medium->unreadableTracks.end(), track->number)
            != medium->unreadableTracks.end();
    // `track` is null whenever the medium is, so testing it first protects the uses of `medium`
    // after it.
    if (!track || toLsn <= fromLsn || toLsn > medium->disc->toc.leadOutLsn || unreadable) {
        EndRequest(kNoticeFailure);
        return;
    }
    // A data track makes no sound: its request ends at once, successfully if the disc has audio
    // elsewhere, as a failure if not.
    if (!track->audio) {
        EndRequest(medium->disc->toc.HasAudioTrack() ? kNoticeSuccessful : kNoticeFailure);
        return;
    }
    position_ = fromLsn;
    mode_ = CdMode::Playing;
}

void FakeCdAudioDevice::Pause()
{
    platform_.commands << QStringLiteral("Pause");
    DropPrepared();
    if (mode_ == CdMode::Playing)
        mode_ = CdMode::Paused;
    // The request ends here rather than waiting, so going on after a pause takes a new Play with
    // its own notice.
    EndRequest(kNoticeAborted);
}

void FakeCdAudioDevice::Stop()
{
    platform_.commands << QStringLiteral("Stop");
    DropPrepared();
    if (mode_ == CdMode::Playing || mode_ == CdMode::Paused)
        mode_ = CdMode::Stopped;
    EndRequest(kNoticeAborted);
}

void FakeCdAudioDevice::Eject()
{
    platform_.commands << QStringLiteral("Eject");
    DropPrepared();
    EndRequest(kNoticeAborted);
    mode_ = CdMode::Stopped;
    if (!drive_)
        return;
    // Set before the table sends its signal, so a listener that asks for the mode already sees
    // Open.
    drive_->trayOpen = true;
    platform_.drives_.SetEjected(letter_, true);
}

void FakeCdAudioDevice::CloseTray()
{
    platform_.commands << QStringLiteral("CloseTray");
    if (!drive_)
        return;
    drive_->trayOpen = false;
    platform_.drives_.SetEjected(letter_, false);
}

void FakeCdAudioDevice::Advance(int sectors)
{
    if (mode_ == CdMode::Playing)
        position_ = std::min(position_ + sectors, to_ - 1);
}

void FakeCdAudioDevice::FinishRange()
{
    if (mode_ != CdMode::Playing)
        return;
    EndRequest(kNoticeSuccessful);
    // The prepared range becomes the current one and the mode stays Playing, but no handler is
    // attached until the matching Play.
    if (prepared_) {
        std::tie(from_, to_) = *prepared_;
        position_ = from_;
        prepared_.reset();
        sounding_ = true;
        return;
    }
    position_ = to_ - 1;
    mode_ = CdMode::Stopped;
}

void FakeCdAudioDevice::FailRange()
{
    if (mode_ != CdMode::Playing)
        return;
    // Audio queued behind the failed range is dropped too, and the position stays where reading
    // stopped.
    DropPrepared();
    mode_ = CdMode::Stopped;
    EndRequest(kNoticeFailure);
}

void FakeCdAudioDevice::DeliverNotices()
{
    while (!notices_.empty()) {
        auto [handler, code] = std::move(notices_.front());
        // Removed before the handler runs, because a handler may call Play or Stop and queue more
        // notices; those are delivered in this same loop.
        notices_.pop_front();
        handler(code);
    }
}

} // namespace platform::fake
