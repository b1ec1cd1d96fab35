// The simulator answers as a drive: found, described and read through libcdio as a real
// one is, with the image's TOC, sessions, CD-Text and bytes, the sense a drive gives for
// what it refuses, O_EXCL between processes, and the tray, node and access knobs.
#include "SimulatedDrives.h"

#include "platform/linux/discs/CdioSupport.h"
#include "platform/linux/discs/ImageDisc.h"

#include "ChildProcess.h"
#include "LinuxCdTest.h"

#include <QFile>

#include <cdio/cdio.h>
#include <cdio/mmc.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <grp.h>

#include <cstring>
#include <vector>

namespace {

using namespace platform;
using quenda_test::DiscFolder;
using quenda_test::SimulatedDrives;

// GTEST_SKIP returns from the function it stands in, so this has to be expanded in the test body
// itself: inside a helper it would end only the helper. Each test runs it before it makes a disc
// or adds a drive.
#define REQUIRE_SIMULATOR()                                                                                            \
    do {                                                                                                               \
        if (!SimulatedDrives::Loaded())                                                                                \
            GTEST_SKIP() << SimulatedDrives::NotLoaded();                                                              \
    } while (0)

// Each test gets its own fixture object, hence its own disc folder and its own set of drives. The
// expected bytes come from reading the image directly, the actual ones through the device node,
// and a test compares the two.
class DriveSim : public ::testing::Test {
protected:
    void SetUp() override { os::QuietCdio(); }

    // Returns the path of the cue sheet. A failure is recorded without ending the test, since the
    // fatal assertions work only in functions that return void; the caller then goes on with an
    // empty path.
    QString MakeDisc(const QString& name, const QStringList& options)
    {
        const QString cue = discs_.Make(name, options);
        EXPECT_FALSE(cue.isEmpty()) << qPrintable(discs_.Error());
        return cue;
    }
    // The reference for the read tests: count sectors from lsn, taken from the image without going
    // through the drive. If the image does not open or the read fails, the failure is recorded and
    // the buffer is still returned at full size.
    static std::vector<std::uint8_t> ImageSectors(const QString& cue, int lsn, int count)
    {
        std::vector<std::uint8_t> bytes(std::size_t(count) * kBytesPerSector);
        const os::ImageOpening image = os::OpenImageDisc(cue);
        EXPECT_TRUE(image.disc && image.disc->ReadAudio(lsn, count, reinterpret_cast<std::byte*>(bytes.data())));
        return bytes;
    }

    DiscFolder discs_;
    // Declared after the folder, so it is destroyed first: the drives go before the discs they
    // were given.
    SimulatedDrives drives_;
};

// What came back from one SCSI command. A status of -1 means that none was obtained, because the
// node did not open or the ioctl failed; 0 is success and 2 is CHECK CONDITION, where the sense
// fields say why.
struct ScsiAnswer {
    int status = -1;
    std::uint8_t key = 0, asc = 0, ascq = 0;
    std::uint32_t information = 0;
    std::vector<std::uint8_t> data;
};

// Sends one command through SG_IO on a descriptor of its own, so a test can see the raw status and
// sense without libcdio between. The command is taken by value because the header wants a pointer
// to bytes that are not const. A length of 0 means a command that transfers no data.
ScsiAnswer SendScsi(const QString& node, std::vector<std::uint8_t> cdb, unsigned length)
{
    ScsiAnswer answer;
    const int fd = open(node.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return answer;
    answer.data.resize(length);
    // Zeroed, so that a command which returns no sense reads as key 0 and codes 0.
    std::uint8_t sense[32] = {};
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.dxfer_direction = length ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
    header.cmd_len = static_cast<unsigned char>(cdb.size());
    header.cmdp = cdb.data();
    header.dxferp = answer.data.data();
    header.dxfer_len = length;
    header.sbp = sense;
    header.mx_sb_len = sizeof sense;
    // Success of the ioctl says only that the command was carried out and answered. A refusal by
    // the drive also arrives here, with the reason in the header's status and the sense buffer.
    if (ioctl(fd, SG_IO, &header) == 0) {
        answer.status = header.status;
        // Fixed-format sense: the key is the low half of byte 2, the information field is bytes 3
        // to 6 with the highest first, and the two additional codes are bytes 12 and 13.
        answer.key = sense[2] & 0x0F;
        answer.asc = sense[12];
        answer.ascq = sense[13];
        answer.information = (std::uint32_t(sense[3]) << 24) | (sense[4] << 16) | (sense[5] << 8) | sense[6];
        // The residue is what was asked for but not transferred: 100 bytes asked with a residue of
        // 40 leave 60. The size of the data is therefore part of what a comparison checks.
        answer.data.resize(length - unsigned(header.resid));
    }
    close(fd);
    return answer;
}

// Builds a READ CD command that expects audio sectors and asks for their user data. Address and
// count are stored highest byte first: sector 1970 is 0x7B2 and becomes 00 00 07 B2, and a count
// of 5 becomes 00 00 05.
std::vector<std::uint8_t> ReadCdCdb(int lsn, int count)
{
    return {0xBE, 0x04, std::uint8_t(lsn >> 24), std::uint8_t(lsn >> 16), std::uint8_t(lsn >> 8), std::uint8_t(lsn),
        std::uint8_t(count >> 16), std::uint8_t(count >> 8), std::uint8_t(count), 0x10, 0, 0};
}

TEST_F(DriveSim, IsListedAndDescribedAsARealDrive)
{
    REQUIRE_SIMULATOR();
    const QString cue = MakeDisc("disc", {"--tracks", "2"});
    drives_.Add("sr0", cue);
    // This drive has no image. The identity checks below use it, as INQUIRY is answered without a
    // disc.
    drives_.Add("sr1", QString());

    QStringList listed;
    // The list ends with a null pointer and belongs to libcdio, which has its own function to free
    // it. With no list at all, the check below fails on an empty one.
    if (char** devices = cdio_get_devices(DRIVER_DEVICE)) {
        for (char** d = devices; *d; ++d)
            listed << QString::fromLocal8Bit(*d);
        cdio_free_device_list(devices);
    }
    // Looks only for the two simulated nodes, so other drives in the list do no harm.
    EXPECT_TRUE(listed.contains("/dev/sr0") && listed.contains("/dev/sr1")) << qPrintable(listed.join(' '));

    struct stat info {};
    ASSERT_EQ(stat("/dev/sr0", &info), 0);
    EXPECT_TRUE(S_ISBLK(info.st_mode));
    EXPECT_EQ(major(info.st_rdev), 11u) << "the SCSI CD-ROM major, as paranoia checks";
    // The owner group is checked only on systems that have a group of this name.
    if (const group* cdrom = getgrnam("cdrom")) {
        EXPECT_EQ(info.st_gid, cdrom->gr_gid);
    }

    const os::CdioHandle cdio = os::OpenDriveShared("/dev/sr1");
    ASSERT_TRUE(cdio);
    cdio_hwinfo_t hw{};
    ASSERT_TRUE(cdio_get_hwinfo(cdio.get(), &hw)) << "INQUIRY";
    // INQUIRY's fields have fixed widths, 8 characters for the vendor and 16 for the model:
    // "SimDrive sr1" has 12, so four spaces follow.
    EXPECT_STREQ(hw.psz_vendor, "QUENDA  ") << "padded with spaces, as drives do";
    EXPECT_STREQ(hw.psz_model, "SimDrive sr1    ");
    QFile model("/sys/class/block/sr1/device/model");
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    EXPECT_EQ(model.readAll(), "SimDrive sr1    \n") << "sysfs shows INQUIRY's field";
}

TEST_F(DriveSim, TocSessionsAndCdTextAreTheImages)
{
    REQUIRE_SIMULATOR();
    const struct {
        const char* name;
        QStringList options;
    } discs[] = {
        {"names", {"--tracks", "3", "--title", "Sim Title", "--artist", "Sim Artist"}},
        {"enhanced", {"--tracks", "3", "--data", "3", "--enhanced", "--title", "Mixed"}},
        {"plain", {"--tracks", "1"}},
    };
    // Every round adds sr0 again with the next disc. The handle is local to the round, so it is
    // gone before the drive is set up anew.
    for (const auto& disc : discs) {
        const QString cue = MakeDisc(disc.name, disc.options);
        const os::ImageOpening image = os::OpenImageDisc(cue);
        ASSERT_TRUE(image.disc) << qPrintable(image.failure);
        drives_.Add("sr0", cue);
        const os::CdioHandle cdio = os::OpenDriveShared("/dev/sr0");
        ASSERT_TRUE(cdio);
        const std::optional<Toc> toc = os::TocOf(cdio.get());
        ASSERT_TRUE(toc) << disc.name;
        EXPECT_EQ(*toc, image.disc->TableOfContents()) << disc.name << ": tracks, formats, sessions, lead-out";
        const CdText text = os::CdTextOf(cdio.get(), *toc);
        const CdText expected = image.disc->Text();
        // Without this, two empty texts would compare equal and the checks below would prove
        // nothing. It holds for the plain disc too, which is made without a title or artist
        // option.
        EXPECT_FALSE(expected.Empty()) << disc.name << ": names to compare";
        EXPECT_EQ(text.artist, expected.artist) << disc.name;
        EXPECT_EQ(text.title, expected.title) << disc.name;
        EXPECT_EQ(text.tracks, expected.tracks) << disc.name;
    }
}

TEST_F(DriveSim, ReadCdGivesTheImagesBytes)
{
    REQUIRE_SIMULATOR();
    const QString cue = MakeDisc("disc", {"--tracks", "2", "--frames", "2000,2000"});
    drives_.Add("sr0", cue);
    // The track list counts from 0, so index 1 is the second track.
    const int track2 = os::OpenImageDisc(cue).disc->TableOfContents().tracks[1].startLsn;

    // Across the join of the tracks, in more reads than one MMC command carries.
    const int from = track2 - 30;
    // The 60 sectors start 30 before the second track, so half of them come from each side of the
    // join.
    const os::CdioHandle cdio = os::OpenDriveShared("/dev/sr0");
    ASSERT_TRUE(cdio);
    std::vector<std::uint8_t> read(60 * std::size_t(kBytesPerSector));
    ASSERT_EQ(cdio_read_audio_sectors(cdio.get(), read.data(), from, 60), DRIVER_OP_SUCCESS);
    EXPECT_TRUE(read == ImageSectors(cue, from, 60)) << "READ CD through libcdio";

    const ScsiAnswer sg = SendScsi("/dev/sr0", ReadCdCdb(from, 5), 5 * kBytesPerSector);
    EXPECT_EQ(sg.status, 0);
    EXPECT_TRUE(sg.data == ImageSectors(cue, from, 5)) << "READ CD through SG_IO";

    const int fd = open("/dev/sr0", O_RDONLY | O_NONBLOCK);
    std::vector<std::uint8_t> audio(10 * std::size_t(kBytesPerSector));
    cdrom_read_audio request{};
    // The address is a union, and the format set next tells the kernel which member to read.
    request.addr.lba = track2;
    request.addr_format = CDROM_LBA;
    request.nframes = 10;
    request.buf = audio.data();
    EXPECT_EQ(ioctl(fd, CDROMREADAUDIO, &request), 0);
    close(fd);
    EXPECT_TRUE(audio == ImageSectors(cue, track2, 10)) << "CDROMREADAUDIO";
}

TEST_F(DriveSim, RefusalsCarryADrivesSense)
{
    REQUIRE_SIMULATOR();
    const QString cue = MakeDisc("disc", {"--tracks", "2", "--data", "2", "--frames", "1000,1000"});
    const int data = os::OpenImageDisc(cue).disc->TableOfContents().tracks[1].startLsn;
    // The entries give the first and last bad sector and how often a read fails. Sectors 100 and
    // 101 are refused at every attempt made here, while sector 200 fails twice and then gives its
    // data.
    drives_.Add("sr0", cue, [](drivesim::DriveConfig& c) { c.bad = {{100, 101, -1}, {200, 200, 2}}; });

    const struct {
        const char* what;
        std::vector<std::uint8_t> cdb;
        std::uint8_t key, asc, ascq;
    } refusals[] = {
        {"unreadable sector", ReadCdCdb(99, 3), 0x03, 0x11, 0x00},
        {"data sector read as audio", ReadCdCdb(data, 1), 0x05, 0x64, 0x00},
        {"beyond the lead-out", ReadCdCdb(data + 1000, 1), 0x05, 0x21, 0x00},
        {"unknown command", {0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 0x05, 0x20, 0x00},
    };
    for (const auto& r : refusals) {
        const ScsiAnswer answer = SendScsi("/dev/sr0", r.cdb, kBytesPerSector * 3);
        EXPECT_EQ(answer.status, 0x02) << r.what << ": CHECK CONDITION";
        // Compared as one triple, so a mismatch shows key and both codes together.
        EXPECT_EQ(std::vector<int>({answer.key, answer.asc, answer.ascq}), std::vector<int>({r.key, r.asc, r.ascq}))
            << r.what;
    }
    // The read begins at 99, which is good, so the field must hold 100: neither the start of the
    // request nor the last bad sector.
    EXPECT_EQ(SendScsi("/dev/sr0", ReadCdCdb(99, 3), 3 * kBytesPerSector).information, 100u)
        << "the sense names the first sector lost";

    // libcdio's own path: CDROM_SEND_PACKET, with the sense kept for mmc_last_cmd_sense.
    const os::CdioHandle cdio = os::OpenDriveShared("/dev/sr0");
    std::vector<std::uint8_t> buffer(kBytesPerSector);
    EXPECT_NE(cdio_read_audio_sectors(cdio.get(), buffer.data(), 101, 1), DRIVER_OP_SUCCESS);
    cdio_mmc_request_sense_t* sense = nullptr;
    // At least 14 bytes are needed for the additional codes in bytes 12 and 13 to be there. The
    // sense is that of the last command, so it has to be fetched before the next read; the buffer
    // is the caller's to free.
    ASSERT_GE(mmc_last_cmd_sense(cdio.get(), &sense), 14);
    EXPECT_EQ(sense->sense_key, 0x03);
    EXPECT_EQ(sense->asc, 0x11);
    free(sense);

    // Each call uses up one of the sector's two failures, so the order and number of reads on
    // sector 200 matter here.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_NE(cdio_read_audio_sectors(cdio.get(), buffer.data(), 200, 1), DRIVER_OP_SUCCESS) << attempt;
    EXPECT_EQ(cdio_read_audio_sectors(cdio.get(), buffer.data(), 200, 1), DRIVER_OP_SUCCESS)
        << "readable after two retries";
    EXPECT_TRUE(buffer == ImageSectors(cue, 200, 1));

    // TEST UNIT READY is six zero bytes and moves no data, hence the length of 0 below.
    const std::vector<std::uint8_t> testUnitReady(6, 0);
    const struct {
        const char* what;
        std::function<void(drivesim::DriveConfig&)> state;
        std::uint8_t asc, ascq;
        int driveStatus;
    } notReady[] = {
        {"no disc", [](drivesim::DriveConfig& c) { c.image.clear(); }, 0x3A, 0x01, CDS_NO_DISC},
        {"tray open", [](drivesim::DriveConfig& c) { c.trayOpen = true; }, 0x3A, 0x02, CDS_TRAY_OPEN},
        {"spinning up",
            [](drivesim::DriveConfig& c) {
                // The disc counts as loaded at the moment the drive is added, and a spin-up of 60
                // seconds keeps it not ready while the checks run.
                c.spinUpMs = 60000;
                c.loadedAtMs = drivesim::NowMs();
            },
            0x04, 0x01, CDS_DRIVE_NOT_READY},
    };
    for (const auto& n : notReady) {
        drives_.Add("sr0", cue, n.state);
        const ScsiAnswer answer = SendScsi("/dev/sr0", testUnitReady, 0);
        EXPECT_EQ(std::vector<int>({answer.status, answer.key, answer.asc, answer.ascq}),
            std::vector<int>({2, 0x02, n.asc, n.ascq}))
            << n.what;
        // Opened without blocking, as a blocking open wants a disc and would pull an open tray in,
        // which changes the state under test.
        const int fd = open("/dev/sr0", O_RDONLY | O_NONBLOCK);
        EXPECT_EQ(ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT), n.driveStatus) << n.what;
        close(fd);
    }
}

TEST_F(DriveSim, ExclusiveOpenHoldsAgainstOtherProcesses)
{
    REQUIRE_SIMULATOR();
    drives_.Add("sr0", MakeDisc("disc", {"--tracks", "1"}));
    quenda_test::ChildProcess holder;
    quenda_test::ChildProcess::Options options;
    options.pipeOutput = true;
    ASSERT_TRUE(holder.Start(DRIVESIM_HOLD, {"/dev/sr0"}, options));
    // Waits until the child reports that it has the drive; without this, the exclusive open below
    // could come first and succeed.
    ASSERT_EQ(holder.Read(10000).trimmed(), "held");

    const int exclusive = open("/dev/sr0", O_RDONLY | O_NONBLOCK | O_EXCL);
    EXPECT_EQ(exclusive, -1);
    EXPECT_EQ(errno, EBUSY);
    const int shared = open("/dev/sr0", O_RDONLY | O_NONBLOCK);
    EXPECT_GE(shared, 0) << "an ordinary open is not stopped by O_EXCL";
    close(shared);

    // The kernel closes a dead process's descriptors, which is what ends its exclusive hold.
    holder.Kill();
    // This descriptor stays open until the second child has answered: it is the hold that the
    // child runs into.
    const int free = open("/dev/sr0", O_RDONLY | O_NONBLOCK | O_EXCL);
    EXPECT_GE(free, 0) << "released with the holder";
    quenda_test::ChildProcess second;
    ASSERT_TRUE(second.Start(DRIVESIM_HOLD, {"/dev/sr0"}, options));
    EXPECT_EQ(second.Read(10000).trimmed(), "Device or resource busy") << "and held by us now";
    close(free);

    // The knob makes exclusive opens fail as busy although the test's own hold is closed by now.
    drives_.Change("sr0", [](drivesim::DriveConfig& c) { c.held = true; });
    EXPECT_EQ(open("/dev/sr0", O_RDONLY | O_NONBLOCK | O_EXCL), -1) << "the hold knob";
    EXPECT_EQ(errno, EBUSY);
}

TEST_F(DriveSim, TrayMediaChangesAndTheNode)
{
    REQUIRE_SIMULATOR();
    const QString cue = MakeDisc("disc", {"--tracks", "1"});
    drives_.Add("sr0", cue);
    // Kept open through the whole test, to show what an existing descriptor sees as the tray, the
    // access and the node change.
    const int fd = open("/dev/sr0", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT), CDS_DISC_OK);
    // Asking clears the flag, so the 1 read after the eject can come only from what happened
    // since.
    ioctl(fd, CDROM_MEDIA_CHANGED, 0);

    const int other = open("/dev/sr0", O_RDONLY | O_NONBLOCK);
    EXPECT_EQ(ioctl(fd, CDROMEJECT), -1) << "the kernel ejects only through the only open descriptor";
    EXPECT_EQ(errno, EBUSY);
    // Has to be closed before the next eject, which works only when fd is the sole descriptor.
    close(other);
    EXPECT_EQ(ioctl(fd, CDROMEJECT), 0);
    EXPECT_EQ(ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT), CDS_TRAY_OPEN);
    EXPECT_EQ(ioctl(fd, CDROM_MEDIA_CHANGED, 0), 1);
    EXPECT_EQ(ioctl(fd, CDROM_MEDIA_CHANGED, 0), 0) << "one flag for the drive";
    const int blocking = open("/dev/sr0", O_RDONLY);
    EXPECT_GE(blocking, 0) << "a blocking open pulls the tray in and finds the disc";
    close(blocking);
    EXPECT_EQ(ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT), CDS_DISC_OK);

    drives_.Change("sr0", [](drivesim::DriveConfig& c) { c.denied = true; });
    // The access knob is checked on a new open; stat needs no permission on the node itself, so it
    // still succeeds.
    EXPECT_EQ(open("/dev/sr0", O_RDONLY | O_NONBLOCK), -1);
    EXPECT_EQ(errno, EACCES);
    struct stat info {};
    EXPECT_EQ(stat("/dev/sr0", &info), 0) << "a refused node is still there";

    drives_.Pull();
    EXPECT_EQ(stat("/dev/sr0", &info), -1);
    EXPECT_EQ(errno, ENOENT);
    // Pulling the drive removes the path, but the number in fd stays a valid descriptor: calls on
    // it fail with ENODEV, not EBADF, and it still has to be closed.
    EXPECT_EQ(ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT), -1) << "the descriptor of a pulled drive";
    EXPECT_EQ(errno, ENODEV);
    close(fd);
}

} // namespace
