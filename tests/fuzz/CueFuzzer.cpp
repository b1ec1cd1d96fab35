// Any text as a cue sheet, parsed and laid out on a disc as an image's sheet is, without the
// files: thousands of sheets a second where the image harness opens a few hundred.
//
// Input: one byte that gives the length of every file the sheet names, in sectors (0 to 255,
// so indexes beyond a file's end are met), then the sheet's text. Invariants: a parse gives a
// sheet or a reason, never both; a sheet's tracks are numbered without gaps and point into
// its files; a layout covers the disc from sector 0 to the lead-out without holes or overlaps,
// reads no sector outside a file, and gives every track of the sheet, in order, a sector.

#include "FuzzSupport.h"
#include "platform/linux/discs/CueDisc.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace platform::os;
using quenda_fuzz::Require;

void CheckSheet(const CueSheet& sheet, const QString& text)
{
    Require(!sheet.tracks.empty(), "a sheet has a track", text);
    const int files = static_cast<int>(sheet.files.size());
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack& track = sheet.tracks[i];
        Require(track.number == sheet.tracks.front().number + static_cast<int>(i), "tracks ascend without gaps", text);
        for (const CuePoint& point : {track.FirstIndex(), track.index1}) {
            Require(point.file >= 0 && point.file < files, "an index lies in one of the sheet's files", text);
            Require(point.sectors >= 0, "an index lies at or after its file's start", text);
        }
        Require(track.FirstIndex() <= track.index1, "INDEX 00 comes before INDEX 01", text);
        Require(track.pregap >= 0 && track.postgap >= 0, "gaps are not negative", text);
    }
}

void CheckLayout(const CueSheet& sheet, const CueLayout& layout, int fileSectors, const QString& text)
{
    int lsn = 0;
    for (const CueExtent& extent : layout.extents) {
        Require(extent.startLsn == lsn && extent.sectors > 0, "extents follow each other without holes", text);
        if (extent.file >= 0) {
            Require(extent.file < static_cast<int>(sheet.files.size()), "an extent reads one of the files", text);
            Require(extent.fileSector >= 0 && extent.fileSector + extent.sectors <= fileSectors,
                "an extent reads inside its file", text);
        }
        lsn += extent.sectors;
    }
    Require(layout.toc.leadOutLsn == lsn, "the extents end at the lead-out", text);
    const auto& tracks = layout.toc.tracks;
    Require(tracks.size() == sheet.tracks.size(), "every track of the sheet is on the disc", text);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        Require(tracks[i].number == sheet.tracks[i].number, "the disc's tracks keep the sheet's order", text);
        const int end = i + 1 < tracks.size() ? tracks[i + 1].startLsn : layout.toc.leadOutLsn;
        Require(tracks[i].startLsn >= 0 && tracks[i].startLsn < end, "every track has a sector", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return -1;
    const int fileSectors = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QString text = QString::fromLatin1(bytes);
    const CueParse parse = ParseCueSheet(bytes);
    Require(parse.sheet.has_value() != !parse.error.isEmpty(), "a parse gives a sheet or a reason", text);
    if (!parse.sheet)
        return 0;
    CheckSheet(*parse.sheet, text);
    QString failure;
    const std::optional<CueLayout> layout =
        LayOutCueSheet(*parse.sheet, std::vector<qint64>(parse.sheet->files.size(), fileSectors), &failure);
    Require(layout.has_value() != !failure.isEmpty(), "a layout gives a disc or a reason", text);
    if (layout)
        CheckLayout(*parse.sheet, *layout, fileSectors, text);
    return 0;
}
