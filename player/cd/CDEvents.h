#pragma once
// TCDEvents: reports media arriving in and leaving the drives, with the drive's
// letter, on the UI thread and never from inside another handler; and switches
// the desktop's automatic start of media on for the run.

#include "platform/Platform.h"

#include <QObject>

#include <functional>
#include <memory>

class TCDEvents : public QObject {
    Q_OBJECT
public:
    TCDEvents(platform::Platform& platform, QObject* owner);
    // Puts the autorun switch back.
    ~TCDEvents() override;

    std::function<void(QObject* Sender, QChar FirstDriveLetter)> AfterArrival;
    std::function<void(QObject* Sender, QChar FirstDriveLetter)> AfterRemove;

    // Queues the report of a change, as the system's own reports arrive.
    void Report(QChar letter, bool arrived);

private:
    platform::Platform& platform_;
    std::unique_ptr<platform::MediaMonitor> monitor_;
    std::unique_ptr<platform::AutoRunSwitch> autoRun_;
};
