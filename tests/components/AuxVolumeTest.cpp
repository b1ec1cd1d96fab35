/*
 * Exercises the auxiliary volume control and the searches for the CD and master devices against a
 * list of fake devices. A test sets up the list, lets the class under test act on it, and then
 * checks the values returned or the log of writes that the fake keeps. A device's number is its
 * position in the list.
 */
#include "components/CDAux.h"
#include "components/MyAuxVolume.h"
#include "components/masteraux.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using platform::fake::FakeAuxDevice;
using platform::fake::FakeAuxDevices;

namespace {

FakeAuxDevices Devices(const std::vector<QString>& names)
{
    FakeAuxDevices devices;
    for (const QString& name : names)
        devices.devices.push_back(FakeAuxDevice{name});
    return devices;
}

} // namespace

// Each level adds 0x2222 to a channel, up to 0xEEEE at level 7. Eight such steps would be 0x11110,
// which does not fit in 16 bits, so level 8 is expected as 0xFFFF.
TEST(AuxVolumeTest, EachLevelWritesItsValueOnBothChannels)
{
    FakeAuxDevices devices = Devices({"CD", "Master"});
    TAuxVolume aux(devices, nullptr);
    aux.SetDeviceID(1);
    for (int level = 0; level <= 8; ++level)
        aux.SetVolumeLevel(level);
    EXPECT_EQ(devices.writes,
        QStringList({"1 $00000000", "1 $22222222", "1 $44444444", "1 $66666666", "1 $88888888", "1 $AAAAAAAA",
            "1 $CCCCCCCC", "1 $EEEEEEEE", "1 $FFFFFFFF"}));
    // Levels outside 0 to 8 must be ignored rather than clamped: clamping would log a write, and
    // -1 would silence the device.
    devices.writes.clear();
    aux.SetVolumeLevel(-1);
    aux.SetVolumeLevel(9);
    EXPECT_TRUE(devices.writes.isEmpty());
    EXPECT_EQ(devices.devices[1].value, 0xFFFFFFFFu);
}

TEST(AuxVolumeTest, ValuesReadAsTheLevelNearestTheirLeftChannel)
{
    struct Case {
        std::uint32_t value;
        int level;
    };
    // The expected levels fit steps of 0x2000, so 0x1000 is half a step and the first value to
    // round up to 1. The last two cases have different halves and show that only the low word, the
    // left channel, counts.
    const Case cases[] = {
        {0x00000000, 0},
        {0x00000FFF, 0},
        {0x00001000, 1},
        {0x00002222, 1},
        {0x0000EEEE, 7},
        {0x0000FFFF, 8},
        {0xFFFF0000, 0},
        {0x12348888, 4},
    };
    FakeAuxDevices devices = Devices({"Master"});
    TAuxVolume aux(devices, nullptr);
    for (const Case& c : cases) {
        devices.ChangeElsewhere(0, c.value);
        EXPECT_EQ(aux.GetVolumeLevel(), c.level) << std::hex << c.value;
    }
    for (int level = 0; level <= 8; ++level) {
        aux.SetVolumeLevel(level);
        EXPECT_EQ(aux.GetVolumeLevel(), level) << "every level reads back as itself";
    }
}

TEST(AuxVolumeTest, MissingDevicesFailQuietly)
{
    FakeAuxDevices devices = Devices({"CD", "Master"});
    devices.devices[1].present = false;
    TAuxVolume aux(devices, nullptr);
    // Covers a number below the range, a listed device that is not present, and a number past the
    // end of the list. Reading gives -1, which cannot be mistaken for the silent level 0.
    for (const int id : {-1, 1, 2}) {
        aux.SetDeviceID(id);
        EXPECT_EQ(aux.GetVolumeLevel(), -1) << id;
        aux.SetVolumeLevel(4);
    }
    EXPECT_TRUE(devices.writes.isEmpty());
}

TEST(AuxVolumeTest, CapabilitiesNameTheDevice)
{
    FakeAuxDevices devices = Devices({"CD Audio", "Master Volume"});
    devices.devices[0].stereo = false;
    devices.devices[0].technology = platform::kAuxTechnologyCdAudio;
    devices.devices[1].capsReadable = false;
    TAuxVolume aux(devices, nullptr);
    // The name stays empty until the capabilities are queried.
    EXPECT_EQ(aux.DeviceName(), QString());
    EXPECT_EQ(aux.QueryDeviceCaps(), platform::kAuxTechnologyCdAudio);
    EXPECT_EQ(aux.DeviceName(), QStringLiteral("CD Audio"));
    EXPECT_FALSE(aux.Stereo());
    EXPECT_EQ(aux.auxiliary(), platform::kAuxTechnologyCdAudio);

    aux.SetDeviceID(1);
    // A failed query must leave nothing of the previous device behind, neither its name nor its
    // technology.
    EXPECT_EQ(aux.QueryDeviceCaps(), 0);
    EXPECT_EQ(aux.DeviceName(), QString());
    EXPECT_FALSE(aux.Stereo());
    EXPECT_EQ(aux.auxiliary(), 0);
}

TEST(AuxSearchTest, FindsTheLowestDeviceWithTheWordInItsName)
{
    struct Case {
        std::vector<QString> names;
        int cd; // −1: not found
        int master; // −1: not found
    };
    // The rows cover a match in the middle of a name, a match in lower case, two candidates of
    // which the lower number wins, near misses such as "C D" and "MAST", and an empty list.
    const Case cases[] = {
        {{"SB16 Aux: CD", "SB16 Aux: Master"}, 0, 1},
        {{"Master Volume", "cd audio"}, 1, 0},
        {{"Line In", "CD Audio", "Audio CD"}, 1, -1},
        {{"MAST", "C D", "Line"}, -1, -1},
        {{}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.empty() ? QString("no devices").toStdString() : c.names.front().toStdString());
        FakeAuxDevices devices = Devices(c.names);
        const TCDAux cd(devices, nullptr);
        const TMasterAux master(devices, nullptr);
        EXPECT_EQ(cd.Active(), c.cd >= 0);
        // A failed search leaves the number at 0, which is also a valid device, so only Active
        // tells the two apart.
        EXPECT_EQ(cd.DeviceID(), std::max(c.cd, 0));
        EXPECT_EQ(master.Active(), c.master >= 0);
        EXPECT_EQ(master.DeviceID(), std::max(c.master, 0));
    }
}

TEST(AuxSearchTest, UnreadableDevicesNeverMatchAndStereoComesFromTheFound)
{
    FakeAuxDevices devices = Devices({"CD 1", "CD 2", "Master"});
    // Device 0 has a fitting name but cannot be read, so the search must pass over it and settle
    // on device 1.
    devices.devices[0].capsReadable = false;
    devices.devices[1].stereo = false;
    const TCDAux cd(devices, nullptr);
    EXPECT_TRUE(cd.Active());
    EXPECT_EQ(cd.DeviceID(), 1);
    EXPECT_FALSE(cd.Stereo());
    const TMasterAux master(devices, nullptr);
    EXPECT_EQ(master.DeviceID(), 2);
    EXPECT_TRUE(master.Stereo());
}
