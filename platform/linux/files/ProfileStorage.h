#pragma once
// Reading a profile file and replacing it safely: the file layer of the private-profile module
// (TIniFile), internal to it. A file is read whole without blocking; a change is made on a
// fresh read under the writers' advisory lock and written through the safe replacement.

#include "platform/linux/files/ProfileLines.h"
#include "platform/linux/files/SafeFileWrite.h"

#include <QString>

#include <functional>

namespace platform::os::profile {

// Changes the lines; false when nothing needs writing.
using Edit = std::function<bool(ProfileFile&)>;
using StepHook = platform::os::WriteStepHook;

// Applies edit to the file's current lines and replaces the file with the result; throws
// EIniFileException ("Unable to write to " and the file name, with the reason) when the
// file cannot be replaced. A missing file is created, its folder too.
void ModifyOrThrow(const QString& fileName, const Edit& edit, const StepHook& hook);

// The file as profile lines; an unreadable or missing file has none (and is reported once).
ProfileFile LoadProfile(const QString& fileName);

} // namespace platform::os::profile
