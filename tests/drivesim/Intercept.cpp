// The C library calls the simulator answers for the nodes of its drives: open (O_EXCL
// between processes through a lock file in the state folder), close, the stat family
// (a block device of the SCSI CD-ROM major), access, realpath, flock and ioctl; and the
// sysfs files that name a drive's vendor and model. Every other call goes on to the C
// library untouched. The udev control socket reads as absent, so programs look for
// drives as they do where udevd does not run.
//
// DRIVESIM_DIR names the state folder (DriveState.h); without it the library does
// nothing. DRIVESIM_LOG names a file that gets one line per call answered.

#include "SimDrive.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// C linkage keeps the plain symbol name and default visibility exports it, so the dynamic linker
// can bind a program's call to it. For that the library has to come before the C library in the
// lookup order, as with LD_PRELOAD.
#define DRIVESIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace drivesim {

namespace {

template <typename F>
F Next(const char* name)
{
    // RTLD_NEXT searches the libraries after this one, which finds the C library's function.
    // Calling the function by its plain name would come back to the hook here.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Defines a local `real` with the type of the named function, looked up once on first use. It
// needs a declaration in the headers; hooks without one spell out the type and call Next
// themselves.
#define REAL(name) static const auto real = Next<decltype(&::name)>(#name)

constexpr int kScsiCdromMajor = 11;

// Set while this thread refreshes the drive list: the state files it reads then are
// never the simulator's, even in a state folder under /dev.
thread_local bool refreshing = false;

// Copied freely, as the two descriptors are plain numbers that no destructor closes: the close
// hook does that. The shared pointer keeps the drive alive for an open descriptor even after the
// drive list is cleared.
struct OpenFile {
    std::shared_ptr<SimDrive> drive;
    int exclusive = -1; // descriptor holding the O_EXCL claim
    int user = -1; // descriptor holding this open's share of the use count
};

// The one registry of this process: the drives found in the state folder and the descriptors
// opened on them. The hooks ask it whether a path or descriptor is a drive's and go to the C
// library when it is not. Its mutex is not recursive, so nothing that runs under it may enter a
// lookup that locks again.
class Simulator {
public:
    static Simulator& Get()
    {
        static Simulator* instance = new Simulator; // never destroyed: calls come in until exit
        return *instance;
    }
    // Whether DRIVESIM_DIR names a state folder. A program may name another folder at any
    // time (each test its own): the drives of the old one are forgotten.
    bool Active()
    {
        const char* folder = std::getenv("DRIVESIM_DIR");
        if (!folder || !*folder)
            return false;
        if (folder_ != folder) {
            std::lock_guard lock(mutex_);
            folder_ = folder;
            // files_ is left alone, so descriptors opened under the old folder keep working with
            // their drives until closed. The stamp of -1 matches no folder time and makes the next
            // Refresh list the new folder.
            drives_.clear();
            folderStamp_ = -1;
        }
        return true;
    }
    std::string Folder()
    {
        std::lock_guard lock(mutex_);
        return folder_;
    }

    std::shared_ptr<SimDrive> DriveOfNode(const char* path)
    {
        // The prefix test comes first so that other paths cost neither a lock nor a look at the
        // folder. The path is compared as text: "/dev//sr0" does not find a drive whose node is
        // "/dev/sr0".
        if (refreshing || !path || std::strncmp(path, "/dev/", 5) != 0 || !Active())
            return nullptr;
        // Taken only after Active, which may lock the same mutex itself.
        std::lock_guard lock(mutex_);
        Refresh();
        for (const auto& drive : drives_)
            if (drive->Node() == path)
                return drive;
        return nullptr;
    }
    // The drive whose sysfs attribute the path names, and the attribute.
    std::shared_ptr<SimDrive> DriveOfSysfs(const char* path, std::string* attribute)
    {
        static const char kPrefix[] = "/sys/class/block/";
        if (refreshing || !path || std::strncmp(path, kPrefix, sizeof kPrefix - 1) != 0 || !Active())
            return nullptr;
        // "/sys/class/block/sr0/device/vendor" leaves "sr0/device/vendor" after the 17 characters
        // of the prefix; the name is then "sr0", and the attribute after the 8 characters of
        // "/device/" is "vendor".
        const std::string rest = path + sizeof kPrefix - 1;
        const std::size_t slash = rest.find("/device/");
        if (slash == std::string::npos)
            return nullptr;
        const std::string name = rest.substr(0, slash);
        *attribute = rest.substr(slash + 8);
        std::lock_guard lock(mutex_);
        Refresh();
        for (const auto& drive : drives_)
            if (drive->Node() == "/dev/" + name)
                return drive;
        return nullptr;
    }

    void Track(int fd, OpenFile file)
    {
        std::lock_guard lock(mutex_);
        files_[fd] = std::move(file);
        // Kept equal to the size of files_ on each change, so that DriveOfFd and Forget can answer
        // without the lock while no drive is open.
        count_.store(files_.size(), std::memory_order_release);
    }
    // The drive of a descriptor; null for any other descriptor.
    // None while drives are being added: their files are read under the lock.
    std::shared_ptr<SimDrive> DriveOfFd(int fd, OpenFile* copy = nullptr)
    {
        // Every close, ioctl, flock and fstat of the program comes through here or Forget, so the
        // usual case of no open drive must stay cheap.
        if (refreshing || count_.load(std::memory_order_acquire) == 0)
            return nullptr;
        std::lock_guard lock(mutex_);
        const auto found = files_.find(fd);
        if (found == files_.end())
            return nullptr;
        // Copied under the lock, because another thread may erase the entry as soon as the lock is
        // released.
        if (copy)
            *copy = found->second;
        return found->second.drive;
    }
    // Takes the entry out and hands it over, so that of two threads closing the same descriptor
    // only one gets the lock descriptors to close.
    bool Forget(int fd, OpenFile* file)
    {
        if (refreshing || count_.load(std::memory_order_acquire) == 0)
            return false;
        std::lock_guard lock(mutex_);
        const auto found = files_.find(fd);
        if (found == files_.end())
            return false;
        *file = found->second;
        files_.erase(found);
        count_.store(files_.size(), std::memory_order_release);
        return true;
    }

    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // Needs no mutex, as log_ is set once in the constructor. The write below may change
        // errno, so callers log first and set errno afterwards, or save it.
        if (log_ < 0)
            return;
        char line[512];
        int n = std::snprintf(line, sizeof line, "%d %lld ", getpid(), NowMs() % 1000000);
        va_list args;
        va_start(args, format);
        // vsnprintf returns the length it wanted, not what fitted. The cap below brings n to at
        // most 510, so the newline lands at index 510 or before and a long message is cut, not
        // overrun.
        n += std::vsnprintf(line + n, sizeof line - std::size_t(n) - 1, format, args);
        va_end(args);
        n = std::min<int>(n, int(sizeof line) - 2);
        line[n++] = '\n';
        // One write for the whole line, on a descriptor opened with O_APPEND, keeps the lines of
        // several processes apart.
        static_cast<void>(write(log_, line, std::size_t(n)));
    }

private:
    Simulator()
    {
        if (const char* log = std::getenv("DRIVESIM_LOG"); log && *log) {
            // The hook would call Get while its static instance is still being constructed, so the
            // log has to be opened through the C library.
            REAL(open);
            log_ = real(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        }
    }
    // Drives are added when the state folder changes; a drive once seen stays.
    void Refresh()
    {
        // The C library's own stat: this runs under the lock that the hooks take.
        REAL(stat);
        struct stat info {};
        if (real(folder_.c_str(), &info) != 0)
            return;
        // A folder's time changes when an entry is created, renamed or removed. That includes the
        // rename by which a drive's state is rewritten, so a new stamp often brings no new drive.
        const long long stamp = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
        if (stamp == folderStamp_)
            return;
        folderStamp_ = stamp;
        // The hooks called on this thread from here on go straight to the C library. Otherwise a
        // state file under /dev would send them to DriveOfNode, which would wait for the mutex
        // this thread already holds.
        refreshing = true;
        for (const std::string& name : ListDrives(folder_)) {
            bool known = false;
            for (const auto& drive : drives_)
                known = known || drive->Name() == name;
            // The index is the number of drives so far. The first listing is numbered in name
            // order, and a drive that appears later gets the next number whatever its name, so the
            // numbers already given out stay.
            if (!known)
                drives_.push_back(std::make_shared<SimDrive>(folder_, name, int(drives_.size())));
        }
        refreshing = false;
    }

    std::string folder_;
    int log_ = -1;
    std::mutex mutex_;
    long long folderStamp_ = -1;
    std::vector<std::shared_ptr<SimDrive>> drives_;
    std::map<int, OpenFile> files_;
    std::atomic<std::size_t> count_{0};
};

std::string StatePath(const SimDrive& drive, const char* suffix)
{
    // Folder locks the mutex, so this must not be called while it is held.
    return Simulator::Get().Folder() + "/" + drive.Name() + suffix;
}

// Opens one of the drive's state files for a lock; -1 on failure.
int OpenStateFile(const SimDrive& drive, const char* suffix)
{
    REAL(open);
    return real(StatePath(drive, suffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
}

int LockNonBlocking(int fd, int operation)
{
    int rc;
    // With LOCK_NB a lock held elsewhere fails at once with EWOULDBLOCK; only an interrupted call
    // is repeated.
    do
        rc = ::flock(fd, operation | LOCK_NB);
    while (rc < 0 && errno == EINTR);
    return rc;
}

// Whether the descriptor's open is the drive's only one in any process: its shared hold
// on the use-count file turns exclusive only when no other open holds one.
bool OnlyOpen(const OpenFile& file)
{
    // Without a hold on the use-count file nothing can be proved, so the answer is no.
    if (file.user < 0)
        return false;
    const bool only = LockNonBlocking(file.user, LOCK_EX) == 0;
    // Needed after either result: success leaves an exclusive lock that would keep other opens
    // from their share, and a failed conversion may have lost the shared lock, since flock drops
    // the old one before it tries for the new.
    LockNonBlocking(file.user, LOCK_SH);
    return only;
}

int Fail(int error)
{
    // Set last, after logging and closing, which may change errno.
    errno = error;
    return -1;
}

// A descriptor whose reads give text, as a sysfs attribute does.
int TextDescriptor(const std::string& text, int flags)
{
    // A real descriptor, so read, lseek and close work on it without being tracked. Of the
    // caller's flags only O_CLOEXEC matters to it.
    const int fd = memfd_create("drivesim-sysfs", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    if (fd < 0)
        return -1;
    // The write leaves the offset at the end, where the caller's first read would find nothing,
    // hence the seek back to 0.
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int OpenDrive(SimDrive& drive, const std::shared_ptr<SimDrive>& shared, const char* path, int flags)
{
    // The checks run in a fixed order: absent, refused, no disc, claimed by another. Nothing is
    // tracked until they have all passed, and each failure after a lock file is opened closes it
    // again. `shared` is the same drive as `drive`, passed along for the table to keep.
    DriveConfig config;
    if (!drive.Config(&config) || !config.present) {
        Simulator::Get().Log("open %s -> ENOENT", path);
        return Fail(ENOENT);
    }
    if (config.denied) {
        Simulator::Get().Log("open %s -> EACCES", path);
        return Fail(EACCES);
    }
    if (!(flags & O_NONBLOCK)) {
        // A blocking open pulls an open tray in and needs a disc.
        std::uint8_t cdb[6] = {0x1B, 0, 0, 0, 0x03, 0};
        unsigned transferred = 0;
        if (config.trayOpen)
            drive.Command(cdb, 6, Direction::None, nullptr, 0, &transferred);
        // Six zero bytes are TEST UNIT READY. Sense key 2 with code 3A means no medium, and only
        // that refuses the open; any other sense lets it go on.
        std::uint8_t ready[6] = {};
        const Sense sense = drive.Command(ready, 6, Direction::None, nullptr, 0, &transferred);
        if (sense.key == 0x02 && sense.asc == 0x3A) {
            Simulator::Get().Log("open %s -> ENOMEDIUM", path);
            return Fail(ENOMEDIUM);
        }
    }
    OpenFile file{shared};
    // The claim shuts out other O_EXCL opens only: an open without the flag does not look at this
    // file. The lock lasts as long as its descriptor, so it also ends when the process dies.
    if (flags & O_EXCL) {
        file.exclusive = OpenStateFile(drive, ".excl");
        if (config.held || file.exclusive < 0 || LockNonBlocking(file.exclusive, LOCK_EX) != 0) {
            // Also reached when the configuration says held, after the file was opened, so the
            // descriptor may be valid here.
            if (file.exclusive >= 0)
                close(file.exclusive);
            Simulator::Get().Log("open %s O_EXCL -> EBUSY", path);
            return Fail(EBUSY);
        }
    }
    // Shared by all opens of the drive, in every process; OnlyOpen tests it. If it cannot be
    // opened the drive still opens, and OnlyOpen then answers no.
    file.user = OpenStateFile(drive, ".users");
    if (file.user >= 0)
        LockNonBlocking(file.user, LOCK_SH);
    // The descriptor is one of the state folder's node file, so that flock on it
    // reaches every process that opens the drive.
    REAL(open);
    // O_EXCL must not be passed on: together with O_CREAT it would fail as soon as the node file
    // exists. The mode is O_RDWR whatever the caller asked for.
    const int fd = real(StatePath(drive, ".node").c_str(), O_RDWR | O_CREAT | (flags & O_CLOEXEC), 0644);
    if (fd < 0) {
        // Saved before the closes below, which may overwrite errno.
        const int error = errno;
        if (file.exclusive >= 0)
            close(file.exclusive);
        if (file.user >= 0)
            close(file.user);
        return Fail(error);
    }
    Simulator::Get().Track(fd, file);
    Simulator::Get().Log("open %s flags=%#o%s%s -> fd %d", path, flags, (flags & O_EXCL) ? " O_EXCL" : "",
        (flags & O_NONBLOCK) ? " O_NONBLOCK" : "", fd);
    return fd;
}

// -2: not a path of the simulator's; otherwise open's result.
int OpenSimulated(const char* path, int flags)
{
    // A result of -1 is an answer too, with errno set, and the hooks return it. Only -2 sends them
    // on to the C library.
    if (std::shared_ptr<SimDrive> drive = Simulator::Get().DriveOfNode(path))
        return OpenDrive(*drive, drive, path, flags);
    std::string attribute;
    if (std::shared_ptr<SimDrive> drive = Simulator::Get().DriveOfSysfs(path, &attribute)) {
        const std::string text = drive->SysfsText(attribute);
        // No text means the drive does not offer this attribute, which a program sees as a missing
        // file.
        if (text.empty())
            return Fail(ENOENT);
        Simulator::Get().Log("open %s", path);
        return TextDescriptor(text, flags);
    }
    return -2;
}

void FillStat(const SimDrive& drive, struct stat* out)
{
    // Worked out once per process, on the first stat of a drive, and reused.
    static const gid_t cdrom = [] {
        // Read /etc/group directly: the name service may be slow or recurse into us.
        FILE* groups = std::fopen("/etc/group", "re");
        gid_t gid = 0;
        if (groups) {
            char line[1024];
            while (std::fgets(line, sizeof line, groups)) {
                unsigned id = 0;
                // "cdrom:x:24:" gives 24. The password field is skipped and not counted, so a
                // match returns 1; without such a line the group stays 0.
                if (std::sscanf(line, "cdrom:%*[^:]:%u:", &id) == 1) {
                    gid = id;
                    break;
                }
            }
            std::fclose(groups);
        }
        return gid;
    }();
    std::memset(out, 0, sizeof *out);
    out->st_dev = makedev(0, 5);
    // The index keeps the inode and the device number of each drive apart: the drive with index 2
    // gets inode 100002 and device 11:2.
    out->st_ino = 100000 + static_cast<ino_t>(drive.Index());
    out->st_mode = S_IFBLK | 0660;
    out->st_nlink = 1;
    out->st_uid = 0;
    out->st_gid = cdrom;
    out->st_rdev = makedev(kScsiCdromMajor, static_cast<unsigned>(drive.Index()));
    out->st_blksize = 2048;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The times are those of the call, so two stats of one node differ.
    out->st_atim = out->st_mtim = out->st_ctim = now;
}

// -2: not a node of the simulator's.
int StatPath(const char* path, struct stat* out)
{
    const std::shared_ptr<SimDrive> drive = Simulator::Get().DriveOfNode(path);
    if (!drive)
        return -2;
    DriveConfig config;
    // A known drive that is gone answers ENOENT, not -2; otherwise a node of the same name on the
    // real machine would show through. A denied drive can still be examined, as stat needs no
    // permission on the node itself.
    if (!drive->Config(&config) || !config.present)
        return Fail(ENOENT);
    FillStat(*drive, out);
    return 0;
}

int StatFd(int fd, struct stat* out)
{
    const std::shared_ptr<SimDrive> drive = Simulator::Get().DriveOfFd(fd);
    if (!drive)
        return -2;
    // Does not ask whether the drive is still present: a descriptor stays valid after the drive
    // has been pulled.
    FillStat(*drive, out);
    return 0;
}

void ToStatx(const struct stat& in, struct statx* out)
{
    std::memset(out, 0, sizeof *out);
    // Names the fields filled in, whatever mask the caller passed. Those not set here, such as the
    // size, stay 0 from the memset.
    out->stx_mask = STATX_BASIC_STATS;
    out->stx_blksize = static_cast<std::uint32_t>(in.st_blksize);
    out->stx_nlink = static_cast<std::uint32_t>(in.st_nlink);
    out->stx_uid = in.st_uid;
    out->stx_gid = in.st_gid;
    out->stx_mode = static_cast<std::uint16_t>(in.st_mode);
    out->stx_ino = in.st_ino;
    const auto stamp = [](const timespec& t) {
        statx_timestamp s{};
        s.tv_sec = t.tv_sec;
        s.tv_nsec = static_cast<std::uint32_t>(t.tv_nsec);
        return s;
    };
    out->stx_atime = out->stx_mtime = out->stx_ctime = out->stx_btime = stamp(in.st_mtim);
    // statx carries device numbers in two halves where stat packs them into one, so 11:2 becomes
    // major 11 and minor 2.
    out->stx_rdev_major = major(in.st_rdev);
    out->stx_rdev_minor = minor(in.st_rdev);
    out->stx_dev_major = major(in.st_dev);
    out->stx_dev_minor = minor(in.st_dev);
}

std::string Hex(const std::uint8_t* bytes, int n)
{
    std::string text;
    char part[4];
    for (int i = 0; i < n; ++i) {
        // Two digits and the terminator for each byte: 1B 00 becomes "1b00".
        std::snprintf(part, sizeof part, "%02x", bytes[i]);
        text += part;
    }
    return text;
}

// Fixed-format sense data, as a drive returns it.
void FillSense(const Sense& sense, std::uint8_t* out, std::size_t length)
{
    std::uint8_t data[18] = {};
    data[0] = 0x70;
    // 0 is a valid address, so only a negative value means none. The top bit of byte 0 marks the
    // field as valid, and the value goes in with its high byte first: 0x00012345 becomes 00 01 23
    // 45.
    if (sense.information >= 0) {
        data[0] |= 0x80;
        data[3] = std::uint8_t(sense.information >> 24);
        data[4] = std::uint8_t(sense.information >> 16);
        data[5] = std::uint8_t(sense.information >> 8);
        data[6] = std::uint8_t(sense.information);
    }
    data[2] = sense.key;
    // Counts the bytes after this one: 18 in all less the first 8.
    data[7] = 10;
    data[12] = sense.asc;
    data[13] = sense.ascq;
    // Never writes more than the caller's buffer holds; a short one gets the beginning.
    std::memcpy(out, data, std::min(length, sizeof data));
}

Sense RunPacket(SimDrive& drive, const std::uint8_t* cdb, int length, Direction direction, void* data, unsigned bytes,
    unsigned* transferred, const char* via)
{
    // Both packet interfaces meet here, so each command is run and logged the same way, and only
    // the form of the reply differs between SendPacket and ScsiGeneric.
    const Sense sense = drive.Command(cdb, length, direction, static_cast<std::uint8_t*>(data), bytes, transferred);
    Simulator::Get().Log("%s %s %s len=%u -> %s %x/%02x/%02x got=%u", drive.Node().c_str(), via,
        Hex(cdb, length).c_str(), bytes, sense.Failed() ? "CHECK" : "GOOD", sense.key, sense.asc, sense.ascq,
        *transferred);
    return sense;
}

int SendPacket(SimDrive& drive, cdrom_generic_command* command)
{
    // The structure carries no command length, so it comes from the top three bits of the opcode:
    // 0x1B is group 0 with 6 bytes, 0x28 group 1 and 0x43 group 2 with 10, and 0xBE group 5 with
    // 12.
    const int length = (command->cmd[0] >> 5) == 0 ? 6 : (command->cmd[0] >> 5) <= 2 ? 10 : 12;
    const Direction direction = command->data_direction == CGC_DATA_READ ? Direction::FromDevice
        : command->data_direction == CGC_DATA_WRITE                      ? Direction::ToDevice
                                                                         : Direction::None;
    unsigned transferred = 0;
    const Sense sense = RunPacket(drive, command->cmd, length, direction, command->buffer, command->buflen,
        &transferred, "CDROM_SEND_PACKET");
    if (command->sense) {
        // Cleared on success too, so sense from an earlier command is not taken for this one's.
        std::memset(command->sense, 0, sizeof *command->sense);
        if (sense.Failed())
            FillSense(sense, reinterpret_cast<std::uint8_t*>(command->sense), sizeof *command->sense);
    }
    // The block layer reports a CHECK CONDITION as EIO, with the sense in place.
    if (sense.Failed()) {
        command->stat = 0x02;
        return Fail(EIO);
    }
    command->stat = 0;
    return 0;
}

int ScsiGeneric(SimDrive& drive, sg_io_hdr_t* header)
{
    // -1 is returned only for a header that cannot be run. A command the drive rejects still
    // returns 0, unlike in SendPacket, and the caller has to read the status fields.
    if (header->interface_id != 'S')
        return Fail(ENOSYS);
    // Scatter lists are refused because dxferp is handed to the drive as one flat buffer.
    if (header->iovec_count != 0 || header->cmd_len < 6 || header->cmd_len > 16)
        return Fail(EINVAL);
    const Direction direction = header->dxfer_direction == SG_DXFER_FROM_DEV ? Direction::FromDevice
        : header->dxfer_direction == SG_DXFER_TO_DEV                         ? Direction::ToDevice
                                                                             : Direction::None;
    unsigned transferred = 0;
    const Sense sense = RunPacket(drive, header->cmdp, header->cmd_len, direction, header->dxferp, header->dxfer_len,
        &transferred, "SG_IO");
    header->status = sense.Failed() ? 0x02 : 0;
    // The same status without its lowest bit: 0x02 shifted right by one is CHECK_CONDITION, 1.
    header->masked_status = sense.Failed() ? CHECK_CONDITION : 0;
    header->msg_status = 0;
    header->host_status = 0;
    header->driver_status = sense.Failed() ? 0x08 : 0; // DRIVER_SENSE
    header->sb_len_wr = 0;
    if (sense.Failed() && header->sbp && header->mx_sb_len > 0) {
        FillSense(sense, header->sbp, header->mx_sb_len);
        // Matches what FillSense copied: room for 32 bytes reports 18, room for 8 reports 8.
        header->sb_len_wr = std::uint8_t(std::min<unsigned>(header->mx_sb_len, 18));
    }
    // What was asked for but not delivered: 4704 bytes wanted and 2352 transferred leave 2352.
    header->resid = static_cast<int>(header->dxfer_len - transferred);
    header->duration = 0;
    header->info = sense.Failed() ? SG_INFO_CHECK : SG_INFO_OK;
    return 0;
}

// Serves the log alone. CDROM_SEND_PACKET and SG_IO are not listed because RunPacket logs them;
// for other requests the null makes the log show just the number.
const char* IoctlName(unsigned long request)
{
    switch (request) {
    case CDROM_GET_CAPABILITY:
        return "CDROM_GET_CAPABILITY";
    case CDROM_DRIVE_STATUS:
        return "CDROM_DRIVE_STATUS";
    case CDROM_DISC_STATUS:
        return "CDROM_DISC_STATUS";
    case CDROM_MEDIA_CHANGED:
        return "CDROM_MEDIA_CHANGED";
    case CDROM_TIMED_MEDIA_CHANGE:
        return "CDROM_TIMED_MEDIA_CHANGE";
    case CDROMREADTOCHDR:
        return "CDROMREADTOCHDR";
    case CDROMREADTOCENTRY:
        return "CDROMREADTOCENTRY";
    case CDROMMULTISESSION:
        return "CDROMMULTISESSION";
    case CDROMEJECT:
        return "CDROMEJECT";
    case CDROMCLOSETRAY:
        return "CDROMCLOSETRAY";
    case CDROM_LOCKDOOR:
        return "CDROM_LOCKDOOR";
    case CDROMREADAUDIO:
        return "CDROMREADAUDIO";
    case CDROM_GET_MCN:
        return "CDROM_GET_MCN";
    case CDROMSUBCHNL:
        return "CDROMSUBCHNL";
    case CDROM_SELECT_SPEED:
        return "CDROM_SELECT_SPEED";
    case DVD_READ_STRUCT:
        return "DVD_READ_STRUCT";
    case SCSI_IOCTL_GET_IDLUN:
        return "SCSI_IOCTL_GET_IDLUN";
    case SCSI_IOCTL_GET_BUS_NUMBER:
        return "SCSI_IOCTL_GET_BUS_NUMBER";
    default:
        return nullptr;
    }
}

int Ioctl(int fd, unsigned long request, void* argument, bool* handled)
{
    OpenFile file;
    const std::shared_ptr<SimDrive> drive = Simulator::Get().DriveOfFd(fd, &file);
    *handled = drive != nullptr;
    // The 0 means nothing here: with *handled false the caller passes the request to the C
    // library.
    if (!drive)
        return 0;
    DriveConfig config;
    // A descriptor can outlive its drive, so presence is checked on each request and not just at
    // open.
    if (!drive->Config(&config) || !config.present) {
        Simulator::Get().Log("%s ioctl %#lx -> ENODEV", drive->Node().c_str(), request);
        return Fail(ENODEV);
    }
    if (request == CDROM_SEND_PACKET)
        return SendPacket(*drive, static_cast<cdrom_generic_command*>(argument));
    if (request == SG_IO)
        return ScsiGeneric(*drive, static_cast<sg_io_hdr_t*>(argument));
    const int result =
        drive->Ioctl(request, argument, request == CDROMEJECT || request == CDROM_LOCKDOOR ? OnlyOpen(file) : false);
    // Kept across the logging, so the caller sees the drive's error and not one from the log.
    const int error = errno;
    const char* name = IoctlName(request);
    if (result < 0)
        Simulator::Get().Log("%s ioctl %s%s%#lx -> -1 %s", drive->Node().c_str(), name ? name : "", name ? " " : "",
            request, std::strerror(error));
    else
        Simulator::Get().Log("%s ioctl %s%s%#lx -> %d", drive->Node().c_str(), name ? name : "", name ? " " : "",
            request, result);
    errno = error;
    return result;
}

int ModeOf(int flags, va_list args)
{
    // The mode argument is there only with these flags, and reading it otherwise is undefined.
    // O_TMPFILE consists of several bits, one of them O_DIRECTORY, so all must be present: a plain
    // & would also match a directory open.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

bool AbsoluteFromCwd(int dirfd, const char* path)
{
    // An absolute path ignores dirfd. A path relative to some other directory is not resolved here
    // and goes to the C library.
    return path && (path[0] == '/' || dirfd == AT_FDCWD);
}

} // namespace

} // namespace drivesim

using namespace drivesim;

DRIVESIM_EXPORT int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = ModeOf(flags, args);
    va_end(args);
    // Also returns -1 for a drive that refused the open; the real open must not then be tried on
    // the same path.
    if (const int fd = OpenSimulated(path, flags); fd != -2)
        return fd;
    REAL(open);
    return real(path, flags, mode);
}

DRIVESIM_EXPORT int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = ModeOf(flags, args);
    va_end(args);
    if (const int fd = OpenSimulated(path, flags); fd != -2)
        return fd;
    // Each variant goes on to its own counterpart, so the C library sees the call the program
    // made.
    REAL(open64);
    return real(path, flags, mode);
}

DRIVESIM_EXPORT int __open_2(const char* path, int flags)
{
    // The entry point that fortified builds use for an open without a mode, so there is no further
    // argument to read.
    if (const int fd = OpenSimulated(path, flags); fd != -2)
        return fd;
    static const auto real = Next<int (*)(const char*, int)>("__open_2");
    return real(path, flags);
}

DRIVESIM_EXPORT int __open64_2(const char* path, int flags)
{
    if (const int fd = OpenSimulated(path, flags); fd != -2)
        return fd;
    static const auto real = Next<int (*)(const char*, int)>("__open64_2");
    return real(path, flags);
}

DRIVESIM_EXPORT int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = ModeOf(flags, args);
    va_end(args);
    // The simulated open knows no directory descriptor, so only paths that do not need one are
    // offered to it.
    if (AbsoluteFromCwd(dirfd, path))
        if (const int fd = OpenSimulated(path, flags); fd != -2)
            return fd;
    REAL(openat);
    return real(dirfd, path, flags, mode);
}

DRIVESIM_EXPORT int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int mode = ModeOf(flags, args);
    va_end(args);
    if (AbsoluteFromCwd(dirfd, path))
        if (const int fd = OpenSimulated(path, flags); fd != -2)
            return fd;
    REAL(openat64);
    return real(dirfd, path, flags, mode);
}

DRIVESIM_EXPORT int close(int fd)
{
    OpenFile file;
    // The entry goes before the descriptor is closed: once closed, the number may be given to
    // another file in another thread, which would then be taken for the drive.
    if (Simulator::Get().Forget(fd, &file)) {
        Simulator::Get().Log("%s close fd %d", file.drive->Node().c_str(), fd);
        // These calls enter this hook again, find no entry for the lock files and go to the real
        // close. Closing them gives up the O_EXCL claim and this open's share of the use count.
        if (file.exclusive >= 0)
            close(file.exclusive);
        if (file.user >= 0)
            close(file.user);
    }
    REAL(close);
    return real(fd);
}

DRIVESIM_EXPORT int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    // A flag instead of the -2 used elsewhere, because the result comes from the drive and no
    // number is set aside to mean "not ours".
    bool handled = false;
    const int result = Ioctl(fd, request, argument, &handled);
    if (handled)
        return result;
    REAL(ioctl);
    return real(fd, request, argument);
}

DRIVESIM_EXPORT int flock(int fd, int operation) noexcept
{
    if (const std::shared_ptr<SimDrive> drive = Simulator::Get().DriveOfFd(fd)) {
        DriveConfig config;
        // Another program's hold on the drive: an exclusive lock of ours cannot be had.
        if (drive->Config(&config) && config.held && (operation & LOCK_EX)) {
            Simulator::Get().Log("%s flock -> EWOULDBLOCK", drive->Node().c_str());
            return Fail(EWOULDBLOCK);
        }
    }
    REAL(flock);
    return real(fd, operation);
}

DRIVESIM_EXPORT int stat(const char* path, struct stat* out) noexcept
{
    if (const int rc = StatPath(path, out); rc != -2)
        return rc;
    REAL(stat);
    return real(path, out);
}

DRIVESIM_EXPORT int stat64(const char* path, struct stat64* out) noexcept
{
    // The cast relies on stat and stat64 having the same layout, as on 64-bit Linux. Where they
    // differ, the 64-bit hooks would need a fill of their own.
    if (const int rc = StatPath(path, reinterpret_cast<struct stat*>(out)); rc != -2)
        return rc;
    REAL(stat64);
    return real(path, out);
}

DRIVESIM_EXPORT int lstat(const char* path, struct stat* out) noexcept
{
    // Same answer as stat, as a drive's node is not a link.
    if (const int rc = StatPath(path, out); rc != -2)
        return rc;
    REAL(lstat);
    return real(path, out);
}

DRIVESIM_EXPORT int lstat64(const char* path, struct stat64* out) noexcept
{
    if (const int rc = StatPath(path, reinterpret_cast<struct stat*>(out)); rc != -2)
        return rc;
    REAL(lstat64);
    return real(path, out);
}

DRIVESIM_EXPORT int fstat(int fd, struct stat* out) noexcept
{
    // The descriptor really belongs to the plain .node file; without this a program would see a
    // regular file where it expects a block device.
    if (const int rc = StatFd(fd, out); rc != -2)
        return rc;
    REAL(fstat);
    return real(fd, out);
}

DRIVESIM_EXPORT int fstat64(int fd, struct stat64* out) noexcept
{
    if (const int rc = StatFd(fd, reinterpret_cast<struct stat*>(out)); rc != -2)
        return rc;
    REAL(fstat64);
    return real(fd, out);
}

DRIVESIM_EXPORT int fstatat(int dirfd, const char* path, struct stat* out, int flags) noexcept
{
    // An empty path with this flag means dirfd itself, so the descriptor is looked up and not the
    // path.
    if ((flags & AT_EMPTY_PATH) && !*path) {
        if (const int rc = StatFd(dirfd, out); rc != -2)
            return rc;
    } else if (AbsoluteFromCwd(dirfd, path)) {
        if (const int rc = StatPath(path, out); rc != -2)
            return rc;
    }
    REAL(fstatat);
    return real(dirfd, path, out, flags);
}

DRIVESIM_EXPORT int fstatat64(int dirfd, const char* path, struct stat64* out, int flags) noexcept
{
    // Goes through the hook above, which covers both the simulated and the real case.
    return fstatat(dirfd, path, reinterpret_cast<struct stat*>(out), flags);
}

DRIVESIM_EXPORT int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* out) noexcept
{
    struct stat info {};
    // Stays -2 when neither lookup applies, and the call then goes to the C library. On -1 the
    // caller's buffer is left untouched.
    int rc = -2;
    if ((flags & AT_EMPTY_PATH) && !*path)
        rc = StatFd(dirfd, &info);
    else if (AbsoluteFromCwd(dirfd, path))
        rc = StatPath(path, &info);
    if (rc == 0)
        ToStatx(info, out);
    if (rc != -2)
        return rc;
    REAL(statx);
    return real(dirfd, path, flags, mask, out);
}

// The stat entry points of programs built against glibc before 2.33.
DRIVESIM_EXPORT int __xstat(int version, const char* path, struct stat* out)
{
    // The version concerns the C library's own call only; a simulated answer is filled the same
    // way for each.
    if (const int rc = StatPath(path, out); rc != -2)
        return rc;
    // Current headers no longer declare these functions, so the type is written out here.
    static const auto real = Next<int (*)(int, const char*, struct stat*)>("__xstat");
    return real(version, path, out);
}

DRIVESIM_EXPORT int __xstat64(int version, const char* path, struct stat64* out)
{
    return __xstat(version, path, reinterpret_cast<struct stat*>(out));
}

DRIVESIM_EXPORT int __lxstat(int version, const char* path, struct stat* out)
{
    if (const int rc = StatPath(path, out); rc != -2)
        return rc;
    static const auto real = Next<int (*)(int, const char*, struct stat*)>("__lxstat");
    return real(version, path, out);
}

DRIVESIM_EXPORT int __lxstat64(int version, const char* path, struct stat64* out)
{
    return __lxstat(version, path, reinterpret_cast<struct stat*>(out));
}

DRIVESIM_EXPORT int __fxstat(int version, int fd, struct stat* out)
{
    // Shares StatFd with fstat, so old and new programs see the same device for a descriptor.
    if (const int rc = StatFd(fd, out); rc != -2)
        return rc;
    static const auto real = Next<int (*)(int, int, struct stat*)>("__fxstat");
    return real(version, fd, out);
}

DRIVESIM_EXPORT int __fxstat64(int version, int fd, struct stat64* out)
{
    return __fxstat(version, fd, reinterpret_cast<struct stat*>(out));
}

DRIVESIM_EXPORT int __fxstatat(int version, int dirfd, const char* path, struct stat* out, int flags)
{
    if (AbsoluteFromCwd(dirfd, path))
        if (const int rc = StatPath(path, out); rc != -2)
            return rc;
    static const auto real = Next<int (*)(int, int, const char*, struct stat*, int)>("__fxstatat");
    return real(version, dirfd, path, out, flags);
}

DRIVESIM_EXPORT int __fxstatat64(int version, int dirfd, const char* path, struct stat64* out, int flags)
{
    return __fxstatat(version, dirfd, path, reinterpret_cast<struct stat*>(out), flags);
}

namespace {

// -2: not a path of the simulator's.
int AccessSimulated(const char* path, int mode)
{
    // Answered only while a state folder is set; without one the question goes to the real system.
    if (path && std::strcmp(path, "/run/udev/control") == 0 && Simulator::Get().Active())
        return Fail(ENOENT);
    const std::shared_ptr<SimDrive> drive = Simulator::Get().DriveOfNode(path);
    if (!drive)
        return -2;
    DriveConfig config;
    if (!drive->Config(&config) || !config.present)
        return Fail(ENOENT);
    // A plain existence test has none of these bits, so a denied drive still exists: F_OK gives 0
    // and R_OK gives EACCES.
    if (config.denied && (mode & (R_OK | W_OK)))
        return Fail(EACCES);
    // Nobody may execute the node, in keeping with the mode 0660 that FillStat reports.
    return (mode & X_OK) ? Fail(EACCES) : 0;
}

} // namespace

DRIVESIM_EXPORT int access(const char* path, int mode) noexcept
{
    if (const int rc = AccessSimulated(path, mode); rc != -2)
        return rc;
    REAL(access);
    return real(path, mode);
}

DRIVESIM_EXPORT int faccessat(int dirfd, const char* path, int mode, int flags) noexcept
{
    // The flags do not affect a simulated answer; they reach only the real call.
    if (AbsoluteFromCwd(dirfd, path))
        if (const int rc = AccessSimulated(path, mode); rc != -2)
            return rc;
    REAL(faccessat);
    return real(dirfd, path, mode, flags);
}

DRIVESIM_EXPORT int euidaccess(const char* path, int mode) noexcept
{
    // A simulated drive makes no difference between real and effective user, so the answer is the
    // same as access gives.
    if (const int rc = AccessSimulated(path, mode); rc != -2)
        return rc;
    REAL(euidaccess);
    return real(path, mode);
}

// A node of devtmpfs carries no extended attributes (ls -l asks for its ACL).
DRIVESIM_EXPORT ssize_t getxattr(const char* path, const char* name, void* value, size_t size) noexcept
{
    // ENODATA says that this one attribute is missing, which callers take as a normal result.
    if (Simulator::Get().DriveOfNode(path))
        return Fail(ENODATA);
    REAL(getxattr);
    return real(path, name, value, size);
}

DRIVESIM_EXPORT ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size) noexcept
{
    if (Simulator::Get().DriveOfNode(path))
        return Fail(ENODATA);
    REAL(lgetxattr);
    return real(path, name, value, size);
}

DRIVESIM_EXPORT ssize_t listxattr(const char* path, char* list, size_t size) noexcept
{
    // An empty list is a success of length 0, not an error, and list is not written.
    if (Simulator::Get().DriveOfNode(path))
        return 0;
    REAL(listxattr);
    return real(path, list, size);
}

DRIVESIM_EXPORT ssize_t llistxattr(const char* path, char* list, size_t size) noexcept
{
    if (Simulator::Get().DriveOfNode(path))
        return 0;
    REAL(llistxattr);
    return real(path, list, size);
}

// A drive's node is its own canonical name (no link leads elsewhere).
DRIVESIM_EXPORT char* realpath(const char* path, char* resolved) noexcept
{
    // The C library would look for the node on the real file system, where it need not exist.
    if (const std::shared_ptr<SimDrive> drive = Simulator::Get().DriveOfNode(path)) {
        DriveConfig config;
        if (!drive->Config(&config) || !config.present) {
            errno = ENOENT;
            return nullptr;
        }
        // As realpath promises, a null buffer brings a newly allocated string that the caller
        // frees.
        if (!resolved)
            return strdup(path);
        // strncpy pads with zeros up to the given size, so the caller's buffer must really have
        // PATH_MAX bytes, as realpath demands. It adds no terminator to a path that fills the
        // space, hence the next line.
        std::strncpy(resolved, path, PATH_MAX - 1);
        resolved[PATH_MAX - 1] = '\0';
        return resolved;
    }
    REAL(realpath);
    return real(path, resolved);
}

// Tells a program that the simulator is loaded into it.
DRIVESIM_EXPORT int drivesim_loaded()
{
    return 1;
}

// The audio read commands (READ CD, READ CD MSF, CDROMREADAUDIO) of this process that
// reached a disc, failed ones too.
DRIVESIM_EXPORT long drivesim_audio_reads()
{
    // One total over all drives, not a count per drive.
    return drivesim::SimDrive::AudioReads();
}
