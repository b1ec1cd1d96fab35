// The right click on the notification icon with a menu, on both kinds of
// notification area: an XEmbed area pops the menu up itself, a
// StatusNotifierItem host draws the exported menu or leaves it to the program.

#include "platform/linux/desktop/NotifyIconMenu.h"

#include <QMenu>
#include <gtest/gtest.h>

namespace {

class NotifyIconMenuTest : public ::testing::Test {
protected:
    void SetUp() override { menu.addAction(QStringLiteral("Hide")); }

    QMenu menu;
    int rightClicks = 0;
    bool exported = false;
    platform::NotifyIconMenu course{[this] { ++rightClicks; }, [this](QMenu&) { return exported; }};
};

} // namespace

TEST_F(NotifyIconMenuTest, WithoutAMenuTheClickIsReportedAtOnce)
{
    course.ContextRequested();
    EXPECT_EQ(rightClicks, 1);
}

TEST_F(NotifyIconMenuTest, AMenuTheAreaPoppedUpEndsTheClickAsItCloses)
{
    course.SetMenu(&menu);
    menu.popup(QPoint(40, 40)); // the XEmbed area, before it reports the click
    course.ContextRequested();
    EXPECT_EQ(rightClicks, 0);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
    EXPECT_EQ(rightClicks, 1);
}

TEST_F(NotifyIconMenuTest, AClickLeftToTheProgramPopsTheMenuUpWithoutWaiting)
{
    for (const bool isExported : {false, true}) {
        SCOPED_TRACE(isExported ? "exported menu" : "menu of our own");
        exported = isExported;
        rightClicks = 0;
        course.SetMenu(&menu);
        course.ContextRequested();
        EXPECT_TRUE(menu.isVisible()) << "shown at the pointer";
        EXPECT_EQ(rightClicks, 0) << "its opening is no host's drawing";
        menu.hide();
        EXPECT_EQ(rightClicks, 1);
    }
}

TEST_F(NotifyIconMenuTest, AHostDrawingTheExportedMenuEndsTheClickAsItOpensIt)
{
    exported = true;
    course.SetMenu(&menu);
    emit menu.aboutToShow(); // the host asks for the menu to draw it
    EXPECT_EQ(rightClicks, 1);
    emit menu.aboutToHide(); // and says it closed it
    EXPECT_EQ(rightClicks, 1);
    EXPECT_FALSE(menu.isVisible());
}

TEST_F(NotifyIconMenuTest, AMenuTakenAwayReportsNothingMore)
{
    exported = true;
    course.SetMenu(&menu);
    course.SetMenu(nullptr);
    emit menu.aboutToShow();
    EXPECT_EQ(rightClicks, 0);
    course.ContextRequested();
    EXPECT_EQ(rightClicks, 1);
    EXPECT_FALSE(menu.isVisible());
}
