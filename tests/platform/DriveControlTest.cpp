// The hand-overs that keep a slow drive off the UI thread: the reader's release
// asked for without waiting, and the control thread's work with its way back.
#include "platform/linux/discs/DriveControl.h"
#include "platform/linux/audio/PlaybackFeed.h"

#include <QCoreApplication>
#include <QObject>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace {

using namespace platform::os;

// Runs the hand-overs on real threads and fixes their order with promises instead of sleeps. A
// reader is parked inside its read while the release is asked for, so asking has to return at once
// and awaiting has to last until the reader acknowledges. Work posted to the shared control thread
// then sends its results back through a ResultLink, which runs them on the receiver's thread from
// its event loop until the link is cut.
TEST(ReaderRelease, IsAskedWithoutWaitingForTheReadAndAwaitedUntilTheReaderLetsGo)
{
    PlaybackFeed feed(75);
    feed.Begin({1, 0, 75, 75});
    std::promise<void> inRead;
    std::promise<void> readEnds;
    std::thread reader([&] {
        const ReaderTask task = feed.NextTask(0);
        EXPECT_EQ(task.kind, ReaderTask::Read);
        inRead.set_value();
        // A paranoia read of seconds.
        readEnds.get_future().wait();
        std::vector<std::byte> sector(static_cast<std::size_t>(kFramesPerSector) * kBytesPerFrame);
        EXPECT_FALSE(feed.Push(task.job, sector.data(), kFramesPerSector)) << "no push once a release is asked";
        EXPECT_EQ(feed.NextTask(task.job).kind, ReaderTask::Release);
        feed.AcknowledgeRelease();
        EXPECT_EQ(feed.NextTask(task.job).kind, ReaderTask::Quit);
    });
    // The reader must hold its Read task before the release is asked for, or its first NextTask
    // could return something else.
    inRead.get_future().wait();
    feed.RequestRelease();

    // Awaited on a thread of its own, so the test can see it still waiting and then end the read.
    std::future<void> released = std::async(std::launch::async, [&] { feed.AwaitRelease(); });
    EXPECT_EQ(released.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the reader is still in its read";
    readEnds.set_value();
    released.get();
    feed.Shutdown();
    reader.join();
}

TEST(DriveControl, RunsWorkInOrderOffTheCallersThreadAndHandsResultsBackToTheReceiver)
{
    QObject receiver;
    // Shared, so that the link lives as long as any posted work that holds a copy.
    auto link = std::make_shared<ResultLink>(&receiver);
    std::vector<int> ran;
    std::vector<int> delivered;
    const std::thread::id ui = std::this_thread::get_id();
    for (int i = 1; i <= 3; ++i)
        DriveControl::Shared().Post([&, i, link] {
            EXPECT_NE(std::this_thread::get_id(), ui);
            ran.push_back(i);
            link->Deliver([&, i, ui] {
                EXPECT_EQ(std::this_thread::get_id(), ui);
                delivered.push_back(i);
            });
        });
    // Waits by running the event loop, without which no result would be delivered. Only then is it
    // sound to read ran, which the control thread fills.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 3; }, 5000));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(delivered, (std::vector<int>{1, 2, 3}));

    std::promise<void> done;
    link->Cut();
    DriveControl::Shared().Post([&, link] {
        link->Deliver([&] { delivered.push_back(4); });
        done.set_value();
    });
    done.get_future().wait();
    // A result handed over before the work ended would be delivered now.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered.size(), 3u) << "nothing reaches a receiver after the cut";
}

} // namespace
