// The shell components over a recording shell: the tray icon's calls and events,
// the title bar, and keeping a window off the task bar.

#include "components/DialogFrame.h"
#include "components/NoTask.h"
#include "components/TitleBar.h"
#include "components/TrayIcon.h"
#include "platform/fake/FakeWindowShell.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QMenu>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

using platform::NotifyIcon;
using platform::fake::FakeWindowShell;

namespace {

// The shell and the owner are declared before the icon because the icon's constructor takes both.
// Members are destroyed in reverse order, so the icon goes while the shell it calls still exists.
class TrayIconTest : public ::testing::Test {
protected:
    FakeWindowShell shell;
    QObject owner;
    TTrayIcon icon{&owner, shell};
    QStringList events;

    void Raise(NotifyIcon::Event event) { shell.Icon()->Raise(event); }
};

} // namespace

TEST_F(TrayIconTest, ShellIsCalledOnlyForChangesOfActiveButForEveryTip)
{
    // The steps run in order on the one icon, so each starts from the state the previous one left.
    // The third step, for instance, expects no call because the second has already activated the
    // icon.
    struct Step {
        const char* what;
        std::function<void(TTrayIcon&)> act;
        QStringList calls; // shell calls the step makes
    };
    const std::vector<Step> steps = {
        {"tip while not shown is only kept", [](TTrayIcon& i) { i.SetToolTip(QStringLiteral("Stopped")); }, {}},
        {"activation adds with the kept tip", [](TTrayIcon& i) { i.SetActive(true); }, {QStringLiteral("Add Stopped")}},
        {"activating again calls nothing", [](TTrayIcon& i) { i.SetActive(true); }, {}},
        {"an unchanged tip is sent again", [](TTrayIcon& i) { i.SetToolTip(QStringLiteral("Stopped")); },
            {QStringLiteral("Modify Stopped")}},
        {"a new picture is sent", [](TTrayIcon& i) { i.SetIcon(QIcon()); }, {QStringLiteral("Modify Stopped")}},
        {"deactivation deletes", [](TTrayIcon& i) { i.SetActive(false); }, {QStringLiteral("Delete")}},
        {"deactivating again calls nothing", [](TTrayIcon& i) { i.SetActive(false); }, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        shell.iconCalls.clear();
        step.act(icon);
        // Calls the icon has put off are delivered before the comparison, so they count for the
        // step that caused them and not for the next one.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(shell.iconCalls, step.calls);
    }
}

TEST_F(TrayIconTest, TipKeepsItsFirst62Characters)
{
    icon.SetActive(true);
    // Sixty equal letters and ten different ones make 70 characters. The cut at 62 falls after
    // "bc", so a limit one too short or too long would give another text.
    const QString seventy = QString(60, u'a') + QStringLiteral("bcdefghijk");
    icon.SetToolTip(seventy);
    EXPECT_EQ(icon.ToolTip(), seventy.left(62));
    EXPECT_EQ(shell.iconCalls.back(), QStringLiteral("Modify ") + seventy.left(62));
}

TEST_F(TrayIconTest, EmptyTipIsSentOnceMoreAfterTheAdd)
{
    icon.SetActive(true);
    EXPECT_EQ(shell.iconCalls, QStringList{QStringLiteral("Add ")});
    // The add has gone out at once with the empty tip; the further Modify is queued and arrives
    // when posted events run.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shell.iconCalls, (QStringList{QStringLiteral("Add "), QStringLiteral("Modify ")}));

    // The counterpart: a tip kept before activation travels with the add, and running the posted
    // events brings no second call.
    TTrayIcon named(&owner, shell);
    named.SetToolTip(QStringLiteral("Playing"));
    shell.iconCalls.clear();
    named.SetActive(true);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shell.iconCalls, QStringList{QStringLiteral("Add Playing")});
}

TEST_F(TrayIconTest, DestroyingAShownIconRemovesIt)
{
    {
        TTrayIcon shown(&owner, shell);
        shown.SetActive(true);
        // The queued Modify for the empty tip is let through and cleared here, so that what
        // remains after the scope closes comes from the destructor alone.
        QCoreApplication::sendPostedEvents();
        shell.iconCalls.clear();
    }
    EXPECT_EQ(shell.iconCalls, QStringList{QStringLiteral("Delete")});
    shell.iconCalls.clear();
    {
        // An icon that was never activated has nothing to take away, so its end must not send a
        // Delete.
        TTrayIcon hidden(&owner, shell);
    }
    EXPECT_TRUE(shell.iconCalls.isEmpty());
}

TEST_F(TrayIconTest, DoubleClickRaisesClickDoubleClickClick)
{
    icon.OnClick = [this](QObject* s) { events << (s == &icon ? QStringLiteral("click") : QStringLiteral("?")); };
    icon.OnDblClick = [this](QObject*) { events << QStringLiteral("double"); };
    // The three events arrive as separate calls and must stay so: the click before the double
    // click is not held back, and the one after it is not swallowed. The icon has not been
    // activated here, yet its handlers are reached.
    for (NotifyIcon::Event e : {NotifyIcon::Event::Click, NotifyIcon::Event::DoubleClick, NotifyIcon::Event::Click})
        Raise(e);
    EXPECT_EQ(events, (QStringList{QStringLiteral("click"), QStringLiteral("double"), QStringLiteral("click")}));
}

TEST_F(TrayIconTest, TheShellShowsThePopupMenuAndTheRightClickStillComes)
{
    // The raised event carries no button, modifiers or place. The handler is given the right
    // button, no modifiers, and the cursor's position as it is when the event is handled.
    icon.OnRightClick = [this](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
        EXPECT_EQ(button, Qt::RightButton);
        EXPECT_EQ(shift, Qt::NoModifier);
        EXPECT_EQ(QPoint(x, y), QCursor::pos());
        events << QStringLiteral("right click");
    };
    Raise(NotifyIcon::Event::ContextMenu);
    EXPECT_EQ(events, QStringList{QStringLiteral("right click")}) << "without a menu the event still comes";

    events.clear();
    QMenu menu;
    menu.addAction(QStringLiteral("Hide"));
    icon.SetPopupMenu(&menu);
    EXPECT_EQ(shell.Icon()->Menu(), &menu) << "the notification area shows the menu as its own";
    Raise(NotifyIcon::Event::ContextMenu);
    EXPECT_FALSE(menu.isVisible()) << "the icon opens no menu of its own and waits for none";
    EXPECT_EQ(events, QStringList{QStringLiteral("right click")});

    // Taking the menu back must reach the shell's icon too. The menu is a local that dies before
    // the fixture's icon, so a pointer left there would outlive it.
    icon.SetPopupMenu(nullptr);
    EXPECT_EQ(shell.Icon()->Menu(), nullptr);
}

TEST(TitlebarTest, HidingTakesTheTitleOnceAndTellsTheShellAtEveryShow)
{
    FakeWindowShell shell;
    // With CustomizeWindowHint the title hint can be switched on its own, which lets the test read
    // the title's state from the window flags.
    QWidget form(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    form.setFixedSize(350, 71);
    TTitlebar titlebar(&form, shell);
    titlebar.SetVisible(false);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowTitleHint);
    EXPECT_EQ(shell.windowCalls, QStringList{QStringLiteral("TitleBar off")});
    titlebar.SetVisible(false);
    EXPECT_EQ(shell.windowCalls.size(), 1) << "a window without a title is left alone";
    EXPECT_EQ(form.size(), QSize(350, 71));

    shell.windowCalls.clear();
    // Two showings with a hide between them give two calls. The hide itself adds none, and the
    // title hint, already gone, is not touched again.
    form.show();
    form.hide();
    form.show();
    EXPECT_EQ(shell.windowCalls, (QStringList{QStringLiteral("TitleBar off"), QStringLiteral("TitleBar off")}));

    shell.windowCalls.clear();
    // Qt hides a visible widget when its window flags change, so the title bar has to show the
    // form again. That showing tells the shell a second time, which makes two calls; the repeated
    // SetVisible(true) below adds none.
    titlebar.SetVisible(true);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowTitleHint);
    EXPECT_TRUE(form.isVisible()) << "new flags do not hide a shown window";
    titlebar.SetVisible(true);
    EXPECT_EQ(shell.windowCalls.count(QStringLiteral("TitleBar on")), 2)
        << "once by the change, once by the new showing";
}

TEST(NoTaskTest, OffTheTaskBarAtEveryShowingWhileANotificationAreaExists)
{
    FakeWindowShell shell;
    QWidget form;
    TNoTask noTask(&form, shell);
    // Hiding from the task bar is on from the start, without any assignment.
    EXPECT_TRUE(noTask.HideForm());
    form.show();
    EXPECT_TRUE(shell.SkipsTaskbar(form));

    // The setting stays on throughout this part; what changes is whether it takes effect.
    // ApplyHideForm looks at the notification area afresh for a window that is already showing.
    shell.SetNotificationArea(false);
    noTask.ApplyHideForm();
    EXPECT_FALSE(shell.SkipsTaskbar(form)) << "without an area the button is the way back";
    form.hide();
    form.show();
    EXPECT_FALSE(shell.SkipsTaskbar(form));

    shell.SetNotificationArea(true);
    // Here nothing is applied by hand: the next showing finds the area back and takes the window
    // off the task bar again.
    form.hide();
    form.show();
    EXPECT_TRUE(shell.SkipsTaskbar(form));

    shell.windowCalls.clear();
    // Unlike the title bar, which ignores a repeated value, two equal assignments make two shell
    // calls.
    noTask.SetHideForm(false);
    noTask.SetHideForm(false);
    EXPECT_FALSE(shell.SkipsTaskbar(form));
    EXPECT_EQ(shell.windowCalls.size(), 2) << "every assignment applies";
}

TEST(DialogFrameTest, EveryDialogShownIsFramedOffTheTaskBarAndOwnedAndNothingElseIs)
{
    FakeWindowShell shell;
    QWidget deck;
    TDialogFrame frames(&deck, shell);
    deck.show();
    EXPECT_FALSE(shell.HasDialogFrame(deck));

    QDialog loose;
    loose.show();
    // A widget has a window handle once its native window exists, which showing it brings about.
    // The next line goes through the pointer, so a null one has to end the test here.
    ASSERT_TRUE(loose.windowHandle());
    EXPECT_EQ(loose.windowHandle()->transientParent(), deck.windowHandle()) << "a dialog nobody owns is the deck's";
    EXPECT_TRUE(shell.SkipsTaskbar(loose));
    EXPECT_TRUE(shell.HasDialogFrame(loose));

    // This dialog has a parent, so Qt has already given it a transient parent. The frame is still
    // applied, but the deck must not take the owner's place.
    QDialog inner(&loose);
    inner.show();
    EXPECT_EQ(inner.windowHandle()->transientParent(), loose.windowHandle()) << "an owned dialog keeps its owner";
    EXPECT_TRUE(shell.HasDialogFrame(inner));

    // A plain top-level widget is the control: being shown is not enough, it has to be a dialog.
    QWidget window;
    window.show();
    EXPECT_FALSE(shell.HasDialogFrame(window));
    EXPECT_FALSE(shell.SkipsTaskbar(window));
}
