#pragma once
// Noticing that a disc image changed: the identity of the files it is read from,
// and the kernel's change notification on the folders that hold them, so that
// nothing looks at the files until the kernel says one of them may have changed.

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QSocketNotifier;

namespace platform::os {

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

// Threads: UI thread only; `changed` is called there, from the event loop.
class ImageWatch {
public:
    explicit ImageWatch(std::function<void()> changed);
    ~ImageWatch();
    ImageWatch(const ImageWatch&) = delete;
    ImageWatch& operator=(const ImageWatch&) = delete;

    // Watches these files in their folders (where a missing or renamed file
    // reappears; a linked file also where it lies), in place of what was watched before.
    void Watch(const std::vector<QString>& files);
    // Whether a watched file may have changed since the last call or Watch: true
    // when the kernel reported a change to one of them, and always while they cannot
    // be watched (no notification, a folder gone); the caller then compares stamps.
    bool MayHaveChanged();

private:
    void ReadEvents();
    void Unwatch();

    std::function<void()> changed_;
    int inotify_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<int, std::set<QString>> names_; // watch descriptor -> the file names in that folder
    bool watching_ = false;
    bool mayHaveChanged_ = true;
};

} // namespace platform::os
