#pragma once
// The simulated drives' state, shared by every process that loads the simulator and by
// scripts/drivesim.sh: one file per drive, NAME.drive in the state folder ($DRIVESIM_DIR),
// of key=value lines. The drive's node is /dev/NAME unless a node= line names another.
//
// Writers (the library when a program ejects or loads, the script when a person does)
// change a file only under an flock of NAME.lock and replace it by a rename, so a reader
// never sees half a file. Readers load a file again when its inode or time changes.

#include <string>
#include <vector>

namespace drivesim {

struct BadRange {
    int first = 0;
    int last = 0;
    int retries = -1; // reads that fail before the sectors read; -1: never readable
};

struct DriveConfig {
    std::string node; // /dev/sr0
    std::string image; // the disc image in the tray (empty: no disc)
    bool trayOpen = false;
    bool present = true; // false: the node has gone (a USB drive pulled)
    bool denied = false; // opening the node is refused (EACCES)
    bool held = false; // another program holds the drive exclusively
    std::string vendor = "QUENDA";
    std::string product = "SimDrive CD-ROM";
    std::string revision = "1.0";
    int slowMs = 0; // latency of every read command
    int spinUpMs = 0; // not ready for this long after a disc is loaded
    int jitterFrames = 0; // some reads land up to this many frames off
    std::vector<BadRange> bad;
    long long loadedAtMs = 0; // CLOCK_REALTIME of the last load
    long long changes = 0; // media changes so far
    long long changesSeen = 0; // of those, reported by CDROM_MEDIA_CHANGED
};

std::string FormatConfig(const DriveConfig& config);
DriveConfig ParseConfig(const std::string& text, const std::string& name);
// "A-B[:N]" separated by commas; false when a range does not parse.
bool ParseBadRanges(const std::string& text, std::vector<BadRange>* out);

long long NowMs();

// One drive's file in the state folder.
class DriveFile {
public:
    DriveFile(std::string folder, std::string name);

    const std::string& Name() const { return name_; }
    // The file as it stands now, loaded again only when it has been replaced.
    // False when it cannot be read.
    bool Load(DriveConfig* config);
    // Reads, changes and replaces the file under its lock; false when that fails.
    template <typename Change>
    bool Update(Change change)
    {
        const int lock = Lock();
        if (lock < 0)
            return false;
        DriveConfig config;
        bool ok = ReadNow(&config);
        if (ok) {
            change(config);
            ok = Write(config);
        }
        Unlock(lock);
        return ok;
    }

private:
    int Lock() const;
    static void Unlock(int fd);
    bool ReadNow(DriveConfig* config);
    bool Write(const DriveConfig& config) const;

    std::string folder_;
    std::string name_;
    std::string path_;
    // What the cached config was read from.
    unsigned long long inode_ = 0;
    long long mtimeNs_ = -1;
    long long size_ = -1;
    DriveConfig cached_;
};

// The names of the drives in the state folder (NAME for each NAME.drive).
std::vector<std::string> ListDrives(const std::string& folder);

} // namespace drivesim
