/*
 * Reads ranges of CD audio on a thread of its own and pushes them to the playback feed. Run takes
 * tasks from the feed; for a read it makes sure that a source for the right disc is open, then
 * ReadRange copies sectors until the range ends or the feed drops it. Images are read in blocks
 * and drives sector by sector through paranoia, behind one Source interface. Sectors that stay
 * unreadable become silence, so a damaged spot does not shift the audio after it.
 */
#include "platform/linux/DiscReader.h"

#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::linux_cd {

namespace {

// At the CD rate of 75 sectors a second, 25 sectors are a third of a second of audio.
constexpr int kSectorsPerRead = 25;
constexpr int kAttemptsPerSector = 3;

void IgnoreProgress(long, paranoia_cb_mode_t) {}

} // namespace

class DiscReader::Source {
public:
    virtual ~Source() = default;
    virtual bool Valid() const = 0;
    virtual int LeadOutLsn() const = 0;
    virtual int MaxSectorsPerRead() const = 0;
    // count sectors from lsn as little-endian frames into out; false on a read error.
    virtual bool Read(int lsn, int count, std::byte* out) = 0;
};

class DiscReader::ImageSource final : public Source {
public:
    explicit ImageSource(CdioHandle cdio) : cdio_(std::move(cdio)) {}
    bool Valid() const override { return cdio_ != nullptr; }
    int LeadOutLsn() const override { return cdio_get_track_lsn(cdio_.get(), CDIO_CDROM_LEADOUT_TRACK); }
    int MaxSectorsPerRead() const override { return kSectorsPerRead; }
    bool Read(int lsn, int count, std::byte* out) override
    {
        // Image drivers hand back the file's bytes, which are little-endian. A read
        // past the end of the audio file is cut short yet reports success: clear the
        // buffer first, so that what was not read plays as silence, not as old audio.
        std::memset(out, 0, static_cast<std::size_t>(count) * kBytesPerSector);
        return cdio_read_audio_sectors(cdio_.get(), out, lsn, static_cast<std::uint32_t>(count))
            == DRIVER_OP_SUCCESS;
    }

private:
    CdioHandle cdio_;
};

class DiscReader::ParanoiaSource final : public Source {
public:
    explicit ParanoiaSource(CdioHandle cdio) : cdio_(std::move(cdio))
    {
        // Setup may stop at any step here; paranoia_ then stays null, Valid reports false, and the
        // destructor frees just what was made.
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
        // Paranoia is freed before the drive it reads from. This close leaves the CdIo handle
        // alone, since cdio_ destroys it after this body; the plain close would free it twice.
        if (drive_)
            cdio_cddap_close_no_free_cdio(drive_);
    }
    ParanoiaSource(const ParanoiaSource&) = delete;
    ParanoiaSource& operator=(const ParanoiaSource&) = delete;

    bool Valid() const override { return paranoia_ != nullptr; }
    int LeadOutLsn() const override { return cdio_get_track_lsn(cdio_.get(), CDIO_CDROM_LEADOUT_TRACK); }
    int MaxSectorsPerRead() const override { return 1; }
    bool Read(int lsn, int count, std::byte* out) override
    {
        for (int i = 0; i < count; ++i)
            if (!ReadSector(lsn + i, out + static_cast<std::ptrdiff_t>(i) * kBytesPerSector))
                return false;
        return true;
    }

private:
    bool ReadSector(int lsn, std::byte* out)
    {
        // Consecutive sectors need no seek: after sector 100, nextLsn_ is 101 and a read of 101
        // goes straight on. A failure sets -1, so that a retry seeks again instead of trusting the
        // old position.
        if (lsn != nextLsn_ && cdio_paranoia_seek(paranoia_, lsn, SEEK_SET) < 0) {
            nextLsn_ = -1;
            return false;
        }
        // Paranoia gives host-order samples; NULL when the disc has gone.
        const std::int16_t* samples = cdio_paranoia_read_limited(paranoia_, IgnoreProgress, 20);
        if (!samples) {
            nextLsn_ = -1;
            return false;
        }
        // The count is in 16-bit samples, hence half the bytes of a sector.
        qToLittleEndian<std::int16_t>(samples, kBytesPerSector / 2, out);
        nextLsn_ = lsn + 1;
        return true;
    }

    CdioHandle cdio_;
    cdrom_drive_t* drive_ = nullptr;
    cdrom_paranoia_t* paranoia_ = nullptr;
    int nextLsn_ = -1;
};

DiscReader::DiscReader(PlaybackFeed& feed, Drive drive, CdioHandle handle)
    : feed_(feed), drive_(std::move(drive)), pending_(std::move(handle)), thread_([this] { Run(); })
{
}

DiscReader::~DiscReader()
{
    // Run returns only on a Quit task, so the feed must be shut down before the join, or the join
    // could wait forever.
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
            // Both handles are closed before the release is acknowledged, so whoever waits for it
            // finds the drive no longer held by this reader.
            source_.reset();
            pending_.reset();
            feed_.AcknowledgeRelease();
            break;
        case ReaderTask::Read:
            last = task.range.generation;
            ReadRange(task.range);
            break;
        }
    }
}

bool DiscReader::EnsureSource(const PlayRange& range)
{
    // The lead-out serves as the mark of the disc: if it differs from the one in the range, the
    // sector numbers belong to another disc and the source is reopened.
    if (source_ && source_->LeadOutLsn() == range.leadOutLsn)
        return true;
    // The old handle is closed before a new one is opened, because an exclusive open would fail
    // against our own earlier one.
    source_.reset();
    CdioHandle cdio;
    // The handle given to the constructor is used for the first source only; later sources open
    // the drive or image anew.
    if (pending_)
        cdio = std::move(pending_);
    else
        cdio = drive_.image ? OpenImage(drive_.source) : OpenDriveExclusive(drive_.source);
    if (drive_.image)
        source_ = std::make_unique<ImageSource>(std::move(cdio));
    else
        source_ = std::make_unique<ParanoiaSource>(std::move(cdio));
    if (source_->Valid() && source_->LeadOutLsn() == range.leadOutLsn)
        return true;
    source_.reset();
    return false;
}

void DiscReader::ReadRange(const PlayRange& range)
{
    if (!EnsureSource(range)) {
        feed_.FailRange(range.generation);
        return;
    }
    std::vector<std::byte> buffer(static_cast<std::size_t>(source_->MaxSectorsPerRead()) * kBytesPerSector);
    for (int lsn = range.fromLsn; lsn < range.toLsn;) {
        if (!feed_.IsCurrent(range.generation))
            return;
        // The last block may be short: a range from 100 to 160 read from an image gives blocks of
        // 25, 25 and 10 sectors.
        const int count = std::min(source_->MaxSectorsPerRead(), range.toLsn - lsn);
        // A failed block is read again one sector at a time, so one bad sector does not silence
        // its neighbours. For a drive, whose block is a single sector, this makes up to four tries
        // in all.
        if (!source_->Read(lsn, count, buffer.data())) {
            for (int i = 0; i < count; ++i)
                ReadOrSilence(lsn + i, buffer.data() + static_cast<std::ptrdiff_t>(i) * kBytesPerSector);
        }
        if (!feed_.Push(range.generation, buffer.data(), static_cast<std::size_t>(count) * kFramesPerSector))
            return;
        lsn += count;
    }
    feed_.FinishRange(range.generation);
}

void DiscReader::ReadOrSilence(int lsn, std::byte* out)
{
    for (int attempt = 0; attempt < kAttemptsPerSector; ++attempt)
        if (source_->Read(lsn, 1, out))
            return;
    std::memset(out, 0, kBytesPerSector);
}

} // namespace platform::linux_cd
