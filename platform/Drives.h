#pragma once
// The drive table: optical drives and attached disc images named by letters.
//
// Letters D, E, … name the optical drives in the order the system lists them. A
// drive that appears during the run (plugged in) and a disc image given as the
// program's argument are added with the next free letter; a letter, once given,
// names the same drive for the whole run, also while that drive is unplugged.
// Image drives have a tray of their own: Eject empties the
// drive and CloseTray loads the image again, and each change is announced to the
// listeners (the media events of the deck) through DiscChanged.
//
// Threads: UI thread only.

#include <QChar>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace platform {

struct Drive {
    QChar letter; // upper case
    QString source; // device node (/dev/sr0) or image file (.cue, .toc, .nrg)
    bool image = false;
};

class DriveTable : public QObject {
    Q_OBJECT
public:
    ~DriveTable() override = default;

    virtual std::vector<Drive> List() const = 0;
    // The drive of a letter, in either case; nullopt when no drive has it.
    std::optional<Drive> Find(QChar letter) const;

    // The drive letter a command-line argument names, in the forms file managers
    // pass: an image file (a path or a file: URI, percent-encoded) is attached
    // (once) and gets the next free letter; a device node in /dev, a cdda:// URI,
    // a GVfs cdda folder or the folder a drive's disc is mounted on gives that
    // drive's letter (a device not yet listed is added); anything else gives its
    // first character in upper case. An empty argument, or one that names no
    // drive it could be (a file on another host, a node outside /dev), gives a
    // null QChar, with a line on standard error for the latter.
    virtual QChar Resolve(const QString& argument) = 0;

    // What the drive is, for people choosing one: an optical drive's vendor and
    // model as the system reports them; empty when unknown and for images.
    virtual QString Model(QChar letter) const
    {
        (void)letter;
        return {};
    }

    // Image trays. For optical drives these answer false and do nothing.
    virtual bool IsEjected(QChar letter) const = 0;
    virtual void SetEjected(QChar letter, bool ejected) = 0;

signals:
    // A disc arrived in (arrived) or left a drive as the drive table's own news,
    // which no media monitor reports: an image drive's tray moved, or a CD audio
    // device found the disc it was asked about before its TOC had been read.
    void DiscChanged(QChar letter, bool arrived);
};

} // namespace platform
