#include "platform/fake/FakePlatform.h"

#include "platform/AudioCdSerial.h"

#include <algorithm>

namespace platform::fake {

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

QChar FakeDriveTable::Resolve(const QString& argument)
{
    return argument.isEmpty() ? QChar() : argument.front().toUpper();
}

bool FakeDriveTable::IsEjected(QChar letter) const
{
    const auto it = ejected_.find(letter.toUpper());
    return it != ejected_.end() && it->second;
}

void FakeDriveTable::SetEjected(QChar letter, bool ejected)
{
    ejected_[letter.toUpper()] = ejected;
    if (OnImageTrayChanged)
        OnImageTrayChanged(letter.toUpper(), !ejected);
}

FakePlatform::FakePlatform()
{
    DriveAt('D');
}

std::unique_ptr<CdAudioDevice> FakePlatform::CreateCdAudioDevice()
{
    auto device = std::make_unique<FakeCdAudioDevice>(*this);
    lastDevice_ = device.get();
    return device;
}

std::optional<VolumeInformation> FakePlatform::GetVolumeInformation(QChar letter)
{
    const auto it = state_.find(letter.toUpper());
    if (it == state_.end() || !it->second.disc || it->second.trayOpen)
        return std::nullopt;
    const FakeDisc& disc = *it->second.disc;
    return VolumeInformation{"CDFS", disc.serial ? disc.serial : AudioCdSerial(disc.toc)};
}

FakeDrive& FakePlatform::DriveAt(QChar letter)
{
    const QChar upper = letter.toUpper();
    if (!drives_.Find(upper))
        drives_.Add({upper, QStringLiteral("/dev/fake-") + upper, false});
    return state_[upper];
}

void FakePlatform::InsertDisc(QChar letter, FakeDisc disc)
{
    FakeDrive& drive = DriveAt(letter);
    drive.disc = std::move(disc);
    drive.trayOpen = false;
}

void FakePlatform::RemoveDisc(QChar letter)
{
    DriveAt(letter).disc.reset();
}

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
    if (current_)
        EndRequest(kNoticeAborted);
    drive_->open = false;
    drive_ = nullptr;
}

FakeDrive* FakeCdAudioDevice::Medium() const
{
    return drive_ && drive_->disc && !drive_->trayOpen ? drive_ : nullptr;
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
    if (drive_->trayOpen)
        return CdMode::Open;
    if (!drive_->disc)
        return CdMode::NotReady;
    return mode_;
}

void FakeCdAudioDevice::EndRequest(int code)
{
    if (current_)
        notices_.emplace_back(std::move(current_), code);
    current_ = nullptr;
}

void FakeCdAudioDevice::Play(int fromLsn, int toLsn, NoticeHandler notice)
{
    platform_.commands << QStringLiteral("Play %1 %2").arg(fromLsn).arg(toLsn);
    EndRequest(kNoticeSuperseded);
    current_ = std::move(notice);
    from_ = fromLsn;
    to_ = toLsn;
    FakeDrive* medium = Medium();
    const TocTrack* track = medium ? medium->disc->toc.TrackAt(fromLsn) : nullptr;
    const bool unreadable = track
        && std::find(medium->unreadableTracks.begin(), medium->unreadableTracks.end(), track->number)
            != medium->unreadableTracks.end();
    if (!track || toLsn <= fromLsn || toLsn > medium->disc->toc.leadOutLsn || unreadable) {
        EndRequest(kNoticeFailure);
        return;
    }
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
    if (mode_ == CdMode::Playing)
        mode_ = CdMode::Paused;
    EndRequest(kNoticeAborted);
}

void FakeCdAudioDevice::Stop()
{
    platform_.commands << QStringLiteral("Stop");
    if (mode_ == CdMode::Playing || mode_ == CdMode::Paused)
        mode_ = CdMode::Stopped;
    EndRequest(kNoticeAborted);
}

void FakeCdAudioDevice::Eject()
{
    platform_.commands << QStringLiteral("Eject");
    EndRequest(kNoticeAborted);
    mode_ = CdMode::Stopped;
    if (!drive_)
        return;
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
    position_ = to_ - 1;
    mode_ = CdMode::Stopped;
    EndRequest(kNoticeSuccessful);
}

void FakeCdAudioDevice::DeliverNotices()
{
    while (!notices_.empty()) {
        auto [handler, code] = std::move(notices_.front());
        notices_.pop_front();
        handler(code);
    }
}

} // namespace platform::fake
