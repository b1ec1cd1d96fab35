#include "platform/linux/discs/LinuxDriveTable.h"

#include "platform/linux/discs/CdioSupport.h"
#include "platform/linux/discs/MountInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cdio/cdio.h>
#include <libudev.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

namespace {

const QString kCddaScheme = QStringLiteral("cdda://");
const QString kFileScheme = QStringLiteral("file:");
const QString kDevPrefix = QStringLiteral("/dev/");
const QString kGvfsCddaMount = QStringLiteral("cdda:host=");

// A device name as cdda:// URIs and GVfs mounts carry it (sr0): one name in /dev.
bool IsDeviceName(const QString& name)
{
    static const QRegularExpression kName(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    return kName.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

// cdda:///dev/sr0 names a node, cdda://sr0 (and its tracks, cdda://sr0/Track%201.wav)
// a device name; empty when it names neither.
QString NodeOfCddaUri(const QString& uri)
{
    const QString rest = QUrl::fromPercentEncoding(uri.mid(kCddaScheme.size()).toUtf8());
    if (rest.startsWith(QLatin1Char('/')))
        return rest;
    const QString name = rest.section(QLatin1Char('/'), 0, 0);
    return IsDeviceName(name) ? kDevPrefix + name : QString();
}

// GVfs shows an audio CD as the folder …/gvfs/cdda:host=sr0: its node, empty when
// the name is no device name; nullopt for other paths.
std::optional<QString> NodeOfGvfsPath(const QString& path)
{
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const bool gvfs = parts[i - 1] == QLatin1String("gvfs") || parts[i - 1] == QLatin1String(".gvfs");
        if (!gvfs || !parts[i].startsWith(kGvfsCddaMount))
            continue;
        const QString name = QUrl::fromPercentEncoding(parts[i].mid(kGvfsCddaMount.size()).toUtf8());
        return IsDeviceName(name) ? kDevPrefix + name : QString();
    }
    return std::nullopt;
}

// The local path of a file: URI (percent-encoding undone); empty for a file on another host.
QString PathOfFileUri(const QString& uri)
{
    const QUrl url(uri);
    if (!url.isValid() || !url.isLocalFile())
        return QString();
    const QString host = url.host();
    return host.isEmpty() || host == QLatin1String("localhost") ? QDir::cleanPath(url.path()) : QString();
}

// An argument names a disc image when it is a file, a path, or a name with an
// image's extension; a missing image is still one (an empty drive), never a letter.
bool NamesImage(const QString& argument)
{
    static const QStringList kImageSuffixes{QStringLiteral("cue"), QStringLiteral("toc"), QStringLiteral("nrg")};
    const QFileInfo file(argument);
    return file.isFile() || argument.contains(QLatin1Char('/'))
        || kImageSuffixes.contains(file.suffix(), Qt::CaseInsensitive);
}

// libcdio's order of drives: by name, and by number within a name (sr2 before sr10).
bool InDriveOrder(const QString& a, const QString& b)
{
    auto split = [](const QString& node) {
        qsizetype digits = node.size();
        while (digits > 0 && node[digits - 1].isDigit())
            --digits;
        return std::pair{node.left(digits), node.mid(digits).toInt()};
    };
    return split(a) < split(b);
}

// /dev/cdrom and /dev/sr0 are one drive: compare the nodes the links lead to.
QString CanonicalNode(const QString& node)
{
    const QString canonical = QFileInfo(node).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(node) : canonical;
}

QStringList ListUdevDriveNodes()
{
    QStringList nodes;
    udev* context = udev_new();
    if (!context)
        return nodes;
    udev_enumerate* enumerate = udev_enumerate_new(context);
    if (enumerate && udev_enumerate_add_match_subsystem(enumerate, "block") >= 0
        && udev_enumerate_add_match_property(enumerate, "ID_CDROM", "1") >= 0
        && udev_enumerate_scan_devices(enumerate) >= 0) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
        {
            udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (!device)
                continue;
            if (const char* node = udev_device_get_devnode(device))
                nodes << QString::fromLocal8Bit(node);
            udev_device_unref(device);
        }
    }
    if (enumerate)
        udev_enumerate_unref(enumerate);
    udev_unref(context);
    return nodes;
}

// libcdio probes the usual nodes and keeps those that answer as CD drives.
QStringList ListCdioDriveNodes()
{
    os::QuietCdio();
    QStringList nodes;
    char** devices = cdio_get_devices(DRIVER_DEVICE);
    if (!devices)
        return nodes;
    for (char** device = devices; *device; ++device)
        nodes << QString::fromLocal8Bit(*device);
    cdio_free_device_list(devices);
    return nodes;
}

} // namespace

bool UdevDaemonRuns()
{
    return access("/run/udev/control", F_OK) == 0;
}

QStringList ListOpticalDriveNodes()
{
    return UdevDaemonRuns() ? ListUdevDriveNodes() : ListCdioDriveNodes();
}

LinuxDriveTable::LinuxDriveTable() : LinuxDriveTable(ListOpticalDriveNodes()) {}

LinuxDriveTable::LinuxDriveTable(QStringList driveNodes, QString mountInfo)
    : mountInfo_(mountInfo.isEmpty() ? os::kOwnMountInfo : std::move(mountInfo))
{
    for (QString& node : driveNodes)
        node = CanonicalNode(node);
    std::sort(driveNodes.begin(), driveNodes.end(), InDriveOrder);
    driveNodes.removeDuplicates();
    for (const QString& node : driveNodes)
        Add(node, false);
}

QChar LinuxDriveTable::Resolve(const QString& argument)
{
    if (argument.isEmpty())
        return QChar();
    if (argument.startsWith(kFileScheme, Qt::CaseInsensitive)) {
        const QString path = PathOfFileUri(argument);
        if (path.isEmpty()) {
            os::ReportOpenFailure(argument, QStringLiteral("not a file on this computer"));
            return QChar();
        }
        return ResolvePath(path, argument);
    }
    if (argument.startsWith(kCddaScheme, Qt::CaseInsensitive))
        return DriveOfNode(NodeOfCddaUri(argument), argument);
    if (argument.contains(QLatin1Char('/')))
        return ResolvePath(argument, argument);
    if (NamesImage(argument))
        return AttachImage(argument);
    return argument.front().toUpper();
}

QChar LinuxDriveTable::ResolvePath(const QString& path, const QString& argument)
{
    if (path.startsWith(kDevPrefix))
        return DriveOfNode(path, argument);
    if (const std::optional<QString> node = NodeOfGvfsPath(path))
        return DriveOfNode(*node, argument);
    if (const QChar mounted = MountedDrive(path); !mounted.isNull())
        return mounted;
    return AttachImage(path);
}

QChar LinuxDriveTable::DriveOfNode(const QString& node, const QString& argument)
{
    // Only nodes in /dev are drives: a crafted URI must not make a drive of another file.
    const QString canonical = node.isEmpty() ? QString() : CanonicalNode(node);
    if (!canonical.startsWith(kDevPrefix)) {
        os::ReportOpenFailure(argument, QStringLiteral("not a CD drive in /dev"));
        return QChar();
    }
    // A node that is there but no block device (/dev/zero) is no drive: it is tried
    // as an image, which says why it cannot be read.
    struct stat info {};
    if (stat(QFile::encodeName(canonical).constData(), &info) == 0 && !S_ISBLK(info.st_mode))
        return AttachImage(canonical);
    return AddDrive(canonical);
}

// The optical drive whose disc is mounted on a folder (a data or mixed-mode CD).
QChar LinuxDriveTable::MountedDrive(const QString& folder) const
{
    const QFileInfo file(folder);
    const QString cleaned = QDir::cleanPath(file.absoluteFilePath());
    const QString canonical = file.canonicalFilePath();
    for (const os::MountEntry& mount : os::ReadMountInfo(mountInfo_)) {
        if (mount.mountPoint != cleaned && mount.mountPoint != canonical)
            continue;
        const QChar letter = LetterOfSource(CanonicalNode(mount.source));
        if (!letter.isNull() && !IsImageDrive(letter))
            return letter;
    }
    return QChar();
}

QChar LinuxDriveTable::AttachImage(const QString& path)
{
    const QFileInfo file(path);
    // A missing image keeps the path as given: the drive is empty until it exists.
    // So does a link whose target's name text cannot carry (not UTF-8).
    QString source = file.absoluteFilePath();
    if (const QString canonical = file.canonicalFilePath(); QFileInfo::exists(canonical))
        source = canonical;
    const QChar known = LetterOfSource(source);
    return known.isNull() ? Add(source, true) : known;
}

QChar LinuxDriveTable::AddDrive(const QString& node)
{
    const QString canonical = CanonicalNode(node);
    const QChar known = LetterOfSource(canonical);
    return known.isNull() ? Add(canonical, false) : known;
}

QChar LinuxDriveTable::LetterOfSource(const QString& source) const
{
    for (const Drive& d : drives_)
        if (d.source == source)
            return d.letter;
    return QChar();
}

namespace {

QString SysfsText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.read(256)).simplified();
}

} // namespace

QString LinuxDriveTable::Model(QChar letter) const
{
    const std::optional<Drive> drive = Find(letter);
    if (!drive || drive->image)
        return {};
    const QString device = QStringLiteral("/sys/class/block/")
        + QFileInfo(QFileInfo(drive->source).canonicalFilePath()).fileName() + QStringLiteral("/device/");
    return (
        SysfsText(device + QStringLiteral("vendor")) + QLatin1Char(' ') + SysfsText(device + QStringLiteral("model")))
        .simplified();
}

QChar LinuxDriveTable::Add(const QString& source, bool image)
{
    const QChar letter = NextFreeLetter();
    if (!letter.isNull())
        drives_.push_back({letter, source, image});
    return letter;
}

QChar LinuxDriveTable::NextFreeLetter() const
{
    for (char16_t c = u'D'; c <= u'Z'; ++c)
        if (std::none_of(drives_.begin(), drives_.end(), [c](const Drive& d) { return d.letter == QChar(c); }))
            return QChar(c);
    return QChar();
}

bool LinuxDriveTable::IsImageDrive(QChar letter) const
{
    const std::optional<Drive> drive = Find(letter);
    return drive && drive->image;
}

bool LinuxDriveTable::IsEjected(QChar letter) const
{
    return ejected_.count(letter.toUpper()) > 0;
}

void LinuxDriveTable::SetEjected(QChar letter, bool ejected)
{
    const QChar upper = letter.toUpper();
    if (!IsImageDrive(upper) || IsEjected(upper) == ejected)
        return;
    if (ejected)
        ejected_.insert(upper);
    else
        ejected_.erase(upper);
    emit DiscChanged(upper, !ejected);
}

LinuxCdAudioDevice* LinuxDriveTable::Holder(QChar letter) const
{
    const auto it = holders_.find(letter.toUpper());
    return it == holders_.end() ? nullptr : it->second;
}

void LinuxDriveTable::SetHolder(QChar letter, LinuxCdAudioDevice* device)
{
    if (device)
        holders_[letter.toUpper()] = device;
    else
        holders_.erase(letter.toUpper());
}

} // namespace platform
