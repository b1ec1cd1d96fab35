#pragma once
// Media changes in the optical drives: a disc inserted or taken out.
//
// Threads: created and used on the UI thread; OnMediaChanged is called from the
// UI thread's event loop. Changes of image drives are not reported here: the
// drive table announces those itself. A drive that is unplugged reports the
// removal of its disc; one plugged in with a disc reports its arrival.

#include <QChar>

#include <functional>

namespace platform {

class MediaMonitor {
public:
    virtual ~MediaMonitor() = default;

    // (drive letter, true for an arrival / false for a removal).
    std::function<void(QChar, bool)> OnMediaChanged;
};

// The desktop's switch for starting a program when media is inserted.
class AutoRunSwitch {
public:
    virtual ~AutoRunSwitch() = default;

    // Turns automatic start on for this run, remembering the desktop's value; a
    // value left behind by a run that ended without putting it back is kept. A
    // backend may turn it in the background and return before it has turned.
    virtual void EnableForRun() = 0;
    // Puts the remembered value back.
    virtual void Restore() = 0;
};

} // namespace platform
