/*
 * Answers SCSI commands and Linux CD-ROM ioctls as a CD drive would, with a disc image as the
 * medium and a stored DriveConfig as the drive's state. Command decodes a CDB and hands it to a
 * handler; handlers that need the disc go through Ready first, which turns tray, medium and
 * spin-up state into a sense. Ioctl answers some requests from the configuration and turns others
 * into CDBs for Command. Both entries take mutex_, and Ioctl still holds it when Command locks it
 * again, so it has to be recursive. Image, lock flags, last sense and retry counts are shared
 * between calls.
 */
#include "SimDrive.h"

#include "platform/Toc.h"

#include <QString>

#include <linux/cdrom.h>
#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <scsi/scsi_ioctl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace drivesim {

namespace {

using platform::Toc;
using platform::TocTrack;
using platform::os::ImageDisc;

// A frame is one stereo pair of 16-bit samples, 4 bytes, so 2352 / 4 = 588 of them fill a raw
// sector.
constexpr int kFramesPerSector = 588;
constexpr int kRawSector = platform::kBytesPerSector;

// Sense keys and codes of the answers.
constexpr Sense kNoSense{};
// ErrnoOf turns key 0x02 into ENOMEDIUM, so an ioctl caller can't tell this sense from kNoMedium;
// only the last byte differs.
constexpr Sense kTrayOpen{0x02, 0x3A, 0x02};
constexpr Sense kNoMedium{0x02, 0x3A, 0x01};
// CommandForIoctl looks for this key and code 0x04 to decide that waiting will help, so a change
// here has to be made there as well.
constexpr Sense kBecomingReady{0x02, 0x04, 0x01};
// Code 0x20 is the one ILLEGAL REQUEST that ErrnoOf reports as EOPNOTSUPP; the others with key
// 0x05 become EIO.
constexpr Sense kInvalidOpcode{0x05, 0x20, 0x00};
constexpr Sense kOutOfRange{0x05, 0x21, 0x00};
constexpr Sense kInvalidField{0x05, 0x24, 0x00};
constexpr Sense kRemovalPrevented{0x05, 0x53, 0x02};
constexpr Sense kIllegalMode{0x05, 0x64, 0x00};

// The bytes are widened to unsigned before the shift, because a byte of 0x80 or more shifted by 24
// as an int would reach the sign bit. Callers that need a signed address cast the result to int32.
std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void PutBe16(std::uint8_t* p, unsigned v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}

void PutBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// An address as READ TOC gives it: a big-endian LBA, or 0, M, S, F of the absolute time.
void PutAddress(std::uint8_t* p, int lsn, bool msf)
{
    if (!msf) {
        PutBe32(p, static_cast<std::uint32_t>(lsn));
        return;
    }
    // Absolute time counts from the start of the lead-in offset, not from sector 0. With an offset
    // of 150 sectors, lsn 16350 becomes 16500: 16500 / 4500 = 3 minutes, 220 % 60 = 40 seconds,
    // frame 0.
    const int absolute = lsn + platform::kLeadInSectors;
    p[0] = 0;
    p[1] = std::uint8_t(absolute / (60 * 75));
    p[2] = std::uint8_t(absolute / 75 % 60);
    p[3] = std::uint8_t(absolute % 75);
}

// Copies what fits of a reply into the caller's buffer.
Sense Reply(const std::vector<std::uint8_t>& reply, std::uint8_t* out, unsigned length, unsigned* transferred)
{
    // A short buffer is no error: the caller gets the beginning, and transferred says how much.
    // The length field inside the reply was set from the full size, so a caller can ask for the
    // header first and then for the rest. With length 0 the buffer isn't touched.
    const unsigned n = std::min<unsigned>(length, static_cast<unsigned>(reply.size()));
    if (n > 0)
        std::memcpy(out, reply.data(), n);
    *transferred = n;
    return kNoSense;
}

// The control nibble of a TOC entry, where bit 0x04 marks a data track. Callers OR it with 0x10,
// the ADR value for position data, to get the whole byte.
std::uint8_t Control(const TocTrack& track)
{
    return track.audio ? 0x00 : 0x04;
}

// Takes the last track's session, so the tracks must be listed in session order. An empty table
// counts as one session.
int LastSession(const Toc& toc)
{
    return toc.tracks.empty() ? 1 : toc.tracks.back().session;
}

// The result points into toc and lives no longer than it does; it is null if the session has no
// track, which SessionLeadOut uses to recognise the last session.
const TocTrack* FirstOfSession(const Toc& toc, int session)
{
    for (const TocTrack& t : toc.tracks)
        if (t.session == session)
            return &t;
    return nullptr;
}

// Where a session's lead-out begins: the disc's for the last session, before the next
// session's lead-in and pregap otherwise.
int SessionLeadOut(const Toc& toc, int session)
{
    // If the next session starts at 200000 and the gap is 11400 sectors, this session ends at
    // 188600. Without a next session the disc's own lead-out is the end.
    const TocTrack* next = FirstOfSession(toc, session + 1);
    return next ? next->startLsn - platform::kSessionGapSectors : toc.leadOutLsn;
}

// CRC of a CD-Text pack: CRC-16/CCITT of its first 16 bytes, inverted.
std::uint16_t PackCrc(const std::uint8_t* p)
{
    // The register starts at 0 and takes the bits from the highest down. Sixteen zero bytes leave
    // it at 0, so their inverted CRC is 0xFFFF.
    std::uint16_t crc = 0;
    for (int i = 0; i < 16; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (p[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<std::uint16_t>(~crc);
}

// Builds the 18-byte packs of one CD-Text block: 4 header bytes, 12 of text, 2 of CRC. Call
// AddType once for each kind of text, then the public Finish once; sequence numbers run on through
// all of them, and the size packs need the final counts.
class CdTextPacks {
public:
    // strings[i] belongs to track first + i (0 for the disc).
    void AddType(std::uint8_t type, int first, const std::vector<QByteArray>& strings)
    {
        // The strings are joined with their terminators and cut into pieces of 12 bytes regardless
        // of where a string ends. "AB" and "C" give the 5 bytes A, B, 0, C, 0 and so one pack, (5
        // + 11) / 12 = 1.
        QByteArray stream;
        std::vector<std::pair<int, int>> owner; // (track, char position) of each byte
        for (std::size_t i = 0; i < strings.size(); ++i) {
            // Runs up to and including size(), so that the terminator has an owner too and owner
            // stays as long as stream.
            for (int c = 0; c <= strings[i].size(); ++c)
                owner.push_back({first + int(i), c});
            stream += strings[i];
            stream += '\0';
        }
        const int packs = (int(stream.size()) + 11) / 12;
        for (int p = 0; p < packs; ++p) {
            std::uint8_t pack[18] = {};
            // A pack's header describes its first text byte: the track that byte belongs to and
            // its place in that track's string. A 20-character disc title fills 21 bytes, so the
            // second pack starts at byte 12 with track 0 and position 12.
            const auto [track, position] = owner[std::size_t(p) * 12];
            pack[0] = type;
            pack[1] = std::uint8_t(track);
            pack[2] = std::uint8_t(sequence_++);
            // The position has four bits, and the bits above them hold the block number. A pack
            // that starts at character 24 therefore says 15; a larger value would look like
            // another block.
            pack[3] = std::uint8_t(std::min(position, 15));
            // The last pack may run out of text early; its remaining bytes stay zero from the
            // initialisation.
            for (int i = 0; i < 12 && p * 12 + i < stream.size(); ++i)
                pack[4 + i] = std::uint8_t(stream[p * 12 + i]);
            Finish(pack);
        }
        // Types run from 0x80 to 0x8F and are counted by their low digit; a type outside that
        // range would index past counts_.
        counts_[type - 0x80] += packs;
    }
    // The three size packs that close block 0.
    std::vector<std::uint8_t> Finish(int firstTrack, int lastTrack)
    {
        std::uint8_t info[36] = {};
        info[0] = 0x00; // ISO-8859-1
        info[1] = std::uint8_t(firstTrack);
        info[2] = std::uint8_t(lastTrack);
        // Set before the counts are copied, because the size packs must include themselves in the
        // table.
        counts_[15] = 3;
        for (int i = 0; i < 16; ++i)
            info[4 + i] = std::uint8_t(counts_[i]);
        // The number of the block's last pack, worked out before the three size packs are
        // numbered. After 5 text packs sequence_ is 5, the size packs become 5, 6 and 7, and this
        // byte says 7.
        info[20] = std::uint8_t(sequence_ + 2);
        info[28] = 0x09; // English
        // The 36 bytes are spread over three packs of 12, and the byte that holds the track in
        // text packs numbers the part, 0 to 2.
        for (int p = 0; p < 3; ++p) {
            std::uint8_t pack[18] = {};
            pack[0] = 0x8F;
            pack[1] = std::uint8_t(p);
            pack[2] = std::uint8_t(sequence_++);
            std::memcpy(pack + 4, info + p * 12, 12);
            Finish(pack);
        }
        return bytes_;
    }

private:
    // Seals a pack and appends it. The CRC covers the header and the text, so both must be
    // complete before this call.
    void Finish(std::uint8_t* pack)
    {
        const std::uint16_t crc = PackCrc(pack);
        pack[16] = std::uint8_t(crc >> 8);
        pack[17] = std::uint8_t(crc);
        bytes_.insert(bytes_.end(), pack, pack + 18);
    }

    std::vector<std::uint8_t> bytes_;
    int sequence_ = 0;
    int counts_[16] = {};
};

// The image's names as a disc's CD-Text, block 0 in ISO-8859-1. A name the image lacks
// is a space, which readers trim away: an empty string would shift the names after it.
std::vector<std::uint8_t> CdTextOf(const ImageDisc& disc)
{
    const platform::CdText text = disc.Text();
    const Toc& toc = disc.TableOfContents();
    // An empty result makes READ TOC answer with the bare 4-byte header, as a disc without
    // CD-Text.
    if (text.Empty() || toc.tracks.empty())
        return {};
    const auto latin1 = [](const QString& s) { return s.isEmpty() ? QByteArray(" ") : s.toLatin1(); };
    // Entry 0 is the disc's title and the tracks follow in TOC order, since AddType numbers
    // strings by their position in the list.
    std::vector<QByteArray> titles{latin1(text.title)};
    for (const TocTrack& track : toc.tracks) {
        const auto found = text.tracks.find(track.number);
        titles.push_back(latin1(found == text.tracks.end() ? QString() : found->second));
    }
    CdTextPacks packs;
    packs.AddType(0x80, 0, titles);
    // Only the disc has an artist here, so this type holds a single string for track 0. Without
    // one the type is left out and its count stays 0.
    if (!text.artist.isEmpty())
        packs.AddType(0x81, 0, {latin1(text.artist)});
    return packs.Finish(toc.tracks.front().number, toc.tracks.back().number);
}

// Picks the errno for a failed command. It is only asked about failures, and a drive that is
// becoming ready is waited for in CommandForIoctl before it gets here.
int ErrnoOf(const Sense& sense)
{
    if (sense.key == 0x02)
        return ENOMEDIUM;
    if (sense.key == 0x05 && sense.asc == 0x20)
        return EOPNOTSUPP;
    return EIO;
}

} // namespace

// The seed mixes the process id with the drive's index, so that drives in one process and runs in
// different processes get different jitter. If the configuration can't be loaded, the node falls
// back to the name under /dev.
SimDrive::SimDrive(const std::string& folder, const std::string& name, int index)
    : file_(folder, name), index_(index), random_(static_cast<unsigned>(getpid()) * 7919u + unsigned(index))
{
    DriveConfig config;
    node_ = file_.Load(&config) ? config.node : "/dev/" + name;
}

bool SimDrive::Config(DriveConfig* config)
{
    std::lock_guard lock(mutex_);
    return file_.Load(config);
}

// Returns an empty string for an unknown attribute or a configuration that can't be loaded.
// Otherwise the value is padded or cut to the field's width and ends in a newline: a vendor "ABC"
// gives ABC, five spaces and the newline.
std::string SimDrive::SysfsText(const std::string& attribute)
{
    DriveConfig config;
    if (!Config(&config))
        return {};
    // The kernel shows INQUIRY's fields as they stand, padded with spaces.
    const auto field = [](std::string text, std::size_t width) {
        text.resize(width, ' ');
        return text + "\n";
    };
    if (attribute == "vendor")
        return field(config.vendor, 8);
    if (attribute == "model")
        return field(config.product, 16);
    if (attribute == "rev")
        return field(config.revision, 4);
    return {};
}

// Keeps the opened image until its path or its load time changes. The load time is part of the key
// so that ejecting and reloading the same image counts as a new disc. disc_ owns the result, so
// the pointer is good only until another disc is opened. An image that fails to open yields null
// and isn't tried again under the same key.
ImageDisc* SimDrive::Disc(const DriveConfig& config)
{
    if (config.image.empty())
        return nullptr;
    if (config.image != discImage_ || config.loadedAtMs != discLoadedAt_) {
        disc_ = platform::os::OpenImageDisc(QString::fromLocal8Bit(config.image.c_str())).disc;
        discImage_ = config.image;
        discLoadedAt_ = config.loadedAtMs;
        // The counts of failed reads belong to the disc just replaced; a fresh load makes sectors
        // with limited retries fail again from the start.
        failures_.clear();
    }
    return disc_.get();
}

// The order matters: an open tray hides a configured image, and spin-up counts only once there is
// a disc. Loaded at 1000 ms with a spin-up of 500, the drive is becoming ready up to 1499 and
// ready from 1500.
SimDrive::Status SimDrive::StatusNow(const DriveConfig& config)
{
    if (config.trayOpen)
        return Status::TrayOpen;
    if (!Disc(config))
        return Status::NoDisc;
    if (NowMs() < config.loadedAtMs + config.spinUpMs)
        return Status::BecomingReady;
    return Status::Ready;
}

Sense SimDrive::NotReadySense(Status status) const
{
    switch (status) {
    case Status::TrayOpen:
        return kTrayOpen;
    case Status::NoDisc:
        return kNoMedium;
    case Status::BecomingReady:
        return kBecomingReady;
    case Status::Ready:
        break;
    }
    return kNoSense;
}

// The common start of the commands that need the medium. On success config is loaded and disc
// isn't null, because StatusNow reports NoDisc for a null one; on failure disc is left as it was,
// so check the sense before using it.
Sense SimDrive::Ready(DriveConfig* config, ImageDisc** disc)
{
    if (!file_.Load(config))
        return kNoMedium;
    const Status status = StatusNow(*config);
    if (status != Status::Ready)
        return NotReadySense(status);
    *disc = Disc(*config);
    return kNoSense;
}

// Runs one CDB and returns its sense, which also stays in lastSense_ for a later REQUEST SENSE.
// The handlers limit their replies by length and don't look at the allocation length in the CDB.
// transferred is cleared first, so paths that fail or carry no data report 0.
Sense SimDrive::Command(const std::uint8_t* cdb, int cdbLength, Direction direction, std::uint8_t* data,
    unsigned length, unsigned* transferred)
{
    std::lock_guard lock(mutex_);
    *transferred = 0;
    static_cast<void>(direction);
    if (cdbLength < 6)
        return lastSense_ = kInvalidField;
    DriveConfig config;
    ImageDisc* disc = nullptr;
    Sense result = kNoSense;
    switch (cdb[0]) {
    case 0x00: // TEST UNIT READY
        result = Ready(&config, &disc);
        break;
    // Reports the sense of the previous command in the fixed 18-byte format; byte 7 counts what
    // follows it, 18 - 8 = 10. It returns directly and clears the stored sense, so asking twice
    // gives the error once.
    case 0x03: { // REQUEST SENSE
        std::vector<std::uint8_t> reply(18);
        reply[0] = 0x70;
        reply[2] = lastSense_.key;
        reply[7] = 10;
        reply[12] = lastSense_.asc;
        reply[13] = lastSense_.ascq;
        lastSense_ = kNoSense;
        return Reply(reply, data, length, transferred);
    }
    case 0x12: // INQUIRY
        result = Inquiry(cdb, data, length, transferred);
        break;
    case 0x1B: // START STOP UNIT
        result = StartStop(cdb);
        break;
    // This lock stops an eject through START STOP UNIT. The CDROMEJECT ioctl looks at keepLocked_
    // instead, which CDROM_LOCKDOOR sets.
    case 0x1E: // PREVENT ALLOW MEDIUM REMOVAL
        doorLocked_ = (cdb[4] & 0x01) != 0;
        break;
    // The reply names the last block, not the number of blocks: a lead-out at 1000 gives 999.
    case 0x25: // READ CAPACITY
        result = Ready(&config, &disc);
        if (!result.Failed()) {
            std::vector<std::uint8_t> reply(8);
            PutBe32(reply.data(), static_cast<std::uint32_t>(disc->TableOfContents().leadOutLsn - 1));
            PutBe32(reply.data() + 4, 2048);
            result = Reply(reply, data, length, transferred);
        }
        break;
    case 0x28: // READ(10)
        if (cdbLength < 10)
            return lastSense_ = kInvalidField;
        // The address stays unsigned here, so a value with the top bit set becomes a large
        // positive number and fails the range check in ReadData.
        result = ReadData(Be32(cdb + 2), (cdb[7] << 8) | cdb[8], data, length, transferred);
        break;
    case 0x42: // READ SUB-CHANNEL
        result = ReadSubChannel(cdb, data, length, transferred);
        break;
    case 0x43: // READ TOC/PMA/ATIP
        result = ReadToc(cdb, data, length, transferred);
        break;
    case 0x46: // GET CONFIGURATION
        result = GetConfiguration(cdb, data, length, transferred);
        break;
    case 0x4A: // GET EVENT STATUS NOTIFICATION
        result = EventStatus(cdb, data, length, transferred);
        break;
    case 0x51: // READ DISC INFORMATION
        result = DiscInformation(data, length, transferred);
        break;
    case 0x1A: // MODE SENSE(6)
    case 0x5A: // MODE SENSE(10)
        result = ModeSense(cdb, cdb[0] == 0x5A, data, length, transferred);
        break;
    case 0x15: // MODE SELECT(6)
    case 0x55: // MODE SELECT(10): the block size libcdio sets for mode 2 reads
    // These three succeed without any effect: the data of a MODE SELECT isn't looked at, and no
    // speed is stored.
    case 0xBB: // SET CD SPEED
        break;
    case 0xB9: { // READ CD MSF
        if (cdbLength < 12)
            return lastSense_ = kInvalidField;
        // The end address is exclusive. With an offset of 150, 0:02:00 to 0:02:10 gives from 0 and
        // to 10, ten sectors. An end before the start makes the count negative, which ReadCd
        // refuses as out of range.
        const std::int64_t from = (cdb[3] * 60 + cdb[4]) * 75 + cdb[5] - platform::kLeadInSectors;
        const std::int64_t to = (cdb[6] * 60 + cdb[7]) * 75 + cdb[8] - platform::kLeadInSectors;
        result = ReadCd(from, to - from, (cdb[1] >> 2) & 7, cdb[9], cdb[10], data, length, transferred);
        break;
    }
    case 0xBE: // READ CD
        if (cdbLength < 12)
            return lastSense_ = kInvalidField;
        // The address is signed in this command, so 0xFFFFFFFF means -1 and is refused by ReadCd.
        // The count has 24 bits.
        result = ReadCd(static_cast<std::int32_t>(Be32(cdb + 2)), (cdb[6] << 16) | (cdb[7] << 8) | cdb[8],
            (cdb[1] >> 2) & 7, cdb[9], cdb[10], data, length, transferred);
        break;
    default:
        result = kInvalidOpcode;
        break;
    }
    // A success is stored as well, so REQUEST SENSE after it finds no error left over from earlier
    // commands.
    lastSense_ = result;
    return result;
}

// Answers without a disc and with the tray open, as it doesn't go through Ready.
Sense SimDrive::Inquiry(const std::uint8_t* cdb, std::uint8_t* out, unsigned length, unsigned* transferred)
{
    if (cdb[1] & 0x01) // vital product data pages: none
        return kInvalidField;
    DriveConfig config;
    file_.Load(&config);
    // Filling with spaces first pads the text fields; put then copies at most the field's width,
    // so longer names are cut and shorter ones keep the padding.
    std::vector<std::uint8_t> reply(36, ' ');
    reply[0] = 0x05; // CD/DVD device
    reply[1] = 0x80; // removable medium
    reply[2] = 0x05;
    reply[3] = 0x32;
    // Counts the bytes after this one: 36 - 5 = 31.
    reply[4] = 31;
    reply[5] = reply[6] = reply[7] = 0;
    const auto put = [&](std::size_t at, const std::string& text, std::size_t width) {
        std::memcpy(reply.data() + at, text.data(), std::min(width, text.size()));
    };
    put(8, config.vendor, 8);
    put(16, config.product, 16);
    put(32, config.revision, 4);
    return Reply(reply, out, length, transferred);
}

Sense SimDrive::StartStop(const std::uint8_t* cdb)
{
    const bool loadEject = (cdb[4] & 0x02) != 0;
    const bool start = (cdb[4] & 0x01) != 0;
    // Without the load/eject bit the command would just start or stop the motor, which has no
    // counterpart here. With it, start closes the tray and its absence opens it.
    if (!loadEject)
        return kNoSense;
    // The lock holds back opening only; closing the tray goes through regardless.
    if (!start && doorLocked_)
        return kRemovalPrevented;
    OpenTray(!start);
    return kNoSense;
}

// Moves the tray in the stored configuration. If it is already where it should be, nothing is
// counted and the load time stays, so closing a closed tray doesn't restart the spin-up.
void SimDrive::OpenTray(bool open)
{
    file_.Update([open](DriveConfig& c) {
        if (c.trayOpen == open)
            return;
        c.trayOpen = open;
        // With an image in the tray both directions count as a change, so an eject and a reload
        // add 2. Closing also sets a new load time, from which StatusNow measures the spin-up and
        // by which Disc sees a new disc.
        if (!c.image.empty()) {
            ++c.changes;
            if (!open)
                c.loadedAtMs = NowMs();
        }
    });
    // An open tray leaves nothing to lock in, and a lock left over would otherwise block the next
    // eject.
    if (open)
        doorLocked_ = false;
}

Sense SimDrive::ReadToc(const std::uint8_t* cdb, std::uint8_t* out, unsigned length, unsigned* transferred)
{
    DriveConfig config;
    ImageDisc* disc = nullptr;
    if (const Sense sense = Ready(&config, &disc); sense.Failed())
        return sense;
    const Toc& toc = disc->TableOfContents();
    const bool msf = (cdb[1] & 0x02) != 0;
    int format = cdb[2] & 0x0F;
    // The top two bits of the last CDB byte count only when the usual field is 0: 0x40 there asks
    // for format 1 and 0x80 for format 2.
    if (format == 0 && (cdb[9] & 0xC0))
        format = cdb[9] >> 6; // the older place of the format
    const int first = toc.tracks.front().number;
    const int last = toc.tracks.back().number;
    std::vector<std::uint8_t> reply(4);
    switch (format) {
    case 0: { // TOC
        // The first track wanted: 0 lists them all, and 0xAA leaves just the lead-out. With tracks
        // 1 to 3 and from 2, the entries are 2, 3 and 0xAA: 4 + 3 * 8 = 28 bytes, and the length
        // field says 26.
        const int from = cdb[6];
        if (from > last && from != 0xAA)
            return kInvalidField;
        reply[2] = std::uint8_t(first);
        reply[3] = std::uint8_t(last);
        const auto add = [&](int number, std::uint8_t control, int lsn) {
            // An index, not a pointer, because the resize may move the reply's storage.
            const std::size_t at = reply.size();
            reply.resize(at + 8);
            reply[at + 1] = std::uint8_t(0x10 | control);
            reply[at + 2] = std::uint8_t(number);
            PutAddress(&reply[at + 4], lsn, msf);
        };
        for (const TocTrack& t : toc.tracks)
            if (from != 0xAA && t.number >= from)
                add(t.number, Control(t), t.startLsn);
        // The lead-out closes the list whatever the starting track was; CDROMREADTOCENTRY relies
        // on this when asked for 0xAA.
        add(0xAA, 0x00, toc.leadOutLsn);
        break;
    }
    case 1: { // session information: the first track of the last session
        const TocTrack* t = FirstOfSession(toc, LastSession(toc));
        reply[2] = 1;
        reply[3] = std::uint8_t(LastSession(toc));
        reply.resize(12);
        reply[5] = std::uint8_t(0x10 | Control(*t));
        reply[6] = std::uint8_t(t->number);
        PutAddress(&reply[8], t->startLsn, msf);
        break;
    }
    // Addresses are in M, S, F here whatever the MSF bit says. A single session of 10 tracks has
    // 13 descriptors of 11 bytes, so the reply is 4 + 143 = 147 bytes.
    case 2: { // full TOC: points A0, A1, A2 and the tracks of each session
        reply[2] = 1;
        reply[3] = std::uint8_t(LastSession(toc));
        for (int session = 1; session <= LastSession(toc); ++session) {
            const auto add = [&](std::uint8_t control, int point, int pmin, int psec, int pframe) {
                const std::size_t at = reply.size();
                reply.resize(at + 11);
                reply[at] = std::uint8_t(session);
                reply[at + 1] = std::uint8_t(0x10 | control);
                reply[at + 3] = std::uint8_t(point);
                reply[at + 8] = std::uint8_t(pmin);
                reply[at + 9] = std::uint8_t(psec);
                reply[at + 10] = std::uint8_t(pframe);
            };
            const auto addAt = [&](std::uint8_t control, int point, int lsn) {
                std::uint8_t a[4];
                PutAddress(a, lsn, true);
                add(control, point, a[1], a[2], a[3]);
            };
            std::vector<const TocTrack*> tracks;
            for (const TocTrack& t : toc.tracks)
                if (t.session == session)
                    tracks.push_back(&t);
            // A gap in the session numbers is skipped; front() and back() below need at least one
            // track.
            if (tracks.empty())
                continue;
            const bool data = std::any_of(tracks.begin(), tracks.end(), [](const TocTrack* t) { return !t->audio; });
            // A0 and A1 carry track numbers in the minute byte instead of a time. The second byte
            // of A0 is the disc type, with 0x20 for a later session that holds data.
            add(Control(*tracks.front()), 0xA0, tracks.front()->number, data && session > 1 ? 0x20 : 0x00, 0);
            add(Control(*tracks.back()), 0xA1, tracks.back()->number, 0, 0);
            addAt(Control(*tracks.back()), 0xA2, SessionLeadOut(toc, session));
            for (const TocTrack* t : tracks)
                addAt(Control(*t), t->number, t->startLsn);
        }
        break;
    }
    case 5: { // CD-Text
        const std::vector<std::uint8_t> packs = CdTextOf(*disc);
        reply.insert(reply.end(), packs.begin(), packs.end());
        break;
    }
    default:
        return kInvalidField;
    }
    // The length leaves out its own two bytes. It is written last, when the reply has its final
    // size.
    PutBe16(reply.data(), static_cast<unsigned>(reply.size() - 2));
    return Reply(reply, out, length, transferred);
}

// Tells whether a read of this sector fails now, and counts the failure, so asking changes the
// answer. The first range that contains the sector decides, both ends included. Negative retries
// mean it fails for good; with retries 2 the first two reads fail and the third and later ones
// succeed until Disc clears the counts.
bool SimDrive::SectorFails(const DriveConfig& config, std::int64_t lba)
{
    for (const BadRange& range : config.bad) {
        if (lba < range.first || lba > range.last)
            continue;
        if (range.retries < 0)
            return true;
        int& failed = failures_[lba];
        if (failed >= range.retries)
            return false;
        ++failed;
        return true;
    }
    return false;
}

namespace {
// Shared by all drives of the process, and atomic because AudioReads takes no lock. It counts
// calls of ReadAudioSectors, whatever their length and whether or not they succeed.
std::atomic<long> audioReads{0};
} // namespace

long SimDrive::AudioReads()
{
    return audioReads.load();
}

// Reads count raw sectors into out, which must have room for count * 2352 bytes. The range must
// already be checked, as ReadCd does. Out is written in the final copy alone, so a failed read
// leaves it as it was.
Sense SimDrive::ReadAudioSectors(const DriveConfig& config, ImageDisc& disc, std::int64_t lba, std::int64_t count,
    std::uint8_t* out)
{
    ++audioReads;
    if (config.slowMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(config.slowMs));
    // Stops at the first bad sector and names it in the sense. Later bad sectors in the same read
    // aren't asked, so their retries aren't used up.
    for (std::int64_t s = lba; s < lba + count; ++s) {
        if (SectorFails(config, s)) {
            Sense sense{0x03, 0x11, 0x00};
            sense.information = s;
            return sense;
        }
    }
    const int leadOut = disc.TableOfContents().leadOutLsn;
    // A drive without accurate stream starts one read in four a few frames off.
    std::int64_t shift = 0;
    // Without jitter the generator isn't touched. The shift lies between -jitterFrames and
    // jitterFrames and may turn out 0.
    if (config.jitterFrames > 0 && random_() % 4 == 0) {
        std::uniform_int_distribution<int> frames(-config.jitterFrames, config.jitterFrames);
        shift = frames(random_);
    }
    const std::int64_t firstFrame = lba * kFramesPerSector + shift;
    std::int64_t firstSector = firstFrame / kFramesPerSector;
    // Integer division rounds toward zero, but a negative start needs rounding down. For lba 0 and
    // a shift of -3, -3 / 588 would give sector 0; (-3 - 588 + 1) / 588 gives -1, and the offset
    // becomes -3 + 588 = 585 frames.
    if (firstFrame < 0)
        firstSector = (firstFrame - kFramesPerSector + 1) / kFramesPerSector;
    const std::int64_t offset = firstFrame - firstSector * kFramesPerSector;
    // A shifted read touches one sector more than was asked for, partly at its start and partly at
    // its end.
    const std::int64_t sectors = count + (offset ? 1 : 0);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(sectors) * kRawSector, 0);
    // Sectors before 0 or from the lead-out on aren't read from the image; their place in the
    // zeroed buffer stays silent. This happens when a shift pushes the read over an edge of the
    // disc.
    const std::int64_t from = std::max<std::int64_t>(firstSector, 0);
    const std::int64_t to = std::min<std::int64_t>(firstSector + sectors, leadOut);
    if (to > from
        && !disc.ReadAudio(int(from), int(to - from),
            reinterpret_cast<std::byte*>(buffer.data() + (from - firstSector) * kRawSector)))
        return Sense{0x03, 0x11, 0x00, lba};
    // The offset is in frames of 4 bytes: a shift of 5 frames starts the copy at byte 20.
    std::memcpy(out, buffer.data() + offset * 4, static_cast<std::size_t>(count) * kRawSector);
    return kNoSense;
}

// Checks a READ CD request completely before anything is read. Expected is the sector type from
// the CDB: 0 takes any, 1 demands audio, and 2 or more refuses audio.
Sense SimDrive::ReadCd(std::int64_t lba, std::int64_t count, int expected, std::uint8_t flags, std::uint8_t subchannel,
    std::uint8_t* out, unsigned length, unsigned* transferred)
{
    DriveConfig config;
    ImageDisc* disc = nullptr;
    if (const Sense sense = Ready(&config, &disc); sense.Failed())
        return sense;
    // A read of no sectors succeeds before the address is checked, with transferred still 0 from
    // Command.
    if (count == 0)
        return kNoSense;
    const Toc& toc = disc->TableOfContents();
    if (lba < 0 || count < 0 || lba + count > toc.leadOutLsn)
        return Sense{0x05, 0x21, 0x00, lba};
    // Audio sectors: the 2352 bytes of user data, without C2 pointers or sub-channel.
    if ((flags & 0xF8) == 0 || (flags & 0x06) || subchannel)
        return kInvalidField;
    if (std::uint64_t(count) * kRawSector > length)
        return kInvalidField;
    // All sectors are checked in advance, so a range that runs into the wrong kind of track
    // transfers nothing and uses up no retries.
    for (std::int64_t s = lba; s < lba + count; ++s) {
        const TocTrack* track = toc.TrackAt(int(s));
        const bool audio = track && track->audio;
        if ((expected == 1 && !audio) || (expected >= 2 && audio))
            return Sense{0x05, 0x64, 0x00, s};
        // Sectors between a session's lead-out and the start of the next session have addresses
        // below the disc's lead-out, so the range check above lets them through; they are refused
        // here.
        if (track && s >= SessionLeadOut(toc, track->session))
            return Sense{0x05, 0x21, 0x00, s};
    }
    const Sense sense = ReadAudioSectors(config, *disc, lba, count, out);
    if (!sense.Failed())
        *transferred = unsigned(count) * kRawSector;
    return sense;
}

// Reads 2048-byte blocks from data tracks. Sectors are checked one by one as they are read, so
// after a failure out may already hold the blocks before it, while transferred stays 0.
Sense SimDrive::ReadData(std::int64_t lba, std::int64_t count, std::uint8_t* out, unsigned length,
    unsigned* transferred)
{
    DriveConfig config;
    ImageDisc* disc = nullptr;
    if (const Sense sense = Ready(&config, &disc); sense.Failed())
        return sense;
    const Toc& toc = disc->TableOfContents();
    if (lba < 0 || lba + count > toc.leadOutLsn)
        return Sense{0x05, 0x21, 0x00, lba};
    if (std::uint64_t(count) * 2048 > length)
        return kInvalidField;
    std::vector<std::uint8_t> raw(kRawSector);
    for (std::int64_t i = 0; i < count; ++i) {
        const TocTrack* track = toc.TrackAt(int(lba + i));
        if (!track || track->audio)
            return Sense{0x05, 0x64, 0x00, lba + i};
        // The delay applies once to the whole command, not to every sector.
        if (config.slowMs > 0 && i == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(config.slowMs));
        if (SectorFails(config, lba + i) || !disc->ReadAudio(int(lba + i), 1, reinterpret_cast<std::byte*>(raw.data())))
            return Sense{0x03, 0x11, 0x00, lba + i};
        // Mode 1: 12 sync and 4 header bytes before the user data.
        std::memcpy(out + i * 2048, raw.data() + 16, 2048);
    }
    *transferred = unsigned(count) * 2048;
    return kNoSense;
}

Sense SimDrive::ReadSubChannel(const std::uint8_t* cdb, std::uint8_t* out, unsigned length, unsigned* transferred)
{
    DriveConfig config;
    ImageDisc* disc = nullptr;
    if (const Sense sense = Ready(&config, &disc); sense.Failed())
        return sense;
    std::vector<std::uint8_t> reply(4);
    reply[1] = 0x15; // no audio play in progress
    // Without this bit the caller wants the 4-byte header alone, and the data length below comes
    // out as 0.
    if (cdb[2] & 0x40) {
        const int format = cdb[3];
        if (format < 1 || format > 3)
            return kInvalidField;
        reply.resize(format == 1 ? 16 : 24);
        reply[4] = std::uint8_t(format);
        // Nothing plays, so the position reported is the start of the first track, index 1.
        if (format != 2) {
            const TocTrack& first = disc->TableOfContents().tracks.front();
            reply[5] = std::uint8_t(0x10 | Control(first));
            reply[6] = std::uint8_t(first.number);
            reply[7] = 1;
            if (format == 1) {
                PutAddress(&reply[8], first.startLsn, (cdb[1] & 0x02) != 0);
                PutAddress(&reply[12], 0, (cdb[1] & 0x02) != 0);
            }
        }
        // No media catalogue number nor ISRC: their valid bits stay clear.
    }
    // The length leaves out the whole 4-byte header: 12 for the position, 20 for the two others.
    PutBe16(reply.data() + 2, static_cast<unsigned>(reply.size() - 4));
    return Reply(reply, out, length, transferred);
}

Sense SimDrive::ModeSense(const std::uint8_t* cdb, bool ten, std::uint8_t* out, unsigned length, unsigned* transferred)
{
    // The top two bits choose between current, default and other values and are ignored. Asking
    // for all pages, 0x3F, gives the same single page.
    const int page = cdb[2] & 0x3F;
    if (page != 0x2A && page != 0x3F)
        return kInvalidField;
    DriveConfig config;
    file_.Load(&config);
    // The two forms differ in the header: the page's 22 bytes make 30 with the long one and 26
    // with the short one. The length leaves out its own field, so it says 28 or 25.
    const std::size_t header = ten ? 8 : 4;
    std::vector<std::uint8_t> reply(header + 22);
    std::uint8_t* p = reply.data() + header;
    p[0] = 0x2A; // capabilities and mechanical status
    p[1] = 20;
    p[2] = 0x03; // reads CD-R and CD-RW
    p[4] = 0x71; // audio play, mode 2 form 1 and 2, multi-session
    // CD-DA commands, R-W sub-channel, C2 pointers, ISRC, UPC; accurate stream only when reads land right.
    p[5] = static_cast<std::uint8_t>(0x01 | 0x04 | 0x10 | 0x20 | 0x40 | (config.jitterFrames > 0 ? 0 : 0x02));
    p[6] = static_cast<std::uint8_t>(0x01 | (doorLocked_ ? 0x02 : 0) | 0x08 | (1 << 5)); // lock, eject, tray
    p[7] = 0x03; // separate volume and mute
    PutBe16(p + 8, 7056); // 40x
    // 40 times the 176.4 kB/s of audio is 7056. After it come 256 volume levels, a buffer of 2048
    // KB and the current speed, equal to the maximum.
    PutBe16(p + 10, 256);
    PutBe16(p + 12, 2048);
    PutBe16(p + 14, 7056);
    if (ten)
        PutBe16(reply.data(), static_cast<unsigned>(reply.size() - 2));
    else
        reply[0] = std::uint8_t(reply.size() - 1);
    return Reply(reply, out, length, transferred);
}

// Works without a disc: the current profile is then 0, and the disc-dependent features are listed
// but not marked as current.
Sense SimDrive::GetConfiguration(const std::uint8_t* cdb, std::uint8_t* out, unsigned length, unsigned* transferred)
{
    DriveConfig config;
    file_.Load(&config);
    const bool disc = StatusNow(config) == Status::Ready;
    const int requestType = cdb[1] & 0x03;
    const unsigned starting = (cdb[2] << 8) | cdb[3];
    std::vector<std::uint8_t> reply(8);
    PutBe16(&reply[6], disc ? 0x0008 : 0x0000); // current profile: CD-ROM
    const auto feature = [&](unsigned code, std::uint8_t flags, std::vector<std::uint8_t> body) {
        // Request type 2 wants the one feature with the starting code; the other types get the
        // features from that code on. The calls below go in ascending order of code, as the list
        // must.
        if (requestType == 2 ? code != starting : code < starting)
            return;
        const std::size_t at = reply.size();
        reply.resize(at + 4 + body.size());
        PutBe16(&reply[at], code);
        reply[at + 2] = flags;
        reply[at + 3] = std::uint8_t(body.size());
        std::copy(body.begin(), body.end(), reply.begin() + std::ptrdiff_t(at + 4));
    };
    feature(0x0000, 0x03, {0x00, 0x08, std::uint8_t(disc ? 0x01 : 0x00), 0x00}); // profile list: CD-ROM
    feature(0x0001, 0x0B, {0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}); // core: ATAPI
    feature(0x0003, 0x03, {0x29, 0x00, 0x00, 0x00}); // removable medium: tray, eject, lock
    feature(0x001E, std::uint8_t(0x08 | (disc ? 0x01 : 0x00)), {0x00, 0x00, 0x00, 0x00}); // CD read
    // This length has four bytes and leaves itself out. With all four features the reply is 8 + 8
    // + 12 + 8 + 8 = 44 bytes, and the field says 40.
    PutBe32(reply.data(), static_cast<std::uint32_t>(reply.size() - 4));
    return Reply(reply, out, length, transferred);
}

Sense SimDrive::EventStatus(const std::uint8_t* cdb, std::uint8_t* out, unsigned length, unsigned* transferred)
{
    if (!(cdb[1] & 0x01)) // only polled operation
        return kInvalidField;
    DriveConfig config;
    file_.Load(&config);
    std::vector<std::uint8_t> reply(4);
    reply[3] = 0x10; // supports the media class
    // The media class is the only one answered. Byte 4, the event code, stays 0, so a caller
    // learns of a change from the state in byte 5: bit 0 for an open tray, bit 1 for a disc, which
    // counts as present while it spins up.
    if (cdb[4] & 0x10) {
        const Status status = StatusNow(config);
        reply.resize(8);
        reply[2] = 0x04; // media class
        reply[5] = static_cast<std::uint8_t>((status == Status::TrayOpen ? 0x01 : 0)
            | (status == Status::Ready || status == Status::BecomingReady ? 0x02 : 0));
    } else {
        reply[2] = 0x80; // no event available
    }
    PutBe16(reply.data(), static_cast<unsigned>(reply.size() - 2));
    return Reply(reply, out, length, transferred);
}

Sense SimDrive::DiscInformation(std::uint8_t* out, unsigned length, unsigned* transferred)
{
    DriveConfig config;
    ImageDisc* disc = nullptr;
    if (const Sense sense = Ready(&config, &disc); sense.Failed())
        return sense;
    const Toc& toc = disc->TableOfContents();
    std::vector<std::uint8_t> reply(34);
    // The 34 bytes without the two of the length field itself.
    PutBe16(reply.data(), 32);
    reply[2] = 0x0E; // complete disc, complete last session
    reply[3] = std::uint8_t(toc.tracks.front().number);
    reply[4] = std::uint8_t(LastSession(toc));
    reply[5] = std::uint8_t(FirstOfSession(toc, LastSession(toc))->number);
    reply[6] = std::uint8_t(toc.tracks.back().number);
    // Marks the disc type of a disc with several sessions; the full TOC uses the same value.
    reply[8] = LastSession(toc) > 1 ? 0x20 : 0x00;
    return Reply(reply, out, length, transferred);
}

// Runs a CDB the way the kernel does for an ioctl: 0 for success, -1 with errno for a failure. The
// wait ends when the spin-up time has passed or the tray or disc changes, since Command loads the
// configuration anew each round. Ioctl's lock is held meanwhile, so other calls on this drive wait
// too.
int SimDrive::CommandForIoctl(const std::uint8_t* cdb, int cdbLength, std::uint8_t* data, unsigned length)
{
    for (;;) {
        unsigned transferred = 0;
        const Sense sense = Command(cdb, cdbLength, Direction::FromDevice, data, length, &transferred);
        // The sr driver waits for a drive that is becoming ready.
        if (sense.key == 0x02 && sense.asc == 0x04) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (!sense.Failed())
            return 0;
        errno = ErrnoOf(sense);
        return -1;
    }
}

// The entry for ioctls. A drive that is not present fails with ENODEV before the request is looked
// at. onlyOpen says whether the caller holds the one open descriptor, which matters for ejecting
// and unlocking.
int SimDrive::Ioctl(unsigned long request, void* argument, bool onlyOpen)
{
    std::lock_guard lock(mutex_);
    DriveConfig config;
    if (!file_.Load(&config) || !config.present) {
        errno = ENODEV;
        return -1;
    }
    return IoctlLocked(request, argument, onlyOpen);
}

// Needs mutex_ held by the caller. Status and capability requests return their value directly,
// others fill the structure behind argument and return 0; failures are -1 with errno set.
int SimDrive::IoctlLocked(unsigned long request, void* argument, bool onlyOpen)
{
    DriveConfig config;
    file_.Load(&config);
    switch (request) {
    case CDROM_GET_CAPABILITY:
        return CDC_CLOSE_TRAY | CDC_OPEN_TRAY | CDC_LOCK | CDC_SELECT_SPEED | CDC_MULTI_SESSION | CDC_MCN
            | CDC_MEDIA_CHANGED | CDC_PLAY_AUDIO | CDC_RESET | CDC_DRIVE_STATUS | CDC_GENERIC_PACKET | CDC_CD_R
            | CDC_CD_RW | CDC_MRW;
    case CDROM_DRIVE_STATUS:
        switch (StatusNow(config)) {
        case Status::TrayOpen:
            return CDS_TRAY_OPEN;
        case Status::NoDisc:
            return CDS_NO_DISC;
        case Status::BecomingReady:
            return CDS_DRIVE_NOT_READY;
        case Status::Ready:
            return CDS_DISC_OK;
        }
        return CDS_NO_INFO;
    // An open tray and a disc still spinning up also count as no disc here. Unlike requests that
    // go through CommandForIoctl, this one doesn't wait.
    case CDROM_DISC_STATUS: {
        if (StatusNow(config) != Status::Ready)
            return CDS_NO_DISC;
        const Toc& toc = Disc(config)->TableOfContents();
        const bool audio = toc.HasAudioTrack();
        const bool data = std::any_of(toc.tracks.begin(), toc.tracks.end(), [](const TocTrack& t) { return !t.audio; });
        return audio && data ? CDS_MIXED : data ? CDS_DATA_1 : CDS_AUDIO;
    }
    // Comparing and marking as seen happen in one update. With changes 4 and changesSeen 2 the
    // answer is 1, and the next query gets 0 whoever asks.
    case CDROM_MEDIA_CHANGED: {
        bool changed = false;
        file_.Update([&changed](DriveConfig& c) {
            changed = c.changes != c.changesSeen;
            c.changesSeen = c.changes;
        });
        return changed ? 1 : 0;
    }
    // The caller brings the time it last knew and gets the current one back, so callers track
    // changes independently and changesSeen isn't touched.
    case CDROM_TIMED_MEDIA_CHANGE: {
        auto* info = static_cast<cdrom_timed_media_change_info*>(argument);
        const bool changed = config.loadedAtMs > info->last_media_change;
        info->media_flags = changed ? MEDIA_CHANGED_FLAG : 0;
        info->last_media_change = config.loadedAtMs;
        return 0;
    }
    case CDROMREADTOCHDR: {
        // Starts from track 0 and asks for LBA addresses. The 12 bytes hold the header with the
        // first and last track number and one entry, which isn't used here.
        std::uint8_t cdb[10] = {0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0};
        std::uint8_t reply[12] = {};
        if (CommandForIoctl(cdb, 10, reply, sizeof reply) != 0)
            return -1;
        auto* header = static_cast<cdrom_tochdr*>(argument);
        header->cdth_trk0 = reply[2];
        header->cdth_trk1 = reply[3];
        return 0;
    }
    case CDROMREADTOCENTRY: {
        auto* entry = static_cast<cdrom_tocentry*>(argument);
        std::uint8_t cdb[10] = {0x43, 0, 0, 0, 0, 0, entry->cdte_track, 0, 12, 0};
        std::uint8_t reply[12] = {};
        if (CommandForIoctl(cdb, 10, reply, sizeof reply) != 0)
            return -1;
        // READ TOC starts with the first track at or after the one asked for. A request for track
        // 0 on a disc that begins with 1 gets track 1, which must not pass for an answer.
        if (reply[6] != entry->cdte_track) {
            errno = EIO;
            return -1;
        }
        entry->cdte_adr = 1; // Q sub-channel mode 1: positions
        entry->cdte_ctrl = (reply[5] & 0x04) ? 4 : 0;
        // The address was asked for as an LBA, so the M, S, F form is worked out here.
        const int lsn = static_cast<std::int32_t>(Be32(reply + 8));
        if (entry->cdte_format == CDROM_MSF) {
            const int absolute = lsn + platform::kLeadInSectors;
            entry->cdte_addr.msf.minute = std::uint8_t(absolute / (60 * 75));
            entry->cdte_addr.msf.second = std::uint8_t(absolute / 75 % 60);
            entry->cdte_addr.msf.frame = std::uint8_t(absolute % 75);
        } else {
            entry->cdte_addr.lba = lsn;
        }
        entry->cdte_datamode = (entry->cdte_ctrl & 0x04) ? 1 : 0;
        return 0;
    }
    case CDROMMULTISESSION: {
        auto* ms = static_cast<cdrom_multisession*>(argument);
        // Format 1 in byte 2 asks for the session information: reply[3] is the last session, and
        // the address is the start of its first track.
        std::uint8_t cdb[10] = {0x43, 0, 1, 0, 0, 0, 0, 0, 12, 0};
        std::uint8_t reply[12] = {};
        if (CommandForIoctl(cdb, 10, reply, sizeof reply) != 0)
            return -1;
        const int lsn = static_cast<std::int32_t>(Be32(reply + 8));
        ms->xa_flag = reply[3] > 1 ? 1 : 0;
        if (ms->addr_format == CDROM_MSF) {
            const int absolute = lsn + platform::kLeadInSectors;
            ms->addr.msf.minute = std::uint8_t(absolute / (60 * 75));
            ms->addr.msf.second = std::uint8_t(absolute / 75 % 60);
            ms->addr.msf.frame = std::uint8_t(absolute % 75);
        } else {
            // Any format other than MSF is answered as an LBA, and the field is set to say so.
            ms->addr_format = CDROM_LBA;
            ms->addr.lba = lsn;
        }
        return 0;
    }
    // The cleared structure is the answer: success with an empty catalogue number.
    case CDROM_GET_MCN: {
        auto* mcn = static_cast<cdrom_mcn*>(argument);
        std::memset(mcn, 0, sizeof *mcn);
        if (StatusNow(config) != Status::Ready) {
            errno = ENOMEDIUM;
            return -1;
        }
        return 0;
    }
    case CDROMSUBCHNL: {
        auto* sub = static_cast<cdrom_subchnl*>(argument);
        if (StatusNow(config) != Status::Ready) {
            errno = ENOMEDIUM;
            return -1;
        }
        // Saved across the memset, because the caller's format is the one field that has to
        // survive.
        const std::uint8_t format = sub->cdsc_format;
        std::memset(sub, 0, sizeof *sub);
        sub->cdsc_format = format;
        sub->cdsc_audiostatus = CDROM_AUDIO_NO_STATUS;
        return 0;
    }
    case CDROMREADAUDIO: {
        auto* ra = static_cast<cdrom_read_audio*>(argument);
        // One to 75 sectors, at most a second of audio. The caller's buffer must hold nframes *
        // 2352 bytes, up to 176400.
        if (ra->nframes < 1 || ra->nframes > 75) {
            errno = EINVAL;
            return -1;
        }
        std::int64_t lba = ra->addr.lba;
        if (ra->addr_format == CDROM_MSF)
            lba = (ra->addr.msf.minute * 60 + ra->addr.msf.second) * 75 + ra->addr.msf.frame - platform::kLeadInSectors;
        else if (ra->addr_format != CDROM_LBA) {
            errno = EINVAL;
            return -1;
        }
        // 0x04 is sector type 1 shifted left by two, so ReadCd refuses data tracks; 0x10 in byte 9
        // asks for the user data alone.
        std::uint8_t cdb[12] = {0xBE, 0x04};
        PutBe32(cdb + 2, static_cast<std::uint32_t>(lba));
        cdb[6] = std::uint8_t(ra->nframes >> 16);
        cdb[7] = std::uint8_t(ra->nframes >> 8);
        cdb[8] = std::uint8_t(ra->nframes);
        cdb[9] = 0x10;
        return CommandForIoctl(cdb, 12, ra->buf, unsigned(ra->nframes) * kRawSector);
    }
    case CDROMEJECT:
        // The kernel ejects only through the drive's one open descriptor, and not while locked.
        if (!onlyOpen || keepLocked_) {
            errno = EBUSY;
            return -1;
        }
        OpenTray(true);
        return 0;
    case CDROMCLOSETRAY:
        OpenTray(false);
        return 0;
    case CDROM_LOCKDOOR:
        // The argument is a flag, not an address: null unlocks. While others have the drive open,
        // only root may unlock it.
        if (!argument && !onlyOpen && geteuid() != 0) {
            errno = EBUSY;
            return -1;
        }
        // keepLocked_ blocks CDROMEJECT and doorLocked_ blocks START STOP UNIT; setting both makes
        // the lock hold on either way.
        keepLocked_ = argument != nullptr;
        doorLocked_ = keepLocked_;
        return 0;
    // Both return the same fixed options, and the argument isn't stored.
    case CDROM_SET_OPTIONS:
    case CDROM_CLEAR_OPTIONS:
        return CDO_AUTO_CLOSE | CDO_USE_FFLAGS | CDO_LOCK;
    // Accepted without effect, so that callers which set a speed or reset the drive can carry on.
    case CDROM_SELECT_SPEED:
    case CDROMRESET:
    case CDROMSTART:
    case CDROMSTOP:
    case CDROM_DEBUG:
        return 0;
    case CDROMPAUSE:
    case CDROMRESUME:
    case CDROMPLAYMSF:
    case CDROMPLAYTRKIND:
    case CDROMVOLCTRL:
    case CDROMVOLREAD:
        // No analogue output to play through.
        errno = EIO;
        return -1;
    case DVD_READ_STRUCT:
        // A CD in the drive: the drive refuses the DVD structure (ILLEGAL REQUEST 30/02).
        errno = EIO;
        return -1;
    case SCSI_IOCTL_GET_IDLUN: {
        auto* idlun = static_cast<int*>(argument);
        // The drive's index serves as the host number in the top byte: index 2 gives 0x02000000,
        // with 3 in the second int.
        idlun[0] = (index_ & 0xFF) << 24; // host N, channel 0, id 0, lun 0
        idlun[1] = index_ + 1;
        return 0;
    }
    case SCSI_IOCTL_GET_BUS_NUMBER:
        *static_cast<int*>(argument) = index_;
        return 0;
    // Version 3.5.27 of the sg interface, written as major * 10000 + minor * 100 + revision.
    case SG_GET_VERSION_NUM:
        *static_cast<int*>(argument) = 30527;
        return 0;
    case BLKSSZGET:
        *static_cast<int*>(argument) = 2048;
        return 0;
    // Counts 2048 bytes for each sector up to the lead-out, in line with READ CAPACITY, and is 0
    // while no disc is ready.
    case BLKGETSIZE64: {
        const ImageDisc* disc = StatusNow(config) == Status::Ready ? Disc(config) : nullptr;
        *static_cast<std::uint64_t*>(argument) = disc ? std::uint64_t(disc->TableOfContents().leadOutLsn) * 2048 : 0;
        return 0;
    }
    case BLKRRPART:
        errno = EINVAL;
        return -1;
    default:
        // The usual errno for a request the device doesn't know.
        errno = ENOTTY;
        return -1;
    }
}

} // namespace drivesim
