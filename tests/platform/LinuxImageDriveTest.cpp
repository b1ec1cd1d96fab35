// Image drives of the real CD audio device: opening files that are no disc
// image, the TOC kept per disc, and images that go away or change while playing.
#include "platform/linux/discs/LinuxCdAudioDevice.h"
#include "platform/linux/LinuxPlatform.h"

#include "LinuxCdTest.h"
#include "StderrCapture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>

namespace {

using namespace platform;
using quenda_test::DiscFolder;
using quenda_test::NoticeLog;
using quenda_test::ScopedEnv;
using quenda_test::StderrCapture;

class LinuxImageDriveTest : public ::testing::Test {
protected:
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
    // failed write the test goes on with an empty path, with the writer's complaint already
    // recorded.
    QString Make(const QString& name, const QStringList& options)
    {
        const QString cue = discs_.Make(name, options);
        EXPECT_FALSE(cue.isEmpty()) << discs_.Error().toStdString();
        return cue;
    }
    // Resolving the same image again gives the letter it already has, so tests call this
    // repeatedly without adding drives.
    QChar Attach(const QString& image) { return platform_.Drives().Resolve(image); }
    // An unknown letter gives a default Drive rather than reading an empty optional.
    Drive DriveOf(QChar letter) { return platform_.Drives().Find(letter).value_or(Drive{}); }

    // The order of these members matters. The variable is set before platform_ is built and put
    // back after it is gone, and the image folder likewise outlives the platform that watches and
    // reads it.
    ScopedEnv audio_{"QUENDA_AUDIO", QByteArray("null")};
    DiscFolder discs_;
    LinuxPlatform platform_{QStringList{}};
};

TEST_F(LinuxImageDriveTest, APerTrackWaveRipPlaysAsTheDiscItWasRippedFrom)
{
    const QStringList disc{"--tone", "--tracks", "2", "--seconds", "4,5"};
    const QString reference = Make("reference", disc);
    // The same disc options, but stored as one WAVE file per track, so any difference below comes
    // from the form of storage alone.
    const QString rip = Make("rip", disc + QStringList{"--per-track", "--wave"});
    auto original = platform_.CreateCdAudioDevice();
    ASSERT_EQ(original->Open(DriveOf(Attach(reference))), CdError::None);
    const QChar letter = Attach(rip);
    auto device = platform_.CreateCdAudioDevice();
    ASSERT_EQ(device->Open(DriveOf(letter)), CdError::None);
    ASSERT_TRUE(device->IsReady());
    EXPECT_EQ(device->ReadToc(), original->ReadToc());
    // The serial number has to agree too, so that both forms count as one and the same disc.
    EXPECT_EQ(platform_.GetVolumeInformation(letter)->serialNumber,
        platform_.GetVolumeInformation(Attach(reference))->serialNumber);
    NoticeLog log;
    // Track 1 lasts 4 seconds, so the play starts at sector 4 * 75 = 300, the first of track 2,
    // and ends at 325. In the rip that is the beginning of the second file.
    device->Play(4 * kSectorsPerSecond, 4 * kSectorsPerSecond + kSectorsPerSecond / 3, log.Handler());
    ASSERT_TRUE(log.WaitFor(1));
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeSuccessful});
}

TEST_F(LinuxImageDriveTest, OpenOfAnUnreadableImageSaysWhyOnceOnStandardError)
{
    const QString lonely = Make("lonely", {"--tracks", "1", "--seconds", "4"});
    // The cue sheet stays and still names the data file, which is what the first reason below
    // reports.
    QFile::remove(discs_.Path("lonely.bin"));
    const QString junk = discs_.Path("short.img");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("NER5");
    file.close();
    const struct {
        QString image;
        const char* reason;
    } cases[] = {
        {lonely, "the data file \"lonely.bin\" named by the cue sheet is missing"},
        {junk, "not a disc image (no TRACK line)"},
        {discs_.Path("absent.cue"), "no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image.toStdString());
        const QChar letter = Attach(c.image);
        auto device = platform_.CreateCdAudioDevice();
        // The capture starts after the image is attached and lasts through the queries below. The
        // comparison with a single line at the end thus also shows that asking an unreadable drive
        // for its state prints nothing more.
        StderrCapture stderrText;
        ASSERT_EQ(device->Open(DriveOf(letter)), CdError::None) << "an empty drive, no error box";
        EXPECT_FALSE(device->IsReady());
        EXPECT_EQ(device->Mode(), CdMode::NotReady);
        EXPECT_FALSE(device->ReadToc());
        const QString printed = stderrText.Text();
        EXPECT_EQ(printed,
            QStringLiteral("Quenda CD Player: cannot open %1: %2\n")
                .arg(DriveOf(letter).source, QLatin1String(c.reason)));
    }
}

TEST_F(LinuxImageDriveTest, AShortNrgLikeFileNeverCrashesTheOpen)
{
    // The same four bytes go under several extensions, one of them in capitals, because the name
    // may steer which format is tried first.
    for (const char* name : {"a.nrg", "b.cue", "c.img", "d.NRG"}) {
        const QString path = discs_.Path(QString::fromLatin1(name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("NER5");
        file.close();
        // Each run opens with a new device, while Attach keeps returning the letter of the first
        // run. A read beyond such a short file need not crash every time, hence the repetition.
        for (int run = 0; run < 10; ++run) {
            auto device = platform_.CreateCdAudioDevice();
            StderrCapture quiet;
            ASSERT_EQ(device->Open(DriveOf(Attach(path))), CdError::None) << name;
            EXPECT_FALSE(device->IsReady()) << name;
        }
    }
}

TEST_F(LinuxImageDriveTest, AFifoInPlaceOfAnImageOrItsDataNeverHangsTheOpen)
{
    const QString fifo = discs_.Path("pipe.cue");
    const QString dataFifo = discs_.Path("pipe.bin");
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(dataFifo).constData(), 0600), 0);
    const QString sheet = Make("piped", {"--tracks", "1", "--seconds", "4"});
    QFile file(sheet);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // This sheet is a regular file and parses normally, but its data file is the second FIFO. The
    // loop below thus covers both places where an open could block: the image itself and the data
    // it names.
    QByteArray text = file.readAll().replace("piped.bin", "pipe.bin");
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();

    for (const QString& image : {fifo, sheet}) {
        SCOPED_TRACE(image.toStdString());
        auto device = platform_.CreateCdAudioDevice();
        const Drive drive = DriveOf(Attach(image));
        StderrCapture stderrText;
        // Open runs on a thread of its own so that the test can time it. The future from
        // std::async waits for its task when destroyed, so leaving the test with Open still
        // blocked would hang here too; that is why the reader is released before FAIL. Opening a
        // FIFO without a reader for non-blocking writing simply fails, and closing the resulting
        // -1 does no harm.
        auto opened = std::async(std::launch::async, [&] { return device->Open(drive); });
        if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // A writer releases a reader blocked in open, so the test can end; the
            // reader may open the FIFO again and again.
            while (opened.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
                for (const QString& pipe : {fifo, dataFifo})
                    close(open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK));
            FAIL() << "Open blocked on a FIFO";
        }
        EXPECT_EQ(opened.get(), CdError::None);
        EXPECT_FALSE(device->IsReady());
        EXPECT_TRUE(stderrText.Text().contains(QLatin1String("not a regular file")));
    }
}

TEST_F(LinuxImageDriveTest, TheTocIsReadOnceUntilTheImageChanges)
{
    const QString sheet = Make("cached", {"--tracks", "2", "--seconds", "4"});
    auto device = platform_.CreateCdAudioDevice();
    ASSERT_EQ(device->Open(DriveOf(Attach(sheet))), CdError::None);
    const std::optional<Toc> first = device->ReadToc();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->TrackCount(), 2);

    // The same bytes count with track 2 moved, written back with the old time: no
    // query that follows looks into the file again.
    const QByteArray name = QFile::encodeName(sheet);
    // The old times are kept so that they can be put back after the edit.
    struct stat before {};
    ASSERT_EQ(stat(name.constData(), &before), 0);
    QFile file(sheet);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray text = file.readAll();
    file.seek(0);
    // Both strings have the same length, so the file size does not change either.
    file.write(QByteArray(text).replace("INDEX 01 00:04:00", "INDEX 01 00:05:00"));
    file.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // Size and modification time now match the version that was read. The cached TOC is expected
    // to stand although the content differs, which shows that the queries do not parse the sheet
    // again.
    ASSERT_EQ(utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    for (int query = 0; query < 3; ++query) {
        EXPECT_EQ(device->ReadToc(), first);
        EXPECT_EQ(device->Mode(), CdMode::Stopped);
    }

    // Only the modification time moves, by about ten seconds. The content has been different since
    // the edit above, so the new time alone triggers the reading.
    const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 10, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.constData(), later, 0), 0);
    const std::optional<Toc> changed = device->ReadToc();
    ASSERT_TRUE(changed);
    // Index 1 is track 2, which moves from sector 4 * 75 = 300 to 5 * 75 = 375.
    EXPECT_EQ(changed->tracks[1].startLsn, 5 * kSectorsPerSecond) << "a new version of the file is read again";
}

TEST_F(LinuxImageDriveTest, ADataFileThatIsALinkIsWatchedWhereItLies)
{
    const QString sheet = Make("linked", {"--tracks", "2", "--seconds", "4"});
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("linked.bin"));
    // The data moves to another folder and a link takes its place, before the device opens the
    // sheet. The link itself is never touched again.
    ASSERT_TRUE(QFile::rename(discs_.Path("linked.bin"), target));
    ASSERT_TRUE(QFile::link(target, discs_.Path("linked.bin")));
    auto device = platform_.CreateCdAudioDevice();
    ASSERT_EQ(device->Open(DriveOf(Attach(sheet))), CdError::None);
    const std::optional<Toc> first = device->ReadToc();
    ASSERT_TRUE(first);

    // Only the file behind the link changes: its own folder is the one that hears of it.
    ASSERT_TRUE(QFile::resize(target, 6 * kSectorsPerSecond * kBytesPerSector));
    const std::optional<Toc> shorter = device->ReadToc();
    ASSERT_TRUE(shorter);
    // The lead-out follows the length of the data: 6 * 75 = 450. Track 2 starts at 300, so the cut
    // falls inside it and both tracks remain.
    EXPECT_EQ(shorter->leadOutLsn, 6 * kSectorsPerSecond);
    EXPECT_NE(shorter->leadOutLsn, first->leadOutLsn);
}

TEST_F(LinuxImageDriveTest, AnImageDeletedWhilePlayingFailsThePlayAndIsAnnouncedGoneThenBack)
{
    const QString sheet = Make("fleeting", {"--tracks", "2", "--seconds", "4"});
    const QChar letter = Attach(sheet);
    std::vector<std::pair<QChar, bool>> changes;
    QObject::connect(&platform_.Drives(), &DriveTable::DiscChanged,
        [&](QChar l, bool arrived) { changes.emplace_back(l, arrived); });
    auto device = platform_.CreateCdAudioDevice();
    ASSERT_EQ(device->Open(DriveOf(letter)), CdError::None);
    NoticeLog log;
    device->Play(0, 4 * kSectorsPerSecond, log.Handler());
    // The wait lets the play get going before the file is taken away.
    QTest::qWait(200);
    // The bytes are kept so that the same disc can be put back later.
    const QByteArray bin = [&] {
        QFile f(discs_.Path("fleeting.bin"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // On Linux a removed file stays readable through a descriptor that is already open, so reading
    // on would not be enough to notice the loss.
    ASSERT_TRUE(QFile::remove(discs_.Path("fleeting.bin")));
    // The limit of 3 seconds is shorter than the 4 seconds of the range, so a play that simply ran
    // to its end could not satisfy it.
    ASSERT_TRUE(log.WaitFor(1, 3000)) << "the play does not go on in silence";
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeFailure});
    // qWaitFor keeps the event loop running, which lets announcements that arrive through it be
    // delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changes.empty(); }, 3000));
    EXPECT_EQ(changes, (std::vector<std::pair<QChar, bool>>{{letter, false}}));
    EXPECT_NE(device->Mode(), CdMode::Playing);
    EXPECT_FALSE(device->ReadToc());

    QFile restored(discs_.Path("fleeting.bin"));
    ASSERT_TRUE(restored.open(QIODevice::WriteOnly));
    restored.write(bin);
    restored.close();
    // The file appears empty and then grows as it is written, yet exactly one arrival may be
    // announced, making two changes with the earlier departure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() == 2; }, 3000)) << "arrival when it reads again";
    EXPECT_EQ(changes.back(), std::make_pair(letter, true));
    EXPECT_TRUE(device->ReadToc());
    NoticeLog again;
    // The device from before the deletion plays again without a new Open.
    device->Play(0, kSectorsPerSecond / 3, again.Handler());
    ASSERT_TRUE(again.WaitFor(1));
    EXPECT_EQ(again.codes, std::vector<int>{kNoticeSuccessful});
}

TEST_F(LinuxImageDriveTest, AnImageTruncatedWhilePlayingFailsThePlay)
{
    const QString sheet = Make("cut", {"--tracks", "1", "--seconds", "6"});
    auto device = platform_.CreateCdAudioDevice();
    ASSERT_EQ(device->Open(DriveOf(Attach(sheet))), CdError::None);
    NoticeLog log;
    device->Play(0, 6 * kSectorsPerSecond, log.Handler());
    QTest::qWait(200);
    // One second, 75 sectors, is left of a range of 450. The cut comes after 200 ms, so the play
    // has yet to reach the missing part.
    ASSERT_TRUE(QFile::resize(discs_.Path("cut.bin"), kSectorsPerSecond * kBytesPerSector));
    // Again the limit is shorter than the range, 4 seconds against 6, so the notice has to come
    // from the cut and not from the regular end.
    ASSERT_TRUE(log.WaitFor(1, 4000));
    EXPECT_EQ(log.codes, std::vector<int>{kNoticeFailure});
}

} // namespace
