/*
 * Drives the glyph buttons with synthetic mouse, focus and key events and checks their pixels,
 * state and callbacks. Colour tests use a tiny glyph with one pixel per meaning, while most mouse
 * and keyboard tests use Fixture, which puts the power glyph on a button and counts its callbacks.
 * A press on the body sets the pressed state, moves change only what is shown, and the release
 * decides about the click. Repeat tests call the timer handler themselves instead of waiting. The
 * active window is application-wide state, so tests that set it clear it again at the end.
 */
#include "ComponentTestSupport.h"

#include "components/GlyphArt.h"
#include "components/MMXOneFace.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace quenda_test;

namespace {
// The palette colours differ from each other and from the ink colours below, so a wrong lookup
// shows up as a wrong pixel.
const QColor kFace(0x11, 0x22, 0x33);
const QColor kShadow(0x44, 0x55, 0x66);
const QColor kHighlight(0x77, 0x88, 0x99);
constexpr TColor kUp = 0xFFFFFF;
// Red is the low byte of a TColor, so 0x0000DF is a strong red and 0x7171FF a light red, not
// blues.
constexpr TColor kDown = 0x0000DF;
constexpr TColor kFocus = 0x7171FF;
constexpr TColor kDisable = 0xC0C0C0;
// On the 17 by 17 power glyph, kCentre lies on the round body and kCorner on a key-coloured pixel
// outside it.
constexpr QPoint kCentre(8, 8);
constexpr QPoint kCorner(0, 0);

// A default palette is enough because the colours passed here are plain values that take nothing
// from it.
QColor Rgb(TColor c)
{
    return ColorToQColor(c, QPalette());
}

// One pixel of each meaning: key, ink, bevel, black body, and a colour kept as stored.
QImage SampleGlyph()
{
    QImage glyph(5, 1, QImage::Format_RGB32);
    glyph.setPixel(0, 0, 0xFFC0C0C0);
    glyph.setPixel(1, 0, 0xFFFF0000);
    glyph.setPixel(2, 0, 0xFF808080);
    glyph.setPixel(3, 0, 0xFF000000);
    glyph.setPixel(4, 0, 0xFF123456);
    return glyph;
}

// Reads row 0 only, which is the whole of the one-pixel-high sample glyph.
std::vector<QColor> Row(const QImage& image)
{
    std::vector<QColor> row;
    for (int x = 0; x < image.width(); ++x)
        row.push_back(image.pixelColor(x, 0));
    return row;
}

// The row expected from SampleGlyph: the key pixel turns into the face colour, black and the fifth
// colour stay as stored, and only ink and bevel depend on the look.
std::vector<QColor> Look(QColor ink, QColor bevel)
{
    return {kFace, ink, bevel, QColor(Qt::black), QColor(0x12, 0x34, 0x56)};
}

// Sets the three palette roles that the button's system colours are read from. It starts from the
// button's own palette so that the other roles keep their values.
void UseSystemColours(QWidget& button, QColor face = kFace)
{
    QPalette palette = button.palette();
    palette.setColor(QPalette::Button, face);
    palette.setColor(QPalette::Dark, kShadow);
    palette.setColor(QPalette::Light, kHighlight);
    button.setPalette(palette);
}

// Gives each look its own ink colour, so a picture tells which look was drawn.
template <class Button>
void Colour(Button& b)
{
    b.SetUpColor(kUp);
    b.SetDownColor(kDown);
    b.SetFocusColor(kFocus);
    b.SetDisableColor(kDisable);
}

// A deck-sized button on the power glyph, with its events counted.
template <class Button>
struct Fixture {
    Fixture()
    {
        button.SetGlyph(PowerGlyph());
        button.SetAutoSize(true);
        Colour(button);
        // The callbacks write to this fixture's counters. A test may assign its own OnClick, after
        // which clicks no longer counts.
        button.OnClick = [this](QObject* sender) {
            EXPECT_EQ(sender, &button);
            ++clicks;
        };
        button.OnDblClick = [this](QObject*) { ++doubleClicks; };
        button.OnMouseDown = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++downs; };
        button.OnMouseUp = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++ups; };
    }
    // The button has no parent, so the fixture alone owns it.
    Button button{nullptr};
    int clicks = 0;
    int doubleClicks = 0;
    int downs = 0;
    int ups = 0;
};

struct OneFace : Fixture<TMMX1Button> {};
struct Repeat : Fixture<TMMXRepeatButton> {};
} // namespace

TEST(GlyphButtonLookTest, EachLookRecoloursInkAndBevelOnly)
{
    TMMX1Button button(nullptr);
    UseSystemColours(button);
    button.SetGlyph(SampleGlyph());
    button.SetAutoSize(true);
    ASSERT_EQ(button.size(), QSize(5, 1));
    Colour(button);

    // Green is not among the expected colours, so a pixel the button failed to paint would be
    // noticed.
    EXPECT_EQ(Row(RenderOver(button, Qt::green)), Look(Rgb(kUp), kShadow));

    // (1, 0) is the ink pixel. The key pixel at (0, 0) would not take the press.
    Press(button, {1, 0});
    EXPECT_EQ(Row(RenderOver(button, Qt::green)), Look(Rgb(kDown), kHighlight));

    // The press is still held here, which shows that the disabled look wins over the pressed one.
    // Its bevel is the shadow colour again; of the four looks only the pressed one uses the
    // highlight.
    button.setEnabled(false);
    EXPECT_EQ(Row(RenderOver(button, Qt::green)), Look(Rgb(kDisable), kShadow));
    button.setEnabled(true);
    Release(button, {1, 0});

    // Hovering counts only while the program has an active window, so activation must come before
    // the enter event.
    QApplication::setActiveWindow(&button);
    Enter(button, {1, 0});
    ASSERT_TRUE(button.Hovered());
    EXPECT_EQ(Row(RenderOver(button, Qt::green)), Look(Rgb(kFocus), kShadow));
    QApplication::setActiveWindow(nullptr);
}

TEST(GlyphButtonLookTest, GreyInkTakesTheBevelColour)
{
    TMMX1Button button(nullptr);
    UseSystemColours(button);
    button.SetGlyph(SampleGlyph());
    button.SetAutoSize(true);
    // Ink is replaced before the bevel: the red pixel first turns into the bevel's own grey,
    // 0x808080, and the bevel step then turns that into kShadow.
    button.SetUpColor(clGray);
    EXPECT_EQ(Row(RenderOver(button, Qt::green)), Look(kShadow, kShadow));
}

TEST(GlyphButtonLookTest, AFaceColourOfPureRedIsRecolouredAsInk)
{
    TMMX1Button button(nullptr);
    // The key pixel takes the face colour first. As this face is the same pure red as stored ink,
    // the ink step that follows recolours it to kUp.
    UseSystemColours(button, QColor(255, 0, 0));
    button.SetGlyph(SampleGlyph());
    button.SetAutoSize(true);
    button.SetUpColor(kUp);
    EXPECT_EQ(Row(RenderOver(button, Qt::green)).front(), Rgb(kUp));
}

TEST(GlyphButtonLookTest, DeckGlyphScalesByWholePixels)
{
    TMMX1Button button(nullptr);
    button.SetGlyph(PowerGlyph());
    button.SetAutoSize(true);
    Colour(button);
    // The picture at ratio 1 is the reference. Each device pixel must equal the logical pixel it
    // falls in, with no smoothing: at ratio 2, columns 16 and 17 both match column 8.
    const QImage single = RenderOver(button, Qt::green);
    for (int ratio : {2, 3}) {
        SCOPED_TRACE(ratio);
        const QImage scaled = RenderOver(button, Qt::green, ratio);
        ASSERT_EQ(scaled.size(), single.size() * ratio);
        for (int y = 0; y < scaled.height(); ++y)
            for (int x = 0; x < scaled.width(); ++x)
                ASSERT_EQ(scaled.pixel(x, y), single.pixel(x / ratio, y / ratio)) << x << "," << y;
    }
}

TEST(GlyphButtonLookTest, EmptyGlyphPaintsAPlainFace)
{
    TMMX1Button button(nullptr);
    UseSystemColours(button);
    // Without a glyph or a call to SetAutoSize the button keeps the 18 by 18 size it was
    // constructed with, and the face colour reaches both opposite corners.
    const QImage image = RenderOver(button, Qt::green);
    EXPECT_EQ(button.size(), QSize(18, 18));
    EXPECT_EQ(image.pixelColor(0, 0), kFace);
    EXPECT_EQ(image.pixelColor(17, 17), kFace);
}

// The press is dropped before OnMouseDown runs. The release on the body still reports a mouse-up
// but finds no press to turn into a click.
TEST(GlyphButtonMouseTest, PressOnAKeyPixelDoesNothing)
{
    OneFace f;
    Press(f.button, kCorner);
    EXPECT_EQ(f.downs, 0);
    EXPECT_FALSE(f.button.Pressed());
    EXPECT_EQ(f.button.PressState(), TPressState::Up);
    Release(f.button, kCentre);
    EXPECT_EQ(f.clicks, 0);
    EXPECT_EQ(f.ups, 1);
}

TEST(GlyphButtonMouseTest, ReleasePositionDecidesTheClick)
{
    struct Case {
        QPoint release;
        int clicks;
    };
    // y = height still counts as inside; x = width does not.
    const std::vector<Case> cases = {{kCentre, 1}, {{8, 17}, 1}, {{17, 8}, 0}, {{8, 18}, 0}, {{-1, 8}, 0},
        {{40, 40}, 0}};
    // The glyph is 17 by 17, so (8, 17) is one row below the picture and still clicks, while (8,
    // 18) and (17, 8) do not. Where no click results, the press and the capture must end all the
    // same, or the button would stay down.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.release.x() << "," << c.release.y());
        OneFace f;
        Press(f.button, kCentre);
        EXPECT_EQ(f.button.PressState(), TPressState::Down);
        EXPECT_TRUE(f.button.HoldsCapture());
        Release(f.button, c.release);
        EXPECT_EQ(f.clicks, c.clicks);
        EXPECT_FALSE(f.button.Pressed());
        EXPECT_EQ(f.button.PressState(), TPressState::Up);
        EXPECT_FALSE(f.button.HoldsCapture());
    }
}

TEST(GlyphButtonMouseTest, MovingWhileHeldFollowsThePointer)
{
    OneFace f;
    Press(f.button, kCentre);
    const QImage pressed = RenderOver(f.button, Qt::green);
    // Leaving the button changes only the shown state. The press is remembered, so coming back
    // shows Down again without a new press.
    Move(f.button, {17, 8});
    EXPECT_EQ(f.button.PressState(), TPressState::Up);
    // This button receives no events and supplies the picture of the Up look.
    OneFace untouched;
    EXPECT_EQ(RenderOver(f.button, Qt::green), RenderOver(untouched.button, Qt::green));
    EXPECT_NE(RenderOver(f.button, Qt::green), pressed);
    // Row 17 equals the height and counts as inside, as it does for a release.
    Move(f.button, {8, 17});
    EXPECT_EQ(f.button.PressState(), TPressState::Down);
    EXPECT_TRUE(f.button.Pressed());
}

// A release over a key pixel inside the button is ignored as a whole: no mouse-up is reported and
// the press stays. The next press and release on the body end it, with one click in total.
TEST(GlyphButtonMouseTest, ReleaseOverAKeyPixelKeepsThePress)
{
    OneFace f;
    Press(f.button, kCentre);
    Release(f.button, kCorner);
    EXPECT_TRUE(f.button.Pressed());
    EXPECT_EQ(f.button.PressState(), TPressState::Down);
    EXPECT_EQ(f.ups, 0);
    Press(f.button, kCentre);
    Release(f.button, kCentre);
    EXPECT_FALSE(f.button.Pressed());
    EXPECT_EQ(f.clicks, 1);
}

// A release of the right button finishes a held left press and clicks. The left release that
// follows finds nothing held, so the count stays at 1.
TEST(GlyphButtonMouseTest, RightReleaseEndsAHeldLeftPress)
{
    OneFace f;
    Press(f.button, kCentre);
    Release(f.button, kCentre, Qt::RightButton);
    EXPECT_EQ(f.clicks, 1);
    EXPECT_FALSE(f.button.Pressed());
    Release(f.button, kCentre);
    EXPECT_EQ(f.clicks, 1);
}

// OnMouseDown reports the right button too, but no press starts, so its release has nothing to
// turn into a click.
TEST(GlyphButtonMouseTest, RightPressNeitherPressesNorClicks)
{
    OneFace f;
    Press(f.button, kCentre, Qt::RightButton);
    EXPECT_EQ(f.downs, 1);
    EXPECT_FALSE(f.button.Pressed());
    Release(f.button, kCentre, Qt::RightButton);
    EXPECT_EQ(f.clicks, 0);
}

// For a quick second click Qt sends a double-click event in place of the second press. The button
// has to treat it as a press, or the second click would be lost.
TEST(GlyphButtonMouseTest, DoubleClickGivesTwoClicksAndNoDoubleClickEvent)
{
    OneFace f;
    Press(f.button, kCentre);
    Release(f.button, kCentre);
    DoubleClick(f.button, kCentre);
    Release(f.button, kCentre);
    EXPECT_EQ(f.clicks, 2);
    EXPECT_EQ(f.doubleClicks, 0);
}

// The press is refused before OnMouseDown, so the later release has nothing to finish.
TEST(GlyphButtonMouseTest, DisabledButtonIgnoresPresses)
{
    OneFace f;
    f.button.setEnabled(false);
    Press(f.button, kCentre);
    Release(f.button, kCentre);
    EXPECT_EQ(f.downs, 0);
    EXPECT_EQ(f.clicks, 0);
    EXPECT_FALSE(f.button.Pressed());
}

// QWidget drops mouse events while it is disabled, yet the release of a press begun earlier has to
// get through, or the button would stay down for good. That release still clicks.
TEST(GlyphButtonMouseTest, PressHeldAcrossDisablingStillEnds)
{
    OneFace f;
    Press(f.button, kCentre);
    f.button.setEnabled(false);
    Release(f.button, kCentre);
    EXPECT_FALSE(f.button.Pressed());
    EXPECT_EQ(f.button.PressState(), TPressState::Up);
    EXPECT_EQ(f.clicks, 1);
}

TEST(GlyphButtonMouseTest, MouseEnterShowsFocusOnlyWhileTheProgramIsActive)
{
    OneFace f;
    // With no active window the enter event leaves the button unhovered. After activation a new
    // enter event is needed to set the state.
    QApplication::setActiveWindow(nullptr);
    Enter(f.button, kCentre);
    EXPECT_FALSE(f.button.Hovered());

    QApplication::setActiveWindow(&f.button);
    Enter(f.button, kCentre);
    EXPECT_TRUE(f.button.Hovered());
    Leave(f.button);
    EXPECT_FALSE(f.button.Hovered());
    QApplication::setActiveWindow(nullptr);
}

TEST(GlyphButtonMouseTest, ReleaseClearsTheFocusLookBeforeTheClickRuns)
{
    OneFace f;
    QApplication::setActiveWindow(&f.button);
    Enter(f.button, kCentre);
    // Both variables start with the values the test rejects, so it also fails if the callback
    // never runs.
    bool hoveredDuringClick = true;
    TPressState stateDuringClick = TPressState::Down;
    f.button.OnClick = [&](QObject*) {
        hoveredDuringClick = f.button.Hovered();
        stateDuringClick = f.button.PressState();
    };
    Press(f.button, kCentre);
    Release(f.button, kCentre);
    EXPECT_FALSE(hoveredDuringClick);
    EXPECT_EQ(stateDuringClick, TPressState::Up);
    QApplication::setActiveWindow(nullptr);
}

TEST(RepeatButtonTest, HoldingRepeatsTheClickOnEveryTick)
{
    Repeat f;
    // The timer is created by the first press, so the pointer is null until then and must not be
    // used earlier.
    EXPECT_EQ(f.button.RepeatTimer, nullptr);
    Press(f.button, kCentre);
    ASSERT_NE(f.button.RepeatTimer, nullptr);
    EXPECT_TRUE(f.button.RepeatTimer->isActive());
    EXPECT_EQ(f.button.RepeatTimer->interval(), 400);

    // Calling the handler directly keeps the test independent of real time. The first wait is 400
    // ms, and the first tick shortens the interval to 100 ms.
    f.button.RepeatTimerTimer();
    EXPECT_EQ(f.button.RepeatTimer->interval(), 100);
    f.button.RepeatTimerTimer();
    EXPECT_EQ(f.clicks, 2);

    // x = 30 lies outside the 17-pixel-wide button, so a tick there adds no click. Once the
    // pointer is back, ticks click again.
    Move(f.button, {30, 8});
    f.button.RepeatTimerTimer();
    EXPECT_EQ(f.clicks, 2);
    Move(f.button, kCentre);
    f.button.RepeatTimerTimer();
    EXPECT_EQ(f.clicks, 3);

    Release(f.button, kCentre);
    // The release adds a click of its own to the three made by ticks.
    EXPECT_EQ(f.clicks, 4);
    EXPECT_FALSE(f.button.RepeatTimer->isActive());
    EXPECT_EQ(f.button.PressState(), TPressState::Up);
    EXPECT_FALSE(f.button.Hovered());
}

TEST(RepeatButtonTest, OneSecondHeldGivesSevenRepeatsAndOneMoreOnRelease)
{
    Repeat f;
    Press(f.button, kCentre);
    // Ticks fall at 400, 500 and so on up to 1000 ms, which makes seven within the second. The
    // release brings the clicks to 8.
    for (int tick = 0; tick < 7; ++tick)
        f.button.RepeatTimerTimer();
    Release(f.button, kCentre);
    EXPECT_EQ(f.clicks, 8);

    // The last tick left the interval at 100 ms, so the new press has to set the long first wait
    // again.
    Press(f.button, kCentre);
    EXPECT_EQ(f.button.RepeatTimer->interval(), 400);
}

TEST(RepeatButtonTest, RightPressStartsTheTimerButNeverClicks)
{
    Repeat f;
    // The right button starts the timer but no press, so neither the ticks nor the release find
    // anything to click. The release must still stop the timer.
    Press(f.button, kCentre, Qt::RightButton);
    ASSERT_NE(f.button.RepeatTimer, nullptr);
    EXPECT_TRUE(f.button.RepeatTimer->isActive());
    f.button.RepeatTimerTimer();
    f.button.RepeatTimerTimer();
    Release(f.button, kCentre, Qt::RightButton);
    EXPECT_EQ(f.clicks, 0);
    EXPECT_FALSE(f.button.RepeatTimer->isActive());
}

TEST(RepeatButtonTest, AFailingClickStopsTheTimerAndPropagates)
{
    Repeat f;
    // The timer has to be stopped before the exception leaves the handler, or the next tick would
    // run the failing click again.
    f.button.OnClick = [](QObject*) { throw std::runtime_error("refused"); };
    Press(f.button, kCentre);
    EXPECT_THROW(f.button.RepeatTimerTimer(), std::runtime_error);
    EXPECT_FALSE(f.button.RepeatTimer->isActive());
}

TEST(FacedButtonTest, TwoFaceButtonShowsGlyphTwoButTestsGlyphOne)
{
    // The two glyphs disagree at x = 0, where glyph one has a key pixel and glyph two has ink.
    // That pixel therefore tells which glyph is painted and which one is used for hit testing.
    TMMX2Button button(nullptr);
    QImage one(2, 1, QImage::Format_RGB32);
    one.setPixel(0, 0, 0xFFC0C0C0);
    one.setPixel(1, 0, 0xFF000000);
    QImage two(2, 1, QImage::Format_RGB32);
    two.fill(0xFFFF0000);
    button.SetGlyph1(one);
    button.SetGlyph2(two);
    button.SetAutoSize(true);
    button.SetUpColor2(clWhite);
    int faceChanges = 0;
    button.OnChangeFace = [&](QObject*) { ++faceChanges; };
    // Face 7 is beyond the two faces and shows glyph two. Setting it a second time changes
    // nothing, so OnChangeFace runs once.
    button.SetFace(7);
    button.SetFace(7);
    EXPECT_EQ(faceChanges, 1);
    EXPECT_EQ(RenderOver(button, Qt::green).pixelColor(0, 0), QColor(Qt::white));

    int clicks = 0;
    button.OnClick = [&](QObject*) { ++clicks; };
    // White ink is visible at (0, 0), but glyph one has its key pixel there, so the press is
    // refused. At (1, 0) glyph one is black body and the click goes through.
    Press(button, {0, 0});
    Release(button, {0, 0});
    EXPECT_EQ(clicks, 0);
    Press(button, {1, 0});
    Release(button, {1, 0});
    EXPECT_EQ(clicks, 1);
}

TEST(FacedButtonTest, FaceChangeKeepsTheSizeUntilTheNextBoundsChange)
{
    TMMX3Button button(nullptr);
    button.SetGlyph1(PowerGlyph());
    // Only the size of this image matters. Its pixels are left unset because the test renders
    // nothing.
    button.SetGlyph2(QImage(10, 12, QImage::Format_RGB32));
    button.SetAutoSize(true);
    EXPECT_EQ(button.size(), QSize(17, 17));
    button.SetFace(2);
    EXPECT_EQ(button.size(), QSize(17, 17));
    // The size asked for is replaced by that of the current glyph, 10 by 12, while the position is
    // kept. Fitting happens when the bounds are set, not when the face changes.
    button.SetBounds(5, 6, 17, 17);
    EXPECT_EQ(button.geometry(), QRect(5, 6, 10, 12));
}

TEST(NumButtonTest, NumberPicksFaceAndHint)
{
    struct Case {
        int number;
        int face;
    };
    // The cases sit on both sides of each step between faces. The face is the tens digit plus one:
    // 19 gives 1 + 1 = 2 and 30 gives 3 + 1 = 4.
    const std::vector<Case> cases = {{1, 1}, {9, 1}, {10, 2}, {19, 2}, {20, 3}, {29, 3}, {30, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        TMMXNumButton button(nullptr);
        button.SetNumber(quint8(c.number));
        EXPECT_EQ(button.Face(), c.face);
        EXPECT_EQ(button.toolTip(), QStringLiteral("Track %1").arg(c.number));
    }
}

// The numbers 3, 13 and 23 select faces 1, 2 and 3. A one-face button with the same glyph and ink
// is the reference, so a mix-up of glyphs or per-face colours shows as a difference.
TEST(NumButtonTest, EachFaceShowsItsOwnGlyph)
{
    TMMXNumButton button(nullptr);
    button.SetGlyph1(NumberGlyph(3));
    button.SetGlyph2(NumberGlyph(13));
    button.SetGlyph3(NumberGlyph(23));
    button.SetAutoSize(true);
    button.SetUpColor1(clRed);
    button.SetUpColor2(clRed);
    button.SetUpColor3(clRed);
    const int numbers[] = {3, 13, 23};
    for (int n : numbers) {
        button.SetNumber(quint8(n));
        TMMX1Button reference(nullptr);
        reference.SetGlyph(NumberGlyph(n));
        reference.SetAutoSize(true);
        reference.SetUpColor(clRed);
        EXPECT_EQ(RenderOver(button, Qt::green), RenderOver(reference, Qt::green)) << n;
    }
}

TEST(NumButtonTest, NumberThirtyDrawsNothingYetStillClicks)
{
    TMMXNumButton button(nullptr);
    UseSystemColours(button);
    button.SetGlyph1(NumberGlyph(1));
    button.SetGlyph2(NumberGlyph(11));
    button.SetGlyph3(NumberGlyph(21));
    button.SetAutoSize(true);
    button.SetUpColor3(clRed);
    // 30 selects face 4, which has no glyph, so only the face colour is painted. With no glyph
    // there is no key pixel either, and even the corner takes a press.
    button.SetNumber(30);
    const QImage image = RenderOver(button, Qt::green);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixelColor(x, y), kFace);

    int clicks = 0;
    button.OnClick = [&](QObject*) { ++clicks; };
    Press(button, kCorner);
    Release(button, kCorner);
    EXPECT_EQ(clicks, 1);
}

TEST(NumButtonTest, SameNumberLeavesTheHintAndFaceAlone)
{
    TMMXNumButton button(nullptr);
    button.SetNumber(12);
    int faceChanges = 0;
    button.OnChangeFace = [&](QObject*) { ++faceChanges; };
    // The replaced hint shows whether setting the same number again rewrites it.
    button.setToolTip(QStringLiteral("kept"));
    button.SetNumber(12);
    EXPECT_EQ(button.toolTip(), QStringLiteral("kept"));
    // 12 and 15 both belong to face 2, so the number changes without a face change. 25 moves on to
    // face 3.
    button.SetNumber(15);
    EXPECT_EQ(faceChanges, 0);
    button.SetNumber(25);
    EXPECT_EQ(faceChanges, 1);
    EXPECT_EQ(button.toolTip(), QStringLiteral("Track 25"));
}

// A hidden button cannot count on receiving the release, so hiding must do the clean-up itself:
// end the press, drop the capture and stop the timer. Unlike a release it does not click, and a
// tick called afterwards finds no press.
TEST(RepeatButtonTest, HidingAHeldButtonEndsThePressAndItsRepeats)
{
    Repeat f;
    f.button.show();
    Press(f.button, kCentre);
    ASSERT_TRUE(f.button.Pressed());
    f.button.hide(); // the release now goes elsewhere
    EXPECT_FALSE(f.button.Pressed());
    EXPECT_FALSE(f.button.HoldsCapture());
    EXPECT_EQ(f.button.PressState(), TPressState::Up);
    EXPECT_FALSE(f.button.RepeatTimer->isActive());
    f.button.show();
    f.button.RepeatTimerTimer();
    EXPECT_EQ(f.clicks, 0);
}

namespace {

// Delivers the event straight to the control, so the tests choose the reason and do not depend on
// a window system granting the focus.
void SendFocus(QWidget& control, QEvent::Type type, Qt::FocusReason reason)
{
    QFocusEvent event(type, reason);
    QCoreApplication::sendEvent(&control, &event);
}

// Sends a key to the button; true when the button took it for itself.
bool SendKey(QWidget& control, QEvent::Type type, Qt::Key key, bool autoRepeat = false)
{
    // A key event starts out accepted and QWidget's default handler ignores it, so one that is
    // still accepted was used by the button.
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(&control, &event);
    return event.isAccepted();
}

} // namespace

TEST(GlyphButtonKeyboardTest, OnlyATabShowsTheFocusMark)
{
    OneFace f;
    EXPECT_EQ(f.button.focusPolicy(), Qt::TabFocus) << "a click does not take the focus";
    const QImage unfocused = RenderOver(f.button, Qt::green);
    // None of these reasons comes from moving the focus by keyboard, so neither the state nor the
    // picture may change.
    for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::MouseFocusReason, Qt::OtherFocusReason}) {
        SendFocus(f.button, QEvent::FocusIn, reason);
        EXPECT_FALSE(f.button.FocusMarked()) << reason;
        EXPECT_EQ(RenderOver(f.button, Qt::green), unfocused) << "the picture stays as it was";
        SendFocus(f.button, QEvent::FocusOut, reason);
    }
    for (Qt::FocusReason reason : {Qt::TabFocusReason, Qt::BacktabFocusReason}) {
        SendFocus(f.button, QEvent::FocusIn, reason);
        EXPECT_TRUE(f.button.FocusMarked()) << reason;
        EXPECT_NE(RenderOver(f.button, Qt::green), unfocused) << "the mark shows";
        SendFocus(f.button, QEvent::FocusOut, Qt::TabFocusReason);
        EXPECT_FALSE(f.button.FocusMarked());
        EXPECT_EQ(RenderOver(f.button, Qt::green), unfocused);
    }
    // Losing the focus to another window keeps the memory of the mark, and returning for the same
    // reason restores it. Losing it to a mouse click forgets the mark, so the later return shows
    // none.
    SendFocus(f.button, QEvent::FocusIn, Qt::TabFocusReason);
    SendFocus(f.button, QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    SendFocus(f.button, QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    EXPECT_TRUE(f.button.FocusMarked()) << "back from another window, the keyboard user's mark returns";
    SendFocus(f.button, QEvent::FocusOut, Qt::MouseFocusReason);
    SendFocus(f.button, QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    EXPECT_FALSE(f.button.FocusMarked());
}

TEST(GlyphButtonKeyboardTest, SpaceAndEnterPressAButtonReachedByTab)
{
    OneFace f;
    // Qt passes an ignored key on to the parent widget, which is how the owner gets to see it.
    EXPECT_FALSE(SendKey(f.button, QEvent::KeyPress, Qt::Key_Space)) << "no Tab yet: the owner's key";
    EXPECT_EQ(f.downs, 0);

    SendFocus(f.button, QEvent::FocusIn, Qt::TabFocusReason);
    EXPECT_TRUE(SendKey(f.button, QEvent::KeyPress, Qt::Key_Space));
    EXPECT_EQ(f.button.PressState(), TPressState::Down) << "held, Space shows the pressed look";
    // The repeated key is accepted although it does nothing, because otherwise it would travel on
    // to the owner while Space is held.
    EXPECT_TRUE(SendKey(f.button, QEvent::KeyPress, Qt::Key_Space, true));
    EXPECT_EQ(f.downs, 1) << "the system's repeats are no new presses";
    EXPECT_EQ(f.clicks, 0);
    EXPECT_TRUE(SendKey(f.button, QEvent::KeyRelease, Qt::Key_Space));
    EXPECT_EQ(f.clicks, 1);
    EXPECT_EQ(f.ups, 1);
    EXPECT_EQ(f.button.PressState(), TPressState::Up);

    // Return and the keypad's Enter are separate key codes. Both click on the key press itself,
    // taking the count from 1 to 3 with no release sent.
    EXPECT_TRUE(SendKey(f.button, QEvent::KeyPress, Qt::Key_Return));
    EXPECT_TRUE(SendKey(f.button, QEvent::KeyPress, Qt::Key_Enter));
    EXPECT_EQ(f.clicks, 3) << "Enter clicks at once";
    EXPECT_FALSE(SendKey(f.button, QEvent::KeyPress, Qt::Key_Right)) << "other keys stay the owner's";

    // Space is still down when the focus leaves. The press ends without a click, and the late key
    // release finds nothing held, so the count stays at 3.
    SendKey(f.button, QEvent::KeyPress, Qt::Key_Space);
    SendFocus(f.button, QEvent::FocusOut, Qt::TabFocusReason);
    EXPECT_FALSE(f.button.Pressed()) << "a press whose key goes elsewhere ends";
    SendKey(f.button, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_EQ(f.clicks, 3);
}
