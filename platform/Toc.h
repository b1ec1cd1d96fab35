#pragma once
// A disc's table of contents in sector addresses.
//
// Addresses are logical sector numbers (LSN): 0 is the first sector after the
// 150-sector lead-in, so a sector's absolute address on the disc is LSN + 150.
// One sector is one CD frame: 1/75 s of 44.1 kHz 16-bit stereo (2352 bytes).

#include <vector>

namespace platform {

inline constexpr int kLeadInSectors = 150;
inline constexpr int kSectorsPerSecond = 75;
inline constexpr int kBytesPerSector = 2352;
// From one session's last track to the next session's first: the lead-out
// (6750), the next lead-in (4500) and the first track's pregap (150).
inline constexpr int kSessionGapSectors = 11400;

struct TocTrack {
    int number = 0; // 1..99
    int startLsn = 0; // first sector of the track (INDEX 01)
    bool audio = true; // false for data tracks, which are never played
    int session = 1; // an Enhanced CD has its data track in session 2

    bool operator==(const TocTrack&) const = default;
};

struct Toc {
    std::vector<TocTrack> tracks; // ascending track numbers, no gaps
    int leadOutLsn = 0; // first sector after the last track

    bool operator==(const Toc&) const = default;

    int TrackCount() const { return static_cast<int>(tracks.size()); }
    // nullptr when the disc has no track of that number.
    const TocTrack* Track(int number) const;
    // Sectors from the track's start to the next track's start (or the lead-out); a
    // track that ends a session ends at that session's lead-out. 0 for no such track.
    int TrackLengthSectors(int number) const;
    // The track a sector lies in: the last track starting at or before it; nullptr before track 1.
    const TocTrack* TrackAt(int lsn) const;
    bool HasAudioTrack() const;
};

} // namespace platform
