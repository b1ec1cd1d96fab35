#pragma once
// What the file system reports about the medium in a drive.

#include <QString>

#include <cstdint>

namespace platform {

struct VolumeInformation {
    // "CDFS" for a CD whose TOC reads and holds an audio track; empty for a disc of
    // data tracks only (a CD-ROM, a DVD), which is no audio disc.
    QString fileSystemName;
    std::uint32_t serialNumber = 0;
};

} // namespace platform
