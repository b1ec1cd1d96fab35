// Volume information of image drives: "CDFS" and the audio CD serial of the TOC; the
// CD-Text of an image a device holds.
#include "platform/AudioCdSerial.h"
#include "platform/linux/LinuxPlatform.h"

#include "LinuxCdTest.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

using namespace platform;

// The opens of a file from now on, by this process or any other, as inotify reports them.
class OpenCount {
public:
    // The watch begins here, so opens made earlier are not counted. IN_NONBLOCK lets the read loop
    // in Count() end once the queue is drained; a blocking descriptor would hang there when no
    // event has come.
    explicit OpenCount(const QString& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0)
            inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN);
    }
    ~OpenCount()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // A copy would close the same descriptor a second time.
    OpenCount(const OpenCount&) = delete;
    OpenCount& operator=(const OpenCount&) = delete;

    bool Watching() const { return fd_ >= 0; }
    int Count()
    {
        // Events are read in place through a cast, so the buffer needs the alignment of
        // inotify_event.
        alignas(inotify_event) char buffer[4096];
        // One read may return several events, and a full queue may take several reads. An empty
        // queue gives -1, which ends the loop.
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                count_ += (event->mask & IN_OPEN) != 0;
                // Records vary in length: the fixed header is followed by len bytes of name, and
                // the next record starts after both.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        // The sum is kept between calls, so this is the total since construction.
        return count_;
    }

private:
    int fd_;
    int count_ = 0;
};

TEST(LinuxPlatform, VolumeOfAnImageIsCdfsWithTheSerialOfItsToc)
{
    quenda_test::ScopedEnv audio("QUENDA_AUDIO", QByteArray("null"));
    quenda_test::DiscFolder discs;
    LinuxPlatform system(QStringList{});
    for (const QStringList& options :
        {QStringList{"--tracks", "2", "--seconds", "4,7"}, QStringList{"--tracks", "5", "--seconds", "4,5,6,7,8"}}) {
        // options[1] is the track count, so the two images are named disc2 and disc5 and do not
        // overwrite each other.
        const QString cue = discs.Make(QStringLiteral("disc%1").arg(options[1]), options);
        ASSERT_FALSE(cue.isEmpty());
        const QChar letter = system.Drives().Resolve(cue);
        auto device = system.CreateCdAudioDevice();
        // The device stays open while the volume is queried below, and its TOC gives the serial to
        // expect.
        ASSERT_EQ(device->Open(*system.Drives().Find(letter)), CdError::None);
        const std::optional<Toc> toc = device->ReadToc();
        ASSERT_TRUE(toc);
        // The lower-case letter checks that drive letters are matched without regard to case.
        const std::optional<VolumeInformation> volume = system.GetVolumeInformation(letter.toLower());
        ASSERT_TRUE(volume) << "an open device does not stand in the way";
        EXPECT_EQ(volume->fileSystemName, "CDFS");
        EXPECT_EQ(volume->serialNumber, AudioCdSerial(*toc));
        // Without this, a serial of 0 on both sides would pass the comparison above.
        EXPECT_NE(volume->serialNumber, 0u);
    }
}

TEST(LinuxPlatform, NoVolumeWithoutAReadableDisc)
{
    quenda_test::DiscFolder discs;
    LinuxPlatform system(QStringList{});
    EXPECT_FALSE(system.GetVolumeInformation('Q')) << "no such drive";

    const QString cue = discs.Make("gone", {"--tracks", "1", "--seconds", "4"});
    const QChar letter = system.Drives().Resolve(cue);
    // Shows that the image is readable to begin with, so the failures below come from the eject
    // and from the missing bin.
    ASSERT_TRUE(system.GetVolumeInformation(letter));
    system.Drives().SetEjected(letter, true);
    EXPECT_FALSE(system.GetVolumeInformation(letter)) << "ejected image";
    // The tray is closed again so that the missing bin is the one cause left for the next failure.
    system.Drives().SetEjected(letter, false);
    ASSERT_TRUE(QFile::remove(discs.Path("gone.bin")));
    EXPECT_FALSE(system.GetVolumeInformation(letter)) << "cue without its bin";
}

TEST(LinuxPlatform, TheCdTextOfAnImageADeviceHoldsIsTheOneReadWithItsToc)
{
    quenda_test::ScopedEnv audio("QUENDA_AUDIO", QByteArray("null"));
    quenda_test::DiscFolder discs;
    const QString cue = discs.Make("named", {"--tracks", "2", "--seconds", "4", "--title", "Held Title"});
    ASSERT_FALSE(cue.isEmpty());
    LinuxPlatform system(QStringList{});
    const QChar letter = system.Drives().Resolve(cue);
    auto device = system.CreateCdAudioDevice();
    ASSERT_EQ(device->Open(*system.Drives().Find(letter)), CdError::None);
    ASSERT_TRUE(device->ReadToc());

    // Counting starts after Open() and ReadToc(), which leaves their own opens out. A count of 0
    // below then means that the text came from what the device already holds.
    OpenCount opens(cue);
    ASSERT_TRUE(opens.Watching());
    QObject context;
    // The outer optional tells whether the callback has run, the inner one whether the disc has
    // text. A single optional could not tell "no answer yet" from "no text".
    std::optional<std::optional<CdText>> answer;
    system.ReadCdText(letter, &context, [&answer](std::optional<CdText> text) { answer = std::move(text); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->title, "Held Title");
    EXPECT_EQ(opens.Count(), 0) << "a load opens the cue sheet once";

    system.Drives().SetEjected(letter, true);
    // Cleared so that the second wait cannot end on the first answer.
    answer.reset();
    system.ReadCdText(letter, &context, [&answer](std::optional<CdText> text) { answer = std::move(text); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    EXPECT_FALSE(*answer) << "an ejected image has no text";
}

} // namespace
