#include "platform/linux/discs/DiscReader.h"

#include "platform/linux/discs/ImageDisc.h"

#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform::os {

namespace {

constexpr int kSectorsPerRead = 25;
constexpr int kAttemptsPerSector = 3;
// Clean sectors read plainly after damage before paranoia reads again: beyond the
// reach of its overlapping reads.
constexpr int kPlainAfterDamage = kSectorsPerRead + 5;

// What paranoia met during the read in progress on this thread (its callback carries
// no context of ours): the first sectors of the reads that failed, which may lie far
// ahead of the sector asked for, and whether it gave up on the sector and skipped.
thread_local std::vector<long> paranoiaUnread;
thread_local bool paranoiaSkipped = false;

void NoteReadErrors(long words, paranoia_cb_mode_t mode)
{
    if (mode == PARANOIA_CB_READERR)
        paranoiaUnread.push_back(words / (kBytesPerSector / 2));
    else if (mode == PARANOIA_CB_SKIP)
        paranoiaSkipped = true;
}

// Whether a read that failed from sector `from` on may have left lsn unread.
bool Covers(long from, int lsn)
{
    return from <= lsn && lsn < from + kSectorsPerRead;
}

} // namespace

class DiscReader::Source {
public:
    virtual ~Source() = default;
    virtual bool Valid() const = 0;
    virtual int LeadOutLsn() const = 0;
    virtual int MaxSectorsPerRead() const = 0;
    // Whether a sector that fails its retries plays as silence rather than failing the range.
    virtual bool SilencesBadSectors() const = 0;
    // count sectors from lsn as little-endian frames into out; false on a read error.
    virtual bool Read(int lsn, int count, std::byte* out) = 0;
};

class DiscReader::ImageSource final : public Source {
public:
    explicit ImageSource(std::unique_ptr<ImageDisc> disc) : disc_(std::move(disc)) {}
    bool Valid() const override { return disc_ != nullptr; }
    int LeadOutLsn() const override { return disc_->TableOfContents().leadOutLsn; }
    int MaxSectorsPerRead() const override { return kSectorsPerRead; }
    // An image that cannot be read has shrunk or gone: retrying cannot help.
    bool SilencesBadSectors() const override { return false; }
    bool Read(int lsn, int count, std::byte* out) override { return disc_->ReadAudio(lsn, count, out); }

private:
    std::unique_ptr<ImageDisc> disc_;
};

class DiscReader::ParanoiaSource final : public Source {
public:
    explicit ParanoiaSource(CdioHandle cdio) : cdio_(std::move(cdio))
    {
        if (!cdio_)
            return;
        drive_ = cdio_cddap_identify_cdio(cdio_.get(), CDDA_MESSAGE_FORGETIT, nullptr);
        if (!drive_ || cdio_cddap_open(drive_) != 0)
            return;
        paranoia_ = cdio_paranoia_init(drive_);
        if (paranoia_)
            cdio_paranoia_modeset(paranoia_, PARANOIA_MODE_OVERLAP);
    }
    ~ParanoiaSource() override
    {
        if (paranoia_)
            cdio_paranoia_free(paranoia_);
        if (drive_)
            cdio_cddap_close_no_free_cdio(drive_);
    }
    ParanoiaSource(const ParanoiaSource&) = delete;
    ParanoiaSource& operator=(const ParanoiaSource&) = delete;

    bool Valid() const override { return paranoia_ != nullptr; }
    int LeadOutLsn() const override { return cdio_get_track_lsn(cdio_.get(), CDIO_CDROM_LEADOUT_TRACK); }
    int MaxSectorsPerRead() const override { return 1; }
    bool SilencesBadSectors() const override { return true; }
    bool Read(int lsn, int count, std::byte* out) override
    {
        for (int i = 0; i < count; ++i)
            if (!ReadSector(lsn + i, out + static_cast<std::ptrdiff_t>(i) * kBytesPerSector))
                return false;
        return true;
    }

private:
    // Paranoia's answer for a sector next to a read error is not to be trusted (it
    // skips and shifts there), and its reads reach back and ahead into the damage
    // again at every sector: near damage the sectors are read one by one, plainly,
    // until a stretch past it has read cleanly. So each lost sector costs a few
    // commands, never paranoia's many retries.
    bool ReadSector(int lsn, std::byte* out)
    {
        // Damage paranoia met reading ahead is taken plainly, before its own retries
        // (many reads each) are spent on it.
        if (plainLeft_ == 0 && damageAhead_ >= 0 && lsn + kPlainAfterDamage >= damageAhead_) {
            plainLeft_ = std::max(0, damageAhead_ - lsn) + kPlainAfterDamage;
            damageAhead_ = -1;
        }
        if (plainLeft_ == 0) {
            if (ParanoiaSector(lsn, out))
                return true;
            plainLeft_ = kPlainAfterDamage;
        }
        nextLsn_ = -1;
        if (!SingleSector(lsn, out)) {
            plainLeft_ = kPlainAfterDamage;
            return false;
        }
        --plainLeft_;
        return true;
    }

    bool ParanoiaSector(int lsn, std::byte* out)
    {
        if (lsn != nextLsn_ && cdio_paranoia_seek(paranoia_, lsn, SEEK_SET) < 0) {
            nextLsn_ = -1;
            return false;
        }
        paranoiaUnread.clear();
        paranoiaSkipped = false;
        // Paranoia gives host-order samples; NULL when the disc has gone.
        const std::int16_t* samples = cdio_paranoia_read_limited(paranoia_, NoteReadErrors, 20);
        const bool unread = paranoiaSkipped
            || std::any_of(paranoiaUnread.begin(), paranoiaUnread.end(),
                [lsn](long from) { return Covers(from, lsn); });
        for (const long from : paranoiaUnread)
            if (from > lsn && (damageAhead_ < 0 || from < damageAhead_))
                damageAhead_ = int(from);
        if (!samples || unread) {
            nextLsn_ = -1;
            return false;
        }
        qToLittleEndian<std::int16_t>(samples, kBytesPerSector / 2, out);
        nextLsn_ = lsn + 1;
        return true;
    }

    // A plain read of the sector, in the byte order paranoia found the drive to use.
    // Clean stretches are read a command's worth at a time, so that a slow drive keeps
    // up; a stretch that fails is read sector by sector.
    bool SingleSector(int lsn, std::byte* out)
    {
        if (lsn < plainFrom_ || lsn >= plainFrom_ + plainCount_) {
            const int chunk = std::clamp(plainLeft_, 1, kSectorsPerRead);
            plain_.resize(std::size_t(chunk) * kBytesPerSector);
            plainCount_ = 0;
            if (chunk > 1
                && cdio_read_audio_sectors(cdio_.get(), plain_.data(), lsn, std::uint32_t(chunk)) == DRIVER_OP_SUCCESS)
                plainCount_ = chunk;
            else if (cdio_read_audio_sectors(cdio_.get(), plain_.data(), lsn, 1) == DRIVER_OP_SUCCESS)
                plainCount_ = 1;
            else
                return false;
            plainFrom_ = lsn;
            if (drive_->bigendianp == 1) {
                auto* samples = reinterpret_cast<std::uint16_t*>(plain_.data());
                for (std::size_t i = 0; i < std::size_t(plainCount_) * kBytesPerSector / 2; ++i)
                    samples[i] = static_cast<std::uint16_t>(samples[i] << 8 | samples[i] >> 8);
            }
        }
        std::memcpy(out, plain_.data() + std::ptrdiff_t(lsn - plainFrom_) * kBytesPerSector, kBytesPerSector);
        return true;
    }

    CdioHandle cdio_;
    cdrom_drive_t* drive_ = nullptr;
    cdrom_paranoia_t* paranoia_ = nullptr;
    int nextLsn_ = -1;
    int plainLeft_ = 0; // sectors still to read plainly after damage
    int damageAhead_ = -1; // the first sector ahead that paranoia could not read
    std::vector<std::byte> plain_; // sectors read plainly, from plainFrom_ on
    int plainFrom_ = 0;
    int plainCount_ = 0;
};

DiscReader::DiscReader(PlaybackFeed& feed, Drive drive, CdioHandle handle)
    : feed_(feed), drive_(std::move(drive)), pending_(std::move(handle)), thread_([this] { Run(); })
{
}

void DiscReader::Offer(std::unique_ptr<ImageDisc> disc)
{
    std::lock_guard lock(offerMutex_);
    offered_ = std::move(disc);
}

DiscReader::~DiscReader()
{
    feed_.Shutdown();
    thread_.join();
}

void DiscReader::Run()
{
    std::uint64_t last = 0;
    for (;;) {
        const ReaderTask task = feed_.NextTask(last);
        switch (task.kind) {
        case ReaderTask::Quit:
            source_.reset();
            pending_.reset();
            return;
        case ReaderTask::Release:
            source_.reset();
            pending_.reset();
            feed_.AcknowledgeRelease();
            break;
        case ReaderTask::Read:
            last = task.job;
            ReadRange(task);
            break;
        }
    }
}

bool DiscReader::EnsureSource(const PlayRange& range)
{
    if (source_ && source_->LeadOutLsn() == range.leadOutLsn)
        return true;
    source_.reset();
    if (drive_.image) {
        std::unique_ptr<ImageDisc> disc;
        {
            std::lock_guard lock(offerMutex_);
            disc = std::move(offered_);
        }
        if (!disc || disc->TableOfContents().leadOutLsn != range.leadOutLsn)
            disc = OpenImageDisc(drive_.source).disc;
        source_ = std::make_unique<ImageSource>(std::move(disc));
    } else {
        CdioHandle cdio = pending_ ? std::move(pending_) : OpenDriveExclusive(drive_.source);
        source_ = std::make_unique<ParanoiaSource>(std::move(cdio));
    }
    if (source_->Valid() && source_->LeadOutLsn() == range.leadOutLsn)
        return true;
    source_.reset();
    return false;
}

void DiscReader::ReadRange(const ReaderTask& task)
{
    const PlayRange& range = task.range;
    if (!EnsureSource(range)) {
        feed_.FailRange(task.job);
        return;
    }
    std::vector<std::byte> buffer(static_cast<std::size_t>(source_->MaxSectorsPerRead()) * kBytesPerSector);
    for (int lsn = range.fromLsn; lsn < range.toLsn;) {
        if (!feed_.IsCurrent(task.job))
            return;
        const int count = std::min(source_->MaxSectorsPerRead(), range.toLsn - lsn);
        if (!source_->Read(lsn, count, buffer.data())) {
            if (!source_->SilencesBadSectors()) {
                source_.reset();
                feed_.FailRange(task.job);
                return;
            }
            for (int i = 0; i < count; ++i)
                ReadOrSilence(lsn + i, buffer.data() + static_cast<std::ptrdiff_t>(i) * kBytesPerSector);
        }
        if (!feed_.Push(task.job, buffer.data(), static_cast<std::size_t>(count) * kFramesPerSector)) {
            ReportLost();
            return;
        }
        lsn += count;
    }
    ReportLost();
    feed_.FinishRange(task.job);
}

void DiscReader::ReadOrSilence(int lsn, std::byte* out)
{
    for (int attempt = 0; attempt < kAttemptsPerSector; ++attempt) {
        if (source_->Read(lsn, 1, out)) {
            ReportLost();
            return;
        }
    }
    std::memset(out, 0, kBytesPerSector);
    if (lostFirst_ >= 0 && lsn != lostLast_ + 1)
        ReportLost();
    if (lostFirst_ < 0)
        lostFirst_ = lsn;
    lostLast_ = lsn;
}

void DiscReader::ReportLost()
{
    if (lostFirst_ < 0)
        return;
    if (lostFirst_ == lostLast_)
        std::fprintf(stderr, "Quenda CD Player: %s: sector %d could not be read; it played as silence\n",
            qPrintable(drive_.source), lostFirst_);
    else
        std::fprintf(stderr, "Quenda CD Player: %s: sectors %d-%d could not be read; they played as silence\n",
            qPrintable(drive_.source), lostFirst_, lostLast_);
    lostFirst_ = lostLast_ = -1;
}

} // namespace platform::os
