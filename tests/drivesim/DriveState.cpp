/*
 * Turns a simulated drive's state between key=value text and a DriveConfig, and reads or replaces
 * the file that holds it. Load compares the file's identity with the one remembered from the last
 * read and goes to ReadNow when they differ; ReadNow refills the cache and that identity. A change
 * runs Lock, ReadNow, Write and Unlock in that order, so it builds on the newest contents.
 * ParseConfig has to accept what FormatConfig writes, so a new key needs a line in both.
 */
#include "DriveState.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace drivesim {

namespace {

bool Flag(const std::string& value)
{
    return value == "1" || value == "yes" || value == "true";
}

int Number(const std::string& value)
{
    try {
        // stoi stops at the first character that is no digit, so "12ms" gives 12. "-5" is raised
        // to 0, and text without a number or beyond int's range throws and gives 0.
        return std::max(0, std::stoi(value));
    } catch (...) {
        return 0;
    }
}

long long Long(const std::string& value)
{
    try {
        return std::stoll(value);
    } catch (...) {
        return 0;
    }
}

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

long long NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Whole milliseconds: 12 s and 345678901 ns give 12345.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool ParseBadRanges(const std::string& text, std::vector<BadRange>* out)
{
    out->clear();
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        if (item.empty())
            continue;
        BadRange range;
        int consumed = 0;
        // "5-9:2" yields both numbers and consumed = 3, which leaves ":2" for the retries. "5:2"
        // stops at the missing dash after one number, so the second scan reads the 5 alone and the
        // range becomes 5 to 5.
        if (std::sscanf(item.c_str(), "%d-%d%n", &range.first, &range.last, &consumed) != 2) {
            if (std::sscanf(item.c_str(), "%d%n", &range.first, &consumed) != 1)
                return false;
            range.last = range.first;
        }
        const std::string rest = item.substr(static_cast<std::size_t>(consumed));
        if (!rest.empty() && std::sscanf(rest.c_str(), ":%d", &range.retries) != 1)
            return false;
        // On false, out still holds the ranges parsed before this one.
        if (range.first < 0 || range.last < range.first)
            return false;
        out->push_back(range);
    }
    return true;
}

std::string FormatConfig(const DriveConfig& c)
{
    std::ostringstream out;
    out << "node=" << c.node << '\n'
        << "image=" << c.image << '\n'
        << "tray=" << (c.trayOpen ? "open" : "closed") << '\n'
        << "present=" << c.present << '\n'
        << "denied=" << c.denied << '\n'
        << "held=" << c.held << '\n'
        << "vendor=" << c.vendor << '\n'
        << "product=" << c.product << '\n'
        << "revision=" << c.revision << '\n'
        << "slow=" << c.slowMs << '\n'
        << "spinup=" << c.spinUpMs << '\n'
        << "jitter=" << c.jitterFrames << '\n'
        << "bad=";
    // A range without a retry count is written without ":N" and so reads back as -1; sector 5
    // alone comes out as "5-5".
    for (std::size_t i = 0; i < c.bad.size(); ++i) {
        out << (i ? "," : "") << c.bad[i].first << '-' << c.bad[i].last;
        if (c.bad[i].retries >= 0)
            out << ':' << c.bad[i].retries;
    }
    out << '\n'
        << "loaded=" << c.loadedAtMs << '\n'
        << "changes=" << c.changes << '\n'
        << "seen=" << c.changesSeen << '\n';
    return out.str();
}

DriveConfig ParseConfig(const std::string& text, const std::string& name)
{
    DriveConfig c;
    // Set before the lines are read, so a node= line overrides it and an empty one leaves it.
    c.node = "/dev/" + name;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first '=' splits the line, so a value may contain more of them. Unknown keys
        // and # lines have no place in DriveConfig, so the next Write drops them.
        const std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "node" && !value.empty())
            c.node = value;
        else if (key == "image")
            c.image = value;
        else if (key == "tray")
            c.trayOpen = value == "open";
        else if (key == "present")
            c.present = Flag(value);
        else if (key == "denied")
            c.denied = Flag(value);
        else if (key == "held")
            c.held = Flag(value);
        else if (key == "vendor")
            c.vendor = value;
        else if (key == "product")
            c.product = value;
        else if (key == "revision")
            c.revision = value;
        else if (key == "slow")
            c.slowMs = Number(value);
        else if (key == "spinup")
            c.spinUpMs = Number(value);
        else if (key == "jitter")
            c.jitterFrames = Number(value);
        else if (key == "bad")
            ParseBadRanges(value, &c.bad);
        else if (key == "loaded")
            c.loadedAtMs = Long(value);
        else if (key == "changes")
            c.changes = Long(value);
        else if (key == "seen")
            c.changesSeen = Long(value);
    }
    return c;
}

DriveFile::DriveFile(std::string folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)), path_(folder_ + "/" + name_ + ".drive")
{
}

bool DriveFile::Load(DriveConfig* config)
{
    struct stat info {};
    if (stat(path_.c_str(), &info) != 0)
        return false;
    const long long mtime = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    // A replacement by rename brings another inode, while an edit in place shows in the time or
    // the size.
    if (info.st_ino == inode_ && mtime == mtimeNs_ && info.st_size == size_) {
        *config = cached_;
        return true;
    }
    return ReadNow(config);
}

bool DriveFile::ReadNow(DriveConfig* config)
{
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // Taken from the open descriptor, not the path: if the file is replaced during the read, the
    // remembered identity still belongs to the text read, and the next Load notices the new file.
    fstat(fd, &info);
    const std::string text = ReadAll(fd);
    close(fd);
    cached_ = ParseConfig(text, name_);
    inode_ = info.st_ino;
    mtimeNs_ = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    size_ = info.st_size;
    *config = cached_;
    return true;
}

bool DriveFile::Write(const DriveConfig& config) const
{
    // In the same folder, because rename replaces a file in one step only within a file system.
    // The process id keeps two processes from sharing a temporary file.
    const std::string temporary = path_ + ".new." + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string text = FormatConfig(config);
    // A short write counts as a failure, so a truncated file never takes the real one's place.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written || rename(temporary.c_str(), path_.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

int DriveFile::Lock() const
{
    const std::string path = folder_ + "/" + name_ + ".lock";
    // The lock has a file of its own because Write replaces the .drive file: a lock on that would
    // stay with the old inode, and the next writer would lock the new one at once.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    int rc;
    do
        rc = flock(fd, LOCK_EX);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void DriveFile::Unlock(int fd)
{
    // Closing the descriptor releases its flock.
    close(fd);
}

std::vector<std::string> ListDrives(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    const std::string suffix = ".drive";
    while (const dirent* entry = readdir(dir)) {
        const std::string file = entry->d_name;
        // ".drive" alone has no name and is skipped; Write's temporary files end in a process id
        // and do not match.
        if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(file.substr(0, file.size() - suffix.size()));
    }
    closedir(dir);
    // readdir gives no fixed order; sorting makes the result the same for each caller.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace drivesim
