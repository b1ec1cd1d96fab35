// Disc changes found by polling the drives where udevd does not run.
#include "platform/linux/media/PollingMediaMonitor.h"

#include <QCoreApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace platform;
using namespace platform::os;
using Report = MediaPoll::Report;

// Scripted drives: what each node answers now, and how often its TOC was read.
struct ScriptedDrives {
    // A node that was never set answers with these defaults, since the maps are read with
    // operator[]: no disc and no TOC.
    struct Answer {
        DrivePollStatus status = DrivePollStatus::NoDisc;
        std::optional<DiscSignature> toc;
    };
    // The two callbacks keep a pointer to this object, so it must outlive the MediaPoll. They lock
    // the mutex because PollingMediaMonitor calls them on its worker while the test thread calls
    // Set().
    MediaPoll Poll()
    {
        return MediaPoll(
            [this](const QString& node) {
                std::lock_guard lock(mutex);
                ++statusQueries[node];
                return answers[node].status;
            },
            [this](const QString& node) {
                std::lock_guard lock(mutex);
                ++tocReads[node];
                return answers[node].toc;
            });
    }
    void Set(const QString& node, Answer answer)
    {
        std::lock_guard lock(mutex);
        answers[node] = answer;
    }
    std::mutex mutex;
    std::map<QString, Answer> answers;
    std::map<QString, int> tocReads;
    std::map<QString, int> statusQueries;
};

// D and E are device nodes. F is an image drive, marked by the last field, and the poll must leave
// it alone.
const std::vector<Drive> kDrives{{'D', "/dev/sr0", false}, {'E', "/dev/sr1", false}, {'F', "/tmp/a.cue", true}};
const DiscSignature kAlbum{12, 200000};
const DiscSignature kSingle{2, 30000};

TEST(MediaPoll, ReportsEachDiscChangeOnceAfterTheFirstLook)
{
    using S = DrivePollStatus;
    ScriptedDrives drives;
    MediaPoll poll = drives.Poll();
    // The steps run in order on one MediaPoll, so each expected report depends on the state the
    // steps before it left.
    const struct {
        const char* name;
        ScriptedDrives::Answer sr0;
        std::vector<Report> reports;
    } steps[] = {
        {"first look: a disc is in, nothing to report", {S::DiscIn, kAlbum}, {}},
        {"the same disc", {S::DiscIn, kAlbum}, {}},
        {"tray opened", {S::NoDisc, std::nullopt}, {{'D', false}}},
        {"spinning up", {S::NotReady, std::nullopt}, {}},
        {"another disc ready", {S::DiscIn, kSingle}, {{'D', true}}},
        {"drive unplugged", {S::Gone, std::nullopt}, {{'D', false}}},
        {"plugged in again, empty", {S::NoDisc, std::nullopt}, {}},
        {"a blank disc reads no TOC", {S::DiscIn, std::nullopt}, {}},
        {"its TOC reads after all", {S::DiscIn, kAlbum}, {{'D', true}}},
    };
    drives.Set("/dev/sr1", {S::NoDisc, std::nullopt});
    for (const auto& step : steps) {
        drives.Set("/dev/sr0", step.sr0);
        EXPECT_EQ(poll.Poll(kDrives), step.reports) << step.name;
    }
    // The four reads are the first look, the other disc, the blank disc and the blank disc's
    // retry. The retry comes although the status stayed DiscIn, because the read before it gave no
    // TOC. "The same disc" costs no read.
    EXPECT_EQ(drives.tocReads["/dev/sr0"], 4) << "the TOC is read when the status changes, not at every poll";
    EXPECT_EQ(drives.tocReads["/dev/sr1"], 0);
    // count() is used because operator[] would insert the node it asks about.
    EXPECT_EQ(drives.tocReads.count("/tmp/a.cue"), 0u) << "image drives report their trays themselves";
}

// With the status Unknown, a readable TOC counts as a disc and a missing one as none. The
// signature is compared from poll to poll, which is how a swap shows.
TEST(MediaPoll, ADriveThatCannotTellItsStatusIsJudgedByItsToc)
{
    using S = DrivePollStatus;
    ScriptedDrives drives;
    MediaPoll poll = drives.Poll();
    drives.Set("/dev/sr0", {S::NoDisc, std::nullopt});
    drives.Set("/dev/sr1", {S::Unknown, kAlbum});
    EXPECT_EQ(poll.Poll(kDrives), std::vector<Report>{});
    drives.Set("/dev/sr1", {S::Unknown, kSingle});
    // Going from kAlbum to kSingle gives two reports, the removal before the arrival, so a
    // listener drops the old disc first.
    EXPECT_EQ(poll.Poll(kDrives), (std::vector<Report>{{'E', false}, {'E', true}})) << "swapped between two polls";
    drives.Set("/dev/sr1", {S::Unknown, std::nullopt});
    EXPECT_EQ(poll.Poll(kDrives), (std::vector<Report>{{'E', false}}));
}

TEST(PollingMediaMonitor, ReportsOnTheUiThreadFromItsWorker)
{
    using S = DrivePollStatus;
    ScriptedDrives drives;
    drives.Set("/dev/sr0", {S::NoDisc, std::nullopt});
    drives.Set("/dev/sr1", {S::NoDisc, std::nullopt});
    // Only List() matters to this test; the other overrides are there because DriveTable demands
    // them.
    struct Table final : DriveTable {
        std::vector<Drive> List() const override { return kDrives; }
        QChar Resolve(const QString&) override { return QChar(); }
        bool IsEjected(QChar) const override { return false; }
        void SetEjected(QChar, bool) override {}
    } table;
    std::vector<Report> reports;
    bool onUiThread = true;
    // Declared after the table, the drives and the reports, so it is destroyed before the objects
    // its poll and handler refer to.
    PollingMediaMonitor monitor(table, drives.Poll());
    monitor.OnMediaChanged = [&](QChar letter, bool arrived) {
        // Once false, the flag stays false, so a single report on a wrong thread is not hidden by
        // later ones.
        onUiThread = onUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        reports.push_back({letter, arrived});
    };
    // The count rises under the same lock that reads the answer. Once it is above 0, the first
    // look has already taken NoDisc for E, and the disc set below counts as a change instead of as
    // the starting state.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(drives.mutex);
        return drives.statusQueries["/dev/sr1"] > 0;
    })) << "the first look is taken at once";
    drives.Set("/dev/sr1", {S::DiscIn, kAlbum});
    // Ticks while a poll runs are skipped, so tick until one lands.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        monitor.PollTimerTimer();
        return !reports.empty();
    }));
    // Several ticks may have landed by now, yet the arrival must have been reported once.
    EXPECT_EQ(reports, (std::vector<Report>{{'E', true}}));
    EXPECT_TRUE(onUiThread);
}

} // namespace
