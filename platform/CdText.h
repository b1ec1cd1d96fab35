#pragma once
// CD-Text: the names a disc carries for itself and its tracks, as mastered
// discs, cdrdao TOC files, NRG images and cue sheets (TITLE, PERFORMER) hold them.

#include <QString>

#include <map>

namespace platform {

struct CdText {
    QString artist; // the disc's performer
    QString title; // the disc's title
    std::map<int, QString> tracks; // title of each track by its number

    bool Empty() const { return artist.isEmpty() && title.isEmpty() && tracks.empty(); }
};

} // namespace platform
