/*
 * Turns the program's arguments into text, giving a file whose name is not UTF-8 a path that text
 * can hold. The constructor sends such an argument to Carried, which links everything in the
 * file's folder under readable names in a temporary directory and returns the link's path. That
 * directory is made on first need and shared by later arguments.
 */
#include "platform/ProgramArguments.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Invalid bytes decode to U+FFFD and encode back differently, so a lone byte E9 fails the
// comparison.
bool IsUtf8(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Latin-1 has a character for every byte, so this fallback cannot fail: E9 reads as é.
QString NameText(const QByteArray& bytes)
{
    return IsUtf8(bytes) ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

// A relative link target would be resolved from the link's own folder, not the working directory.
QByteArray AbsolutePath(const QByteArray& path)
{
    if (path.startsWith('/'))
        return path;
    char* here = getcwd(nullptr, 0);
    const QByteArray absolute = QByteArray(here ? here : ".") + '/' + path;
    free(here);
    return absolute;
}

} // namespace

ProgramArguments::ProgramArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        struct stat info {};
        // True also for bytes that name no existing file, which need no link.
        const bool carried = IsUtf8(bytes) || stat(bytes.constData(), &info) != 0;
        arguments_ << (carried ? QString::fromLocal8Bit(bytes) : Carried(bytes));
    }
}

ProgramArguments::~ProgramArguments() = default;

QString ProgramArguments::Carried(const QByteArray& path)
{
    if (!links_)
        links_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quenda-names-XXXXXX"));
    const QByteArray absolute = AbsolutePath(path);
    // "/music/x" has its last slash at 6, giving folder "/music"; "/x" has it at 0, where left(0)
    // would be empty, hence the case for "/".
    const qsizetype slash = absolute.lastIndexOf('/');
    const QByteArray folder = slash == 0 ? QByteArray("/") : absolute.left(slash);
    // A numbered folder for each call keeps equal names from different folders apart.
    const QString links = links_->filePath(QString::number(folders_++));
    DIR* entries = links_->isValid() && QDir().mkdir(links) ? opendir(folder.constData()) : nullptr;
    if (!entries)
        return QString::fromLocal8Bit(path);
    while (const dirent* entry = readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // Two names that read as the same text: the first keeps it.
        const QByteArray link = QFile::encodeName(links + QLatin1Char('/') + NameText(name));
        [[maybe_unused]] const int linked = symlink((folder + '/' + name).constData(), link.constData());
    }
    closedir(entries);
    return links + QLatin1Char('/') + NameText(absolute.mid(slash + 1));
}

} // namespace platform
