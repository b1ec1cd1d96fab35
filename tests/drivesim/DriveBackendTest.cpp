// The CD backend on simulated drives: the real drive paths (libcdio's Linux driver,
// paranoia, the lock, the polling monitor) where there is no optical drive. Sound is
// judged on a PulseAudio pipe sink of the test's own, which holds exactly what was
// rendered.
#include "DriveLetGo.h"
#include "SimulatedDrives.h"

#include "platform/AudioCdSerial.h"
#include "platform/linux/discs/CdioSupport.h"
#include "platform/linux/discs/ImageDisc.h"
#include "platform/linux/discs/LinuxCdAudioDevice.h"
#include "platform/linux/discs/LinuxDriveTable.h"
#include "platform/linux/media/PollingMediaMonitor.h"

#include "ChildProcess.h"
#include "LinuxCdTest.h"
#include "StderrCapture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>

namespace {

using namespace platform;
using quenda_test::NoticeLog;
using quenda_test::ScopedEnv;
using quenda_test::SimulatedDrives;
using quenda_test::StderrCapture;
using quenda_test::WaitUntilDriveLetGo;

#define REQUIRE_SIMULATOR()                                                                                            \
    do {                                                                                                               \
        if (!SimulatedDrives::Loaded())                                                                                \
            GTEST_SKIP() << SimulatedDrives::NotLoaded();                                                              \
    } while (0)

// A disc whose sound never repeats: two chirps, so that a lost, repeated or shifted frame
// shows anywhere, and low enough in pitch for paranoia to tell the byte order.
QString WriteChirpDisc(const QString& folder, const std::vector<int>& trackSectors)
{
    // Writes the sound and its cue sheet side by side in the folder and returns the sheet's path,
    // or an empty string when either file cannot be opened.
    const QString bin = folder + "/chirp.bin";
    QFile data(bin);
    if (!data.open(QIODevice::WriteOnly))
        return {};
    int total = 0;
    for (int sectors : trackSectors)
        total += sectors;
    // An audio sector holds 588 stereo frames, and 75 sectors make a second: 75 * 588 = 44,100.
    // Two tracks of 300 sectors come to 352,800 frames, or 8 seconds.
    const long frames = long(total) * 588;
    std::vector<qint16> samples(std::size_t(frames) * 2);
    double phaseL = 0, phaseR = 0;
    for (long i = 0; i < frames; ++i) {
        // The time runs from 0 to just under 1 over the whole disc and does not start again at a
        // track, so no two tracks sound alike.
        const double t = double(i) / double(frames);
        // The phase is summed step by step because the pitch keeps changing; a sine of pitch times
        // time would not follow the sweep. The left channel climbs from 150 to 1,050 Hz, the right
        // from 230 to 1,530 Hz.
        phaseL += 2 * std::numbers::pi * (150 + 900 * t) / 44100;
        phaseR += 2 * std::numbers::pi * (230 + 1300 * t * t) / 44100;
        // The peaks add up to 12,000 at most, well within 16 bits, so no sample wraps round and
        // puts a click into the sound.
        samples[std::size_t(2 * i)] = qint16(9000 * std::sin(phaseL) + 3000 * std::sin(phaseR * 0.37));
        samples[std::size_t(2 * i + 1)] = qint16(8000 * std::sin(phaseR));
    }
    data.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2));
    data.close();
    QString sheet = "FILE \"chirp.bin\" BINARY\n";
    int start = 0;
    for (std::size_t t = 0; t < trackSectors.size(); ++t) {
        // The start is counted in sectors from the beginning of the file and written as minutes,
        // seconds and sectors. A track starting at sector 300 gets 00:04:00.
        sheet += QString("  TRACK %1 AUDIO\n    TITLE \"Chirp %2\"\n    INDEX 01 %3:%4:%5\n")
                     .arg(t + 1, 2, 10, QChar('0'))
                     .arg(t + 1)
                     .arg(start / 75 / 60, 2, 10, QChar('0'))
                     .arg(start / 75 % 60, 2, 10, QChar('0'))
                     .arg(start % 75, 2, 10, QChar('0'));
        start += trackSectors[t];
    }
    const QString cue = folder + "/chirp.cue";
    QFile file(cue);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The disc's title and performer come before the first TRACK line; after it they would belong
    // to a track.
    file.write(("TITLE \"Chirps\"\nPERFORMER \"Quenda\"\n" + sheet).toUtf8());
    return cue;
}

// A PulseAudio server of the test's own whose default sink writes every rendered frame
// into a FIFO, which a thread of the test reads.
class PipeServer {
public:
    // The address is made from the folder's path, so folder_ has to be declared before address_.
    // Clients in this process then find the test's own server by the environment.
    PipeServer() : address_("PULSE_SERVER", "unix:" + QFile::encodeName(folder_.filePath("native"))) {}
    ~PipeServer()
    {
        // The server goes first, then the reader is told to stop and waited for, as it still uses
        // the mutex and the bytes. When Start gave up early there is no thread to join; destroying
        // one that is still joinable would end the program.
        server_.Kill();
        stop_ = true;
        if (reader_.joinable())
            reader_.join();
    }
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    bool Start()
    {
        // The FIFO is made before the server and the reader start. The reader tries to open it
        // once and gives up on failure, so it has to be there by then.
        const std::string fifo = Local(folder_.filePath("sink.fifo"));
        if (mkfifo(fifo.c_str(), 0600) != 0)
            return false;
        quenda_test::ChildProcess::Options options;
        // The server's runtime and state folders lie in the temporary folder, which keeps it apart
        // from a sound server the user may be running.
        options.environment = {{"XDG_RUNTIME_DIR", Local(folder_.path())},
            {"PULSE_RUNTIME_PATH", Local(folder_.filePath("pulse"))},
            {"PULSE_STATE_PATH", Local(folder_.filePath("state"))}};
        options.errorFile = folder_.filePath("server.log");
        // With -n no default script is loaded, so the server has just the two modules named here:
        // the sink and the socket. The idle time of -1 keeps it up while no client is connected,
        // as between two devices.
        if (!server_.Start("pulseaudio",
                {"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--use-pid-file=no", "--realtime=no",
                    "--high-priority=no", "--disable-shm=yes", "--log-level=error", "-L",
                    "module-pipe-sink sink_name=quenda_pipe file=" + fifo
                        + " format=s16le rate=44100 channels=2 use_system_clock_for_timing=yes",
                    "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + Local(folder_.filePath("native"))},
                options))
            return false;
        // The thread starts once the server's process has, so a failed start leaves none behind.
        reader_ = std::thread([this, fifo] { Read(fifo); });
        // The socket appears some time after the process, hence the wait of up to 10 seconds.
        // False makes the calling tests skip.
        return QTest::qWaitFor([] { return quenda_test::PulseServerAnswers(); }, 10000);
    }
    // The 16-bit samples the sink has rendered so far, from the given one on.
    std::vector<qint16> Rendered(std::size_t from = 0)
    {
        // The samples are copied out under the lock, because an append in the reader may move the
        // buffer. A start beyond the end gives an empty result, and half a sample at the end is
        // left for a later call.
        std::lock_guard lock(mutex_);
        const auto* samples = reinterpret_cast<const qint16*>(bytes_.data());
        const std::size_t count = std::size_t(bytes_.size()) / 2;
        return std::vector<qint16>(samples + std::min(from, count), samples + count);
    }

private:
    void Read(const std::string& fifo)
    {
        // Without O_NONBLOCK the open would wait for a writer and a read for data, and the
        // destructor's join could hang. Now a read with nothing to give returns 0 or -1; both lead
        // to the short sleep, after which stop_ is looked at again.
        const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        char buffer[65536];
        while (!stop_) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard lock(mutex_);
                bytes_.append(buffer, qsizetype(n));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        close(fd);
    }
    static std::string Local(const QString& text) { return QFile::encodeName(text).toStdString(); }

    // Declared first and so destroyed last, when the server that writes into the folder has been
    // killed and the reader has ended.
    QTemporaryDir folder_;
    ScopedEnv address_;
    quenda_test::ChildProcess server_;
    std::thread reader_;
    // Set by the test's thread and read by the reader without the mutex, hence atomic.
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    QByteArray bytes_;
};

// The samples of the sectors from fromLsn up to but not including toLsn, read straight from the
// image as the reference for what was played. A sector has 588 frames of two samples, 1,176 in
// all. When the image cannot be read the test is marked failed and zeros come back.
std::vector<qint16> ImageSamples(const QString& cue, int fromLsn, int toLsn)
{
    std::vector<qint16> samples(std::size_t(toLsn - fromLsn) * 1176);
    const os::ImageOpening image = os::OpenImageDisc(cue);
    EXPECT_TRUE(
        image.disc && image.disc->ReadAudio(fromLsn, toLsn - fromLsn, reinterpret_cast<std::byte*>(samples.data())));
    return samples;
}

// Where the expected samples start in the rendering, found by their first 256 samples
// that are not silence from the skip'th sample on, or nothing. The place is negative
// when the rendering begins partway into the expected samples (a jittery first read
// that landed late), which the skip leaves out.
std::optional<long> Find(const std::vector<qint16>& rendered, const std::vector<qint16>& expected, std::size_t* lead,
    std::size_t skip = 0)
{
    // Silence is passed over because a run of zeros would match any pause in the rendering and
    // give a false place.
    std::size_t first = skip;
    while (first < expected.size() && expected[first] == 0)
        ++first;
    // Rounded down to an even index, the search begins with a left sample. From 2,353 it goes back
    // to 2,352.
    first &= ~std::size_t(1);
    *lead = first;
    if (first + 256 > expected.size())
        return std::nullopt;
    const auto at = std::search(rendered.begin(), rendered.end(), expected.begin() + long(first),
        expected.begin() + long(first) + 256);
    if (at == rendered.end())
        return std::nullopt;
    // The place is that of expected[0], not of the match. A match at 1,002 for a search from
    // sample 2 gives 1,000; a match at 2,000 for one from 2,352 gives -352.
    return long(at - rendered.begin()) - long(first);
}

// The first sample of expected that the rendering does not hold in order, or -1 when
// all are there bit for bit, from the skip'th sample on.
long FirstDifference(const std::vector<qint16>& rendered, const std::vector<qint16>& expected, std::size_t skip = 0)
{
    std::size_t lead = 0;
    const std::optional<long> start = Find(rendered, expected, &lead, skip);
    // Samples that are not found at all count as different from the first one on. The callers
    // compare with -1, so this fails them like any other difference.
    if (!start)
        return 0;
    for (std::size_t i = lead; i < expected.size(); ++i) {
        // A negative start is no trouble: i begins at lead, and start plus lead is the place of
        // the match, which is at least 0. With -352 and 2,352 the comparison begins at 2,000.
        const auto at = std::size_t(*start + long(i));
        if (at >= rendered.size() || rendered[at] != expected[i])
            return long(i);
    }
    return -1;
}

// Opens the drive, once an earlier device has let go of it, and waits until its TOC
// has been read, which happens off the UI thread.
bool OpenAndRead(LinuxCdAudioDevice& device, const Drive& drive)
{
    // The order matters: the wait comes before the open, since a drive still held by an earlier
    // device could be refused as busy. QTest::qWaitFor keeps the event loop running while the TOC
    // is being read.
    return WaitUntilDriveLetGo(drive.source.toLocal8Bit().constData()) && device.Open(drive) == CdError::None
        && QTest::qWaitFor([&] { return device.IsReady(); }, 10000);
}

// Each test gets a folder of disc images and a set of simulated drives of its own. The drives are
// declared last and go first, so the images they hold are still there at that time. A skip in
// SetUp keeps the test's body from running without the simulator.
class DriveBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SimulatedDrives::Loaded())
            GTEST_SKIP() << SimulatedDrives::NotLoaded();
        os::QuietCdio();
    }
    QString MakeDisc(const QString& name, const QStringList& options)
    {
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one. A failed disc therefore comes back as an empty path with the test
        // marked as failed.
        const QString cue = discs_.Make(name, options);
        EXPECT_FALSE(cue.isEmpty()) << qPrintable(discs_.Error());
        return cue;
    }

    quenda_test::DiscFolder discs_;
    SimulatedDrives drives_;
};

TEST_F(DriveBackend, DriveDHoldsTheDiscAsItsImageHoldsIt)
{
    const struct {
        const char* name;
        QStringList options;
    } discs[] = {
        {"names", {"--tracks", "3", "--seconds", "4", "--title", "Drive Title", "--artist", "Drive Artist"}},
        {"enhanced", {"--tracks", "3", "--seconds", "4", "--data", "3", "--enhanced"}},
    };
    for (const auto& disc : discs) {
        const QString cue = MakeDisc(disc.name, disc.options);
        drives_.Add("sr0", cue);
        // The image is read a second time without any drive, and what comes through the drive is
        // held against it.
        const Toc image = os::OpenImageDisc(cue).disc->TableOfContents();

        LinuxDriveTable table;
        const std::optional<Drive> d = table.Find('D');
        // The device and the text reading below use the drive found here, so a missing one ends
        // the test.
        ASSERT_TRUE(d && d->source == "/dev/sr0" && !d->image) << "drive D is the first drive libcdio lists";
        LinuxCdAudioDevice device(table);
        ASSERT_TRUE(OpenAndRead(device, *d)) << disc.name;
        const std::optional<Toc> toc = device.ReadToc();
        ASSERT_TRUE(toc);
        EXPECT_EQ(*toc, image) << disc.name << ": from the drive's TOC and multisession answer";
        EXPECT_EQ(AudioCdSerial(*toc), AudioCdSerial(image)) << disc.name << ": the same identity";
        for (const TocTrack& t : image.tracks)
            EXPECT_EQ(toc->TrackLengthSectors(t.number), image.TrackLengthSectors(t.number)) << disc.name;
        const std::optional<CdText> text = os::ReadCdTextOnce(*d);
        const std::optional<CdText> expected = os::OpenImageDisc(cue).disc->Text();
        ASSERT_TRUE(text && expected) << disc.name;
        EXPECT_EQ(text->title, expected->title);
        EXPECT_EQ(text->artist, expected->artist);
        EXPECT_EQ(text->tracks, expected->tracks);
    }
}

TEST_F(DriveBackend, TwoDrivesAreListedWithTheirModels)
{
    drives_.Add("sr0", MakeDisc("one", {"--tracks", "1"}));
    // The second drive has no image: an empty drive must be listed as well. Letters follow the
    // order of the drives from D on.
    drives_.Add("sr1", QString(), [](drivesim::DriveConfig& c) { c.product = "Second Drive"; });
    LinuxDriveTable table;
    ASSERT_EQ(table.List().size(), 2u);
    EXPECT_EQ(table.Model('D'), "QUENDA SimDrive sr0");
    EXPECT_EQ(table.Model('E'), "QUENDA Second Drive");
    EXPECT_EQ(table.Find('E')->source, "/dev/sr1");
}

TEST_F(DriveBackend, SlowAndJitteryDrivesPlayTheImagesSamplesBitForBit)
{
    PipeServer server;
    if (!server.Start())
        GTEST_SKIP() << "no pulseaudio with module-pipe-sink";
    QTemporaryDir folder;
    // Each track lasts 300 / 75 = 4 seconds, enough to prepare the second range while the first
    // still sounds.
    const QString cue = WriteChirpDisc(folder.path(), {300, 300});
    ASSERT_FALSE(cue.isEmpty());
    const struct {
        const char* what;
        int slowMs;
        int jitter;
    } drives[] = {{"40 ms a read", 40, 0}, {"jitter", 0, 32}, {"slow and jittery", 40, 32}};
    for (const auto& kind : drives) {
        drives_.Add("sr0", cue, [&kind](drivesim::DriveConfig& c) {
            c.slowMs = kind.slowMs;
            c.jitterFrames = kind.jitter;
        });
        LinuxDriveTable table;
        LinuxCdAudioDevice device(table);
        ASSERT_TRUE(OpenAndRead(device, *table.Find('D')));
        const std::optional<Toc> toc = device.ReadToc();
        ASSERT_TRUE(toc);
        // Track 1 from its middle, joined without a gap to the start of track 2.
        const int join = toc->tracks[1].startLsn;
        // One server serves all three rounds, so its rendering already holds the sound of earlier
        // ones. The mark leaves that out; the same samples would otherwise be found there.
        const std::size_t mark = server.Rendered().size();
        NoticeLog notices;
        device.Play(150, join, notices.Handler());
        // Play starts at sector 150, so a position past 160 shows that sound is really running.
        // The next range is then announced with most of the first, up to sector 300, still to
        // come.
        ASSERT_TRUE(QTest::qWaitFor([&] { return device.PositionLsn() > 160; }, 10000)) << kind.what;
        device.PrepareNext(join, join + 150);
        ASSERT_TRUE(notices.WaitFor(1, 20000)) << kind.what;
        EXPECT_EQ(notices.codes[0], kNoticeSuccessful) << kind.what;
        // This asks for the very range that was prepared, after the first has reported its end.
        // The check below expects no gap between the two.
        device.Play(join, join + 150, notices.Handler());
        ASSERT_TRUE(notices.WaitFor(2, 20000)) << kind.what;
        EXPECT_EQ(notices.codes[1], kNoticeSuccessful) << kind.what;
        // The sink renders through a FIFO a little after the stream has been heard.
        QTest::qWait(1000);
        // A jittery drive's first read after a seek may land a few frames off, and
        // paranoia takes it as it lands (no later read overlaps it); the range's last
        // sector was seen off too now and then. Both are left out: the rest must be the
        // image's, bit for bit, in one unbroken run.
        const bool jittery = kind.jitter > 0;
        const int end = join + 150 - (jittery ? 1 : 0);
        // Both ranges are compared as one run from sector 150, so a gap or a repeat at the join
        // would shift all that follows and show as a difference. With jitter the first two sectors
        // are skipped and the last is dropped, leaving 152 to 448.
        EXPECT_EQ(FirstDifference(server.Rendered(mark), ImageSamples(cue, 150, end), jittery ? 2 * 1176 : 0), -1)
            << kind.what << ": every sample as the image holds it, across the join";
        device.Close();
    }
}

// The audio read commands this process has sent the simulated drives.
long AudioReads()
{
    // The counter is looked up by name at run time, so the test program links without the
    // simulator. The lookup is made once; -1 says that there is no such function.
    static const auto count = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "drivesim_audio_reads"));
    return count ? count() : -1;
}

TEST_F(DriveBackend, PlayAndASeekSoundAfterAFewReads)
{
    // Paranoia's reads after a seek span what it models the drive's cache to hold,
    // 1,200 sectors unless told: two rounds of 48 commands before the first sector.
    // Counted on a slow drive, so that few reads can follow the first frame unseen.
    drives_.Add("sr0", MakeDisc("disc", {"--tracks", "3", "--seconds", "20", "--tone"}),
        [](drivesim::DriveConfig& c) { c.slowMs = 40; });
    ScopedEnv silent("QUENDA_AUDIO", QByteArray("null"));
    LinuxDriveTable table;
    LinuxCdAudioDevice device(table);
    ASSERT_TRUE(OpenAndRead(device, *table.Find('D')));
    // Far below the 96 commands that two rounds of 48 would take, so reading ahead over the
    // assumed cache cannot pass unnoticed.
    constexpr long kFewReads = 16;
    NoticeLog notices;
    // The second range begins at 3300 while the first, from 300 to 1050, is still playing, which
    // makes it a seek. Both lie within the 4,500 sectors of three tracks of 20 seconds.
    for (const auto& [what, fromLsn] : {std::pair{"first sound", 300}, std::pair{"a seek while playing", 3300}}) {
        const long before = AudioReads();
        ASSERT_GE(before, 0) << "the simulator counts its reads";
        device.Play(fromLsn, fromLsn + 750, notices.Handler());
        ASSERT_TRUE(QTest::qWaitFor([&] { return device.FramesDelivered() > 0; }, 20000)) << what;
        EXPECT_LE(AudioReads() - before, kFewReads) << what;
        // The range lasts 10 seconds, so after this half second the next round's Play comes in the
        // middle of it.
        QTest::qWait(500);
    }
}

TEST_F(DriveBackend, AnUnreadableRegionPlaysAsSilenceAndIsNamedOnce)
{
    PipeServer server;
    if (!server.Start())
        GTEST_SKIP() << "no pulseaudio with module-pipe-sink";
    QTemporaryDir folder;
    const QString cue = WriteChirpDisc(folder.path(), {400});
    // Two failed tries make a sector readable on the third, so that drive must play everything
    // without a word. The other two never give the sectors up.
    const struct {
        const char* what;
        int slowMs;
        int retries; // -1: never readable
    } drives[] = {{"lost", 0, -1}, {"lost on a slow drive", 40, -1}, {"readable on the third try", 40, 2}};
    for (const auto& kind : drives) {
        drives_.Add("sr0", cue, [&kind](drivesim::DriveConfig& c) {
            // Both ends belong to the damage: 200 to 204 are five sectors, and good sound starts
            // again at 205.
            c.bad = {{200, 204, kind.retries}};
            c.slowMs = kind.slowMs;
        });
        LinuxDriveTable table;
        LinuxCdAudioDevice device(table);
        ASSERT_TRUE(OpenAndRead(device, *table.Find('D')));
        const std::size_t mark = server.Rendered().size();
        // The capture starts once the disc is open, so its text is what playing alone has caused.
        StderrCapture errors;
        NoticeLog notices;
        QElapsedTimer clock;
        clock.start();
        device.Play(100, 300, notices.Handler());
        ASSERT_TRUE(notices.WaitFor(1, 30000)) << kind.what << ": the range ends, retries are bounded";
        EXPECT_EQ(notices.codes[0], kNoticeSuccessful) << kind.what;
        // 200 sectors last 2,666 ms; with the 5 seconds of allowance the limit is 7,666 ms.
        // Retries that held up the sound for longer would go beyond it.
        EXPECT_LT(clock.elapsed(), 200 * 1000 / 75 + 5000) << kind.what << ": the sound goes on at its pace";
        QTest::qWait(1000);
        const QString said = errors.Text();
        const std::vector<qint16> rendered = server.Rendered(mark);
        if (kind.retries >= 0) {
            EXPECT_EQ(said, QString()) << kind.what;
            EXPECT_EQ(FirstDifference(rendered, ImageSamples(cue, 100, 300)), -1) << kind.what;
            device.Close();
            continue;
        }
        EXPECT_EQ(said, "Quenda CD Player: /dev/sr0: sectors 200-204 could not be read; they played as silence\n")
            << kind.what;
        // The sound is checked in two pieces, before and after the damage, as the image's own
        // samples for 200 to 204 cannot be in the rendering.
        const std::vector<qint16> after = ImageSamples(cue, 205, 300);
        EXPECT_EQ(FirstDifference(rendered, ImageSamples(cue, 100, 200)), -1) << kind.what << ": up to the damage";
        EXPECT_EQ(FirstDifference(rendered, after), -1) << kind.what << ": after it";
        std::size_t lead = 0;
        const std::optional<long> found = Find(rendered, after, &lead);
        ASSERT_TRUE(found) << kind.what;
        const long start = *found;
        // The next loop looks back five sectors, 5,880 samples, from here. This makes sure that
        // the rendering reaches that far back, so the index stays above 0.
        ASSERT_GT(start, long(5 * 1176)) << kind.what;
        for (long i = start - 5 * 1176; i < start; ++i)
            ASSERT_EQ(rendered[std::size_t(i)], 0) << kind.what << ": silence for the lost sectors";
        // The loop above would also accept a longer silence. From the start of sector 100 to that
        // of 205 there must be exactly 105 sectors, 123,480 samples, so time lost while retrying
        // would show here.
        EXPECT_EQ(start - Find(rendered, ImageSamples(cue, 100, 200), &lead).value_or(-1), long(105 * 1176))
            << kind.what << ": the lost sectors' silence and nothing more, no drop-out while they are read";
        device.Close();
    }
}

TEST_F(DriveBackend, ADiscTakenOutWhileItPlaysFailsThePlayAndIsNoDamage)
{
    // Nothing asks the device for the drive's state once the disc has gone: the reader
    // hears it go, as reads the drive refuses, and must not take them for damage.
    const QString cue = MakeDisc("disc", {"--tracks", "2", "--seconds", "10"});
    ScopedEnv silent("QUENDA_AUDIO", QByteArray("null"));
    // Both ways of losing the disc go through the same steps: in one the tray opens, in the other
    // it stays as it is and the drive is simply empty.
    for (const auto& [what, takeAway] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
             {"the tray opened at the drive", [this] { drives_.Eject(); }},
             {"the disc gone from the tray",
                 [this] { drives_.Change("sr0", [](drivesim::DriveConfig& c) { c.image.clear(); }); }},
         }) {
        // The previous round left the drive without its disc, so it is set up afresh.
        drives_.Add("sr0", cue);
        ASSERT_TRUE(WaitUntilDriveLetGo("/dev/sr0")) << what;
        LinuxDriveTable table(QStringList{"/dev/sr0"});
        LinuxCdAudioDevice device(table);
        ASSERT_TRUE(OpenAndRead(device, *table.Find('D'))) << what;
        StderrCapture errors;
        NoticeLog notices;
        // The range lasts 16 seconds, so the disc goes long before its end and the notice cannot
        // be that of a range played out.
        device.Play(0, 1200, notices.Handler());
        ASSERT_TRUE(QTest::qWaitFor([&] { return device.PositionLsn() > 10; }, 10000)) << what;
        takeAway();
        ASSERT_TRUE(notices.WaitFor(1, 30000)) << what;
        EXPECT_EQ(notices.codes[0], kNoticeFailure) << what << ": the play does not end in silence";
        device.Close();
        // The text is read after the device has closed and let go of the drive, so that a line
        // written late, while stopping, is caught as well.
        ASSERT_TRUE(WaitUntilDriveLetGo("/dev/sr0")) << what;
        EXPECT_EQ(errors.Text().toStdString(), "") << what << ": no sectors are named as lost";
    }
}

TEST_F(DriveBackend, EjectAndLoadMoveTheTray)
{
    drives_.Add("sr0", MakeDisc("disc", {"--tracks", "2", "--seconds", "4"}));
    ScopedEnv silent("QUENDA_AUDIO", QByteArray("null"));
    LinuxDriveTable table;
    LinuxCdAudioDevice device(table);
    ASSERT_TRUE(OpenAndRead(device, *table.Find('D')));
    NoticeLog notices;
    device.Play(0, 75, notices.Handler());
    // The tray is opened during play, not at rest: 75 sectors last one second, and the wait ends
    // soon after the tenth.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.PositionLsn() > 10; }, 10000)) << "it plays";
    device.Eject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return drives_.State("sr0").trayOpen; }, 5000)) << "the tray opens";
    // The device answers from the drive's last look, taken off the UI thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return device.Mode() == CdMode::Open; }, 5000));
    EXPECT_FALSE(device.IsReady());
    device.CloseTray();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !drives_.State("sr0").trayOpen; }, 5000)) << "and closes";
    EXPECT_TRUE(QTest::qWaitFor([&] { return device.IsReady(); }, 5000));
    // With the tray closed again the disc is ready but stopped: the play that the eject broke off
    // does not resume.
    EXPECT_TRUE(QTest::qWaitFor([&] { return device.Mode() == CdMode::Stopped; }, 5000));
}

TEST_F(DriveBackend, ChangesMadeAtTheDriveAreNoticedWithinThePollingPeriod)
{
    const QString first = MakeDisc("first", {"--tracks", "2", "--seconds", "4"});
    const QString second = MakeDisc("second", {"--tracks", "5", "--seconds", "4", "--title", "Second Disc"});
    drives_.Add("sr0", first);
    LinuxDriveTable table;
    // Declared before the monitor, whose handler writes to it, so it is still there when the
    // monitor is destroyed.
    std::vector<std::pair<QChar, bool>> reports;
    const std::unique_ptr<os::PollingMediaMonitor> monitor = os::PollingMediaMonitor::Create(table);
    monitor->OnMediaChanged = [&reports](QChar letter, bool arrived) { reports.push_back({letter, arrived}); };
    // Two periods give the monitor time to look at the drive more than once; the disc it finds at
    // first is where it starts from, not an arrival.
    QTest::qWait(2 * os::PollingMediaMonitor::kPollIntervalMs);
    ASSERT_TRUE(reports.empty()) << "the disc at the start is no change";

    QElapsedTimer clock;
    clock.start();
    drives_.Eject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.empty(); }, 5000));
    // The wait above allows 5 seconds so that a slow run still gets its report; the limit that
    // counts is the three periods here.
    EXPECT_LE(clock.elapsed(), 3 * os::PollingMediaMonitor::kPollIntervalMs);
    EXPECT_EQ(reports[0], std::make_pair(QChar('D'), false));
    drives_.Insert(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() >= 2; }, 5000));
    EXPECT_EQ(reports[1], std::make_pair(QChar('D'), true));
    // The disc is read anew after the report. The first one had two tracks and this one has five,
    // so an answer kept from before would show.
    const std::optional<Toc> toc = os::ReadTocOnce(*table.Find('D'));
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->TrackCount(), 5);
    const std::optional<CdText> names = os::ReadCdTextOnce(*table.Find('D'));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->title, "Second Disc");

    // A drive that vanishes is reported just like an opened tray: its letter and false.
    drives_.Pull();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() >= 3; }, 5000));
    EXPECT_EQ(reports[2], std::make_pair(QChar('D'), false)) << "a pulled drive's disc has gone";
}

TEST_F(DriveBackend, EachRefusalOfTheDriveGivesItsBehaviourAndOneLine)
{
    const QString cue = MakeDisc("disc", {"--tracks", "2", "--seconds", "4"});
    ScopedEnv silent("QUENDA_AUDIO", QByteArray("null"));
    // A null line marks a state in which the drive opens without complaint. The refused states
    // carry the error and the start of the line they print.
    const struct {
        const char* what;
        std::function<void(drivesim::DriveConfig&)> state;
        CdError error;
        const char* line; // what the one line says after the node's name
        CdMode mode;
    } cases[] = {
        {"busy", [](drivesim::DriveConfig& c) { c.held = true; }, CdError::Busy,
            "busy: another program holds the drive", CdMode::NotReady},
        {"permission denied", [](drivesim::DriveConfig& c) { c.denied = true; }, CdError::NoAccess,
            "permission denied; the drive belongs to the group \"cdrom\"", CdMode::NotReady},
        {"no disc", [](drivesim::DriveConfig& c) { c.image.clear(); }, CdError::None, nullptr, CdMode::NotReady},
        {"tray open", [](drivesim::DriveConfig& c) { c.trayOpen = true; }, CdError::None, nullptr, CdMode::Open},
    };
    for (const auto& c : cases) {
        // The drive is first set up in good order, and the wait for the previous round's device
        // runs on it in that state. The case's own state is put on after that.
        drives_.Add("sr0", cue);
        ASSERT_TRUE(WaitUntilDriveLetGo("/dev/sr0")) << c.what;
        drives_.Add("sr0", cue, c.state);
        LinuxDriveTable table(QStringList{"/dev/sr0"});
        LinuxCdAudioDevice device(table);
        // The line is written while the drive is being opened, so the capture has to begin before
        // Open.
        StderrCapture errors;
        const CdError error = device.Open(*table.Find('D'));
        const QString said = errors.Text();
        EXPECT_EQ(error, c.error) << c.what;
        if (c.line) {
            // The beginning of the line is fixed and its end left free; the count of line breaks
            // then makes sure that nothing else was printed.
            EXPECT_TRUE(said.startsWith(QString("Quenda CD Player: cannot open /dev/sr0: ") + c.line))
                << qPrintable(said);
            EXPECT_EQ(said.count('\n'), 1) << qPrintable(said);
            continue;
        }
        EXPECT_EQ(said, QString()) << c.what << ": an empty drive opens quietly";
        // The mode comes from a look at the drive taken off the UI thread, so it may settle some
        // time after Open has returned.
        EXPECT_TRUE(QTest::qWaitFor([&] { return device.Mode() == c.mode; }, 5000)) << c.what;
        EXPECT_FALSE(device.IsReady()) << c.what;
        NoticeLog notices;
        // Playing on a drive without a readable disc must still answer: the caller gets a failure
        // notice and is not left waiting.
        device.Play(0, 75, notices.Handler());
        ASSERT_TRUE(notices.WaitFor(1)) << c.what;
        EXPECT_EQ(notices.codes[0], kNoticeFailure) << c.what;
    }

    // Pulled while it plays: the range fails, nothing hangs, the drive reads as empty.
    drives_.Add("sr0", cue);
    ASSERT_TRUE(WaitUntilDriveLetGo("/dev/sr0"));
    LinuxDriveTable table;
    LinuxCdAudioDevice device(table);
    ASSERT_TRUE(OpenAndRead(device, *table.Find('D')));
    NoticeLog notices;
    // The range lasts 4 seconds, so the drive is pulled with most of it still to play.
    device.Play(0, 300, notices.Handler());
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.PositionLsn() > 10; }, 10000));
    drives_.Pull();
    EXPECT_TRUE(QTest::qWaitFor([&] { return device.Mode() == CdMode::NotReady; }, 5000));
    EXPECT_FALSE(device.IsReady());
    // Each of these calls now meets a drive that is no longer there. That they return at all is
    // the check; nothing is compared after them.
    device.Stop();
    device.Eject();
    device.Close();
}

} // namespace
