/*
 * Checks how the deck's volume bar, its polling timer and a list of fake audio devices follow one
 * another. A test sets up the devices, calls Start(), then drives the deck with ticks, mouse and
 * wheel input or device changes, and compares the bar's level with platform.aux.writes, whose
 * entries read as device number and hex value. Levels travel both ways: a tick copies the device's
 * level to the bar, while a click or wheel step sends the bar's level to the device. Devices and
 * stored settings have to be in place before Start(), because the deck picks its devices there.
 */
#include "DeckFixture.h"

#include "../components/ComponentTestSupport.h"
#include "platform/SettingsStore.h"

#include <QWheelEvent>

using platform::fake::FakeAuxDevice;
using quenda_test::Press;
using quenda_test::Release;

namespace {

// One level is worth 0x2222 per channel, so level 4 is 4 * 0x2222 = 0x8888, repeated in both
// 16-bit halves. Levels 3 and 5 are 0x6666 and 0xAAAA by the same sum.
constexpr std::uint32_t kLevel4 = 0x88888888;

class VolumeTest : public DeckTest {
protected:
    // A CD line (device 1, the default of "CD Volume") and a master device (the
    // last one, the default of "Master Volume").
    void Devices(std::uint32_t cd, std::uint32_t master, bool cdPresent = true)
    {
        // The position in the list is the device number the tests expect: Line In 0, CD Audio 1,
        // Master Volume 2. Line In holds level 2, so a bar bound to it by mistake or by setting
        // can be told from the others.
        platform.aux.devices = {FakeAuxDevice{"Line In", 0x44444444}, FakeAuxDevice{"CD Audio", cd, cdPresent},
            FakeAuxDevice{"Master Volume", master}};
    }
    static void Store(const QString& name, const QString& value)
    {
        // Call it before Start(), or the running deck will already have chosen its devices. The
        // true argument lets the key be created when it doesn't exist yet.
        TRegistry key;
        key.OpenKey(QStringLiteral("Software\\Quenda\\CD Player"), true);
        key.WriteString(name, value);
        key.CloseKey();
    }
    // Calls the handler directly, so a poll happens at once, without waiting and even while the
    // timer is stopped.
    void Tick() { deck->VolumeTimerTimer(deck->VolumeTimer); }
    // The bar's events in order, with the device writes and the timer at each.
    void LogBarEvents()
    {
        const auto note = [this](const QString& what) {
            log << QStringLiteral("%1 timer=%2 writes=%3")
                       .arg(what)
                       .arg(deck->VolumeTimer->isActive() ? "on" : "off")
                       .arg(platform.aux.writes.join(','));
        };
        // The deck's own handlers are copied first and run before each note, so a log entry shows
        // the state after the handler has done its work. Call this after Start(), and once per
        // deck: a second call would wrap the wrappers and log every event twice.
        const TNotifyEvent click = deck->Volumebar->OnClick;
        const TMouseEvent down = deck->Volumebar->OnMouseDown;
        const TMouseEvent up = deck->Volumebar->OnMouseUp;
        deck->Volumebar->OnClick = [=](QObject* s) {
            click(s);
            note("click");
        };
        deck->Volumebar->OnMouseDown = [=](QObject* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
            down(s, b, m, x, y);
            note("down");
        };
        deck->Volumebar->OnMouseUp = [=](QObject* s, Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
            up(s, b, m, x, y);
            note("up");
        };
    }
    QStringList log;
};

} // namespace

TEST_F(VolumeTest, StartUpRaisesOnlyASilentCdLineAndBindsTheLastDevice)
{
    struct Case {
        std::uint32_t cd;
        QStringList writes;
    };
    // The low word holds the left channel. 0x0FFF still counts as silent and is raised to level 4,
    // while 0x1000 is left as it is.
    const Case cases[] = {
        {0x00000000, {"1 $88888888"}},
        {0xFFFF0FFF, {"1 $88888888"}}, // the left channel alone is read
        {0x00001000, {}},
        {0xCCCCCCCC, {}},
    };
    for (const Case& c : cases) {
        // The previous deck goes before the devices are replaced and the log is cleared, so
        // nothing it does can show up among this case's writes.
        deck.reset();
        Devices(c.cd, 0xFFFFFFFF);
        platform.aux.writes.clear();
        Start();
        EXPECT_EQ(platform.aux.writes, c.writes) << std::hex << c.cd;
        EXPECT_EQ(deck->AuxVolume1->DeviceID(), 2);
        EXPECT_TRUE(deck->VolumeTimer->isActive());
        EXPECT_EQ(deck->Volumebar->Volume(), 5) << "the form's level until the first tick";
        Tick();
        EXPECT_EQ(deck->Volumebar->Volume(), 8);
    }
}

TEST_F(VolumeTest, ACdLineThatAppearsLaterIsJudgedWhenItComes)
{
    for (const std::uint32_t restored : {0x00000000u, 0x66666666u}) {
        deck.reset();
        Devices(0, 0x44444444, false);
        platform.aux.writes.clear();
        Start();
        EXPECT_TRUE(platform.aux.writes.isEmpty());
        // The line arrives with the value given here; zero is raised just as at start-up, and
        // level 3 is kept.
        platform.aux.Appear(1, restored);
        EXPECT_EQ(platform.aux.writes, restored == 0 ? QStringList{"1 $88888888"} : QStringList{}) << restored;
        EXPECT_EQ(deck->AuxVolume1->DeviceID(), 2) << "the bar stays on the master device";
    }
    deck.reset();
    platform.aux.writes.clear();
    // Marked absent again so that the call below is a real arrival, with no deck there to answer
    // it.
    platform.aux.devices[1].present = false;
    platform.aux.Appear(1, 0);
    EXPECT_TRUE(platform.aux.writes.isEmpty()) << "a closed deck waits for nothing";
}

TEST_F(VolumeTest, WithoutStoredNumbersTheCdLineIsTheDeviceNamedForIt)
{
    // As the audio server lists them: the deck's own stream first, the master output last.
    platform.aux.devices = {FakeAuxDevice{"CD Audio", 0}, FakeAuxDevice{"Master Volume", 0}};
    Start();
    EXPECT_EQ(platform.aux.writes, QStringList{"0 $88888888"}) << "a silent master is never raised at start-up";
    EXPECT_EQ(deck->AuxVolume1->DeviceID(), 1);
}

TEST_F(VolumeTest, StoredDeviceNumbersAreHonoured)
{
    // Master Volume is silent here and the CD line is not, so the single write shows that device 2
    // has taken the CD line's part. Level 2 after the tick comes from device 0.
    Devices(0x66666666, 0);
    Store("CD Volume", "2");
    Store("Master Volume", "0");
    Start();
    EXPECT_EQ(platform.aux.writes, QStringList{"2 $88888888"});
    EXPECT_EQ(deck->AuxVolume1->DeviceID(), 0);
    Tick();
    EXPECT_EQ(deck->Volumebar->Volume(), 2);
}

TEST_F(VolumeTest, WithoutDevicesEveryCallFailsSilently)
{
    Start();
    EXPECT_EQ(deck->AuxVolume1->DeviceID(), -1);
    Tick();
    EXPECT_EQ(deck->Volumebar->Volume(), 5);
    Press(*deck->Volumebar, {7, 8});
    Release(*deck->Volumebar, {7, 8});
    Tick();
    // The press still steps the bar from 5 to 6, and the tick has no device to read that could
    // pull it back.
    EXPECT_EQ(deck->Volumebar->Volume(), 6);
    EXPECT_TRUE(platform.aux.writes.isEmpty());
    EXPECT_TRUE(errorBoxes.isEmpty());
}

TEST_F(VolumeTest, ClicksSetTheDeviceAroundTheTimerRestart)
{
    Devices(0x88888888, 0x88888888);
    Start();
    // Brings the bar from its initial 5 to the device's level 4, the starting point for the first
    // case.
    Tick();
    LogBarEvents();
    struct Case {
        Qt::MouseButton button;
        int level;
        QStringList events;
    };
    // The cases build on each other: left goes from 4 to 5, right from 5 back to 4, and middle
    // leaves 4 alone yet still writes it. The left button gives two clicks, one before the timer
    // restarts and one after, hence two equal writes; the other buttons give only the later one.
    const Case cases[] = {
        {Qt::LeftButton, 5,
            {"down timer=off writes=", "click timer=off writes=2 $AAAAAAAA", "up timer=on writes=2 $AAAAAAAA",
                "click timer=on writes=2 $AAAAAAAA,2 $AAAAAAAA"}},
        {Qt::RightButton, 4, {"down timer=off writes=", "up timer=on writes=", "click timer=on writes=2 $88888888"}},
        {Qt::MiddleButton, 4, {"down timer=off writes=", "up timer=on writes=", "click timer=on writes=2 $88888888"}},
    };
    for (const Case& c : cases) {
        log.clear();
        platform.aux.writes.clear();
        Press(*deck->Volumebar, {7, 8}, c.button);
        EXPECT_EQ(deck->Volumebar->Volume(), c.level) << "stepped at the press";
        Release(*deck->Volumebar, {7, 8}, c.button);
        EXPECT_EQ(log, c.events) << c.button;
        Tick();
        EXPECT_EQ(deck->Volumebar->Volume(), c.level) << "the next tick reads the level set";
    }
}

TEST_F(VolumeTest, AReleaseOffTheBarLeavesTheTimerOffUntilTheNextRelease)
{
    Devices(0x88888888, 0x88888888);
    Start();
    Tick();
    Press(*deck->Volumebar, {7, 8});
    // x = 30 is off the bar, so neither the click nor the restart happens, although the press has
    // already stepped the bar to 5.
    Release(*deck->Volumebar, {30, 8});
    EXPECT_EQ(deck->Volumebar->Volume(), 5);
    EXPECT_TRUE(platform.aux.writes.isEmpty());
    EXPECT_FALSE(deck->VolumeTimer->isActive());

    Press(*deck->Volumebar, {7, 8}, Qt::RightButton);
    Release(*deck->Volumebar, {7, 8}, Qt::RightButton);
    EXPECT_TRUE(deck->VolumeTimer->isActive());
    EXPECT_EQ(platform.aux.writes, QStringList{"2 $88888888"});
}

TEST_F(VolumeTest, TheTimerFollowsAChangeMadeElsewhere)
{
    Devices(0x88888888, 0x88888888);
    Start();
    Tick();
    struct Case {
        std::uint32_t value;
        int level;
    };
    // Only the low word counts: 0xFFFF6666 shows 3 in spite of its full high word, and 0x66660FFF
    // shows 0.
    const Case cases[] = {{0x66666666, 3}, {0xFFFF6666, 3}, {0x66660FFF, 0}, {0x0000FFFF, 8}};
    for (const Case& c : cases) {
        platform.aux.ChangeElsewhere(2, c.value);
        Tick();
        EXPECT_EQ(deck->Volumebar->Volume(), c.level) << std::hex << c.value;
    }
    platform.aux.devices[2].present = false;
    Tick();
    EXPECT_EQ(deck->Volumebar->Volume(), 8) << "a device gone leaves the bar alone";
    EXPECT_TRUE(platform.aux.writes.isEmpty());
}

TEST_F(VolumeTest, TheWheelSetsTheLevelItShows)
{
    Devices(0x88888888, 0x44444444);
    Start();
    Tick();
    // A delta of 120 is one notch of an ordinary wheel. sendEvent returns after the bar has
    // handled it, so the results can be checked straight away.
    const auto wheel = [this](int delta) {
        QWheelEvent event(QPointF(7, 8), QPointF(7, 8), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(deck->Volumebar, &event);
    };
    // Two notches up take level 2 to 4, and the later notch down gives 3, each reaching the device
    // without a tick.
    wheel(120);
    wheel(120);
    EXPECT_EQ(deck->Volumebar->Volume(), 4);
    EXPECT_EQ(platform.aux.devices[2].value, kLevel4);
    EXPECT_TRUE(deck->VolumeTimer->isActive());
    wheel(-120);
    EXPECT_EQ(platform.aux.devices[2].value, 0x66666666u);
}

TEST_F(VolumeTest, TheCloseQueryStopsTheTimer)
{
    Devices(0x88888888, 0x88888888);
    Start();
    ASSERT_TRUE(deck->VolumeTimer->isActive());
    deck->close();
    EXPECT_FALSE(deck->VolumeTimer->isActive());
    EXPECT_TRUE(platform.aux.writes.isEmpty()) << "the player never writes the devices at shut-down";
}
