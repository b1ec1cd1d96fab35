/*
 * Gives optical drives and disc images the letters D to Z and turns a user's argument into such a
 * letter. Sources are compared by canonical path, so one drive reached through several links keeps
 * one letter. Entries are only appended, so a letter stays with its source as long as the table
 * lives. The ejected state exists for images alone and is kept beside the list, by upper-case
 * letter.
 */
#include "platform/linux/LinuxDriveTable.h"

#include <QFileInfo>

#include <libudev.h>

#include <algorithm>

namespace platform {

namespace {

const QString kCddaScheme = QStringLiteral("cdda://");
const QString kDevPrefix = QStringLiteral("/dev/");

// cdda:///dev/sr0 and cdda://sr0 both name /dev/sr0.
QString NodeOfCddaUri(const QString& uri)
{
    // Cut by length, because Resolve accepts the scheme in any letter case.
    QString rest = uri.mid(kCddaScheme.size());
    while (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    return rest.startsWith(QLatin1Char('/')) ? rest : kDevPrefix + rest;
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
    // Gives ("/dev/sr", 2) and ("/dev/sr", 10), which compare as numbers where plain text would
    // put sr10 first. A name without digits counts as number 0.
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
    return canonical.isEmpty() ? node : canonical;
}

} // namespace

QStringList ListOpticalDriveNodes()
{
    QStringList nodes;
    udev* context = udev_new();
    if (!context)
        return nodes;
    udev_enumerate* enumerate = udev_enumerate_new(context);
    // Both filters must be in place before the scan, or it would list other block devices too.
    if (enumerate && udev_enumerate_add_match_subsystem(enumerate, "block") >= 0
        && udev_enumerate_add_match_property(enumerate, "ID_CDROM", "1") >= 0
        && udev_enumerate_scan_devices(enumerate) >= 0) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
        {
            udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            // The device can vanish between the scan and this lookup.
            if (!device)
                continue;
            // The node's text belongs to the device object, so it is copied before the unref.
            if (const char* node = udev_device_get_devnode(device))
                nodes << QString::fromLocal8Bit(node);
            udev_device_unref(device);
        }
    }
    // The entries walked above belong to the enumeration, so it is released only after the loop.
    if (enumerate)
        udev_enumerate_unref(enumerate);
    udev_unref(context);
    return nodes;
}

LinuxDriveTable::LinuxDriveTable() : LinuxDriveTable(ListOpticalDriveNodes()) {}

LinuxDriveTable::LinuxDriveTable(QStringList driveNodes)
{
    // Links are resolved before sorting and removing duplicates: /dev/sr1, /dev/cdrom and
    // /dev/sr0, with cdrom leading to sr0, become D for sr0 and E for sr1.
    for (QString& node : driveNodes)
        node = CanonicalNode(node);
    std::sort(driveNodes.begin(), driveNodes.end(), InDriveOrder);
    driveNodes.removeDuplicates();
    for (const QString& node : driveNodes)
        Add(node, false);
}

// The scheme and /dev/ are tested before NamesImage, which would take both for images because of
// their slashes. An empty argument or a full table gives a null letter.
QChar LinuxDriveTable::Resolve(const QString& argument)
{
    if (argument.isEmpty())
        return QChar();
    if (argument.startsWith(kCddaScheme, Qt::CaseInsensitive))
        return DeviceLetter(NodeOfCddaUri(argument));
    if (argument.startsWith(kDevPrefix))
        return DeviceLetter(argument);
    if (NamesImage(argument))
        return AttachImage(argument);
    // Not checked against the table: "d:" gives D even when no drive has that letter.
    return argument.front().toUpper();
}

QChar LinuxDriveTable::AttachImage(const QString& path)
{
    const QFileInfo file(path);
    // A missing image keeps the path as given: the drive is empty until it exists.
    const QString canonical = file.exists() ? file.canonicalFilePath() : file.absoluteFilePath();
    const QChar known = LetterOfSource(canonical);
    return known.isNull() ? Add(canonical, true) : known;
}

// A node the table does not know yet gets the next letter, without a check that it is an optical
// drive.
QChar LinuxDriveTable::DeviceLetter(const QString& node)
{
    const QString canonical = CanonicalNode(node);
    const QChar known = LetterOfSource(canonical);
    return known.isNull() ? Add(canonical, false) : known;
}

// Compares the text exactly, so callers pass a path they have already made canonical.
QChar LinuxDriveTable::LetterOfSource(const QString& source) const
{
    for (const Drive& d : drives_)
        if (d.source == source)
            return d.letter;
    return QChar();
}

// With all 23 letters from D to Z taken, nothing is stored and the null letter tells the caller.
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
    // Device drives, unknown letters and a state that is already set end here, so the callback
    // hears real changes only.
    if (!IsImageDrive(upper) || IsEjected(upper) == ejected)
        return;
    if (ejected)
        ejected_.insert(upper);
    else
        ejected_.erase(upper);
    // Called after the set has changed, so a handler that asks IsEjected sees the new state. The
    // flag is true when the image is back in.
    if (OnImageTrayChanged)
        OnImageTrayChanged(upper, !ejected);
}

} // namespace platform
