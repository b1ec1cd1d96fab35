#pragma once
// TAuxVolume: one auxiliary volume device on the nine-step level scale 0..8.
// A level sets both channels to the same value; a value reads back as the level
// nearest to its left channel. Failures of the device are never reported: a
// refused write has no effect, a refused read gives level −1, which no control
// accepts as a level.

#include "platform/AuxDevices.h"

#include <QObject>
#include <QString>

#include <cstdint>

class TAuxVolume : public QObject {
public:
    TAuxVolume(platform::AuxDevices& devices, QObject* owner);

    qint32 DeviceID() const { return FDeviceID; }
    // Only stores the number: it is not checked against the devices.
    void SetDeviceID(qint32 Value) { FDeviceID = Value; }
    QString DeviceName() const { return FDeviceName; }
    bool Stereo() const { return FStereo; }
    quint16 auxiliary() const { return FAuxiliary; }

    // Levels outside 0..8 are ignored.
    void SetVolumeLevel(qint32 Level);
    // 0..8, or −1 when the device cannot be read.
    qint32 GetVolumeLevel();
    // Fills DeviceName, Stereo and auxiliary; returns the technology word. A device
    // whose capabilities cannot be read gives an empty name, false and 0.
    quint16 QueryDeviceCaps();

    // Both channels of a level: level × $2222, and $FFFF for level 8.
    static std::uint32_t LevelValue(qint32 Level);
    // The level nearest to the left channel's share of full scale.
    static qint32 ValueLevel(std::uint32_t Value);

private:
    platform::AuxDevices& devices_;
    qint32 FDeviceID = 0;
    QString FDeviceName;
    bool FStereo = false;
    quint16 FAuxiliary = 0;
};

// The result of a search for a device by a word in its product name.
struct TAuxSearch {
    bool Active = false;
    bool Stereo = false;
    qint32 DeviceID = 0;
};

// The lowest-numbered device whose name holds `word` in any case, among at most
// the first 255 devices; devices whose capabilities cannot be read never match.
TAuxSearch SearchAuxDevices(const platform::AuxDevices& devices, const QString& word);

// A component that finds one device by a word of its name, once, at construction:
// the common part of the CD and master searches.
class TAuxFinder : public QObject {
public:
    bool Active() const { return FFound.Active; }
    bool Stereo() const { return FFound.Stereo; }
    qint32 DeviceID() const { return FFound.DeviceID; }

protected:
    TAuxFinder(const platform::AuxDevices& devices, const QString& word, QObject* owner)
        : QObject(owner), FFound(SearchAuxDevices(devices, word))
    {
    }

private:
    TAuxSearch FFound;
};
