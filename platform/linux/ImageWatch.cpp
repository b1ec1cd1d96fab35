/*
 * Detects changes to image files in two ways: stamps taken with stat can be compared, and a file
 * system watcher calls back when a file or its folder changes.
 */
#include "platform/linux/ImageWatch.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace platform::linux_cd {

std::vector<FileStamp> StampFiles(const std::vector<QString>& files)
{
    std::vector<FileStamp> stamps;
    for (const QString& file : files) {
        struct stat info {};
        if (stat(QFile::encodeName(file).constData(), &info) != 0) {
            // A missing file still gets an entry, so stamps match the input list by position.
            stamps.push_back({});
            continue;
        }
        stamps.push_back({true, info.st_dev, info.st_ino, info.st_size,
            std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec});
    }
    return stamps;
}

ImageWatch::ImageWatch(std::function<void()> changed)
{
    QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, [changed] { changed(); });
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, [changed] { changed(); });
}

void ImageWatch::Watch(const std::vector<QString>& files)
{
    QStringList paths;
    for (const QString& file : files) {
        const QFileInfo info(file);
        // The folder is watched too, because the watcher drops a file once it is removed or
        // renamed. Files sharing a folder add it once.
        for (const QString& path : {info.absoluteFilePath(), info.absolutePath()})
            if (!paths.contains(path) && QFileInfo::exists(path))
                paths << path;
    }
    const QStringList watched = watcher_.files() + watcher_.directories();
    // Qt warns about empty lists, so both calls are guarded.
    if (!watched.isEmpty())
        watcher_.removePaths(watched);
    if (!paths.isEmpty())
        watcher_.addPaths(paths);
}

} // namespace platform::linux_cd
