// Before any Qt header, whose "signals" keyword would break GIO's declarations.
#include <gio/gio.h>

#include "platform/linux/desktop/BackgroundAutoRunSwitch.h"
#include "platform/linux/desktop/GioAutoRunSwitch.h"
#include "support/Needs.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr const char* kSchema = "org.gnome.desktop.media-handling";

class AutoRunSwitchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Values live in this process only: the desktop's real setting is never touched.
        g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
        sw_ = platform::GioAutoRunSwitch::Create(savedFile_);
        QUENDA_NEEDS(sw_, "the desktop's media-handling settings are not installed");
        settings_ = g_settings_new(kSchema);
    }
    void TearDown() override
    {
        if (settings_)
            g_object_unref(settings_);
    }

    bool Never() const { return g_settings_get_boolean(settings_, "autorun-never"); }
    void SetNever(bool never) { g_settings_set_boolean(settings_, "autorun-never", never); }

    QTemporaryDir dir_;
    QString savedFile_ = dir_.filePath(QStringLiteral("autorun-saved"));
    std::unique_ptr<platform::GioAutoRunSwitch> sw_;
    GSettings* settings_ = nullptr;
};

} // namespace

TEST_F(AutoRunSwitchTest, TurnsAutorunOnForTheRunAndPutsItBack)
{
    SetNever(true);
    sw_->EnableForRun();
    EXPECT_FALSE(Never());
    EXPECT_TRUE(QFile::exists(savedFile_));
    sw_->Restore();
    EXPECT_TRUE(Never());
    EXPECT_FALSE(QFile::exists(savedFile_));
}

// The start-up does not wait for the desktop's settings to load.
TEST_F(AutoRunSwitchTest, TurnedInTheBackgroundItIsOnSoonAndPutBackOnlyOnceItHasTurned)
{
    SetNever(true);
    auto create = [this]() -> std::unique_ptr<platform::AutoRunSwitch> {
        return platform::GioAutoRunSwitch::Create(savedFile_);
    };
    {
        platform::BackgroundAutoRunSwitch background(create);
        background.EnableForRun();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Never() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_FALSE(Never()) << "autorun is on for the run";
        background.Restore();
        EXPECT_TRUE(Never());
    }
    // Restored at once: the restore waits for the turn, so nothing is left turned or saved.
    platform::BackgroundAutoRunSwitch background(create);
    background.EnableForRun();
    background.Restore();
    EXPECT_TRUE(Never());
    EXPECT_FALSE(QFile::exists(savedFile_));
}

TEST_F(AutoRunSwitchTest, ARunThatDidNotPutItBackIsMendedByTheNext)
{
    // The crashed run found "never" on, saved it, and turned it off.
    QFile left(savedFile_);
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write("1\n");
    left.close();
    SetNever(false);

    sw_->EnableForRun();
    sw_->Restore();
    EXPECT_TRUE(Never()) << "the value the crashed run saved first comes back";
}

TEST_F(AutoRunSwitchTest, ATemporaryOfTheSavedValueLeftByAKilledRunIsRemoved)
{
    const QString left = savedFile_ + QStringLiteral(".1z141z3.tmp");
    QFile temporary(left);
    ASSERT_TRUE(temporary.open(QIODevice::WriteOnly));
    temporary.close();

    sw_->EnableForRun();
    EXPECT_FALSE(QFile::exists(left));
    sw_->Restore();
}

namespace {

// In a process of its own, as the settings store is chosen once per process: the
// desktop's store (dconf) and no session bus; exits 0 when standard error holds one
// line of ours and nothing from dconf.
void SwitchWithoutSessionBus(const QString& folder)
{
    g_setenv("GSETTINGS_BACKEND", "dconf", TRUE);
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
    g_unsetenv("DISPLAY");
    g_setenv("XDG_RUNTIME_DIR", QFile::encodeName(folder).constData(), TRUE);
    std::fflush(stderr);
    const QString errors = folder + QStringLiteral("/stderr");
    if (!std::freopen(QFile::encodeName(errors).constData(), "w", stderr))
        std::exit(2);
    auto sw = platform::GioAutoRunSwitch::Create(folder + QStringLiteral("/autorun-saved"));
    if (!sw)
        std::exit(0);
    sw->EnableForRun();
    sw->Restore();
    std::fflush(stderr);
    QFile written(errors);
    const QString text = written.open(QIODevice::ReadOnly) ? QString::fromUtf8(written.readAll()) : QString();
    const bool once =
        text.count(QStringLiteral("autorun setting is left unchanged")) == 1 && text.count(QLatin1Char('\n')) == 1;
    std::exit(once && !text.contains(QStringLiteral("dconf")) ? 0 : 1);
}

} // namespace

TEST(AutoRunSwitchWithoutSessionBus, SaysOnceThatTheSettingIsLeftAloneAndNothingMore)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SwitchWithoutSessionBus(folder.path()), ::testing::ExitedWithCode(0), "") << "standard error: " << [&] {
        QFile written(folder.filePath(QStringLiteral("stderr")));
        return written.open(QIODevice::ReadOnly) ? written.readAll().toStdString() : std::string();
    }();
}
