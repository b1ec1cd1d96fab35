// Any file as a disc image, opened through the Linux CD audio device (Open, then ReadToc) as
// the player opens the image named on its command line.
//
// Input: one byte of layout, one byte of audio file length, then the image file's bytes. The
// layout's low two bits choose the image's name (.cue, .CUE, .toc, .nrg); the next two what
// stands at "disc.bin" beside it, the audio file that cue sheets use and cdrdao sheets may
// name: nothing, a regular file of the given length in sectors, or a FIFO. Invariants: the
// open neither crashes nor hangs (libFuzzer's -timeout), an existing image file always opens,
// and a TOC that reads keeps its contract (tracks 1..99 numbered without gaps, the lead-out
// after the last track's start).

#include "FuzzSupport.h"
#include "platform/linux/LinuxPlatform.h"

#include <QCoreApplication>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using quenda_fuzz::Require;

enum class Companion { None, AudioFile, Fifo };

struct Layout {
    QString imageName;
    Companion companion = Companion::None;
    int audioSectors = 0;
};

Layout LayoutOf(std::uint8_t layout, std::uint8_t sectors)
{
    static const std::array<const char*, 4> kNames = {"disc.cue", "disc.CUE", "disc.toc", "disc.nrg"};
    static const std::array<Companion, 4> kCompanions = {Companion::None, Companion::AudioFile, Companion::AudioFile,
        Companion::Fifo};
    return {QString::fromLatin1(kNames[layout & 3]), kCompanions[(layout >> 2) & 3], sectors};
}

void RemoveFile(const char* name)
{
    Require(::unlink(name) == 0 || errno == ENOENT, "a work file can be removed", QString::fromLatin1(name));
}

void PlaceCompanion(const Layout& layout)
{
    RemoveFile("disc.bin");
    if (layout.companion == Companion::Fifo)
        Require(::mkfifo("disc.bin", 0600) == 0, "a FIFO can be made");
    if (layout.companion == Companion::AudioFile) {
        quenda_fuzz::WriteBytes(QStringLiteral("disc.bin"), {});
        Require(::truncate("disc.bin", static_cast<off_t>(layout.audioSectors) * platform::kBytesPerSector) == 0,
            "the audio file can be sized");
    }
}

void CheckToc(const platform::Toc& toc, const QString& detail)
{
    Require(toc.TrackCount() >= 1 && toc.TrackCount() <= 99, "a TOC has 1..99 tracks", detail);
    for (int i = 0; i < toc.TrackCount(); ++i)
        Require(toc.tracks[static_cast<std::size_t>(i)].number == toc.tracks.front().number + i
                && toc.tracks[static_cast<std::size_t>(i)].number <= 99,
            "track numbers ascend without gaps up to 99", detail);
    Require(toc.tracks.front().number >= 1, "track numbers start at 1 or later", detail);
    Require(toc.leadOutLsn > toc.tracks.back().startLsn, "the lead-out follows the last track's start", detail);
}

} // namespace

// libcdio has no frame pointers: allocation stacks are unwound in full, so that the leak
// suppressions (tests/sanitizers/lsan.supp) see the libcdio functions that allocated.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // No audio server is asked: the device plays to its silent clocked output.
    qputenv("QUENDA_AUDIO", "null");
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return -1;
    // cdrdao sheets name their files relative to the current folder. Entered with the first
    // input, not at start-up: a parent of parallel jobs starts them, and they write their
    // logs, in the folder it was started from.
    static const bool entered = QDir::setCurrent(quenda_fuzz::WorkFolder().path());
    Require(entered, "the work folder can be entered");
    const Layout layout = LayoutOf(data[0], data[1]);
    const QByteArray image(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    for (const char* name : {"disc.cue", "disc.CUE", "disc.toc", "disc.nrg"})
        RemoveFile(name);
    PlaceCompanion(layout);
    quenda_fuzz::WriteBytes(layout.imageName, image);

    platform::LinuxPlatform system(QStringList{});
    // Named relative to the work folder, as from a shell in it: the folder may lie under /dev/shm.
    const QChar letter = system.Drives().Resolve(layout.imageName);
    const std::optional<platform::Drive> drive = system.Drives().Find(letter);
    Require(drive.has_value() && drive->image, "an existing image file is attached as a drive", layout.imageName);
    auto device = system.CreateCdAudioDevice();
    Require(device->Open(*drive) == platform::CdError::None, "an existing image file opens", layout.imageName);
    if (const std::optional<platform::Toc> toc = device->ReadToc())
        CheckToc(*toc, layout.imageName);
    device->Close();
    QCoreApplication::processEvents();
    return 0;
}
