// The real player on a real desktop: a private X server with a window manager
// (openbox) and, where a test wants one, a notification area: trayer (XEmbed),
// or xfce4-panel's status tray on a private session bus (StatusNotifierItem,
// whose menu the player exports). Each test has its own display and bus, so the
// pointer, the keyboard, the window manager and the panel are its alone.

#include "player/display/TextFont.h"
#include "support/E2eSupport.h"
#include "support/Needs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace e2e;
using namespace std::chrono_literals;

// The window name patterns are regular expressions. Both anchors are needed here, as the titles of
// the About box and the error box contain the deck's title too.
const QString kDeckName = QStringLiteral("^Quenda CD Player$");
const QString kIconName = QStringLiteral("^Quenda Cdplayer$");
const QString kAboutName = QStringLiteral("^About Quenda CD Player$");
// Left open at the end, because the caption goes on with the disc's number and its track count.
const QString kEditorName = QStringLiteral("^Disc No\\. ");

// Places on the deck and in its dialogs, in client pixels.
const QPoint kMinimizeButton(24, 40);
const QPoint kSetNameButton(165, 60);
const QPoint kBackground(5, 5);
const QPoint kAboutOk(64, 148);
const QPoint kEditorOk(104, 284);
const QPoint kEditorCancel(216, 284);
const QPoint kEditorFirstItem(51, 95);
// 146 pixels hold 16 whole character cells of 9 pixels, or 15 when the first cell starts more than
// 3 pixels in.
const QRect kTextLine(51, 36, 146, 10);
const QPoint kPlayButton(264, 60);
const QPoint kConfigButton(192, 60);
const QPoint kConfigLeftChooser(244, 32);
const QPoint kConfigCancel(188, 116);
const QString kConfigName = QStringLiteral("^Settings$");
const QString kChooserName = QStringLiteral("^Select Color$");
const QString kErrorName = QStringLiteral("^Quenda CD Player Error$");

// xfce4-panel with one plugin, the status tray, in a bar along the top.
const char kPanelConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

// One item of an exported menu as gdbus prints a layout: its id and its properties.
struct MenuItem {
    // Names the item in later calls: it is the parent to ask for a submenu's items and the
    // argument of AboutToShow.
    int id = 0;
    QString properties;
    // A plain substring test on gdbus's own spelling, so callers pass the quotes and brackets too,
    // as in 'enabled': <false>.
    bool Has(const QString& property) const { return properties.contains(property); }
};

// The items of a layout's first level, in order.
QList<MenuItem> LayoutItems(const QString& layout)
{
    // Child items are printed as variants, so each starts with "<(", while the layout's root has
    // no such bracket and is not matched. From <(5, {'label': <'Hide'>}, @av [])> this takes the
    // id 5 and the text 'label': <'Hide'>.
    static const QRegularExpression item(QStringLiteral("<\\((\\d+), \\{([^}]*)\\}"));
    QList<MenuItem> items;
    auto found = item.globalMatch(layout);
    while (found.hasNext()) {
        const auto one = found.next();
        items << MenuItem{one.captured(1).toInt(), one.captured(2)};
    }
    return items;
}

// One entry for each item, so positions agree with those in the list: the label where there is
// one, "-" for a separator and "?" for anything else.
QStringList Labels(const QList<MenuItem>& items)
{
    static const QRegularExpression label(QStringLiteral("'label': <'([^']*)'>"));
    QStringList labels;
    for (const MenuItem& item : items) {
        const auto found = label.match(item.properties);
        labels << (found.hasMatch()                       ? found.captured(1)
                : item.Has(QStringLiteral("'separator'")) ? QStringLiteral("-")
                                                          : QStringLiteral("?"));
    }
    return labels;
}

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held; a write that takes fewer bytes than given counts as failure.
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The text line's letters at every cell alignment, '?' where no glyph matches.
QStringList ReadTextLine(const QImage& deck)
{
    // The glyphs stand side by side, each 7 pixels wide and in the order of the string below: "A"
    // is at index 11, so its columns are 77 to 83.
    static const QImage font = TextFontBitmap();
    static const QString glyphs = QStringLiteral(" 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Pixels are compared as lit or dark and not by colour, so the deck's text need not have the
    // same shade as the font bitmap.
    const auto lit = [](QRgb p) { return qGray(p) > 60; };
    QStringList readings;
    // The text scrolls by pixels, so a cell can begin at any of nine offsets. Each offset gives
    // one reading, and the one that agrees with the scroll position is legible while others mostly
    // give question marks.
    for (int offset = 0; offset < 9; ++offset) {
        QString text;
        // A cell is 9 pixels wide and its glyph sits one pixel in, filling columns 1 to 7; the
        // bound of 8 therefore lets a last cell count even when its closing blank column is cut
        // off.
        for (int cell = offset; cell + 8 <= kTextLine.width(); cell += 9) {
            QChar found = u'?';
            // The search ends at the first glyph that agrees in all 63 pixels. A dark cell matches
            // the blank that leads the list and so reads as a space.
            for (int g = 0; g < glyphs.size() && found == u'?'; ++g) {
                bool same = true;
                for (int y = 0; y < 9 && same; ++y)
                    for (int x = 0; x < 7 && same; ++x)
                        same = lit(deck.pixel(kTextLine.left() + cell + 1 + x, kTextLine.top() + y))
                            == lit(font.pixel(7 * g + x, y));
                if (same)
                    found = glyphs[g];
            }
            text += found;
        }
        readings << text;
    }
    return readings;
}

// Fixture built around env_, which each started process copies at launch. Whatever changes env_
// has to run before the programs that need it: StartX() sets the display,
// StartStatusNotifierPanel() the bus address, and StartPlayer() comes after both. Tests then act
// through xdotool and gdbus and poll for the outcome, as windows change in their own time.
class DesktopEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUENDA_NEEDS_TOOLS("Xvfb", "openbox", "trayer", "xdotool", "xprop", "xwininfo", "import");
        ASSERT_TRUE(root_.isValid());
        // Lies below the XDG_CONFIG_HOME set further down, so files that a test writes here are
        // the ones the player finds.
        config_ = root_.filePath(QStringLiteral("config/Quenda"));
        ASSERT_TRUE(QDir().mkpath(config_));
        const QString runtime = root_.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        // The XDG rules ask for a runtime directory closed to everyone but its owner.
        ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        env_ = QProcessEnvironment::systemEnvironment();
        // The player chooses its window platform itself.
        env_.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.filePath(QStringLiteral("config")));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // Keeps GSettings in each process's memory, away from the settings of whoever runs the
        // test.
        env_.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        // Nothing here listens to sound: the deck plays silently.
        env_.insert(QStringLiteral("PULSE_SERVER"),
            QStringLiteral("unix:") + root_.filePath(QStringLiteral("no-audio")));
        // No session bus unless a test starts one: the icon docks in an XEmbed area.
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + root_.filePath(QStringLiteral("no-bus")));
        // Comes last because the server is launched with env_ as it stands, and because it adds
        // the DISPLAY that later programs need.
        StartX();
    }

    void TearDown() override
    {
        // Last started, first stopped: the player and the panel end before the window manager, and
        // the X server that they all draw on goes last.
        for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
            (*it)->terminate();
            // For a process that has already ended these calls return at once, so a player that
            // quit during its test costs no waiting.
            if (!(*it)->waitForFinished(3000)) {
                (*it)->kill();
                (*it)->waitForFinished(3000);
            }
        }
    }

    QProcess* Launch(const QString& program, const QStringList& arguments, bool quiet = false)
    {
        // Held through a pointer so that the address given to the caller stays good when
        // processes_ grows.
        auto process = std::make_unique<QProcess>();
        // The process gets a copy: later changes to env_ do not reach programs that already run.
        process->setProcessEnvironment(env_);
        // Quiet is for helpers whose chatter would bury the test's log; the error output of the
        // others is passed on.
        if (quiet)
            process->setStandardErrorFile(QProcess::nullDevice());
        else
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, arguments);
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a
        // function that has to return one.
        EXPECT_TRUE(process->waitForStarted(5000)) << program.toStdString();
        processes_.push_back(std::move(process));
        return processes_.back().get();
    }

    // Runs an X tool on the test's display; its output, or nullopt when it failed.
    std::optional<QByteArray> X(const QString& program, const QStringList& arguments) const
    {
        // The explicit env_ points the tool at the private display. A tool that ran but printed
        // nothing still gives a value, an empty one.
        const ToolRun run = RunTool(program, arguments, 10s, env_);
        return run.ok ? std::optional(run.out) : std::nullopt;
    }

    void StartX()
    {
        // With -displayfd the server picks a free display number itself and writes it to the given
        // descriptor, here its standard output, so tests that run side by side do not fight over a
        // number.
        QProcess* server = Launch(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
            true);
        QByteArray number;
        // The number may come in pieces, and a lone "1" could be the start of "12"; just the
        // newline proves it complete. A server that has died ends the wait early.
        WaitUntil([&] {
            server->waitForReadyRead(100);
            number += server->readAllStandardOutput();
            return number.contains('\n') || server->state() != QProcess::Running;
        });
        ASSERT_TRUE(number.contains('\n')) << "Xvfb gave no display";
        // Turns the output "99" and its newline into ":99". Programs launched before this line
        // would not know the display.
        env_.insert(QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(number.trimmed()));
    }

    void StartDesktop(bool notificationArea)
    {
        Launch(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // A window manager that follows the EWMH sets this property on the root window once it has
        // taken charge. The text is checked because xprop also succeeds when the property is
        // missing.
        ASSERT_TRUE(WaitUntil([&] {
            const auto root =
                X(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            return root && root->contains("window id");
        })) << "openbox did not start";
        if (notificationArea)
            StartNotificationArea();
    }

    // The area is 24 pixels high and lies along the top edge; WaitForTrayIcon() relies on both
    // when it accepts an icon by its position.
    void StartNotificationArea()
    {
        Launch(QStringLiteral("trayer"),
            {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("60"),
                QStringLiteral("--heighttype"), QStringLiteral("pixel"), QStringLiteral("--height"),
                QStringLiteral("24")},
            true);
    }

    // The file in which the names editor stores a renamed track; tests write it beforehand and
    // read it back.
    QString Catalogue() const { return config_ + QStringLiteral("/CDPlayer.ini"); }

    // The file name shows up again in the player's Drive menu, so a change here needs the same
    // change in the status notifier test.
    QString MakeDisc(int tracks)
    {
        const QString cue = root_.filePath(QStringLiteral("Desk Disc.cue"));
        QProcess make;
        make.start(QStringLiteral(QUENDA_MAKEDISC),
            {QStringLiteral("--tracks"), QString::number(tracks), QStringLiteral("--seconds"), QStringLiteral("30"),
                cue});
        // Making the image has to finish before the player is given the sheet, hence the wait of
        // up to a minute.
        EXPECT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0);
        return cue;
    }

    QProcess* StartPlayer(const QString& cue)
    {
        // Written ahead of the launch and asking for a place well below the notification area or
        // panel at the top, so that these do not cover the deck.
        EXPECT_TRUE(WriteBytes(config_ + QStringLiteral("/CD Player.ini"), "[CD Player]\nX=100\nY=100\n"));
        // Returns as soon as the process runs, before there is any window; callers go on with
        // WaitForWindow().
        return Launch(QStringLiteral(QUENDA_PLAYER), {cue});
    }

    // The first shown window of the player's with that name.
    QString FindWindow(const QProcess* player, const QString& name) const
    {
        // value(0) turns an empty list into an empty string, which the callers take to mean that
        // no such window is shown.
        return VisibleWindows(name, player->processId(), env_).value(0);
    }

    // Stays empty when the time runs out, so each caller checks the result before clicking on it.
    QString WaitForWindow(const QProcess* player, const QString& name) const
    {
        QString id;
        WaitUntil([&] { return !(id = FindWindow(player, name)).isEmpty(); });
        return id;
    }

    bool Viewable(const QString& window) const
    {
        const auto info = X(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        // X calls a window viewable when it and all its ancestors are mapped, so a minimised deck
        // fails this while its window still exists.
        return info && info->contains("Map State: IsViewable");
    }

    // The upper left corner of the window's own area in screen coordinates, without the frame. A
    // window that xwininfo cannot describe gives 0,0, as an empty capture converts to 0.
    QPoint Position(const QString& window) const
    {
        const auto info = X(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        const QString text = info ? QString::fromLatin1(*info) : QString();
        const auto x = QRegularExpression(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)")).match(text);
        // The minus sign is allowed for because a window can lie partly beyond the left or top
        // edge.
        const auto y = QRegularExpression(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)")).match(text);
        return {x.captured(1).toInt(), y.captured(1).toInt()};
    }

    // A property of a window, or of the root window for "root".
    QString Property(const QString& window, const QString& name) const
    {
        const QStringList which = window == QLatin1String("root") ? QStringList{QStringLiteral("-root")}
                                                                  : QStringList{QStringLiteral("-id"), window};
        const auto value = X(QStringLiteral("xprop"), which + QStringList{name});
        return value ? QString::fromLatin1(*value) : QString();
    }

    // Returns nothing because ASSERT needs a void function; a failed click is recorded but the
    // calling test goes on.
    void Click(const QString& window, QPoint at, int button = 1) const
    {
        ASSERT_TRUE(ClickAt(window, at, button, env_).ok);
    }

    void Keys(const QStringList& keys) const
    {
        // No window is named, so the keys go wherever the input focus is: an open menu, an editor
        // or a dialog. The delay gives the program time to act on one key before the next.
        ASSERT_TRUE(X(QStringLiteral("xdotool"),
            QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} + keys));
    }

    // The namespace has to be spelled out, since this member hides the function of the same name.
    QImage Screenshot(const QString& window) const { return e2e::Screenshot(window, env_); }

    // The tray icon, once the notification area has taken it in. Its window sits
    // inside the area's and carries no process id; the display is the test's own.
    QString WaitForTrayIcon() const
    {
        // Takes the window's id and width from a line of the window tree, which lists windows at
        // every depth and so finds an icon nested inside the area.
        static const QRegularExpression iconLine(
            QStringLiteral("(0x[0-9a-f]+) \"Quenda Cdplayer\": \\(.*\\)\\s+(\\d+)x\\d+\\+"));
        QString icon;
        WaitUntil([&] {
            // Cleared on each try, so that an icon window seen earlier but gone since is not
            // returned.
            icon.clear();
            const auto tree = X(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
            auto lines = iconLine.globalMatch(tree ? QString::fromLatin1(*tree) : QString());
            while (lines.hasNext()) {
                const auto line = lines.next();
                // The icon counts once it has a real width, is shown and lies within the 24 pixels
                // of the area; a one-pixel window or one still elsewhere on the screen has not
                // been taken in.
                if (line.captured(2).toInt() > 1 && Viewable(line.captured(1)) && Position(line.captured(1)).y() < 24)
                    icon = line.captured(1);
            }
            return !icon.isEmpty();
        });
        return icon;
    }

    // A call on the private session bus, answered within two seconds: its output, or nullopt.
    std::optional<QString> Bus(const QString& destination, const QString& path, const QString& method,
        const QStringList& arguments = {}) const
    {
        // gdbus gives up after two seconds and the tool runner after three, so the call's own time
        // limit acts first. The "--" keeps arguments that begin with a minus from being read as
        // options.
        const ToolRun run = RunTool(QStringLiteral("gdbus"),
            QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"),
                QStringLiteral("2"), QStringLiteral("--dest"), destination, QStringLiteral("--object-path"), path,
                QStringLiteral("--method"), method, QStringLiteral("--")}
                + arguments,
            3s, env_);
        return run.ok ? std::optional(QString::fromUtf8(run.out)) : std::nullopt;
    }

    // A session bus of the test's own and xfce4-panel on it with its status tray.
    void StartStatusNotifierPanel()
    {
        const QString bus = root_.filePath(QStringLiteral("bus"));
        // Replaces the dead address from SetUp, so the player has to be launched after this method
        // to find the bus.
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + bus);
        // The address is fixed in advance and lies in the test's directory, so nothing needs to be
        // read back from the daemon.
        Launch(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--address=unix:path=") + bus},
            true);
        // The daemon's socket appears some time after its process does; a reply to GetId shows
        // that calls get through.
        ASSERT_TRUE(WaitUntil([&] {
            return Bus(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.GetId"))
                .has_value();
        })) << "the session bus did not start";
        // The place where xfconf looks for a channel's settings under XDG_CONFIG_HOME. The file
        // must be there before the panel starts and asks for them.
        const QString channels = root_.filePath(QStringLiteral("config/xfce4/xfconf/xfce-perchannel-xml"));
        ASSERT_TRUE(QDir().mkpath(channels));
        ASSERT_TRUE(WriteBytes(channels + QStringLiteral("/xfce4-panel.xml"), kPanelConfig));
        // Launch() takes its environment from env_, so the extra variable is put in for the panel
        // alone and the saved copy is restored before the player is started.
        QProcessEnvironment player = env_;
        // The panel's own accessibility bus is no part of this.
        env_.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        Launch(QStringLiteral("xfce4-panel"), {QStringLiteral("--disable-wm-check")}, true);
        env_ = player;
        // The watcher is where icons register. Waiting for its name here means that a player
        // launched afterwards finds it already in place.
        ASSERT_TRUE(WaitUntil([&] {
            const auto owned = Bus(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.NameHasOwner"), {QStringLiteral("org.kde.StatusNotifierWatcher")});
            return owned && owned->contains(QStringLiteral("true"));
        })) << "the panel's status tray took no watcher name";
    }

    // The bus name of the player's status notifier item, once the panel's watcher knows it.
    QString WaitForStatusNotifierItem() const
    {
        // The watcher lists an item as bus name plus object path: from ':1.7/StatusNotifierItem'
        // the part ":1.7" is kept, which is the destination that the later calls need.
        static const QRegularExpression registered(QStringLiteral("'(:[0-9.]+)/StatusNotifierItem'"));
        QString item;
        WaitUntil([&] {
            const auto items = Bus(QStringLiteral("org.kde.StatusNotifierWatcher"),
                QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                {QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("RegisteredStatusNotifierItems")});
            const auto found = registered.match(items.value_or(QString()));
            // Assigned on each try, matched or not, so a timeout leaves it empty for the caller to
            // notice.
            item = found.captured(1);
            return found.hasMatch();
        });
        return item;
    }

    // The value comes back as gdbus prints a variant, brackets and quotes included, so callers
    // search the text instead of comparing it whole.
    std::optional<QString> ItemProperty(const QString& item, const QString& name) const
    {
        return Bus(item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
            {QStringLiteral("org.kde.StatusNotifierItem"), name});
    }

    // The exported menu's items below `parent` (0: the menu's first level), as the host reads them.
    QList<MenuItem> MenuItems(const QString& item, const QString& menuPath, int parent) const
    {
        // A depth of 1 returns the direct children and nothing beneath them. The empty property
        // list asks for all properties, and it needs its "@as" because gdbus cannot tell the type
        // of an empty array.
        const auto layout = Bus(item, menuPath, QStringLiteral("com.canonical.dbusmenu.GetLayout"),
            {QString::number(parent), QStringLiteral("1"), QStringLiteral("@as []")});
        return LayoutItems(layout.value_or(QString()));
    }

    // The status tray's place in the panel: with one item, the item's button.
    QString WaitForPanelTray() const
    {
        // The tree gives each window a size, a place within its parent and then a place on the
        // screen; the last pair is captured, with the id, width and height before it.
        static const QRegularExpression plugin(QStringLiteral(
            "(0x[0-9a-f]+) \"wrapper-2\\.0\": \\(.*\\)\\s+(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
        QString tray;
        WaitUntil([&] {
            const auto tree = X(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
            auto lines = plugin.globalMatch(tree ? QString::fromLatin1(*tree) : QString());
            while (lines.hasNext()) {
                const auto line = lines.next();
                // The panel runs its plugins in processes called wrapper-2.0, which may own
                // several windows. The one wanted is wider than a stub, shown, and at the very top
                // of the screen, where the configuration puts the bar.
                if (line.captured(2).toInt() > 10 && line.captured(5).toInt() == 0 && Viewable(line.captured(1)))
                    tray = line.captured(1);
            }
            return !tray.isEmpty();
        });
        return tray;
    }

    // A shown menu of the program that goes by `name`: a window of at least two items' height.
    bool MenuShown(const QString& name) const
    {
        // The name is escaped because "wrapper-2.0" holds a dot, which would otherwise match any
        // character.
        const QRegularExpression menu(QStringLiteral("(0x[0-9a-f]+) \"") + QRegularExpression::escape(name)
            + QStringLiteral("\": \\(.*\\)\\s+\\d+x(\\d+)\\+"));
        const auto tree = X(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        auto lines = menu.globalMatch(tree ? QString::fromLatin1(*tree) : QString());
        while (lines.hasNext()) {
            const auto line = lines.next();
            // The height tells a menu from the other windows of the same name: the tray icon sits
            // in an area 24 pixels high and the panel's plugin in a bar of 26, so neither gets
            // past 40.
            if (line.captured(2).toInt() > 40 && Viewable(line.captured(1)))
                return true;
        }
        return false;
    }

    // A dialog of the player as the window manager sees it: transient for its
    // owner, off the task bar, and asking for a frame with a title and a border
    // that offers moving alone.
    void ExpectDialogOf(const QString& dialog, const QString& owner) const
    {
        const auto transient = QRegularExpression(QStringLiteral("window id # (0x[0-9a-f]+)"))
                                   .match(Property(dialog, QStringLiteral("WM_TRANSIENT_FOR")));
        // The two ids are written differently, so they are compared as numbers: xprop prints
        // 0x1400006 where xdotool gives 20971526. The owner therefore has to be passed in decimal.
        EXPECT_EQ(transient.captured(1).toULong(nullptr, 16), owner.toULong())
            << "transient for " << transient.captured(1).toStdString();
        const QString state = Property(dialog, QStringLiteral("_NET_WM_STATE"));
        EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"))) << state.toStdString();
        const QString motif = Property(dialog, QStringLiteral("_MOTIF_WM_HINTS"));
        // In the Motif hints 0x3 says that functions and decorations are both given, 0x4 allows
        // moving and nothing else, and 0xa is the border (0x2) plus the title (0x8).
        EXPECT_TRUE(motif.contains(QStringLiteral("= 0x3, 0x4, 0xa,"))) << motif.toStdString();
    }

    // How far the centre of the dialog's frame, as the window manager drew it, lies from the work area's.
    QPoint FrameOffCentre(const QString& dialog) const
    {
        // Reads the numbers after the equals sign. When xprop reports that the property is not
        // found there are no digits at all, so the list is empty and the wait below goes on.
        const auto numbers = [](const QString& text) {
            QList<int> values;
            auto found = QRegularExpression(QStringLiteral("(\\d+)")).globalMatch(text.mid(text.indexOf(u'=')));
            while (found.hasNext())
                values << found.next().captured(1).toInt();
            return values;
        };
        QList<int> extents;
        // The window manager sets the extents when it frames the window, which can be after the
        // dialog is first seen.
        WaitUntil(
            [&] { return (extents = numbers(Property(dialog, QStringLiteral("_NET_FRAME_EXTENTS")))).size() == 4; });
        // The property holds four numbers for each virtual desktop, so more than four are fine and
        // the first four, those of the first desktop, are used.
        const QList<int> area = numbers(Property(QStringLiteral("root"), QStringLiteral("_NET_WORKAREA")));
        const auto info = X(QStringLiteral("xwininfo"), {QStringLiteral("-id"), dialog});
        const QString text = info ? QString::fromLatin1(*info) : QString();
        const auto size = [&text](const char* what) {
            return QRegularExpression(QString::fromLatin1(what) + QStringLiteral(":\\s+(\\d+)"))
                .match(text)
                .captured(1)
                .toInt();
        };
        // An offset far beyond what any caller accepts, so missing measurements fail the test
        // instead of passing for a centred dialog.
        if (extents.size() != 4 || area.size() < 4)
            return {9999, 9999};
        // The extents come as left, right, top, bottom but QMargins wants left, top, right,
        // bottom, hence the order of the indices. With extents 1, 1, 20, 5 a client of 200x100 at
        // 400,300 has a frame of 202x125 at 399,280.
        const QRect frame = QRect(Position(dialog), QSize(size("Width"), size("Height")))
                                .marginsAdded(QMargins(extents[0], extents[2], extents[1], extents[3]));
        return frame.center() - QRect(area[0], area[1], area[2], area[3]).center();
    }

    bool PanelMenuShown() const { return MenuShown(QStringLiteral("wrapper-2.0")); }
    // The player's own popup menu; Qt names it after the program, and only in _NET_WM_NAME.
    bool PlayerMenuShown() const { return MenuShown(QStringLiteral("Quenda Cdplayer")); }

    // Declared first and so destroyed last, when the processes that use the directory are gone.
    QTemporaryDir root_;
    QString config_;
    QProcessEnvironment env_;
    // In the order of launching, which TearDown() walks backwards.
    std::vector<std::unique_ptr<QProcess>> processes_;
};

} // namespace

// The deck is checked at rest first, for its frame, size and window state, and then dragged by its
// background.
TEST_F(DesktopEndToEnd, DeckHasNoTitleBarStaysOffTheTaskBarAndFollowsADrag)
{
    StartDesktop(true);
    QProcess* player = StartPlayer(MakeDisc(2));
    const QString deck = WaitForWindow(player, kDeckName);
    ASSERT_FALSE(deck.isEmpty()) << "no deck window appeared";
    ASSERT_FALSE(WaitForTrayIcon().isEmpty()) << "the icon never reached the notification area";

    QString extents;
    // The extents appear once the window manager has dealt with the window; until then xprop's
    // answer has no equals sign.
    ASSERT_TRUE(
        WaitUntil([&] { return (extents = Property(deck, QStringLiteral("_NET_FRAME_EXTENTS"))).contains(u'='); }));
    const auto numbers = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents);
    ASSERT_TRUE(numbers.hasMatch()) << extents.toStdString();
    // The third number is the top edge; up to 4 pixels pass as a plain border, while a title bar
    // would need more.
    EXPECT_LE(numbers.captured(3).toInt(), 4) << "a title bar is drawn: " << extents.toStdString();
    EXPECT_EQ(Screenshot(deck).size(), QSize(350, 71));
    const QString state = Property(deck, QStringLiteral("_NET_WM_STATE"));
    EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"))) << state.toStdString();
    EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"))) << state.toStdString();

    const QPoint before = Position(deck);
    // Moving and pressing in a single xdotool call makes the press land on the background, clear
    // of the deck's buttons.
    ASSERT_TRUE(X(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), deck, QString::number(kBackground.x()),
            QString::number(kBackground.y()), QStringLiteral("mousedown"), QStringLiteral("1")}));
    // Four steps of 10,7 add up to the 40,28 expected below. The button stays down throughout, and
    // the pauses let the deck see separate movements instead of one jump.
    for (int step = 0; step < 4; ++step) {
        ASSERT_TRUE(X(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("10"), QStringLiteral("7")}));
        QThread::msleep(50);
    }
    ASSERT_TRUE(X(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")}));
    QPoint after;
    // The move reaches the window with some delay, so the position is polled; the check after it
    // prints the real distance if the deck ended up elsewhere.
    WaitUntil([&] { return (after = Position(deck)) == before + QPoint(40, 28); }, 3s);
    EXPECT_EQ(after - before, QPoint(40, 28));
    EXPECT_TRUE(Property(deck, QStringLiteral("_NET_WM_STATE")).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")))
        << "activation keeps the deck off the task bar";
}

// Waiting for the icon before minimising matters: with the icon docked the deck is brought back
// from there, and without one it behaves as the test for a missing notification area describes.
TEST_F(DesktopEndToEnd, MinimisedDeckComesBackFromTheTrayAndTheTrayMenuOpensTheAboutBox)
{
    StartDesktop(true);
    QProcess* player = StartPlayer(MakeDisc(2));
    const QString deck = WaitForWindow(player, kDeckName);
    ASSERT_FALSE(deck.isEmpty()) << "no deck window appeared";
    const QString icon = WaitForTrayIcon();
    ASSERT_FALSE(icon.isEmpty()) << "the icon never reached the notification area";

    Click(deck, kMinimizeButton);
    EXPECT_TRUE(WaitUntil([&] { return !Viewable(deck); })) << "the minimise button left the deck on screen";
    Click(icon, QPoint(11, 11));
    EXPECT_TRUE(WaitUntil([&] { return Viewable(deck); })) << "a click on the icon did not bring the deck back";
    EXPECT_TRUE(Property(deck, QStringLiteral("_NET_WM_STATE")).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")));

    // The menu is one more window of the player's on screen.
    const auto shown = [&] { return VisibleWindows(QString(), player->processId(), env_).size(); };
    // Counted before the right click, because the deck is already among the player's windows; one
    // more than this means that the menu is up.
    const qsizetype windows = shown();
    Click(icon, QPoint(11, 11), 3);
    EXPECT_TRUE(WaitUntil([&] { return shown() > windows; })) << "a right click on the icon showed no menu";
    // The letter underlined in About, which picks the entry without any need to know where the
    // menu opened.
    Keys({QStringLiteral("a")});
    const QString about = WaitForWindow(player, kAboutName);
    ASSERT_FALSE(about.isEmpty()) << "About in the tray menu opened no box";
    Click(about, kAboutOk);
    EXPECT_TRUE(WaitUntil([&] { return FindWindow(player, kAboutName).isEmpty(); })) << "OK did not close the box";
    EXPECT_EQ(player->state(), QProcess::Running);
}

// The editor is opened twice, first to be cancelled and then to rename the first track, so the
// same file shows that Cancel writes nothing and that OK does.
TEST_F(DesktopEndToEnd, RingButtonOpensTheNamesEditorWhoseCancelKeepsTheFileAndOkRenames)
{
    StartDesktop(true);
    // Holds a key of the test's own and Windows line ends, so that a file rewritten with the same
    // meaning but other bytes would still be noticed after Cancel.
    const QByteArray catalogue = "[Settings]\r\nSomething=kept as it was\r\n";
    ASSERT_TRUE(WriteBytes(Catalogue(), catalogue));
    QProcess* player = StartPlayer(MakeDisc(2));
    const QString deck = WaitForWindow(player, kDeckName);
    ASSERT_FALSE(deck.isEmpty()) << "no deck window appeared";

    Click(deck, kSetNameButton);
    QString editor = WaitForWindow(player, kEditorName);
    ASSERT_FALSE(editor.isEmpty()) << "the ring button opened no editor";
    const auto caption = X(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), editor});
    ASSERT_TRUE(caption);
    // The disc's number is one to eight hexadecimal digits in capitals, followed by the count of
    // tracks that MakeDisc() was asked for.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Disc No\\. [0-9A-F]{1,8} 2 Tracks$"))
                    .match(QString::fromUtf8(caption->trimmed()))
                    .hasMatch())
        << caption->toStdString();
    Click(editor, kEditorCancel);
    ASSERT_TRUE(WaitUntil([&] { return FindWindow(player, kEditorName).isEmpty(); }))
        << "Cancel did not close the editor";
    EXPECT_EQ(ReadBytes(Catalogue()), catalogue);

    Click(deck, kSetNameButton);
    editor = WaitForWindow(player, kEditorName);
    ASSERT_FALSE(editor.isEmpty());
    // Selects the item that F2 then opens for editing; ctrl+a marks the old name so that the typed
    // one replaces it.
    Click(editor, kEditorFirstItem);
    Keys({QStringLiteral("F2"), QStringLiteral("ctrl+a")});
    ASSERT_TRUE(X(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Renamed Song")}));
    // Ends the editing of the item, so that the new name is in the list before OK is clicked.
    Keys({QStringLiteral("Return")});
    Click(editor, kEditorOk);
    ASSERT_TRUE(WaitUntil([&] { return FindWindow(player, kEditorName).isEmpty(); })) << "OK did not close the editor";
    // Tracks are counted from 0 in the file, so the first item of the list is stored under the key
    // 0.
    EXPECT_TRUE(ReadBytes(Catalogue()).contains("0=Renamed Song")) << ReadBytes(Catalogue()).toStdString();

    // The line scrolls: some screenshot shows the whole new name in one alignment.
    QStringList seen;
    // The name is looked for in capitals because the glyph list has no small letters. A new
    // screenshot is taken on each try, and one legible reading among the nine is enough.
    const bool shown = WaitUntil(
        [&] {
            seen = ReadTextLine(Screenshot(deck));
            return seen.filter(QStringLiteral("RENAMED")).size() > 0;
        },
        10s);
    EXPECT_TRUE(shown) << "text line: " << seen.join(QStringLiteral(" | ")).toStdString();
}

// Without an icon to come back from, the deck has to keep its task-bar button; the test ends by
// adding an area to see the rule turn round while the player runs.
TEST_F(DesktopEndToEnd, WithoutANotificationAreaMinimiseKeepsTheTaskBarAndASecondStartShowsTheDeck)
{
    StartDesktop(false);
    const QString cue = MakeDisc(2);
    QProcess* player = StartPlayer(cue);
    const QString deck = WaitForWindow(player, kDeckName);
    ASSERT_FALSE(deck.isEmpty()) << "no deck window appeared";
    EXPECT_FALSE(Property(deck, QStringLiteral("_NET_WM_STATE")).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")))
        << "with no notification area the task-bar button is the way back";

    Click(deck, kMinimizeButton);
    ASSERT_TRUE(WaitUntil([&] { return !Viewable(deck); })) << "the minimise button left the deck on screen";
    // A window that was merely hidden would be Withdrawn; Iconic is the state in which the window
    // manager still offers a way to restore it.
    EXPECT_TRUE(Property(deck, QStringLiteral("WM_STATE")).contains(QStringLiteral("Iconic")))
        << "minimised, not hidden";

    // Launched with the same env_ and so with the same configuration and runtime directories as
    // the first, which still runs. It has to end by itself with code 0 and leave the showing to
    // the first.
    QProcess* second = Launch(QStringLiteral(QUENDA_PLAYER), {cue});
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(WaitUntil([&] { return Viewable(deck); })) << "the second start did not show the deck";
    EXPECT_EQ(player->state(), QProcess::Running);

    // A notification area that comes later takes the icon, and the deck leaves the task bar.
    StartNotificationArea();
    EXPECT_FALSE(WaitForTrayIcon().isEmpty()) << "the icon never reached the late notification area";
    // Polled, since the window state may change only after the icon has docked.
    EXPECT_TRUE(WaitUntil([&] {
        return Property(deck, QStringLiteral("_NET_WM_STATE")).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"));
    })) << "the deck stayed on the task bar";
}

TEST_F(DesktopEndToEnd, OnAStatusNotifierPanelTheExportedMenuServesTheDeckAndTheTipNamesItsState)
{
    // Asked for here and not in SetUp(), so that the other tests still run on a machine without
    // these programs.
    QUENDA_NEEDS_TOOLS("dbus-daemon", "xfce4-panel", "gdbus");
    // No XEmbed area is started, which leaves the panel's status tray as the one place for the
    // icon.
    StartDesktop(false);
    StartStatusNotifierPanel();
    QProcess* player = StartPlayer(MakeDisc(2));
    const QString deck = WaitForWindow(player, kDeckName);
    ASSERT_FALSE(deck.isEmpty()) << "no deck window appeared";
    const QString item = WaitForStatusNotifierItem();
    ASSERT_FALSE(item.isEmpty()) << "the icon never registered with the panel's watcher";

    // The property is an object path and gdbus prints it with its type in front, so the path is
    // what stands between the quotes.
    const auto menuPath = QRegularExpression(QStringLiteral("objectpath '([^']+)'"))
                              .match(ItemProperty(item, QStringLiteral("Menu")).value_or(QString()));
    ASSERT_TRUE(menuPath.hasMatch());
    // The path by which an item tells its host that it has no exported menu.
    ASSERT_NE(menuPath.captured(1).toStdString(), "/NO_DBUSMENU") << "the menu is not exported";
    const QString menu = menuPath.captured(1);
    EXPECT_TRUE(WaitUntil([&] {
        return ItemProperty(item, QStringLiteral("ToolTip")).value_or(QString()).contains(QStringLiteral("'Playing'"));
    })) << "tip: "
        << ItemProperty(item, QStringLiteral("ToolTip")).value_or(QString()).toStdString();

    const QList<MenuItem> items = MenuItems(item, menu, 0);
    // The underscore marks the letter that picks an entry from the keyboard. "Hide" comes first
    // because the deck is on screen; the position of each entry is used again below.
    ASSERT_EQ(Labels(items),
        (QStringList{QStringLiteral("Hide"), QStringLiteral("Balloon"), QStringLiteral("Drive"), QStringLiteral("-"),
            QStringLiteral("_About"), QStringLiteral("-"), QStringLiteral("_Exit")}));
    EXPECT_TRUE(items[1].Has(QStringLiteral("'toggle-type': <'checkmark'>"))
        && items[1].Has(QStringLiteral("'toggle-state': <1>")))
        << "Balloon is checked";
    EXPECT_TRUE(items[2].Has(QStringLiteral("'children-display': <'submenu'>"))) << "Drive is a submenu";
    // The menu protocol takes an entry as enabled unless told otherwise, so the check looks for an
    // explicit false and not for a true.
    for (const MenuItem& entry : items)
        EXPECT_FALSE(entry.Has(QStringLiteral("'enabled': <false>"))) << entry.properties.toStdString();
    // A host announces that it is about to open a submenu, which gives the program the chance to
    // fill it; the items are read after that.
    ASSERT_TRUE(Bus(item, menu, QStringLiteral("com.canonical.dbusmenu.AboutToShow"), {QString::number(items[2].id)}));
    const QList<MenuItem> drives = MenuItems(item, menu, items[2].id);
    ASSERT_EQ(drives.size(), 1);
    EXPECT_TRUE(drives[0].Has(QStringLiteral("'label': <'D:  Desk Disc.cue'>"))
        && drives[0].Has(QStringLiteral("'toggle-state': <1>")))
        << drives[0].properties.toStdString();

    // The deck is already playing, so this click pauses it.
    Click(deck, kPlayButton);
    EXPECT_TRUE(WaitUntil([&] {
        return ItemProperty(item, QStringLiteral("ToolTip")).value_or(QString()).contains(QStringLiteral("'Pausing'"));
    })) << "the tip did not follow the pause";

    // A host that sends the right click instead gets the menu at the pointer, and its call returns at once.
    ASSERT_TRUE(Bus(item, QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.kde.StatusNotifierItem.ContextMenu"), {QStringLiteral("500"), QStringLiteral("400")}))
        << "the item's ContextMenu did not return";
    EXPECT_TRUE(WaitUntil([&] { return PlayerMenuShown(); })) << "ContextMenu showed no menu";
    // An open menu holds on to the pointer and the keyboard, so it has to be gone before the panel
    // is clicked.
    Keys({QStringLiteral("Escape")});
    EXPECT_TRUE(WaitUntil([&] { return !PlayerMenuShown(); })) << "Escape left the menu open";

    // The panel's button: a left click hides the deck and shows it again.
    const QString tray = WaitForPanelTray();
    ASSERT_FALSE(tray.isEmpty()) << "the panel shows no status tray";
    // Near the middle of the bar's 26 pixels of height, and inside the item's button as the tray
    // holds no other.
    Click(tray, QPoint(11, 13));
    EXPECT_TRUE(WaitUntil([&] { return !Viewable(deck); }))
        << "a left click on the panel's icon left the deck on screen";
    // The layout is read anew each time, because the first entry's label follows whether the deck
    // is shown.
    EXPECT_EQ(Labels(MenuItems(item, menu, 0)).value(0), QStringLiteral("Show"));
    Click(tray, QPoint(11, 13));
    EXPECT_TRUE(WaitUntil([&] { return Viewable(deck); })) << "a second left click did not bring the deck back";
    EXPECT_EQ(Labels(MenuItems(item, menu, 0)).value(0), QStringLiteral("Hide"));

    // A right click: the panel draws the exported menu; its About opens the box.
    Click(tray, QPoint(11, 13), 3);
    // This time the panel's plugin draws the menu from the exported layout, so the window belongs
    // to the panel and not to the player.
    ASSERT_TRUE(WaitUntil([&] { return PanelMenuShown(); })) << "the panel showed no menu";
    Keys({QStringLiteral("a")});
    const QString about = WaitForWindow(player, kAboutName);
    ASSERT_FALSE(about.isEmpty()) << "About in the panel's menu opened no box";
    // The box runs in the event loop, not inside the panel's call: the item answers, its items greyed.
    const QList<MenuItem> greyed = MenuItems(item, menu, 0);
    // Has to be an ASSERT, as the loop below indexes the list and an unanswered call gives an
    // empty one.
    ASSERT_EQ(greyed.size(), 7) << "the item does not answer while the box is open";
    // Hide, Balloon, About and Exit; the separators at 3 and 5 and the Drive submenu at 2 are left
    // out.
    for (const int at : {0, 1, 4, 6})
        EXPECT_TRUE(greyed[at].Has(QStringLiteral("'enabled': <false>"))) << greyed[at].properties.toStdString();
    Click(about, kAboutOk);
    EXPECT_TRUE(WaitUntil([&] { return FindWindow(player, kAboutName).isEmpty(); })) << "OK did not close the box";
    // Polled, because the box may vanish from the screen before the entries are enabled again.
    EXPECT_TRUE(WaitUntil([&] { return !MenuItems(item, menu, 0).value(4).Has(QStringLiteral("'enabled': <false>")); }))
        << "About stayed greyed after the box closed";
    EXPECT_EQ(player->state(), QProcess::Running);
}

// Opens the editor, the colour dialog with its chooser, and the About box in turn, closing each
// before the next is opened so that the deck or its icon can take the following click.
TEST_F(DesktopEndToEnd, EveryDialogIsTheDecksOwnOffTheTaskBarFramedAsADialogAndCentred)
{
    StartDesktop(true);
    QProcess* player = StartPlayer(MakeDisc(2));
    const QString deck = WaitForWindow(player, kDeckName);
    ASSERT_FALSE(deck.isEmpty()) << "no deck window appeared";
    const QString icon = WaitForTrayIcon();
    ASSERT_FALSE(icon.isEmpty()) << "the icon never reached the notification area";

    Click(deck, kSetNameButton);
    const QString editor = WaitForWindow(player, kEditorName);
    ASSERT_FALSE(editor.isEmpty()) << "the ring button opened no editor";
    ExpectDialogOf(editor, deck);
    // One pixel is allowed because halving an odd width or height rounds.
    EXPECT_LE(FrameOffCentre(editor).manhattanLength(), 1)
        << "off by " << FrameOffCentre(editor).x() << "," << FrameOffCentre(editor).y();
    Click(editor, kEditorCancel);
    ASSERT_TRUE(WaitUntil([&] { return FindWindow(player, kEditorName).isEmpty(); }));

    Click(deck, kConfigButton);
    const QString colours = WaitForWindow(player, kConfigName);
    ASSERT_FALSE(colours.isEmpty()) << "the colour button opened no dialog";
    ExpectDialogOf(colours, deck);
    EXPECT_LE(FrameOffCentre(colours).manhattanLength(), 1)
        << "off by " << FrameOffCentre(colours).x() << "," << FrameOffCentre(colours).y();
    Click(colours, kConfigLeftChooser);
    const QString chooser = WaitForWindow(player, kChooserName);
    ASSERT_FALSE(chooser.isEmpty()) << "the ... button opened no colour chooser";
    // The chooser is opened from the colour dialog and so belongs to that dialog, not to the deck.
    // Its place on the screen is not checked.
    ExpectDialogOf(chooser, colours);
    Keys({QStringLiteral("Escape")});
    ASSERT_TRUE(WaitUntil([&] { return FindWindow(player, kChooserName).isEmpty(); }))
        << "Escape left the chooser open";
    Click(colours, kConfigCancel);
    ASSERT_TRUE(WaitUntil([&] { return FindWindow(player, kConfigName).isEmpty(); }))
        << "Cancel did not close the colour dialog";

    Click(icon, QPoint(11, 11), 3);
    // The key below would be lost if it were sent before the menu is up to take it.
    ASSERT_TRUE(WaitUntil([&] { return PlayerMenuShown(); })) << "the tray menu did not open";
    Keys({QStringLiteral("a")});
    const QString about = WaitForWindow(player, kAboutName);
    ASSERT_FALSE(about.isEmpty()) << "About in the tray menu opened no box";
    ExpectDialogOf(about, deck);
    EXPECT_LE(FrameOffCentre(about).manhattanLength(), 1)
        << "off by " << FrameOffCentre(about).x() << "," << FrameOffCentre(about).y();
    Click(about, kAboutOk);
    EXPECT_TRUE(WaitUntil([&] { return FindWindow(player, kAboutName).isEmpty(); })) << "OK did not close the box";
}

// The disc's files are held locked while the player starts, which makes it put up its error box in
// place of the deck.
TEST_F(DesktopEndToEnd, TheStartUpErrorBoxBelongsToTheDeckThatNeverShowed)
{
    StartDesktop(true);
    const QString cue = MakeDisc(2);
    QString bin = cue;
    // The image lies beside the sheet under the same base name. The pattern is tied to the end, so
    // "Desk Disc.cue" becomes "Desk Disc.bin" and an earlier "cue" in the path is left alone.
    bin.replace(QRegularExpression(QStringLiteral("cue$")), QStringLiteral("bin"));
    // Both locks last until the end of the test, so they are held for as long as the player tries
    // to open the disc.
    const FileLock cueHeld(cue, false);
    const FileLock binHeld(bin, false);
    ASSERT_TRUE(cueHeld.Held() && binHeld.Held());

    QProcess* player = StartPlayer(cue);
    const QString box = WaitForWindow(player, kErrorName);
    ASSERT_FALSE(box.isEmpty()) << "no error box appeared";
    // FindWindow() sees shown windows alone, and this deck is never shown. This search includes
    // hidden ones, and --all makes it demand both the process id and the name.
    const ToolRun decks = RunTool(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
            QString::number(player->processId()), QStringLiteral("--name"), kDeckName},
        10s, env_);
    // The first line of the output is one window id in decimal, the form that ExpectDialogOf()
    // needs for the owner.
    const QString deck = QString::fromLatin1(decks.out.split('\n').value(0).trimmed());
    ASSERT_FALSE(deck.isEmpty()) << "the deck has no window to own the box";
    ExpectDialogOf(box, deck);
    EXPECT_FALSE(Viewable(deck)) << "the deck showed";

    // A key that reaches the box before it takes input is lost: it is sent again while the box stays.
    int presses = 0;
    // At most five presses, each followed by up to a second for the player to end. The result of
    // the key call is ignored, since the box may close between two tries.
    do {
        ++presses;
        X(QStringLiteral("xdotool"),
            {QStringLiteral("key"), QStringLiteral("--window"), box, QStringLiteral("Return")});
    } while (!player->waitForFinished(1000) && presses < 5);
    EXPECT_EQ(player->state(), QProcess::NotRunning) << "the box did not close, or the player did not end";
}
