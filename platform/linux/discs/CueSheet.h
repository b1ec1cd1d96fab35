#pragma once
// A cue sheet as written by disc rippers, parsed into plain data: which files
// hold the disc's sectors, and where each track's indexes lie in them.
//
// Positions in a sheet are in sectors (1/75 s) from the start of the track's
// file; PREGAP and POSTGAP are silence that is not in any file. Text is read as
// UTF-8 when it is valid UTF-8 and as Latin-1 otherwise. The parser reads no
// file: laying the tracks out on the disc is CueDisc's work.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace platform::os {

enum class CueFileType {
    Binary, // raw sectors, audio little-endian
    Motorola, // raw sectors, audio big-endian
    Sound, // WAVE, FLAC or AIFF, decoded through libsndfile
};

struct CueFile {
    QString name; // as written in the sheet
    CueFileType type = CueFileType::Binary;
};

// A place in one of the sheet's files.
struct CuePoint {
    int file = 0; // index into CueSheet::files
    int sectors = 0; // from the file's start

    auto operator<=>(const CuePoint&) const = default; // NOLINT(modernize-use-nullptr): a defaulted comparison
};

struct CueTrack {
    int number = 0;
    bool audio = true;
    int sectorBytes = 2352; // bytes of one sector of this track in a raw file
    int session = 1;
    int pregap = 0; // PREGAP: sectors of silence before INDEX 01
    int postgap = 0; // POSTGAP: sectors of silence after the track
    // INDEX 00 may lie in the file before INDEX 01's (rips that append each gap
    // to the previous track's file).
    std::optional<CuePoint> index0;
    CuePoint index1;
    QString title;
    QString performer;

    // Where the track's sectors begin: INDEX 00 when it has one.
    CuePoint FirstIndex() const { return index0.value_or(index1); }
};

struct CueSheet {
    QString title;
    QString performer;
    std::vector<CueFile> files;
    std::vector<CueTrack> tracks; // ascending numbers without gaps
};

struct CueParse {
    std::optional<CueSheet> sheet;
    QString error; // why the text is no usable cue sheet ("line 7: …")
};

CueParse ParseCueSheet(const QByteArray& text);

} // namespace platform::os
