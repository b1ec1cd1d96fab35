// The channel colour dialog, alone and opened from the deck's colour button.

#include "DeckFixture.h"
#include "player/FConfigurationForm.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include <deque>
#include <optional>

namespace {

// Answers the colour chooser in place of the user: each entry a confirmed colour or a cancel.
void Answer(TConfigForm& form, std::deque<std::optional<TColor>> answers)
{
    // The chooser keeps its own copy of the list and uses up one entry at each opening, which is
    // why the lambda is mutable. There must be at least as many entries as openings, because
    // front() on an empty deque is undefined. The colour it is offered is ignored.
    form.ColorDialog1->Choose = [answers](TColor) mutable {
        const std::optional<TColor> answer = answers.front();
        answers.pop_front();
        return answer;
    };
}

TEST(ConfigForm, LayoutCaptionAndNoCloseBox)
{
    TConfigForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(form.size(), QSize(272, 136));
    // With neither hint set, the title bar offers no close box or system menu.
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_EQ(form.Label10->text(), QStringLiteral("&Left Channel Color"));
    EXPECT_EQ(form.Label11->text(), QStringLiteral("&Right Channel Color"));
    // The buddy receives the focus when the label's "&" shortcut is pressed, and also lends the
    // panel its accessible name.
    EXPECT_EQ(form.Label10->buddy(), form.Panel3);
    EXPECT_EQ(form.Label11->buddy(), form.Panel4);
    EXPECT_EQ(form.Panel3->geometry(), QRect(112, 24, 113, 17));
    EXPECT_EQ(form.Panel4->geometry(), QRect(112, 64, 113, 17));
    EXPECT_EQ(form.SpeedButton3->geometry(), QRect(232, 24, 25, 17));
    EXPECT_EQ(form.ApplyButton->geometry(), QRect(40, 104, 89, 25));
    EXPECT_EQ(form.Button4->geometry(), QRect(144, 104, 89, 25));
    EXPECT_EQ(form.ApplyButton->text(), QStringLiteral("&Apply"));
    EXPECT_EQ(form.Button4->text(), QStringLiteral("&Cancel"));
    EXPECT_EQ(form.SpeedButton4->text(), QStringLiteral("..."));
}

TEST(ConfigForm, ReadersGetTheButtonsNamesAndThePanelsColours)
{
    TConfigForm form;
    auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    EXPECT_EQ(name(form.SpeedButton3), QStringLiteral("Choose left channel colour"));
    EXPECT_EQ(name(form.SpeedButton4), QStringLiteral("Choose right channel colour"));
    form.Panel3->SetColor(0xFF8000); // as 0x00BBGGRR
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(form.Panel3);
    EXPECT_EQ(panel->text(QAccessible::Name), QStringLiteral("Left Channel Color"));
    // The bytes run blue, green, red from the top: 0xFF is 255 blue, 0x80 is 128 green and 0x00 is
    // no red.
    EXPECT_EQ(panel->text(QAccessible::Value), QStringLiteral("red 0, green 128, blue 255"));
}

TEST(ConfigForm, ApplyWaitsForAConfirmedColourAndThenStaysEnabled)
{
    TConfigForm form;
    form.Panel3->SetColor(clYellow);
    // One entry for each of the three clicks: cancel, the colour already shown, cancel.
    Answer(form, {std::nullopt, clYellow, std::nullopt});
    form.Oneface3Click(form.SpeedButton3); // chooser cancelled
    EXPECT_FALSE(form.ApplyButton->isEnabled());
    // The panel is passed as the sender this time; it opens the chooser just as the small button
    // does.
    form.Oneface3Click(form.Panel3); // the same colour confirmed still counts
    EXPECT_TRUE(form.ApplyButton->isEnabled());
    form.Oneface3Click(form.SpeedButton3); // cancelled again: stays enabled
    EXPECT_TRUE(form.ApplyButton->isEnabled());
    EXPECT_EQ(form.Panel3->Color(), clYellow);
}

TEST(ConfigForm, ChooserStartsAtThePanelsColour)
{
    TConfigForm form;
    form.Panel4->SetColor(clAqua);
    // Begins at a value other than clAqua, so the check below passes only if the chooser was given
    // the panel's colour.
    TColor started = 0;
    form.ColorDialog1->Choose = [&started](TColor initial) {
        started = initial;
        return std::optional<TColor>(clRed);
    };
    form.Oneface4Click(form.SpeedButton4);
    EXPECT_EQ(started, clAqua);
    EXPECT_EQ(form.Panel4->Color(), clRed);
}

// Opens the dialog the way a user does, from a running deck, so that its effect on the deck's
// colours, tray menu and stored settings can be seen. OpenDialog does the modal part for all three
// tests.
class ConfigButtonTest : public DeckTest {
protected:
    // Opens the dialog from the colour button; `use` runs inside its modal loop.
    void OpenDialog(const std::function<void(TConfigForm&)>& use)
    {
        bool ran = false;
        // Armed before the click, since ConfigButtonClick returns only after the dialog closes;
        // the timer fires inside the modal loop. Capturing the locals by reference works because
        // that loop ends before this function does.
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<TConfigForm*>(QApplication::activeModalWidget());
            // A failure leaves just the lambda, so `ran` stays false and the check after the click
            // fails as well.
            ASSERT_NE(form, nullptr) << "no colour dialog is open";
            // Must be read here, while the dialog is up: the items are enabled again once it has
            // closed.
            trayItemsWhileOpen = {deck->AboutMenu->isEnabled(), deck->ExitMenu->isEnabled(),
                deck->BalloonMenu->isEnabled(), deck->HideMenu->isEnabled()};
            use(*form);
            ran = true;
            // Closes a dialog that `use` left open; otherwise the modal loop would go on and the
            // test would hang.
            if (form->isVisible())
                form->reject();
        });
        deck->ConfigButtonClick(deck->ConfigButton);
        EXPECT_TRUE(ran);
    }

    std::vector<bool> trayItemsWhileOpen;
};

TEST_F(ConfigButtonTest, ApplySetsBothColoursCancelKeepsThem)
{
    Start();
    ASSERT_EQ(deck->LeftColor, clYellow);
    ASSERT_EQ(deck->RightColor, clAqua);

    struct Case {
        const char* what;
        std::deque<std::optional<TColor>> left, right;
        bool apply;
        TColor leftAfter, rightAfter;
    };
    // The cases share one deck and build on each other: the left colour is still clRed in the
    // third because the second applied it.
    const std::vector<Case> cases = {
        {"cancel after picking", {clRed}, {}, false, clYellow, clAqua},
        {"both changed", {clRed}, {clWhite}, true, clRed, clWhite},
        {"one changed", {}, {clSilver}, true, clRed, clSilver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenDialog([&](TConfigForm& form) {
            // Each dialog opens with the deck's current colours, including those applied by the
            // case before.
            EXPECT_EQ(form.Panel3->Color(), deck->LeftColor);
            EXPECT_EQ(form.Panel4->Color(), deck->RightColor);
            // An empty list means that this channel's chooser is not opened at all.
            if (!c.left.empty()) {
                Answer(form, c.left);
                form.SpeedButton3->click();
            }
            if (!c.right.empty()) {
                Answer(form, c.right);
                form.SpeedButton4->click();
            }
            (c.apply ? form.ApplyButton : form.Button4)->click();
            // Both buttons have to close the dialog themselves, before the reject() in OpenDialog
            // can do it.
            EXPECT_FALSE(form.isVisible());
        });
        EXPECT_EQ(deck->LeftColor, c.leftAfter);
        EXPECT_EQ(deck->RightColor, c.rightAfter);
    }
}

TEST_F(ConfigButtonTest, TrayItemsAreDisabledOnlyWhileTheDialogIsOpen)
{
    Start();
    OpenDialog([](TConfigForm& form) { form.Button4->click(); });
    EXPECT_EQ(trayItemsWhileOpen, (std::vector<bool>{false, false, false, false}));
    for (QAction* item : {deck->AboutMenu, deck->ExitMenu, deck->BalloonMenu, deck->HideMenu})
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
}

TEST_F(ConfigButtonTest, ChosenColoursAreWrittenAtShutDown)
{
    Start();
    OpenDialog([](TConfigForm& form) {
        // The low byte is red, so this is pure red. It differs from the default yellow, which
        // makes a lost setting visible after the restart.
        Answer(form, {TColor(0x0000FF)});
        form.SpeedButton3->click();
        form.ApplyButton->click();
    });
    // Closing the deck writes the colours; the Start that follows has to read them back.
    deck->close();
    Start();
    EXPECT_EQ(deck->LeftColor, 0x0000FFu);
    // The channel that was not changed keeps its default through the restart.
    EXPECT_EQ(deck->RightColor, clAqua);
}

} // namespace
