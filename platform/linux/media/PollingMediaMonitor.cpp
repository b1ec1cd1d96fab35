/*
 * Finds disc changes by asking each optical drive for its status and comparing the disc with the
 * one last seen there. A timer tick copies the drive list on the UI thread and queues a poll to
 * the worker; MediaPoll turns the answers into reports, which are queued back to Deliver and
 * passed to OnMediaChanged. The flag polling_ allows one poll at a time, so the state in MediaPoll
 * needs no lock.
 */
#include "platform/linux/media/PollingMediaMonitor.h"

#include "platform/linux/discs/CdioSupport.h"
#include "platform/linux/QueuedHandOver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform::os {

DrivePollStatus QueryPollStatus(const QString& node)
{
    // O_NONBLOCK: neither pulls an open tray in nor needs a disc.
    const int fd = open(node.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return DrivePollStatus::Gone;
        case ENOMEDIUM:
            return DrivePollStatus::NoDisc;
        default:
            // Other errors, such as a busy drive or a refused open, say nothing about the disc, so
            // Poll keeps what it knew.
            return DrivePollStatus::NotReady;
        }
    }
    const DriveStatus status = QueryDriveStatus(fd);
    close(fd);
    switch (status) {
    case DriveStatus::DiscOk:
        return DrivePollStatus::DiscIn;
    case DriveStatus::NoDisc:
    case DriveStatus::TrayOpen:
        return DrivePollStatus::NoDisc;
    case DriveStatus::NotReady:
        return DrivePollStatus::NotReady;
    case DriveStatus::Unknown:
        break;
    }
    return DrivePollStatus::Unknown;
}

std::optional<DiscSignature> ReadDiscSignature(const QString& node)
{
    const std::optional<Toc> toc = TocOf(OpenDriveShared(node).get());
    if (!toc)
        return std::nullopt;
    return DiscSignature{toc->TrackCount(), toc->leadOutLsn};
}

MediaPoll::MediaPoll(StatusQuery status, SignatureQuery signature)
    : status_(std::move(status)), signature_(std::move(signature))
{
}

std::vector<MediaPoll::Report> MediaPoll::Poll(const std::vector<Drive>& drives)
{
    std::vector<Report> reports;
    for (const Drive& drive : drives) {
        if (drive.image)
            continue;
        const DrivePollStatus status = status_(drive.source);
        // Skipped before seen_ is touched. A drive still spinning up at first sight is therefore
        // not recorded, and its first definite answer becomes the silent starting point.
        if (status == DrivePollStatus::NotReady)
            continue;
        const auto known = seen_.find(drive.source);
        const Seen* before = known == seen_.end() ? nullptr : &known->second;
        const std::optional<DiscSignature> disc = DiscOf(drive.source, status, before);
        if (!before) {
            seen_[drive.source] = {status, disc};
            continue;
        }
        // Copied first, because the next line overwrites the entry, which before points to as
        // well.
        const std::optional<DiscSignature> previous = known->second.disc;
        known->second = {status, disc};
        if (previous == disc)
            continue;
        // Going from 12 tracks to 10 gives a removal and then an arrival; going from 12 tracks to
        // an empty drive gives the removal alone.
        if (previous)
            reports.push_back({drive.letter, false});
        if (disc)
            reports.push_back({drive.letter, true});
    }
    return reports;
}

std::optional<DiscSignature> MediaPoll::DiscOf(const QString& node, DrivePollStatus status, const Seen* before)
{
    if (status != DrivePollStatus::DiscIn && status != DrivePollStatus::Unknown)
        return std::nullopt;
    // A drive that has reported the same disc all along still holds it.
    if (status == DrivePollStatus::DiscIn && before && before->status == DrivePollStatus::DiscIn && before->disc)
        return before->disc;
    // Also reached while a drive reports a disc whose TOC has not been read, so the reading is
    // tried again at each poll until it succeeds.
    return signature_(node);
}

std::unique_ptr<PollingMediaMonitor> PollingMediaMonitor::Create(const DriveTable& drives)
{
    QuietCdio();
    return std::make_unique<PollingMediaMonitor>(drives, MediaPoll(QueryPollStatus, ReadDiscSignature));
}

PollingMediaMonitor::PollingMediaMonitor(const DriveTable& drives, MediaPoll poll)
    : drives_(drives), poll_(std::move(poll)), worker_(std::make_unique<QObject>()),
      context_(std::make_unique<QObject>())
{
    // Calls queued to worker_ run in the event loop of thread_, so a slow drive does not hold up
    // the UI.
    worker_->moveToThread(&thread_);
    thread_.start();
    pollTimer_.setInterval(kPollIntervalMs);
    QObject::connect(&pollTimer_, &QTimer::timeout, context_.get(), [this] { PollTimerTimer(); });
    pollTimer_.start();
    PollTimerTimer();
}

PollingMediaMonitor::~PollingMediaMonitor()
{
    pollTimer_.stop();
    // quit lets a poll in progress finish, and wait returns only after that. The order matters:
    // the poll uses poll_ and the bare context pointer, so both must outlive it, and worker_ can
    // be deleted from here once its thread has ended.
    thread_.quit();
    thread_.wait();
    // Results still queued for the UI thread go with their receiver.
    context_.reset();
    worker_.reset();
}

void PollingMediaMonitor::PollTimerTimer()
{
    std::vector<Drive> drives = drives_.List();
    // Image drives are not polled: with no optical drive the worker is not woken at all.
    if (polling_ || std::none_of(drives.begin(), drives.end(), [](const Drive& drive) { return !drive.image; }))
        return;
    // Set and cleared on the UI thread only. If a query takes three seconds, the ticks meanwhile
    // are dropped instead of piling up behind it.
    polling_ = true;
    QObject* context = context_.get();
    HandOverQueued(worker_.get(), [this, context, drives = std::move(drives)] {
        std::vector<MediaPoll::Report> reports = poll_.Poll(drives);
        HandOverQueued(context, [this, reports = std::move(reports)] { Deliver(reports); });
    });
}

void PollingMediaMonitor::Deliver(const std::vector<MediaPoll::Report>& reports)
{
    // Cleared before the handlers run, so a handler with an event loop of its own does not stop
    // the polling.
    polling_ = false;
    for (const MediaPoll::Report& report : reports)
        if (OnMediaChanged)
            OnMediaChanged(report.letter, report.arrived);
}

} // namespace platform::os
