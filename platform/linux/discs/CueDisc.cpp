/*
 * Opens a cue sheet as a disc image and serves its audio by disc sector. OpenCueDisc parses the
 * sheet, opens its data files and measures each in sectors; LayOutCueSheet turns those lengths and
 * the track indexes into a TOC and a list of extents, and CueDisc looks up reads in that list. Raw
 * and sound files sit behind one reading interface, so an extent needs just a file index and a
 * sector within that file. File indexes in the sheet, the extents and the list of open files must
 * therefore agree.
 */
#include "platform/linux/discs/CueDisc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sndfile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <tuple>

namespace platform::os {

namespace {

// Four bytes hold one stereo frame of two 16-bit samples, so a 2352-byte sector has 588 frames.
constexpr int kFramesPerSector = kBytesPerSector / 4;
constexpr int kLeadInPregap = 2 * kSectorsPerSecond;
constexpr qint64 kLargestSheet = 1 << 20;

// One file of a sheet, read in whole audio sectors from the file's start.
class DataFile {
public:
    virtual ~DataFile() = default;
    virtual qint64 Sectors() const = 0;
    // Fills count * kBytesPerSector bytes at out, audio samples little-endian whatever the file's
    // own order. After false, part of out may already be written.
    virtual bool Read(int sector, int count, std::byte* out) = 0;
};

// Where a raw file changes its sector size: tracks of several modes share one file.
struct RawSegment {
    int fromSector = 0;
    // SegmentsOf leaves this at 0; RawFile's constructor works it out for the segments after the
    // first.
    qint64 fromByte = 0;
    int sectorBytes = kBytesPerSector;
};

class RawFile final : public DataFile {
public:
    // Takes ownership of fd. segments needs at least one entry, the first at sector 0 and the rest
    // ascending, because the constructor reads back() and SegmentOf steps back from its search
    // result.
    RawFile(int fd, qint64 size, std::vector<RawSegment> segments, bool bigEndian)
        : fd_(fd), size_(size), segments_(std::move(segments)), bigEndian_(bigEndian)
    {
        // Each byte offset builds on the one before it, so this runs front to back. With 1000
        // sectors of 2048 bytes before an audio track, the second segment starts at byte
        // 2,048,000.
        for (std::size_t i = 1; i < segments_.size(); ++i) {
            RawSegment& s = segments_[i];
            const RawSegment& before = segments_[i - 1];
            s.fromByte = before.fromByte + qint64(s.fromSector - before.fromSector) * before.sectorBytes;
        }
        const RawSegment& last = segments_.back();
        // A partial last sector still holds audio: it plays, padded with silence.
        const qint64 rest = std::max<qint64>(0, size_ - last.fromByte);
        // Rounds up: 5000 bytes left at 2352 a sector give (5000 + 2351) / 2352 = 3 sectors.
        sectors_ = last.fromSector + (rest + last.sectorBytes - 1) / last.sectorBytes;
    }
    ~RawFile() override { close(fd_); }
    // A copy would close the same descriptor a second time.
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    qint64 Sectors() const override { return sectors_; }

    bool Read(int sector, int count, std::byte* out) override
    {
        // Goes sector by sector because a run may cross into a segment with another sector size.
        for (int i = 0; i < count; ++i)
            if (!ReadSector(sector + i, out + std::ptrdiff_t(i) * kBytesPerSector))
                return false;
        if (bigEndian_)
            for (std::ptrdiff_t b = 0; b + 1 < std::ptrdiff_t(count) * kBytesPerSector; b += 2)
                std::swap(out[b], out[b + 1]);
        return true;
    }

private:
    const RawSegment& SegmentOf(int sector) const
    {
        // Finds the first segment that starts after the sector; the one before it holds the
        // sector. With segments at 0 and 1000, sector 999 falls in the first and 1000 in the
        // second.
        auto after = std::upper_bound(segments_.begin(), segments_.end(), sector,
            [](int s, const RawSegment& seg) { return s < seg.fromSector; });
        return *(after - 1);
    }

    bool ReadSector(int sector, std::byte* out)
    {
        // Clearing first makes the missing tail of a partial last sector, and the sectors skipped
        // below, come out as silence.
        std::memset(out, 0, kBytesPerSector);
        const RawSegment& seg = SegmentOf(sector);
        // Sectors shorter than an audio sector are data, which is never heard.
        if (seg.sectorBytes < kBytesPerSector)
            return true;
        // The step between sectors is the segment's own size, but at most kBytesPerSector bytes of
        // each are read: of a 2448-byte sector the last 96 are passed over.
        const qint64 at = seg.fromByte + qint64(sector - seg.fromSector) * seg.sectorBytes;
        // The file as it was opened: a read that comes up shorter means it shrank since.
        const auto expected = static_cast<std::size_t>(std::clamp<qint64>(size_ - at, 0, kBytesPerSector));
        return ReadAt(fd_, at, out, expected);
    }

    int fd_;
    qint64 size_;
    std::vector<RawSegment> segments_;
    bool bigEndian_;
    qint64 sectors_ = 0;
};

class SoundFile final : public DataFile {
public:
    // Takes ownership of file. frames must be the file's real length, since Read clamps to it and
    // counts fewer decoded frames as a failure.
    SoundFile(SNDFILE* file, sf_count_t frames) : file_(file), frames_(frames) {}
    ~SoundFile() override { sf_close(file_); }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    qint64 Sectors() const override { return (frames_ + kFramesPerSector - 1) / kFramesPerSector; }

    bool Read(int sector, int count, std::byte* out) override
    {
        std::memset(out, 0, std::size_t(count) * kBytesPerSector);
        const sf_count_t from = sf_count_t(sector) * kFramesPerSector;
        // Frames past the end keep the zeros set above. A file of 1000 frames has two sectors;
        // reading sector 1 decodes 1000 - 588 = 412 frames and leaves 176 silent.
        const sf_count_t wanted = std::clamp<sf_count_t>(frames_ - from, 0, sf_count_t(count) * kFramesPerSector);
        if (wanted == 0)
            return true;
        // Reads that follow on from each other need no seek. After a failed seek or a short read
        // the decoder's position is uncertain, so next_ becomes -1, which matches no sector and
        // forces a seek next time.
        if (from != next_ && sf_seek(file_, from, SEEK_SET) != from) {
            next_ = -1;
            return false;
        }
        samples_.resize(std::size_t(wanted) * 2);
        const sf_count_t got = sf_readf_short(file_, samples_.data(), wanted);
        next_ = got == wanted ? from + got : -1;
        if (got != wanted)
            return false;
        qToLittleEndian<std::int16_t>(samples_.data(), qsizetype(samples_.size()), out);
        return true;
    }

private:
    SNDFILE* file_;
    sf_count_t frames_;
    sf_count_t next_ = 0;
    std::vector<std::int16_t> samples_;
};

// The track whose sectors are in the file at its start: the last one beginning at
// or before it.
const CueTrack* TrackAtStartOf(const CueSheet& sheet, int file)
{
    const CueTrack* found = &sheet.tracks.front();
    // Points compare by file first, so a track with INDEX 00 in file 0 and INDEX 01 at the start
    // of file 1 is found for file 1. If no track begins that early, the first track stands in.
    for (const CueTrack& t : sheet.tracks)
        if (t.FirstIndex() <= CuePoint{file, 0})
            found = &t;
    return found;
}

std::vector<RawSegment> SegmentsOf(const CueSheet& sheet, int file)
{
    // The base entry covers the file from sector 0, which is why tracks starting at 0 are skipped
    // below. Further entries are added only where the sector size changes.
    std::vector<RawSegment> segments{{0, 0, TrackAtStartOf(sheet, file)->sectorBytes}};
    for (const CueTrack& t : sheet.tracks) {
        const CuePoint first = t.FirstIndex();
        if (first.file != file || first.sectors == 0)
            continue;
        if (t.sectorBytes != segments.back().sectorBytes)
            segments.push_back({first.sectors, 0, t.sectorBytes});
    }
    return segments;
}

// The named file beside the sheet; in another case when the exact name is missing.
QString FindDataFile(const QString& sheetPath, const QString& name)
{
    // QDir::filePath returns an absolute name unchanged, so the sheet's directory matters only for
    // relative names.
    const QString exact = QFileInfo(sheetPath).dir().filePath(name);
    if (QFileInfo::exists(exact))
        return exact;
    const QFileInfo wanted(exact);
    // Only the last part of the path is matched without regard to case; any directories in the
    // name must match exactly. With no match the exact path is returned, and OpenDataFile reports
    // it missing.
    const QStringList entries = wanted.dir().entryList(QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& entry : entries)
        if (entry.compare(wanted.fileName(), Qt::CaseInsensitive) == 0)
            return wanted.dir().filePath(entry);
    return exact;
}

// The descriptor passes to the returned object, which closes it when destroyed. On failure the
// result is null and *failure names the file as the sheet writes it.
std::unique_ptr<DataFile> OpenDataFile(const CueSheet& sheet, int index, const QString& path, QString* failure)
{
    const CueFile& file = sheet.files[std::size_t(index)];
    if (!QFileInfo::exists(path)) {
        *failure = QStringLiteral("the data file \"%1\" named by the cue sheet is missing").arg(file.name);
        return nullptr;
    }
    QString why;
    const int fd = OpenRegularFile(path, &why);
    if (fd < 0) {
        *failure = QStringLiteral("the data file \"%1\" named by the cue sheet: %2").arg(file.name, why);
        return nullptr;
    }
    if (file.type != CueFileType::Sound) {
        // Taking the size from the open descriptor measures the same file that will be read, even
        // if the path is replaced meanwhile.
        struct stat info {};
        if (fstat(fd, &info) != 0) {
            *failure =
                QStringLiteral("the data file \"%1\": %2").arg(file.name, QString::fromLocal8Bit(std::strerror(errno)));
            close(fd);
            return nullptr;
        }
        return std::make_unique<RawFile>(fd, info.st_size, SegmentsOf(sheet, index),
            file.type == CueFileType::Motorola);
    }
    SF_INFO info{};
    // SF_TRUE hands the descriptor to libsndfile: once this succeeds, sf_close closes it and close
    // must not be called as well.
    SNDFILE* sound = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!sound) {
        *failure = QStringLiteral("the data file \"%1\" is no sound file libsndfile reads (%2)")
                       .arg(file.name, QString::fromLocal8Bit(sf_strerror(nullptr)));
        close(fd);
        return nullptr;
    }
    // Nothing here resamples or mixes, and sector positions assume 588 stereo frames each, so
    // other formats are refused.
    if (info.samplerate != 44100 || info.channels != 2) {
        *failure = QStringLiteral("the data file \"%1\" is not CD audio (44.1 kHz stereo)").arg(file.name);
        sf_close(sound);
        return nullptr;
    }
    return std::make_unique<SoundFile>(sound, info.frames);
}

// Silence the sheet asks for at a place in a file; at one place, the previous
// track's POSTGAP comes first, then a session's gap, then PREGAP.
struct Insertion {
    CuePoint at;
    int order = 0;
    int sectors = 0;
    int startsTrack = -1; // index of the track whose INDEX 01 follows it
};

// Lists the silences in the order the layout meets them. Entries of zero length are harmless, as
// the layout makes no extent for them.
std::vector<Insertion> InsertionsOf(const CueSheet& sheet, const std::vector<int>& fileSectors)
{
    std::vector<Insertion> insertions;
    for (std::size_t k = 0; k < sheet.tracks.size(); ++k) {
        const CueTrack& t = sheet.tracks[k];
        if (k > 0) {
            const CueTrack& before = sheet.tracks[k - 1];
            insertions.push_back({t.FirstIndex(), 0, before.postgap});
            if (t.session != before.session) {
                // What the rip holds of the pregap counts towards the gap.
                const CuePoint first = t.FirstIndex();
                // When INDEX 00 lies in the earlier file, the pregap is the rest of that file plus
                // the start of the next. INDEX 00 at 9900 of 10,000 sectors and INDEX 01 at 50
                // give 100 + 50 = 150.
                const int held = t.index1.file == first.file
                    ? t.index1.sectors - first.sectors
                    : fileSectors[std::size_t(first.file)] - first.sectors + t.index1.sectors;
                // PREGAP is subtracted too because it gets an entry of its own. With 150 sectors
                // held and no PREGAP, 11,400 - 150 = 11,250 are added.
                insertions.push_back({t.FirstIndex(), 1, std::max(0, kSessionGapSectors - held - t.pregap)});
            }
        }
        // For track 1, a PREGAP of 00:03:00 is 225 sectors, of which 75 remain as silence; 150 or
        // fewer leave none.
        const int pregap = k == 0 ? std::max(0, t.pregap - kLeadInPregap) : t.pregap;
        // Added even when the length is zero, because this entry also marks where the track
        // starts.
        insertions.push_back({t.index1, 2, pregap, static_cast<int>(k)});
    }
    const int last = static_cast<int>(fileSectors.size()) - 1;
    insertions.push_back({{last, fileSectors.back()}, 0, sheet.tracks.back().postgap});
    // The layout consumes this list in a single pass, so it must ascend. Without INDEX 00, a
    // track's entries all share one point and order alone separates them.
    std::stable_sort(insertions.begin(), insertions.end(),
        [](const Insertion& a, const Insertion& b) { return std::tie(a.at, a.order) < std::tie(b.at, b.order); });
    return insertions;
}

class CueDisc final : public ImageDisc {
public:
    CueDisc(CueLayout layout, std::vector<std::unique_ptr<DataFile>> files, std::vector<QString> paths, CdText text)
        : layout_(std::move(layout)), files_(std::move(files)), paths_(std::move(paths)), text_(std::move(text))
    {
    }

    CdText Text() const override { return text_; }

    const Toc& TableOfContents() const override { return layout_.toc; }
    std::vector<QString> Files() const override { return paths_; }

    bool ReadAudio(int lsn, int count, std::byte* out) override
    {
        // Finds the first extent starting after lsn, then steps back to the one holding it.
        auto extent = std::upper_bound(layout_.extents.begin(), layout_.extents.end(), lsn,
            [](int l, const CueExtent& e) { return l < e.startLsn; });
        if (extent == layout_.extents.begin() || lsn < 0 || lsn + count > layout_.toc.leadOutLsn)
            return false;
        --extent;
        // Extents have no holes, so the next one starts exactly where this one ended. With extents
        // at 0 and 100, reading 20 sectors from 90 takes 10 from each.
        while (count > 0) {
            const int offset = lsn - extent->startLsn;
            const int n = std::min(count, extent->sectors - offset);
            if (extent->file < 0)
                std::memset(out, 0, std::size_t(n) * kBytesPerSector);
            else if (!files_[std::size_t(extent->file)]->Read(extent->fileSector + offset, n, out))
                return false;
            out += std::ptrdiff_t(n) * kBytesPerSector;
            lsn += n;
            count -= n;
            ++extent;
        }
        return true;
    }

private:
    CueLayout layout_;
    std::vector<std::unique_ptr<DataFile>> files_;
    std::vector<QString> paths_;
    CdText text_;
};

} // namespace

std::optional<CueLayout> LayOutCueSheet(const CueSheet& sheet, const std::vector<qint64>& allFileSectors,
    QString* failure)
{
    // Files longer than any disc are refused before their lengths are counted in int.
    *failure = BeyondMsfReach(std::accumulate(allFileSectors.begin(), allFileSectors.end(), qint64(0)));
    if (!failure->isEmpty())
        return std::nullopt;
    const std::vector<int> fileSectors(allFileSectors.begin(), allFileSectors.end());
    // An index exactly at the file's end passes. One beyond it would make the layout take sectors
    // the file does not have.
    for (const CueTrack& t : sheet.tracks) {
        for (const CuePoint& p : {t.FirstIndex(), t.index1}) {
            if (p.sectors > fileSectors[std::size_t(p.file)]) {
                *failure = QStringLiteral("track %1 lies beyond the end of \"%2\"")
                               .arg(t.number)
                               .arg(sheet.files[std::size_t(p.file)].name);
                return std::nullopt;
            }
        }
    }
    CueLayout layout;
    // 64-bit: the gaps a sheet asks for may take the disc beyond any CD, refused below.
    qint64 lsn = 0;
    // Empty runs add no extent, which keeps the start sectors distinct for the search in
    // ReadAudio.
    auto append = [&](int sectors, int file, int fileSector) {
        if (sectors > 0)
            layout.extents.push_back({static_cast<int>(lsn), sectors, file, fileSector});
        lsn += sectors;
    };
    const std::vector<Insertion> insertions = InsertionsOf(sheet, fileSectors);
    auto next = insertions.begin();
    // Copies each file up to the next insertion, adds the silence, then carries on from the same
    // place in the file. For a 30,000-sector file with track 2 at 10,000 and a PREGAP of 150,
    // track 2 starts at 10,150 and the lead-out is 30,150.
    for (int f = 0; f < static_cast<int>(fileSectors.size()); ++f) {
        int cursor = 0;
        for (; next != insertions.end() && next->at.file == f; ++next) {
            append(next->at.sectors - cursor, f, cursor);
            cursor = next->at.sectors;
            append(next->sectors, -1, 0);
            // Recorded after the silence is appended, so the start is that of INDEX 01 itself.
            if (next->startsTrack >= 0) {
                const CueTrack& t = sheet.tracks[std::size_t(next->startsTrack)];
                layout.toc.tracks.push_back({t.number, static_cast<int>(lsn), t.audio, t.session});
            }
        }
        append(fileSectors[std::size_t(f)] - cursor, f, cursor);
    }
    *failure = BeyondMsfReach(lsn);
    if (!failure->isEmpty())
        return std::nullopt;
    layout.toc.leadOutLsn = static_cast<int>(lsn);
    // Different points can still meet on the disc: INDEX 01 at the very end of one file and the
    // next track at the start of the following file leave nothing between them.
    for (const TocTrack& t : layout.toc.tracks) {
        if (layout.toc.TrackLengthSectors(t.number) <= 0) {
            *failure = QStringLiteral("track %1 is empty").arg(t.number);
            return std::nullopt;
        }
    }
    return layout;
}

namespace {

// Tracks with a blank title get no entry, and track performers are not carried over.
CdText SheetText(const CueSheet& sheet)
{
    CdText text{sheet.performer.trimmed(), sheet.title.trimmed(), {}};
    for (const CueTrack& track : sheet.tracks) {
        if (!track.title.trimmed().isEmpty())
            text.tracks[track.number] = track.title.trimmed();
    }
    return text;
}

} // namespace

std::unique_ptr<ImageDisc> OpenCueDisc(const QString& path, QString* failure)
{
    const int fd = OpenRegularFile(path, failure);
    if (fd < 0)
        return nullptr;
    QFile sheetFile;
    // On success sheetFile owns the descriptor and closes it; on failure it must be closed here.
    if (!sheetFile.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        close(fd);
        *failure = sheetFile.errorString();
        return nullptr;
    }
    // Checked before readAll, so a large audio or image file picked by mistake is not loaded into
    // memory.
    if (sheetFile.size() > kLargestSheet) {
        *failure = QStringLiteral("not a disc image (too large for a cue sheet)");
        return nullptr;
    }
    const CueParse parsed = ParseCueSheet(sheetFile.readAll());
    if (!parsed.sheet) {
        *failure = QStringLiteral("not a disc image (%1)").arg(parsed.error);
        return nullptr;
    }
    const CueSheet& sheet = *parsed.sheet;
    std::vector<std::unique_ptr<DataFile>> files;
    // The sheet itself comes first, so the path of file i is paths[i + 1], while files and sectors
    // use i directly.
    std::vector<QString> paths{path};
    std::vector<qint64> sectors;
    for (int i = 0; i < static_cast<int>(sheet.files.size()); ++i) {
        paths.push_back(FindDataFile(path, sheet.files[std::size_t(i)].name));
        // Returning early on a null entry also closes the files opened so far, through their
        // destructors.
        files.push_back(OpenDataFile(sheet, i, paths.back(), failure));
        if (!files.back())
            return nullptr;
        sectors.push_back(files.back()->Sectors());
    }
    std::optional<CueLayout> layout = LayOutCueSheet(sheet, sectors, failure);
    if (!layout)
        return nullptr;
    return std::make_unique<CueDisc>(std::move(*layout), std::move(files), std::move(paths), SheetText(sheet));
}

} // namespace platform::os
