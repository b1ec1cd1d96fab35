/*
 * Turns the outcome of opening a drive into a short phrase for messages.
 */
#include "platform/CdAudioDevice.h"

namespace platform {

const char* CdErrorText(CdError error)
{
    switch (error) {
    case CdError::None:
        return "no error";
    case CdError::NoSuchDrive:
        return "no such drive";
    case CdError::Busy:
        return "the drive is in use by another program";
    case CdError::NoAccess:
        return "permission denied";
    case CdError::NotOpened:
        return "the drive or disc image could not be opened";
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return "unknown error";
}

} // namespace platform
