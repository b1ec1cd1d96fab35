#pragma once
// One simulated CD-ROM drive as a program sees it through its node: the Linux CD-ROM
// ioctls and the MMC commands sent over CDROM_SEND_PACKET or SG_IO, answered from a disc
// image read by the player's own image reader, with real sense data for what it refuses.
//
// Threads: every call may come from any thread. Commands to one drive are serialised,
// as the kernel's sr driver and the drive itself serialise them: a status query waits
// behind a slow read.

#include "DriveState.h"

#include "platform/linux/discs/ImageDisc.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>

namespace drivesim {

struct Sense {
    std::uint8_t key = 0; // 0: the command succeeded
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    std::int64_t information = -1; // the failing LBA, when there is one
    bool Failed() const { return key != 0; }
};

enum class Direction { None, FromDevice, ToDevice };

class SimDrive {
public:
    SimDrive(const std::string& folder, const std::string& name, int index);

    const std::string& Name() const { return file_.Name(); }
    // The configured node, read once.
    const std::string& Node() const { return node_; }
    int Index() const { return index_; }
    // The drive's state now; false when its file cannot be read.
    bool Config(DriveConfig* config);

    // One MMC command: fills at most length bytes of data and says how many it filled.
    Sense Command(const std::uint8_t* cdb, int cdbLength, Direction direction, std::uint8_t* data, unsigned length,
        unsigned* transferred);
    // A Linux CD-ROM or block ioctl on a descriptor of the drive: the ioctl's result,
    // or -1 with errno. onlyOpen: no other descriptor of the drive is open anywhere.
    int Ioctl(unsigned long request, void* argument, bool onlyOpen);

    // Sysfs text of the drive (vendor, model, rev), as the kernel shows INQUIRY's fields.
    std::string SysfsText(const std::string& attribute);

    // Audio read commands of this process that reached a disc, failed ones too.
    static long AudioReads();

private:
    enum class Status { TrayOpen, NoDisc, BecomingReady, Ready };

    Status StatusNow(const DriveConfig& config);
    // The disc of the config's image, opened again when the image changes; null without one.
    platform::os::ImageDisc* Disc(const DriveConfig& config);
    Sense NotReadySense(Status status) const;
    Sense Ready(DriveConfig* config, platform::os::ImageDisc** disc);

    Sense Inquiry(const std::uint8_t* cdb, std::uint8_t* out, unsigned length, unsigned* transferred);
    Sense ReadToc(const std::uint8_t* cdb, std::uint8_t* out, unsigned length, unsigned* transferred);
    Sense ReadCd(std::int64_t lba, std::int64_t count, int expected, std::uint8_t flags, std::uint8_t subchannel,
        std::uint8_t* out, unsigned length, unsigned* transferred);
    Sense ReadData(std::int64_t lba, std::int64_t count, std::uint8_t* out, unsigned length, unsigned* transferred);
    Sense ReadSubChannel(const std::uint8_t* cdb, std::uint8_t* out, unsigned length, unsigned* transferred);
    Sense ModeSense(const std::uint8_t* cdb, bool ten, std::uint8_t* out, unsigned length, unsigned* transferred);
    Sense GetConfiguration(const std::uint8_t* cdb, std::uint8_t* out, unsigned length, unsigned* transferred);
    Sense EventStatus(const std::uint8_t* cdb, std::uint8_t* out, unsigned length, unsigned* transferred);
    Sense DiscInformation(std::uint8_t* out, unsigned length, unsigned* transferred);
    Sense StartStop(const std::uint8_t* cdb);
    // Reads audio sectors as the drive hands them out: slow, jittery or failing as set.
    Sense ReadAudioSectors(const DriveConfig& config, platform::os::ImageDisc& disc, std::int64_t lba,
        std::int64_t count, std::uint8_t* out);
    bool SectorFails(const DriveConfig& config, std::int64_t lba);

    void OpenTray(bool open);
    int IoctlLocked(unsigned long request, void* argument, bool onlyOpen);
    // Runs a command for an ioctl and turns its sense into errno as the sr driver does.
    int CommandForIoctl(const std::uint8_t* cdb, int cdbLength, std::uint8_t* data, unsigned length);

    DriveFile file_;
    std::string node_;
    int index_;
    std::recursive_mutex mutex_; // one command at a time
    std::unique_ptr<platform::os::ImageDisc> disc_;
    std::string discImage_;
    long long discLoadedAt_ = -1;
    std::map<std::int64_t, int> failures_; // failed reads of each bad sector so far
    bool doorLocked_ = false; // PREVENT ALLOW MEDIUM REMOVAL
    bool keepLocked_ = false; // CDROM_LOCKDOOR
    Sense lastSense_;
    std::minstd_rand random_;
};

} // namespace drivesim
