/*
 * Stamps files by their metadata and listens through inotify to the folders that hold them. Watch
 * maps each watch descriptor to the file names that matter there, and ReadEvents drains the
 * kernel's queue against that map into one flag. The event loop reaches ReadEvents through the
 * notifier and MayHaveChanged calls it directly, so both share the flag, which MayHaveChanged
 * clears.
 */
#include "platform/linux/discs/ImageWatch.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <array>
#include <cstring>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::os {

namespace {

// Everything that can replace, rewrite, truncate, retime or take away a file in the folder.
constexpr std::uint32_t kFolderEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

std::vector<FileStamp> StampFiles(const std::vector<QString>& files)
{
    std::vector<FileStamp> stamps;
    for (const QString& file : files) {
        struct stat info {};
        // A file that can't be read still gets an empty stamp, so stamps stay in the order of
        // files and two lists compare entry by entry.
        if (stat(QFile::encodeName(file).constData(), &info) != 0) {
            stamps.push_back({});
            continue;
        }
        stamps.push_back({true, info.st_dev, info.st_ino, info.st_size,
            std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec});
    }
    return stamps;
}

ImageWatch::ImageWatch(std::function<void()> changed) : changed_(std::move(changed))
{
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(inotify_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        ReadEvents();
        if (mayHaveChanged_)
            changed_();
    });
}

ImageWatch::~ImageWatch()
{
    // The notifier goes before the descriptor it polls is closed.
    notifier_.reset();
    if (inotify_ >= 0)
        close(inotify_);
}

void ImageWatch::Watch(const std::vector<QString>& files)
{
    Unwatch();
    if (inotify_ < 0)
        return;
    // Folder and name of each file, and of the file a link leads to.
    std::map<QString, std::set<QString>> folders;
    for (const QString& file : files) {
        const QFileInfo info(file);
        // If /a/disc.cue links to /b/real.cue, folders holds /a with disc.cue and /b with
        // real.cue.
        folders[info.absolutePath()].insert(info.fileName());
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty() && target != info.absoluteFilePath()) {
            const QFileInfo linked(target);
            folders[linked.absolutePath()].insert(linked.fileName());
        }
    }
    watching_ = true;
    for (const auto& [folder, names] : folders) {
        const int descriptor = inotify_add_watch(inotify_, QFile::encodeName(folder).constData(), kFolderEvents);
        if (descriptor < 0) {
            // One unwatched folder makes MayHaveChanged answer true every time, while the other
            // folders still trigger the callback.
            watching_ = false;
            continue;
        }
        // Two paths to the same folder yield the same descriptor, so names are merged, not
        // assigned.
        names_[descriptor].insert(names.begin(), names.end());
    }
    mayHaveChanged_ = false;
}

bool ImageWatch::MayHaveChanged()
{
    if (!watching_)
        return true;
    ReadEvents();
    const bool changed = mayHaveChanged_;
    mayHaveChanged_ = false;
    // Tested again because ReadEvents may just have lost a folder.
    return changed || !watching_;
}

void ImageWatch::ReadEvents()
{
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t length = read(inotify_, buffer.data(), buffer.size());
        if (length <= 0)
            return;
        for (ssize_t at = 0; at < length;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* name = buffer.data() + at + sizeof event;
            // len counts the name's null padding: a 16-byte header with "a.cue" padded to 16
            // advances 32 bytes.
            at += static_cast<ssize_t>(sizeof event + event.len);
            // An overflow belongs to no folder and means events were lost, so it is handled before
            // the lookup.
            if (event.mask & IN_Q_OVERFLOW) {
                mayHaveChanged_ = true;
                continue;
            }
            const auto folder = names_.find(event.wd);
            if (folder == names_.end())
                continue; // a folder watched before
            if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The folder is gone or moved: its files are compared by stamp from now on.
                watching_ = false;
                mayHaveChanged_ = true;
            } else if (event.len > 0 && folder->second.count(QFile::decodeName(name))) {
                mayHaveChanged_ = true;
            }
        }
    }
}

void ImageWatch::Unwatch()
{
    for (const auto& watch : names_)
        inotify_rm_watch(inotify_, watch.first);
    // Removing a watch queues IN_IGNORED; with its descriptor forgotten, ReadEvents skips that
    // event instead of ending the new watch.
    names_.clear();
    watching_ = false;
    mayHaveChanged_ = true;
}

} // namespace platform::os
