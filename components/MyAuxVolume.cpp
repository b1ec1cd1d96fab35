/*
 * Converts between volume levels and packed 32-bit device values, and looks up devices by name.
 * Reads and writes go to the device that FDeviceID names at that moment, and nothing is cached
 * except the capabilities of the last query.
 */
#include "components/MyAuxVolume.h"

namespace {
constexpr qint32 kMaxLevel = 8;
constexpr std::uint32_t kLevelStep = 0x2222;
constexpr std::uint32_t kFullScale = 0xFFFF;
} // namespace

TAuxVolume::TAuxVolume(platform::AuxDevices& devices, QObject* owner) : QObject(owner), devices_(devices) {}

std::uint32_t TAuxVolume::LevelValue(qint32 Level)
{
    // Level 3 gives 0x6666 in each half. Level 8 needs its own case, as 8 x 0x2222 is 0x11110 and
    // overflows 16 bits.
    const std::uint32_t channel = Level >= kMaxLevel ? kFullScale : static_cast<std::uint32_t>(Level) * kLevelStep;
    return channel << 16 | channel;
}

qint32 TAuxVolume::ValueLevel(std::uint32_t Value)
{
    const std::uint32_t left = Value & kFullScale;
    // Adding half the divisor rounds to the nearest level: 0x2222 gives 205343 / 131070 = 1, and
    // 0xFFFF gives 8.
    return static_cast<qint32>((16 * left + kFullScale) / (2 * kFullScale));
}

void TAuxVolume::SetVolumeLevel(qint32 Level)
{
    if (Level < 0 || Level > kMaxLevel)
        return;
    devices_.SetVolume(FDeviceID, LevelValue(Level));
}

qint32 TAuxVolume::GetVolumeLevel()
{
    const std::optional<std::uint32_t> value = devices_.GetVolume(FDeviceID);
    return value ? ValueLevel(*value) : -1;
}

quint16 TAuxVolume::QueryDeviceCaps()
{
    const platform::AuxCaps caps = devices_.GetCaps(FDeviceID).value_or(platform::AuxCaps{});
    FStereo = caps.stereo;
    FDeviceName = caps.name;
    FAuxiliary = caps.technology;
    return FAuxiliary;
}

TAuxSearch SearchAuxDevices(const platform::AuxDevices& devices, const QString& word)
{
    TAuxSearch found;
    const auto count = static_cast<quint8>(devices.Count());
    for (int device = 0; device < count && !found.Active; ++device) {
        const std::optional<platform::AuxCaps> caps = devices.GetCaps(device);
        if (!caps || !caps->name.contains(word, Qt::CaseInsensitive))
            continue;
        found.Active = true;
        found.DeviceID = device;
        found.Stereo = caps->stereo;
    }
    return found;
}
