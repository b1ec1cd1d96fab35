#pragma once
// The drive table: optical drives and attached disc images named by letters.
//
// Letters D, E, … name the optical drives in the order the system lists them. A
// disc image given as the program's argument is attached as one more drive with
// the next free letter. Image drives have a tray of their own: Eject empties the
// drive and CloseTray loads the image again, and each change is announced to the
// listeners (the media events of the deck).
//
// Threads: UI thread only.

#include <QChar>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace platform {

struct Drive {
    QChar letter;   // upper case
    QString source; // device node (/dev/sr0) or image file (.cue, .toc, .nrg)
    bool image = false;
};

class DriveTable {
public:
    virtual ~DriveTable() = default;

    virtual std::vector<Drive> List() const = 0;
    // The drive of a letter, in either case; nullopt when no drive has it.
    std::optional<Drive> Find(QChar letter) const;

    // The drive letter a command-line argument names: an existing image file is
    // attached (once) and gets the next free letter; a device path or a cdda://
    // URI gives that drive's letter (a device not yet listed is added); anything
    // else gives its first character in upper case. An empty argument gives a
    // null QChar.
    virtual QChar Resolve(const QString& argument) = 0;

    // Image trays. For optical drives these answer false and do nothing.
    virtual bool IsEjected(QChar letter) const = 0;
    virtual void SetEjected(QChar letter, bool ejected) = 0;

    // Called after an image drive's tray changed: (letter, arrived).
    std::function<void(QChar, bool)> OnImageTrayChanged;
};

} // namespace platform
