#pragma once
// The desktop's autorun switch in GSettings (org.gnome.desktop.media-handling
// autorun-never). The value found at start is kept in a file until it has been
// put back, so a run that ended without restoring it is mended by the next one.

#include "platform/MediaMonitor.h"
#include "platform/TerminationSignals.h"

#include <QString>

#include <memory>

namespace platform {

class GioAutoRunSwitch final : public AutoRunSwitch {
public:
    // nullptr when the desktop has no such setting.
    static std::unique_ptr<GioAutoRunSwitch> Create(QString savedValueFile);

    void EnableForRun() override;
    void Restore() override;

private:
    explicit GioAutoRunSwitch(QString savedValueFile) : savedValueFile_(std::move(savedValueFile)) {}

    QString savedValueFile_;
    bool saved_ = false;
    bool original_ = false;
    EarlyCleanUpId earlyRestore_ = 0;
};

} // namespace platform
