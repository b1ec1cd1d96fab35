#pragma once
// Media changes of the optical drives where udevd does not run: every drive's
// status is polled twice a second (an O_NONBLOCK open and CDROM_DRIVE_STATUS),
// and a disc counts as new only when its track count or lead-out differ.
//
// Threads: the timer ticks on the UI thread; the queries run on a worker thread
// of the monitor's own, since a drive busy with error recovery can hold a status
// query for seconds; results come back to the UI thread as queued calls.

#include "platform/Drives.h"
#include "platform/MediaMonitor.h"

#include <QThread>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform::os {

// What one status query finds in a drive.
enum class DrivePollStatus {
    Gone, // the node no longer opens: the drive was unplugged
    NoDisc, // empty, or the tray is open
    DiscIn, // the drive reports a disc ready
    NotReady, // spinning up, or no answer now: keep what was known
    Unknown, // the drive cannot tell: the TOC decides
};

// A disc as the poll tells discs apart.
struct DiscSignature {
    int trackCount = 0;
    int leadOutLsn = 0;
    bool operator==(const DiscSignature&) const = default;
};

DrivePollStatus QueryPollStatus(const QString& node);
// nullopt when no TOC reads.
std::optional<DiscSignature> ReadDiscSignature(const QString& node);

// The polling logic, on injected queries. The first sight of a drive reports
// nothing (the deck looks at its drive itself at start-up); after that each
// change of disc is one removal and/or one arrival. The TOC is read only when
// the status changed, or when the drive cannot tell its status.
class MediaPoll {
public:
    using StatusQuery = std::function<DrivePollStatus(const QString& node)>;
    using SignatureQuery = std::function<std::optional<DiscSignature>(const QString& node)>;
    struct Report {
        QChar letter;
        bool arrived = false;
        bool operator==(const Report&) const = default;
    };

    MediaPoll(StatusQuery status, SignatureQuery signature);
    // One poll of the optical drives among drives (image drives are skipped).
    std::vector<Report> Poll(const std::vector<Drive>& drives);

private:
    struct Seen {
        DrivePollStatus status = DrivePollStatus::Unknown;
        std::optional<DiscSignature> disc;
    };
    std::optional<DiscSignature> DiscOf(const QString& node, DrivePollStatus status, const Seen* before);

    StatusQuery status_;
    SignatureQuery signature_;
    std::map<QString, Seen> seen_;
};

class PollingMediaMonitor final : public MediaMonitor {
public:
    static constexpr int kPollIntervalMs = 500;

    // Polls the drives of the table with the real queries.
    static std::unique_ptr<PollingMediaMonitor> Create(const DriveTable& drives);
    // Takes the first poll at once, then one each interval.
    PollingMediaMonitor(const DriveTable& drives, MediaPoll poll);
    ~PollingMediaMonitor() override;
    PollingMediaMonitor(const PollingMediaMonitor&) = delete;
    PollingMediaMonitor& operator=(const PollingMediaMonitor&) = delete;

    // The timer's tick: hands the drives to the worker, unless its last poll is
    // still running.
    void PollTimerTimer();

private:
    void Deliver(const std::vector<MediaPoll::Report>& reports);

    const DriveTable& drives_;
    MediaPoll poll_; // used on the worker thread only
    QTimer pollTimer_;
    QThread thread_;
    std::unique_ptr<QObject> worker_; // lives in thread_
    std::unique_ptr<QObject> context_; // receives the results on the UI thread
    bool polling_ = false;
};

} // namespace platform::os
