/*
 * Changes seen by the media monitor, if the platform has one, and by the drive table both go to
 * Report, which queues one handler call per change.
 */
#include "player/cd/CDEvents.h"

TCDEvents::TCDEvents(platform::Platform& platform, QObject* owner)
    : QObject(owner), platform_(platform), monitor_(platform.CreateMediaMonitor()),
      autoRun_(platform.CreateAutoRunSwitch())
{
    if (monitor_)
        monitor_->OnMediaChanged = [this](QChar letter, bool arrived) { Report(letter, arrived); };
    connect(&platform_.Drives(), &platform::DriveTable::DiscChanged, this, &TCDEvents::Report);
    if (autoRun_)
        autoRun_->EnableForRun();
}

TCDEvents::~TCDEvents()
{
    if (autoRun_)
        autoRun_->Restore();
}

void TCDEvents::Report(QChar letter, bool arrived)
{
    QMetaObject::invokeMethod(
        this,
        [this, letter, arrived] {
            // The handler is looked up when the queued call runs, so one assigned after Report
            // still gets it.
            const auto& handler = arrived ? AfterArrival : AfterRemove;
            if (handler)
                handler(this, letter);
        },
        Qt::QueuedConnection);
}
