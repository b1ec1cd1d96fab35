#pragma once
// Noticing that a disc image changed: the identity of the files it is read from,
// and a watch on them and their folders that reports changes on the UI thread.

#include <QFileSystemWatcher>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace platform::linux_cd {

// A file's identity and version: replacing, rewriting or truncating it, or
// taking it away, changes its stamp.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

std::vector<FileStamp> StampFiles(const std::vector<QString>& files);

class ImageWatch {
public:
    explicit ImageWatch(std::function<void()> changed);
    // Watches these files and the folders that hold them (where a missing or
    // renamed file reappears), in place of what was watched before.
    void Watch(const std::vector<QString>& files);

private:
    QFileSystemWatcher watcher_;
};

} // namespace platform::linux_cd
