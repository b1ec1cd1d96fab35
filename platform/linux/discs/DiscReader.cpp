#include "platform/linux/discs/DiscReader.h"

#include "platform/linux/discs/ImageDisc.h"

#include <cdio/cdio.h>
#include <cdio/mmc_ll_cmds.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform::os {

namespace {

constexpr int kSectorsPerRead = 25;
constexpr int kAttemptsPerSector = 3;
// Clean sectors read plainly after damage before paranoia reads again: a second of
// sound, at a command per 25 sectors, refills the ring that the damage drained before
// paranoia's first reads after it, which take twice as many commands.
constexpr int kPlainAfterDamage = 75;
// Paranoia hands a sector out only once it has checked the 32 after it: damage it has
// seen closer ahead than this is read plainly, before its retries are spent on it.
constexpr int kParanoiaReach = 32 + 8;
// Paranoia reads as much at a time as it models the drive's cache to hold (1,200
// sectors unless told): 48 commands before the first sector after a seek, and as many
// again to check them. Right after a seek it reads a few commands' worth, so the sound
// starts soon; the reads grow with the sectors handed out since, as the ring fills to
// bridge them, up to a size that still sees damage well ahead.
constexpr int kFirstReadAhead = 4 * kSectorsPerRead;
constexpr int kMostReadAhead = 12 * kSectorsPerRead;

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

// The drive's own read function and the sector paranoia has been asked for, while it
// reads on this thread.
struct ParanoiaRead {
    long (*driveRead)(cdrom_drive_t*, void*, lsn_t, long) = nullptr;
    int lsn = 0;
};
thread_local ParanoiaRead paranoiaRead;

// Damage closer ahead than kParanoiaReach keeps paranoia from handing the sector out:
// it reads around it again and again, many commands a round, and fills in a sector at a
// time when it gives up. A read there that fails ends paranoia's read at once, as the
// one error it does not retry does (ENOMEDIUM), and the sectors are read plainly.
long ReadWithinReach(cdrom_drive_t* drive, void* buffer, lsn_t begin, long sectors)
{
    const long read = paranoiaRead.driveRead(drive, buffer, begin, sectors);
    if (read != sectors && begin < paranoiaRead.lsn + kParanoiaReach) {
        paranoiaUnread.push_back(begin);
        errno = ENOMEDIUM;
        return -1;
    }
    return read;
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
    // Asked once a sector has failed its retries: whether the disc itself has gone, so
    // that the range fails; a sector of a disc that is still there plays as silence.
    virtual bool DiscGone() = 0;
    // count sectors from lsn as little-endian frames into out; false on a read error.
    virtual bool Read(int lsn, int count, std::byte* out) = 0;
};

class DiscReader::ImageSource final : public Source {
public:
    explicit ImageSource(std::unique_ptr<ImageDisc> disc) : disc_(std::move(disc)) {}
    bool Valid() const override { return disc_ != nullptr; }
    int LeadOutLsn() const override { return disc_->TableOfContents().leadOutLsn; }
    int MaxSectorsPerRead() const override { return kSectorsPerRead; }
    // An image that cannot be read has shrunk or gone.
    bool DiscGone() override { return true; }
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
        // A read that fails is not retried inside paranoia's interface (up to nine
        // commands, shrinking): its overlapping reads and the plain reads here find
        // the sectors that still read.
        drive_->error_retry = 0;
        driveRead_ = drive_->read_audio;
        drive_->read_audio = ReadWithinReach;
        paranoia_ = NewParanoia(drive_);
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
    // A drive refuses every read once its tray opens or its disc goes, as it refuses
    // damage; only then does it also say it is not ready.
    bool DiscGone() override { return mmc_test_unit_ready(cdio_.get(), 0) != DRIVER_OP_SUCCESS; }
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
        PlainNearDamage(lsn);
        if (plainLeft_ == 0) {
            if (ParanoiaSector(lsn, out))
                return true;
            plainLeft_ = kPlainAfterDamage;
            PlainNearDamage(lsn);
        }
        nextLsn_ = -1;
        if (!SingleSector(lsn, out)) {
            plainLeft_ = kPlainAfterDamage;
            return false;
        }
        --plainLeft_;
        return true;
    }

    static cdrom_paranoia_t* NewParanoia(cdrom_drive_t* drive)
    {
        cdrom_paranoia_t* paranoia = cdio_paranoia_init(drive);
        if (paranoia)
            cdio_paranoia_modeset(paranoia, PARANOIA_MODE_OVERLAP);
        return paranoia;
    }

    // Damage paranoia met reading ahead is taken plainly, before its own retries are
    // spent on it.
    void PlainNearDamage(int lsn)
    {
        if (damageAhead_ < 0 || lsn + kParanoiaReach < damageAhead_)
            return;
        plainLeft_ = std::max(plainLeft_, std::max(0, damageAhead_ - lsn) + kPlainAfterDamage);
        damageAhead_ = -1;
    }

    bool ParanoiaSector(int lsn, std::byte* out)
    {
        if (lsn != nextLsn_) {
            // Paranoia keeps what it read around damage (zeros where a read failed) past
            // a seek, and would take it for the disc's sound: after damage it starts afresh.
            if (damaged_)
                ForgetDamage();
            if (!paranoia_ || cdio_paranoia_seek(paranoia_, lsn, SEEK_SET) < 0) {
                nextLsn_ = -1;
                return false;
            }
            seekLsn_ = lsn;
        }
        cdio_paranoia_cachemodel_size(paranoia_, std::min(kMostReadAhead, kFirstReadAhead + (lsn - seekLsn_)));
        paranoiaUnread.clear();
        paranoiaSkipped = false;
        paranoiaRead = {driveRead_, lsn};
        // Paranoia gives host-order samples; NULL when the disc has gone.
        const std::int16_t* samples = cdio_paranoia_read_limited(paranoia_, NoteReadErrors, 20);
        const bool unread = paranoiaSkipped
            || std::any_of(paranoiaUnread.begin(), paranoiaUnread.end(),
                [lsn](long from) { return Covers(from, lsn); });
        for (const long from : paranoiaUnread)
            if (from > lsn && (damageAhead_ < 0 || from < damageAhead_))
                damageAhead_ = int(from);
        if (!samples || unread || !paranoiaUnread.empty())
            damaged_ = true;
        if (!samples || unread) {
            nextLsn_ = -1;
            return false;
        }
        qToLittleEndian<std::int16_t>(samples, kBytesPerSector / 2, out);
        nextLsn_ = lsn + 1;
        return true;
    }

    void ForgetDamage()
    {
        cdio_paranoia_free(paranoia_);
        paranoia_ = NewParanoia(drive_);
        damaged_ = false;
    }

    // A plain read of the sector, in the byte order paranoia found the drive to use.
    // Clean stretches are read a command's worth at a time, so that a slow drive keeps
    // up. A command that fails is tried again at half the size, towards the sector that
    // failed it, and after a sector that does not read the commands start at one sector
    // and double: damage costs a few commands more than its own sectors.
    bool SingleSector(int lsn, std::byte* out)
    {
        if ((lsn < plainFrom_ || lsn >= plainFrom_ + plainCount_) && !ReadPlain(lsn))
            return false;
        std::memcpy(out, plain_.data() + std::ptrdiff_t(lsn - plainFrom_) * kBytesPerSector, kBytesPerSector);
        return true;
    }

    bool ReadPlain(int lsn)
    {
        plainCount_ = 0;
        int chunk = std::min(std::clamp(plainLeft_, 1, kSectorsPerRead), plainChunk_);
        if (lsn < suspectEnd_)
            chunk = std::min(chunk, std::max(1, (suspectEnd_ - lsn) / 2));
        plain_.resize(std::size_t(chunk) * kBytesPerSector);
        while (cdio_read_audio_sectors(cdio_.get(), plain_.data(), lsn, std::uint32_t(chunk)) != DRIVER_OP_SUCCESS) {
            suspectEnd_ = lsn + chunk;
            if (chunk == 1) {
                plainChunk_ = 1;
                return false;
            }
            chunk /= 2;
        }
        plainFrom_ = lsn;
        plainCount_ = chunk;
        plainChunk_ = std::min(kSectorsPerRead, 2 * plainChunk_);
        if (drive_->bigendianp == 1) {
            auto* samples = reinterpret_cast<std::uint16_t*>(plain_.data());
            for (std::size_t i = 0; i < std::size_t(chunk) * kBytesPerSector / 2; ++i)
                samples[i] = static_cast<std::uint16_t>(samples[i] << 8 | samples[i] >> 8);
        }
        return true;
    }

    CdioHandle cdio_;
    cdrom_drive_t* drive_ = nullptr;
    cdrom_paranoia_t* paranoia_ = nullptr;
    long (*driveRead_)(cdrom_drive_t*, void*, lsn_t, long) = nullptr; // the drive's own read
    int nextLsn_ = -1;
    int seekLsn_ = 0; // where paranoia was sought last
    bool damaged_ = false; // paranoia's reads have failed since it was made
    int plainLeft_ = 0; // sectors still to read plainly after damage
    int damageAhead_ = -1; // the first sector ahead that paranoia could not read
    std::vector<std::byte> plain_; // sectors read plainly, from plainFrom_ on
    int plainFrom_ = 0;
    int plainCount_ = 0;
    int plainChunk_ = kSectorsPerRead; // the most the next plain read takes
    int suspectEnd_ = -1; // the end of the last plain read that failed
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
            for (int i = 0; i < count; ++i) {
                if (!ReadOrSilence(lsn + i, buffer.data() + static_cast<std::ptrdiff_t>(i) * kBytesPerSector)) {
                    ReportLost();
                    source_.reset();
                    feed_.FailRange(task.job);
                    return;
                }
            }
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

bool DiscReader::ReadOrSilence(int lsn, std::byte* out)
{
    for (int attempt = 0; attempt < kAttemptsPerSector; ++attempt) {
        if (source_->Read(lsn, 1, out)) {
            ReportLost();
            return true;
        }
    }
    if (source_->DiscGone())
        return false;
    std::memset(out, 0, kBytesPerSector);
    if (lostFirst_ >= 0 && lsn != lostLast_ + 1)
        ReportLost();
    if (lostFirst_ < 0)
        lostFirst_ = lsn;
    lostLast_ = lsn;
    return true;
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
