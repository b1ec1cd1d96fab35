// Any file as a disc image, read through the Linux CD audio device as the player reads the
// image named on its command line, and again whenever the image's files change under it.
//
// Input: one byte of layout, one byte of audio file length, then the image file's bytes. The
// layout's low two bits choose the image's name (.cue, .CUE, .toc, .nrg); the next two what
// stands at "disc.bin" beside it, the audio file that cue sheets use and cdrdao sheets may
// name: nothing, a regular file of the given length in sectors, or a FIFO. Each name has one
// drive and device, opened (Open) on an empty image at start-up; every input replaces the
// files, and the device reads them again (ReadToc), as after an image is rewritten in place.
// Invariants: reading neither crashes nor hangs (libFuzzer's -timeout), an existing image
// file always opens, and a TOC that reads keeps its contract (tracks 1..99 numbered without
// gaps, the lead-out after the last track's start).

#include "FuzzSupport.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/discs/DriveControl.h"

#include <QCoreApplication>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using quenda_fuzz::Require;

enum class Companion { None, AudioFile, Fifo };

struct Layout {
    int kind = 0; // the image name's index, and the folder it lies in
    QString imageName;
    Companion companion = Companion::None;
    int audioSectors = 0;
};

constexpr std::array<const char*, 4> kNames = {"disc.cue", "disc.CUE", "disc.toc", "disc.nrg"};

Layout LayoutOf(std::uint8_t layout, std::uint8_t sectors)
{
    static const std::array<Companion, 4> kCompanions = {Companion::None, Companion::AudioFile, Companion::AudioFile,
        Companion::Fifo};
    return {layout & 3, QString::fromLatin1(kNames[layout & 3]), kCompanions[(layout >> 2) & 3], sectors};
}

void RemoveFile(const char* name)
{
    Require(::unlink(name) == 0 || errno == ENOENT, "a work file can be removed", QString::fromLatin1(name));
}

// Every input's files get a time of their own: a file written again within the clock's
// granularity, at the same size and maybe at the same inode, would otherwise look unchanged.
void StampAnew(const char* name)
{
    static std::int64_t input = 0;
    ++input;
    const timespec times[2] = {{input / 1'000'000'000, input % 1'000'000'000},
        {input / 1'000'000'000, input % 1'000'000'000}};
    Require(::utimensat(AT_FDCWD, name, times, AT_SYMLINK_NOFOLLOW) == 0, "a work file can be stamped",
        QString::fromLatin1(name));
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
    if (layout.companion != Companion::None)
        StampAnew("disc.bin");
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

QString FolderOf(int kind)
{
    return quenda_fuzz::WorkFolder().filePath(QString::number(kind));
}

// Each name's files lie in a folder of their own, so that an input changes the files of its
// own device only. cdrdao sheets name their files relative to the current folder: the
// image's folder is entered for each input.
void EnterFolder(int kind)
{
    Require(QDir::setCurrent(FolderOf(kind)), "a work folder can be entered", FolderOf(kind));
}

// The control thread comes first, so that it outlives the devices, whose closing at exit
// posts work to it.
struct ImageDrives {
    platform::os::DriveControl& control = platform::os::DriveControl::Shared();
    platform::LinuxPlatform system{QStringList{}};
    std::array<std::unique_ptr<platform::CdAudioDevice>, kNames.size()> devices;
};

ImageDrives& Drives()
{
    static ImageDrives drives;
    return drives;
}

// Every drive is opened on an empty image before the first input, so that the device's
// threads run by then: a thread still starting while an input is checked for leaks holds
// blocks that LeakSanitizer cannot see yet. The current folder is given back, since a parent
// of parallel jobs starts them, and they write their logs, in the folder it was started from.
void OpenDrives()
{
    const QString started = QDir::currentPath();
    for (int kind = 0; kind < static_cast<int>(kNames.size()); ++kind) {
        Require(QDir().mkpath(FolderOf(kind)), "a work folder can be made", FolderOf(kind));
        EnterFolder(kind);
        const QString name = QString::fromLatin1(kNames[static_cast<std::size_t>(kind)]);
        quenda_fuzz::WriteBytes(name, {});
        // Named relative to its folder, as from a shell in it: the folder may lie under /dev/shm.
        const QChar letter = Drives().system.Drives().Resolve(name);
        const std::optional<platform::Drive> drive = Drives().system.Drives().Find(letter);
        Require(drive.has_value() && drive->image, "an existing image file is attached as a drive", name);
        auto& device = Drives().devices[static_cast<std::size_t>(kind)];
        device = Drives().system.CreateCdAudioDevice();
        Require(device->Open(*drive) == platform::CdError::None, "an existing image file opens", name);
    }
    Require(QDir::setCurrent(started), "the folder started from can be entered again", started);
}

} // namespace

// libcdio has no frame pointers: allocation stacks are unwound in full, so that the leak
// suppressions (tests/sanitizers/lsan.supp) see the libcdio functions that allocated. Those
// lie within the first six frames; ten are kept, since unwinding is most of a run's time.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0:malloc_context_size=10";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // No audio server is asked: the device plays to its silent clocked output.
    qputenv("QUENDA_AUDIO", "null");
    static QCoreApplication application(*argc, *argv);
    OpenDrives();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return -1;
    const Layout layout = LayoutOf(data[0], data[1]);
    const QByteArray image(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    EnterFolder(layout.kind);
    RemoveFile(qPrintable(layout.imageName));
    PlaceCompanion(layout);
    quenda_fuzz::WriteBytes(layout.imageName, image);
    StampAnew(qPrintable(layout.imageName));

    platform::CdAudioDevice& device = *Drives().devices[static_cast<std::size_t>(layout.kind)];
    if (const std::optional<platform::Toc> toc = device.ReadToc())
        CheckToc(*toc, layout.imageName);
    QCoreApplication::processEvents();
    return 0;
}
