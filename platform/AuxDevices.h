#pragma once
// Auxiliary volume devices: a numbered list of named volume controls, 0 to
// Count() − 1.
//
// A device value is 32 bits: the low word is the left channel, the high word the
// right channel, each 0..0xFFFF, where 0xFFFF is full volume (100 % in a desktop
// mixer) and 0 silence.
//
// Threads: created, used and destroyed on the UI thread; every call returns at
// once. Reads answer from a copy that the backend keeps current with the audio
// system's own change reports; a write is sent and not waited for, and from the
// call on reads give the value written. Actions handed to WhenPresent run on the
// UI thread's event loop.
//
// Failures are quiet: a number that names no device, or a device that is not
// there at the moment (its stream not yet created, the audio server gone), makes
// a call return nullopt or false and change nothing.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

// Technology words of a device's capabilities.
inline constexpr std::uint16_t kAuxTechnologyCdAudio = 1; // the CD audio line
inline constexpr std::uint16_t kAuxTechnologyAuxIn = 2; // any other line

struct AuxCaps {
    QString name; // product name
    bool stereo = false; // left and right are set apart
    std::uint16_t technology = 0;
};

class AuxDevices {
public:
    virtual ~AuxDevices() = default;

    // The number of devices; 0 without an audio system.
    virtual int Count() const = 0;
    // The device's value as it is now.
    virtual std::optional<std::uint32_t> GetVolume(int device) const = 0;
    // Sets both channels; false when the device is not there.
    virtual bool SetVolume(int device, std::uint32_t value) = 0;
    virtual std::optional<AuxCaps> GetCaps(int device) const = 0;
    // Runs `action` once the device can be read: at once when it can now,
    // otherwise when it first appears. Never runs for a number that names no
    // device.
    virtual void WhenPresent(int device, std::function<void()> action) = 0;
};

// A system without auxiliary devices.
class NoAuxDevices final : public AuxDevices {
public:
    int Count() const override { return 0; }
    std::optional<std::uint32_t> GetVolume(int) const override { return std::nullopt; }
    bool SetVolume(int, std::uint32_t) override { return false; }
    std::optional<AuxCaps> GetCaps(int) const override { return std::nullopt; }
    void WhenPresent(int, std::function<void()>) override {}
};

} // namespace platform
