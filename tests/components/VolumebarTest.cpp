/*
 * Checks a TVolumebar by sending it mouse and wheel input and comparing its level, its pixels and
 * the order of its events. Most tests use a DeckBar, whose handlers write to a log; the press
 * entry carries the level at that moment, which shows that the event comes before the step. Levels
 * run from 0 to 8: the left button steps up on the press, the right one down, and a wheel notch
 * goes through the same sequence as a click. The repaint test uses a bar on a shown parent, since
 * hidden widgets are not painted.
 */
#include "ComponentTestSupport.h"

#include "components/Volumebar.h"

#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace quenda_test;

namespace {
const QColor kPanel(Qt::black);
const QColor kGray(0x80, 0x80, 0x80);
const QColor kAqua(0, 255, 255);

// The handlers capture this, so a DeckBar must stay where it was built. Its size of 15 by 16 gives
// each of the eight levels two rows: one of segment, one of gap.
struct DeckBar {
    DeckBar()
    {
        bar.resize(15, 16);
        bar.SetColor(clAqua);
        bar.OnClick = [this](QObject* sender) {
            EXPECT_EQ(sender, &bar);
            log.push_back("click");
        };
        bar.OnMouseDown = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
            log.push_back("down@" + std::to_string(bar.Volume()));
        };
        bar.OnMouseUp = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { log.push_back("up"); };
    }
    TVolumebar bar{nullptr};
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;
} // namespace

TEST(VolumebarTest, LevelsLightTheLowestSegments)
{
    DeckBar d;
    struct Case {
        int level;
        std::vector<int> litRows;
    };
    // Level n lights the odd rows from 17 - 2n down to 15. Level 3 starts at 17 - 6 = 11, level 8
    // at row 1, and level 0 lights none.
    const std::vector<Case> cases = {{0, {}}, {3, {11, 13, 15}}, {8, {1, 3, 5, 7, 9, 11, 13, 15}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        d.bar.SetVolume(c.level);
        const QImage image = RenderOver(d.bar, kPanel);
        for (int y = 0; y < 16; ++y) {
            const bool segmentRow = y % 2 == 1;
            const bool lit = std::find(c.litRows.begin(), c.litRows.end(), y) != c.litRows.end();
            for (int x = 0; x < 15; ++x) {
                // Columns 0 and 14 and the even rows are not painted, so the panel's colour must
                // show through there.
                const bool onSegment = segmentRow && x >= 1 && x <= 13;
                const QColor expected = !onSegment ? kPanel : lit ? kAqua : kGray;
                EXPECT_EQ(image.pixelColor(x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST(VolumebarTest, SetVolumeIgnoresLevelsOutsideTheScale)
{
    DeckBar d;
    d.bar.SetVolume(5);
    // Such levels are dropped, not clamped: clamping would leave 8 or 0 here instead of 5.
    for (int level : {9, -1, 100})
        d.bar.SetVolume(level);
    EXPECT_EQ(d.bar.Volume(), 5);
}

TEST(VolumebarTest, LeftClickClicksAroundTheMouseUpAndRightClickAfterIt)
{
    DeckBar d;
    d.bar.SetVolume(4);
    Press(d.bar, {7, 8});
    Release(d.bar, {7, 8});
    EXPECT_EQ(d.log, (Log{"down@4", "click", "up", "click"}));
    EXPECT_EQ(d.bar.Volume(), 5);

    d.log.clear();
    Press(d.bar, {7, 8}, Qt::RightButton);
    Release(d.bar, {7, 8}, Qt::RightButton);
    EXPECT_EQ(d.log, (Log{"down@5", "up", "click"}));
    EXPECT_EQ(d.bar.Volume(), 4);

    d.log.clear();
    // Other buttons raise the events but do not move the level.
    Press(d.bar, {7, 8}, Qt::MiddleButton);
    Release(d.bar, {7, 8}, Qt::MiddleButton);
    EXPECT_EQ(d.log, (Log{"down@4", "up", "click"}));
    EXPECT_EQ(d.bar.Volume(), 4);
}

TEST(VolumebarTest, StepsStopAtBothEndsWhileEventsStillFire)
{
    DeckBar d;
    d.bar.SetVolume(8);
    Press(d.bar, {1, 1});
    Release(d.bar, {1, 1});
    EXPECT_EQ(d.bar.Volume(), 8);
    EXPECT_EQ(d.log, (Log{"down@8", "click", "up", "click"}));

    d.bar.SetVolume(0);
    Press(d.bar, {1, 1}, Qt::RightButton);
    Release(d.bar, {1, 1}, Qt::RightButton);
    EXPECT_EQ(d.bar.Volume(), 0);
}

TEST(VolumebarTest, DoubleClickRaisesTheLevelByTwo)
{
    DeckBar d;
    d.bar.SetVolume(2);
    Press(d.bar, {7, 8});
    Release(d.bar, {7, 8});
    // The double click stands in for the second press and steps as one: 2 to 3, then 3 to 4. Each
    // of the two releases brings two clicks.
    DoubleClick(d.bar, {7, 8});
    Release(d.bar, {7, 8});
    EXPECT_EQ(d.bar.Volume(), 4);
    EXPECT_EQ(std::count(d.log.begin(), d.log.end(), "click"), 4);
}

TEST(VolumebarTest, ReleaseOffTheBarKeepsTheStepButReportsNothing)
{
    DeckBar d;
    d.bar.SetVolume(3);
    Press(d.bar, {7, 8});
    // The step shows before the release: level 4 reaches up to row 17 - 8 = 9.
    EXPECT_EQ(RenderOver(d.bar, kPanel).pixelColor(5, 9), kAqua);
    // Each point lies just past an edge of the 15 by 16 bar. One press before the loop and three
    // in it raise 3 to 7.
    for (QPoint outside : {QPoint(15, 8), QPoint(7, 16), QPoint(-1, 8)}) {
        Release(d.bar, outside);
        Press(d.bar, {7, 8});
    }
    Release(d.bar, {40, 40});
    EXPECT_EQ(d.bar.Volume(), 7);
    EXPECT_EQ(d.log, (Log{"down@3", "down@4", "down@5", "down@6"}));
}

TEST(VolumebarTest, DraggingOverTheBarChangesNothing)
{
    DeckBar d;
    d.bar.SetVolume(3);
    Move(d.bar, {3, 3}, Qt::NoButton);
    Move(d.bar, {10, 12});
    EXPECT_EQ(d.bar.Volume(), 3);
    EXPECT_TRUE(d.log.empty());
}

TEST(VolumebarTest, RepaintsOnlyWhenLevelOrColourChange)
{
    QWidget panel;
    panel.resize(30, 30);
    auto* bar = new TVolumebar(&panel);
    bar->SetVolume(5);
    panel.show();
    // The first showing paints too, so that is flushed before counting starts.
    FlushPaints();
    PaintCounter paints(*bar);
    // The same level, a level off the scale and the colour already set must cause no paint.
    bar->SetVolume(5);
    bar->SetVolume(9);
    bar->SetColor(clBlack);
    FlushPaints();
    EXPECT_EQ(paints.Count(), 0);
    bar->SetVolume(6);
    FlushPaints();
    EXPECT_EQ(paints.Count(), 1);
    bar->SetColor(clAqua);
    FlushPaints();
    EXPECT_EQ(paints.Count(), 2);
}

TEST(VolumebarTest, EachWheelNotchActsAsAClick)
{
    DeckBar d;
    d.bar.SetVolume(4);
    // Qt counts 120 for one notch of an ordinary wheel.
    const auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(7, 8), QPointF(d.bar.mapToGlobal(QPoint(7, 8))), QPoint(), QPoint(0, delta),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&d.bar, &event);
    };
    wheel(120);
    EXPECT_EQ(d.bar.Volume(), 5);
    EXPECT_EQ(d.log, (Log{"down@4", "click", "up", "click"}));

    d.log.clear();
    // Two notches are two full right clicks, each reading the level the one before left.
    wheel(-240);
    EXPECT_EQ(d.bar.Volume(), 3);
    EXPECT_EQ(d.log, (Log{"down@5", "up", "click", "down@4", "up", "click"}));

    // A touch pad's stroke comes in small parts: a level per whole notch only.
    d.log.clear();
    // Five parts of 40 make 200, one notch and 80 over, so the level goes from 3 to 4. The two
    // parts back stay below a notch.
    for (int part = 0; part < 5; ++part)
        wheel(40);
    EXPECT_EQ(d.bar.Volume(), 4);
    wheel(-40);
    wheel(-40);
    EXPECT_EQ(d.bar.Volume(), 4);
}
