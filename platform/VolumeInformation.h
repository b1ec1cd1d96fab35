#pragma once
// What the file system reports about the medium in a drive.

#include <QString>

#include <cstdint>

namespace platform {

struct VolumeInformation {
    QString fileSystemName; // "CDFS" for a CD whose TOC reads
    std::uint32_t serialNumber = 0;
};

} // namespace platform
