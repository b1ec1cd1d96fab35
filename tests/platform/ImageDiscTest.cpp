// Disc images on real files: rips in the layouts people have them read as the
// disc they were made from, and files that are no disc image are refused with
// their reason, without a hang or a crash.
#include "platform/AudioCdSerial.h"
#include "platform/linux/discs/CdioSupport.h"
#include "platform/linux/discs/ImageDisc.h"

#include "LinuxCdTest.h"

#include <QDir>
#include <QFile>

#include <sndfile.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using namespace platform;
using namespace platform::os;
using quenda_test::DiscFolder;

// Builds disc images with DiscFolder, opens them with OpenImageDisc and checks the table of
// contents, the audio or the refusal text that comes back. The tests share no files: each has its
// own folder, where a generated image is often edited, renamed or cut before it is opened. Most
// discs hold three tones of 4, 5 and 6 seconds, so the tracks start at seconds 0, 4 and 9 and the
// lead-out is at second 15, sector 1125. The sector numbers in the checks follow from these
// lengths.
const QStringList kThreeTones{"--tone", "--tracks", "3", "--seconds", "4,5,6"};

// A file that cannot be opened gives the same empty array as an empty file, so a wrong path shows
// up in the check that uses the bytes, not here.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves just this helper: the failure is recorded, but the calling test goes on.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The WAVE file at path again as FLAC, the way a ripper would have encoded it.
QString FlacOf(const QString& wav)
{
    // libsndfile wants the format field zero when it opens a file for reading, and fills the
    // structure in itself.
    SF_INFO in{};
    SNDFILE* source = sf_open(QFile::encodeName(wav).constData(), SFM_READ, &in);
    if (!source)
        return {};
    QString flac = wav;
    // The path must contain ".wav" in lower case. Without it both names would be equal and the
    // encoder would open its own source for writing.
    flac.replace(QLatin1String(".wav"), QLatin1String(".flac"));
    SF_INFO out{};
    out.samplerate = in.samplerate;
    out.channels = in.channels;
    // FLAC is lossless and the samples stay 16 bits wide, so the decoded audio can be compared
    // byte for byte with the reference.
    out.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* target = sf_open(QFile::encodeName(flac).constData(), SFM_WRITE, &out);
    // libsndfile counts frames, one sample per channel, so the buffer is sized for stereo: 4
    // seconds at 44100 Hz are 176400 frames and 352800 shorts.
    std::vector<short> frames(std::size_t(in.frames) * 2);
    // The order matters: a target that did not open ends the expression before it is used, and a
    // short read or write counts as failure.
    const bool copied = target && sf_readf_short(source, frames.data(), in.frames) == in.frames
        && sf_writef_short(target, frames.data(), in.frames) == in.frames;
    // Both files are closed before the name is returned, so the FLAC file is complete on disk when
    // the caller opens it.
    sf_close(source);
    if (target)
        sf_close(target);
    return copied ? flac : QString();
}

// Reads from sector 0 up to the lead-out, which is the first sector not read. The size follows the
// disc's own lead-out, so a disc of another length gives a vector that compares unequal. If the
// read fails, the failure is recorded and the buffer is still returned.
std::vector<std::byte> AllAudio(ImageDisc& disc)
{
    const int sectors = disc.TableOfContents().leadOutLsn;
    std::vector<std::byte> audio(std::size_t(sectors) * kBytesPerSector);
    EXPECT_TRUE(disc.ReadAudio(0, sectors, audio.data()));
    return audio;
}

class ImageDiscTest : public ::testing::Test {
protected:
    // It returns a value, so gtest allows EXPECT here but not ASSERT: after a failure the caller
    // goes on with an empty path.
    QString Make(const QString& name, const QStringList& options)
    {
        const QString cue = discs_.Make(name, options);
        EXPECT_FALSE(cue.isEmpty()) << discs_.Error().toStdString();
        return cue;
    }
    QString Path(const QString& file) const { return discs_.Path(file); }

    DiscFolder discs_;
};

TEST_F(ImageDiscTest, RipsInEveryLayoutReadAsTheDiscTheyWereMadeFrom)
{
    // The yardstick goes through OpenImageDisc too. The test therefore shows that the layouts
    // agree with one another, not that the reference itself is right.
    const QString reference = Make("reference", kThreeTones);
    ImageOpening original = OpenImageDisc(reference);
    ASSERT_TRUE(original.disc) << original.failure.toStdString();
    const Toc toc = original.disc->TableOfContents();
    const std::vector<std::byte> audio = AllAudio(*original.disc);

    // Per-track FLAC files: the WAVE rip, encoded.
    const QString flacSheet = Make("flac", kThreeTones + QStringList{"--per-track", "--wave"});
    QByteArray flacText = ReadAll(flacSheet);
    for (const char* track : {"01", "02", "03"}) {
        const QString wav = Path(QStringLiteral("flac %1.wav").arg(QLatin1String(track)));
        ASSERT_FALSE(FlacOf(wav).isEmpty());
        // With the WAVE file gone, the sheet can be satisfied by the FLAC file alone.
        QFile::remove(wav);
    }
    // The pattern spans the closing quote, so name and type change together: "flac 01.wav" WAVE
    // becomes "flac 01.flac" FLAC.
    WriteAll(flacSheet, flacText.replace(".wav\" WAVE", ".flac\" FLAC"));

    // Big-endian raw data, as MOTOROLA sheets hold it.
    const QString motorolaSheet = Make("motorola", kThreeTones);
    QByteArray swapped = ReadAll(Path("motorola.bin"));
    // Swaps the two bytes of every 16-bit sample, 12 34 becoming 34 12. The bound i + 1 keeps a
    // last odd byte from being paired with one past the end.
    for (qsizetype i = 0; i + 1 < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    WriteAll(Path("motorola.bin"), swapped);
    WriteAll(motorolaSheet, ReadAll(motorolaSheet).replace("BINARY", "MOTOROLA"));

    // A data file whose name the sheet writes in another case.
    const QString caseSheet = Make("cased", kThreeTones);
    // Just the sheet changes. The file on disk keeps its lower-case name, so on a case-sensitive
    // file system an exact lookup finds nothing.
    WriteAll(caseSheet, ReadAll(caseSheet).replace("\"cased.bin\"", "\"CASED.Bin\""));

    // The data file is not copied, so it has to be found by the name inside the sheet and not by
    // the sheet's own name.
    const QString copy = Path("copy of reference.cue");
    ASSERT_TRUE(QFile::copy(reference, copy));

    const struct {
        const char* layout;
        QString sheet;
    } cases[] = {
        {"a file per track", Make("split", kThreeTones + QStringList{"--per-track"})},
        {"WAVE files per track", Make("wave", kThreeTones + QStringList{"--per-track", "--wave"})},
        {"one WAVE file", Make("onewave", kThreeTones + QStringList{"--wave"})},
        {"FLAC files per track", flacSheet},
        {"MOTOROLA", motorolaSheet},
        {"a data file of another name", Make("named", kThreeTones + QStringList{"--file", "Other Name.bin"})},
        {"sheet named Mixed.Cue", Make("Mixed", kThreeTones + QStringList{"--file", "mixed.bin"})},
        {"upper.CUE beside upper.bin", discs_.Make("upper", kThreeTones + QStringList{"--file", "upper.bin"})},
        {"a copy under another name", copy},
        {"a data file named in another case", caseSheet},
    };
    // The renames have to follow the table, since building it is what makes these files. The table
    // still holds the old paths, and the loop below maps them to the new ones.
    ASSERT_TRUE(QFile::rename(Path("Mixed.cue"), Path("Mixed.Cue")));
    ASSERT_TRUE(QFile::rename(Path("upper.cue"), Path("upper.CUE")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        const QString sheet = QString(c.sheet)
                                  .replace(QLatin1String("Mixed.cue"), QLatin1String("Mixed.Cue"))
                                  .replace(QLatin1String("upper.cue"), QLatin1String("upper.CUE"));
        ImageOpening image = OpenImageDisc(sheet);
        ASSERT_TRUE(image.disc) << image.failure.toStdString();
        EXPECT_EQ(image.disc->TableOfContents(), toc);
        EXPECT_TRUE(AllAudio(*image.disc) == audio) << "sample for sample";
        // Reads the contents a second time from the path, while the opened image still exists, and
        // compares the serials.
        const std::optional<Toc> once = ReadTocOnce({QChar(u'D'), sheet, true});
        ASSERT_TRUE(once);
        EXPECT_EQ(AudioCdSerial(*once), AudioCdSerial(toc)) << "the catalogue finds the disc again";
    }
}

TEST_F(ImageDiscTest, EnhancedCdsAudioSessionEndsAtItsOwnLeadOut)
{
    for (const QStringList& layout : {QStringList{}, QStringList{"--per-track", "--wave"}}) {
        SCOPED_TRACE(layout.join(' ').toStdString());
        // The option count, 0 or 2, goes into the name and keeps the two discs' files apart.
        const QString sheet = Make(QStringLiteral("enhanced%1").arg(layout.size()),
            QStringList{"--tone", "--tracks", "3", "--seconds", "4,5,6", "--data", "3", "--enhanced"} + layout);
        ImageOpening image = OpenImageDisc(sheet);
        ASSERT_TRUE(image.disc) << image.failure.toStdString();
        const Toc& toc = image.disc->TableOfContents();
        // This one must stop the test, as the checks below index the third track.
        ASSERT_EQ(toc.TrackCount(), 3);
        // The vector counts from 0, so index 2 is the third track, the data one. It starts after 4
        // + 5 seconds and the session gap: 675 + 11400 = sector 12075.
        EXPECT_EQ(toc.tracks[2].startLsn, 9 * kSectorsPerSecond + kSessionGapSectors);
        EXPECT_FALSE(toc.tracks[2].audio);
        // This call counts tracks from 1, so 2 is the second track, of 5 seconds. It runs from
        // sector 300 to 675. Measured up to the start of the data track it would be 11775 sectors
        // instead of 375.
        EXPECT_EQ(toc.TrackLengthSectors(2), 5 * kSectorsPerSecond) << "not 2:32 longer";
        EXPECT_EQ(toc.leadOutLsn, 15 * kSectorsPerSecond + kSessionGapSectors);
        // The last audio sector is the tone's, not the data track's.
        std::vector<std::byte> last(kBytesPerSector);
        ASSERT_TRUE(image.disc->ReadAudio(9 * kSectorsPerSecond - 1, 1, last.data()));
        EXPECT_NE(std::count(last.begin(), last.end(), std::byte{0}), kBytesPerSector);
    }
}

TEST_F(ImageDiscTest, CdrdaoTocIsReadByLibcdioWithItsDataFilesFoundBesideIt)
{
    const QString cue = Make("cdrdao", kThreeTones + QStringList{"--toc"});
    const Toc expected = OpenImageDisc(cue).disc->TableOfContents();
    const QString previous = QDir::currentPath();
    // As a file manager starts the player: from a folder of its own, not the TOC's.
    ASSERT_TRUE(QDir::setCurrent(QDir::rootPath()));
    ImageOpening image = OpenImageDisc(Path("cdrdao.toc"));
    // The current folder belongs to the whole process, so it is put back before any check that
    // could leave the test early.
    QDir::setCurrent(previous);
    ASSERT_TRUE(image.disc) << image.failure.toStdString();
    EXPECT_EQ(image.disc->TableOfContents(), expected);
    EXPECT_EQ(image.disc->Files(), (std::vector<QString>{Path("cdrdao.toc"), Path("cdrdao.bin")}));
    std::vector<std::byte> sector(kBytesPerSector);
    // Sector 75 lies one second into the first track. A single non-zero byte is enough to tell the
    // tone from silence.
    ASSERT_TRUE(image.disc->ReadAudio(kSectorsPerSecond, 1, sector.data()));
    EXPECT_NE(std::count(sector.begin(), sector.end(), std::byte{0}), kBytesPerSector) << "the tone is read";
}

TEST_F(ImageDiscTest, RefusesWhatIsNoDiscImageAndSaysWhy)
{
    for (const char* name : {"short.nrg", "short.NRG", "short.cue", "short.img"})
        WriteAll(Path(name), "NER5");
    // The footer is complete here, but its big-endian offset of 4294967280 points far beyond a
    // file of 64 + 4 + 8 = 76 bytes.
    QByteArray farFooter(64, 'x');
    farFooter += "NER5";
    farFooter += QByteArray::fromHex("00000000FFFFFFF0");
    WriteAll(Path("far.nrg"), farFooter);
    // Opening a pipe for reading blocks until someone opens it for writing, which nobody does
    // here. The file type has to be checked before an ordinary open, or the test would hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("pipe.cue")).constData(), 0600), 0);
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("pipe.bin")).constData(), 0600), 0);
    const QString piped = Make("piped", kThreeTones);
    WriteAll(piped, ReadAll(piped).replace("piped.bin", "pipe.bin"));
    const QString lonely = Make("lonely", kThreeTones);
    QFile::remove(Path("lonely.bin"));
    QDir(discs_.Path(QString())).mkdir("folder.cue");

    // The texts are compared whole, so a change of wording has to be made here too. The two
    // spellings of .nrg expect the same reason: the ending's case does not matter.
    const struct {
        QString image;
        const char* failure;
    } cases[] = {
        {Path("short.nrg"), "not a disc image (no Nero footer within the file)"},
        {Path("short.NRG"), "not a disc image (no Nero footer within the file)"},
        {Path("far.nrg"), "not a disc image (no Nero footer within the file)"},
        {Path("short.cue"), "not a disc image (no TRACK line)"},
        {Path("short.img"), "not a disc image (no TRACK line)"},
        {Path("pipe.cue"), "not a regular file"},
        {Path("folder.cue"), "not a regular file"},
        {piped, "the data file \"pipe.bin\" named by the cue sheet: not a regular file"},
        {lonely, "the data file \"lonely.bin\" named by the cue sheet is missing"},
        {Path("absent.cue"), "no such file"},
    };
    // libcdio's own probe crashed on some of these in about half the runs.
    for (int run = 0; run < 5; ++run) {
        // A crash that comes in half of the runs would slip through five passes about once in 32
        // times.
        for (const auto& c : cases) {
            const ImageOpening image = OpenImageDisc(c.image);
            EXPECT_FALSE(image.disc) << c.image.toStdString();
            EXPECT_EQ(image.failure, QLatin1String(c.failure)) << c.image.toStdString();
        }
    }
}

TEST_F(ImageDiscTest, AnImageLongerThanACdIsRefusedWithTheReason)
{
    // The sheet stays as it is. The last track runs to the end of the data file, so growing that
    // file moves the lead-out.
    const QString cue = Make("huge", kThreeTones);
    // Sparse: no disk space is taken.
    const struct {
        qint64 bytes;
        const char* failure;
    } cases[] = {
        {qint64(10) << 30, "longer than a CD can be (it would end at 1014:31:54, beyond 99:59:74)"},
        {qint64(6) << 40, "longer than a CD can be (it would end at 623305:56:52, beyond 99:59:74)"},
    };
    // 10 GiB are 4565228 whole sectors of 2352 bytes and a part of one, which counts as a whole.
    // With the 150 sectors that minute:second:frame times start at, that is 4565379, or
    // 1014:31:54. The 6 TiB case gives over 2.8 billion sectors, more than a signed 32-bit number
    // holds.
    for (const auto& c : cases) {
        // The skip leaves the test, so a size that was refused also ends the loop. Checks already
        // made for a smaller size still count.
        if (!QFile::resize(Path("huge.bin"), c.bytes))
            GTEST_SKIP() << "the test folder's file system takes no sparse file of " << c.bytes << " bytes";
        const ImageOpening image = OpenImageDisc(cue);
        EXPECT_FALSE(image.disc);
        EXPECT_EQ(image.failure.toStdString(), c.failure);
    }
}

TEST_F(ImageDiscTest, ReadingFailsOnceTheDataFileShrinks)
{
    // One file per track lets the third be cut while the others stay whole.
    const QString sheet = Make("shrinking", kThreeTones + QStringList{"--per-track"});
    ImageOpening image = OpenImageDisc(sheet);
    ASSERT_TRUE(image.disc);
    std::vector<std::byte> sector(kBytesPerSector);
    ASSERT_TRUE(image.disc->ReadAudio(14 * kSectorsPerSecond, 1, sector.data()));
    // Two of the third track's six seconds remain, disc sectors 675 to 824. Sector 1050, just read
    // successfully, is now beyond the end of the file, though still before the lead-out at 1125.
    ASSERT_TRUE(QFile::resize(Path("shrinking 03.bin"), 2 * kSectorsPerSecond * kBytesPerSector));
    EXPECT_TRUE(image.disc->ReadAudio(9 * kSectorsPerSecond, 1, sector.data())) << "what is left still reads";
    EXPECT_FALSE(image.disc->ReadAudio(14 * kSectorsPerSecond, 1, sector.data()));
    EXPECT_FALSE(image.disc->ReadAudio(15 * kSectorsPerSecond, 1, sector.data())) << "past the lead-out";
}

} // namespace
