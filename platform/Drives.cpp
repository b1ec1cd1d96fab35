/*
 * Scans a fresh List() for the upper-cased letter, so stored letters must be upper case.
 */
#include "platform/Drives.h"

namespace platform {

std::optional<Drive> DriveTable::Find(QChar letter) const
{
    const QChar upper = letter.toUpper();
    for (const Drive& d : List())
        if (d.letter == upper)
            return d;
    return std::nullopt;
}

} // namespace platform
