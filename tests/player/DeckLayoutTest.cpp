/*
 * Starts the deck with an empty drive and compares its controls with fixed places, hints and
 * colours. Buttons with a name of their own go through a table, the ten numbered track buttons
 * through a loop, and the panels, text line and volume bar are checked one by one at the end. The
 * colours are read while the table is built, because its rows keep the controls as plain widgets.
 */
#include "DeckFixture.h"

namespace {

// QWidget gives position and hint but no button colours, so held must be filled where the row
// still names the concrete button.
struct Place {
    const char* name;
    QWidget* control;
    int left, top;
    QString hint;
    TColor down, focus; // face 1, as the table gives them
    std::pair<TColor, TColor> held; // face 1, as the button holds them
};

// Chooses at compile time: a class derived from TMMXFacedButton is asked for its numbered colours,
// another for its unnumbered pair. A plain if would have to compile both calls for both kinds of
// button.
template <typename Button>
std::pair<TColor, TColor> FirstFaceColours(const Button* b)
{
    if constexpr (std::is_base_of_v<TMMXFacedButton, Button>)
        return {b->DownColor1(), b->FocusColor1()};
    else
        return {b->DownColor(), b->FocusColor()};
}

} // namespace

TEST_F(DeckTest, EveryButtonSitsInItsPlaceWithItsHintAndColours)
{
    Start();
    TForm1& d = *deck;
    const std::vector<Place> rows = {
        {"PowerButton", d.PowerButton, 16, 12, "Power", 0x0000DF, 0x7171FF, FirstFaceColours(d.PowerButton)},
        {"MinimizeButton", d.MinimizeButton, 16, 32, "Minimize", 0x0000DF, 0x7171FF,
            FirstFaceColours(d.MinimizeButton)},
        {"RepeatButton", d.RepeatButton, 48, 52, "Repeat mode", 0x00D900, 0x80FF80, FirstFaceColours(d.RepeatButton)},
        {"RandomButton", d.RandomButton, 71, 52, "Disc Mode", 0x00D900, 0x80FF80, FirstFaceColours(d.RandomButton)},
        {"SetNameButton", d.SetNameButton, 161, 52, "", 0x39E300, 0x80FF80, FirstFaceColours(d.SetNameButton)},
        {"ConfigButton", d.ConfigButton, 184, 52, "Color Settings", 0x39E300, 0x80FF80,
            FirstFaceColours(d.ConfigButton)},
        {"PrevButton", d.PrevButton, 208, 52, "Previous Track", 0x0080FF, 0x55AAFF, FirstFaceColours(d.PrevButton)},
        {"SkipBackButton", d.SkipBackButton, 232, 52, "Backward", 0x0080FF, 0x55AAFF,
            FirstFaceColours(d.SkipBackButton)},
        {"PlayButton", d.PlayButton, 256, 52, "", 0x00CE00, 0x80FF80, FirstFaceColours(d.PlayButton)},
        {"SkipNextButton", d.SkipNextButton, 280, 52, "Forward", 0x0080FF, 0x55AAFF,
            FirstFaceColours(d.SkipNextButton)},
        {"NextButton", d.NextButton, 304, 52, "Next Track", 0x0080FF, 0x55AAFF, FirstFaceColours(d.NextButton)},
        {"StopButton", d.StopButton, 328, 52, "", 0xCE0000, 0xFF4A4A, FirstFaceColours(d.StopButton)},
        {"TrackButton10", d.TrackButton10, 304, 32, "Track 10 +", 0xCACA00, 0xFFFF80,
            FirstFaceColours(d.TrackButton10)},
        {"TrackButton20", d.TrackButton20, 328, 32, "Track 20+", 0xCACA00, 0xFFFF80, FirstFaceColours(d.TrackButton20)},
    };
    for (const Place& place : rows) {
        SCOPED_TRACE(place.name);
        EXPECT_EQ(place.control->geometry(), QRect(place.left, place.top, 17, 17));
        EXPECT_EQ(place.control->toolTip(), place.hint);
        EXPECT_EQ(place.held.first, place.down);
        EXPECT_EQ(place.held.second, place.focus);
    }
    // Indexed as TrackButtons is, with track 10 at 0. Tracks 1 to 5 and then 10 fill the upper row
    // in steps of 24 pixels, from 208 to 328; tracks 6 to 9 start again at 208 in the row below.
    static constexpr int kLeft[10] = {328, 208, 232, 256, 280, 304, 208, 232, 256, 280};
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const TMMXNumButton* b = d.TrackButtons[k];
        EXPECT_EQ(b->geometry(), QRect(kLeft[k], k <= 5 ? 12 : 32, 17, 17));
        EXPECT_EQ(b->toolTip(), QStringLiteral("Track %1").arg(k == 0 ? 10 : k));
        EXPECT_EQ(b->DownColor3(), 0xCACA00u);
    }
    EXPECT_EQ(d.StopButton->DownColor2(), 0x0000CEu);
    EXPECT_EQ(d.StopButton->FocusColor3(), 0xFFFF80u);
    EXPECT_EQ(d.PlayButton->DownColor2(), 0x00DBDBu);
    EXPECT_EQ(d.PlayButton->UpColor2(), clWhite);
    EXPECT_EQ(d.PlayButton->DisableColor2(), clSilver);
    // The rightmost buttons end at 328 + 17 = 345 and the lowest at 52 + 17 = 69, just inside this
    // size.
    EXPECT_EQ(d.size(), QSize(350, 71));
    EXPECT_EQ(d.Panel1->geometry(), QRect(94, 53, 61, 15));
    EXPECT_EQ(d.Panel3->geometry(), QRect(48, 13, 153, 36));
    EXPECT_EQ(d.TextBox->geometry(), QRect(3, 23, 146, 10));
    EXPECT_EQ(d.Volumebar->geometry(), QRect(134, 4, 15, 16));
    EXPECT_EQ(d.Volumebar->toolTip(), QStringLiteral("Volume Control"));
}
