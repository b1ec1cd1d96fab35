// The installer's windows and its Install sequence on the fake platform and a
// desktop shell in memory; the settings file lives in a fresh folder.

#include "InstallerFixture.h"

#include "components/Colour.h"
#include "platform/fake/FakeDesktopShell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>
#include <set>

namespace {

using platform::fake::FakeAuxDevice;
using platform::fake::FakeDesktopShell;

const QString kRelease = QStringLiteral("/release");
const QString kPlayer = QStringLiteral("/release/quenda cd player");
const QString kReadMe = QStringLiteral("/release/readme.txt");
const QString kIcon = QStringLiteral("/release/quenda-cd-player.svg");
const QString kIcons = QStringLiteral("/home/user/.local/share/icons/hicolor/scalable/apps");

// Supplies the shell and the source folder that the base fixture asks for through its two
// overrides. A test first prepares script, shell or the settings folder, then runs Install or
// clicks a form, and then compares what was recorded: the shell's operations in order, the
// messages shown, the failures noted and the bytes of the settings file.
class InstallerFlowTest : public InstallerRunTest {
protected:
    platform::DesktopShell& Shell() override { return shell; }
    QString SourceFolder() const override { return kRelease; }

    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        // The settings go through the real file system, not the fake shell, so the configuration
        // root is pointed at this test's own temporary folder. SettingsFile() relies on it and
        // would otherwise look in a different place from the installer.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        // The fake copies out of these entries, so a test can make a copy fail by erasing one.
        shell.files[kPlayer] = "player program";
        shell.files[kReadMe] = "read me";
        shell.files[kIcon] = "<svg/>";
        shell.folders.insert(QStringLiteral("/home/user/Apps"));
        AddDrivesAndDevices(false);
    }

    QString SettingsFile() const { return config.filePath(QStringLiteral("Quenda/CD Player.ini")); }

    // A missing file and an empty one both come back as an empty array; tests that care about the
    // difference ask QFileInfo::exists instead.
    QByteArray SettingsBytes() const
    {
        QFile file(SettingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir config;
    FakeDesktopShell shell;
};

// One set of devices and what both lists must make of it. An index is at once the row selected on
// the page and the number expected in the settings file, and locked means that the list is
// disabled because its device was found by name.
struct DeviceCase {
    std::vector<FakeAuxDevice> devices;
    QStringList entries;
    int cdIndex;
    bool cdLocked;
    int masterIndex;
    bool masterLocked;
};

class DeviceListTest : public InstallerFlowTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceListTest, NameEveryDeviceAndLockTheOnesFoundByName)
{
    const DeviceCase& c = GetParam();
    // The devices are replaced before the forms are first asked for, so that the lists are filled
    // from this case and not from the fixture's own devices.
    script.aux.devices = c.devices;
    TForm2& page = Forms().Form2;
    for (TComboBox* list : {page.ComboBox2, page.ComboBox3}) {
        QStringList entries;
        for (int i = 0; i < list->count(); ++i)
            entries << list->itemText(i);
        EXPECT_EQ(entries, c.entries);
    }
    const auto check = [&page](TComboBox* list, int index, bool locked) {
        EXPECT_EQ(list->currentIndex(), index);
        EXPECT_EQ(list->isEnabled(), !locked);
        // Three pixels in from the left edge at half height lies inside the frame and before the
        // text, so it shows the background. The comparison works both ways: a locked list must
        // have the highlight colour and an unlocked one must not.
        const QRgb inside = list->grab().toImage().pixel(3, list->height() / 2);
        const QRgb highlight = ColorToQColor(clBtnHighlight, list->palette()).rgb();
        EXPECT_EQ(inside == highlight, locked) << "background " << std::hex << inside;
    };
    check(page.ComboBox2, c.cdIndex, c.cdLocked);
    check(page.ComboBox3, c.masterIndex, c.masterLocked);

    Install(QStringLiteral("/home/user/Quenda"), {});
    // The row is written whether it was found or merely preselected. With Line In, CD Audio and CD
    // Player Line the file gets CD Volume=1, the first match, and Master Volume=0, the entry
    // offered to the user.
    EXPECT_EQ(SettingsBytes(),
        QStringLiteral("[CD Player]\nDefault Drive=D\nCD Volume=%1\nMaster Volume=%2\n")
            .arg(c.cdIndex)
            .arg(c.masterIndex)
            .toUtf8());
}

// The fake keeps the given name but refuses to tell it. Passing a name that would match, such as
// CD Audio, shows that the installer does not find the device by it.
FakeAuxDevice Unreadable(const char* name)
{
    FakeAuxDevice device{QString::fromLatin1(name)};
    device.capsReadable = false;
    return device;
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceListTest,
    ::testing::Values(
        // The word at the very end of the name.
        DeviceCase{{{"SB16 Aux: CD"}, {"SB16 Aux: Master"}}, {"SB16 Aux: CD", "SB16 Aux: Master"}, 0, true, 1, true},
        // At the very start, and in lower case.
        DeviceCase{{{"Master Volume"}, {"cd audio"}}, {"Master Volume", "cd audio"}, 1, true, 0, true},
        // The lower number wins; no master: the user picks, from entry 0.
        DeviceCase{{{"Line In"}, {"CD Audio"}, {"CD Player Line"}}, {"Line In", "CD Audio", "CD Player Line"}, 1, true,
            0, false},
        // Parts of the words match nothing.
        DeviceCase{{{"MAST"}, {"C D"}}, {"MAST", "C D"}, 0, false, 0, false},
        // A device whose capabilities cannot be read has no name and is never found.
        DeviceCase{{Unreadable("CD Audio"), {"Master"}}, {"", "Master"}, 0, false, 1, true}));

TEST_F(InstallerFlowTest, WithoutDevicesOrDrivesTheListsStayEmptyAndMinusOneIsWritten)
{
    script.aux.devices.clear();
    script.drives = {};
    TForm2& page = Forms().Form2;
    // A blank list of the same kind: the text must show on the list itself.
    QWidget parent;
    // Geometry, font and disabled state equal those of the real list, so a difference between the
    // two pictures can only come from the text drawn in it.
    TComboBox blank(&parent, page.ComboBox2->geometry());
    blank.setFont(page.ComboBox2->font());
    blank.setEnabled(false);
    const QImage blankLook = blank.grab().toImage();
    for (TComboBox* list : {page.ComboBox2, page.ComboBox3}) {
        EXPECT_EQ(list->count(), 1);
        // The text is an entry and also the placeholder. As the current index stays -1 the entry
        // itself is not displayed, and the placeholder is what makes the words visible. That same
        // -1 is what later reaches the settings file.
        EXPECT_EQ(list->itemText(0), QStringLiteral("No Devices Found"));
        EXPECT_EQ(list->currentText(), QString()) << "nothing is chosen";
        EXPECT_EQ(list->currentIndex(), -1);
        EXPECT_FALSE(list->isEnabled());
        EXPECT_EQ(list->placeholderText(), QStringLiteral("No Devices Found"));
        EXPECT_NE(list->grab().toImage(), blankLook) << "the list shows no text";
    }
    EXPECT_EQ(page.ComboBox1->count(), 0);
    EXPECT_TRUE(page.Button1->isEnabled());

    Install(QStringLiteral("/home/user/Quenda"), {});
    EXPECT_EQ(SettingsBytes(), "[CD Player]\nDefault Drive=\nCD Volume=-1\nMaster Volume=-1\n");
    EXPECT_EQ(script.terminated, 1);
}

TEST_F(InstallerFlowTest, DriveListHoldsTheOpticalDrivesUnderThePlayersLetters)
{
    // D comes from the fixture. F is a second real drive, while E is an image file marked by the
    // last field and must be left out, so the list reads D, F.
    script.drives.Add({QLatin1Char('F'), QStringLiteral("/dev/sr1"), false});
    script.drives.Add({QLatin1Char('E'), QStringLiteral("/music/album.cue"), true});
    QComboBox* drives = Forms().Form2.ComboBox1;
    ASSERT_EQ(drives->count(), 2);
    EXPECT_EQ(drives->itemText(0), QStringLiteral("D"));
    EXPECT_EQ(drives->itemText(1), QStringLiteral("F"));
    EXPECT_EQ(drives->currentIndex(), 0);

    drives->setCurrentIndex(1);
    Install(QStringLiteral("/home/user/Quenda"), {});
    // The line breaks on both sides make this match a whole line. Row 1 has to be written as its
    // letter F, not as its number.
    EXPECT_TRUE(SettingsBytes().contains("\nDefault Drive=F\n")) << SettingsBytes().constData();
}

TEST_F(InstallerFlowTest, InstallRunsEveryStepInOrderAndEnds)
{
    // The two trailing slashes and the space in the name are deliberate: the folder is created
    // without a slash, the files are placed after exactly one, and the space calls for quoting in
    // the desktop entries.
    Install(QStringLiteral("/home/user/Apps/Quenda Player//"), {QMessageBox::Yes, QMessageBox::Yes});
    const QString folder = QStringLiteral("/home/user/Apps/Quenda Player/");
    // The whole list is compared, so an extra, missing or reordered operation fails the test. The
    // files are copied before the entries that point to them are written, and the player starts
    // last.
    EXPECT_EQ(shell.operations,
        (QStringList{"CreateFolder /home/user/Apps/Quenda Player",
            "CopyFile " + kPlayer + " " + folder + "quenda cd player",
            "CopyFile " + kReadMe + " " + folder + "readme.txt", "CreatePath /home/user/Desktop",
            "WriteDesktopEntry /home/user/Desktop/quenda cd player.desktop", "CreatePath " + kIcons,
            "CopyFile " + kIcon + " " + kIcons + "/quenda-cd-player.svg",
            "CreatePath /home/user/.local/share/applications",
            "WriteDesktopEntry /home/user/.local/share/applications/quenda-cd-player.desktop",
            "SetDefaultApplication x-content/audio-cdda quenda-cd-player.desktop",
            "StartDetached " + folder + "quenda cd player " + folder}));
    EXPECT_EQ(script.messages, (QStringList{kDefaultQuestion, kLaunchQuestion}));
    EXPECT_TRUE(script.failures.isEmpty()) << script.failures.join(u'\n').toStdString();
    EXPECT_EQ(script.terminated, 1);
    EXPECT_FALSE(Forms().Form2.isEnabled()) << "the page cannot be clicked twice";
    EXPECT_EQ(SettingsBytes(), "[CD Player]\nDefault Drive=D\nCD Volume=0\nMaster Volume=1\n");
    EXPECT_EQ(shell.files[folder + "quenda cd player"], "player program");

    const QString shortcut = QString::fromUtf8(shell.files["/home/user/Desktop/quenda cd player.desktop"]);
    EXPECT_TRUE(shortcut.contains("\nExec=\"/home/user/Apps/Quenda Player/quenda cd player\"\n"))
        << shortcut.toStdString();
    EXPECT_TRUE(shortcut.contains("\nPath=/home/user/Apps/Quenda Player/\n")) << shortcut.toStdString();
    const QString handler =
        QString::fromUtf8(shell.files["/home/user/.local/share/applications/quenda-cd-player.desktop"]);
    // The %u stands outside the quotes because the desktop entry format does not allow field codes
    // within a quoted argument.
    EXPECT_TRUE(handler.contains("\nExec=\"/home/user/Apps/Quenda Player/quenda cd player\" %u\n"))
        << handler.toStdString();
    EXPECT_TRUE(handler.contains("\nMimeType=x-content/audio-cdda;\n")) << handler.toStdString();
    // This is an icon name without path or suffix. The desktop looks it up in the icon theme,
    // which is why the svg was copied into the hicolor folder under the same base name.
    EXPECT_TRUE(handler.contains("\nIcon=quenda-cd-player\n")) << handler.toStdString();
    EXPECT_FALSE(shortcut.contains("Icon=")) << shortcut.toStdString();
}

TEST_F(InstallerFlowTest, DefaultFolderIsMadeWithItsParentsATypedOneGetsItsLastLevelOnly)
{
    // Replacing the set also removes /home/user/Apps and leaves .local missing, so the default
    // folder can only be made together with its parents.
    shell.folders = {"/", "/home", "/home/user"};
    Install(Forms().Form2.Edit1->text(), {});
    EXPECT_EQ(shell.operations.value(0), "CreatePath /home/user/.local/share/Quenda");
    EXPECT_EQ(shell.files["/home/user/.local/share/Quenda/quenda cd player"], "player program");
    EXPECT_TRUE(script.failures.isEmpty()) << script.failures.join(u'\n').toStdString();
    EXPECT_EQ(script.messages, (QStringList{kDefaultQuestion, kLaunchQuestion}));

    StartAgain();
    // The shell outlives the restart. Without clearing the log, value(0) would still be the first
    // run's CreatePath.
    shell.operations.clear();
    Install(QStringLiteral("/home/user/Typo/Quenda"), {});
    EXPECT_EQ(shell.operations.value(0), "CreateFolder /home/user/Typo/Quenda");
    // A mistyped parent must not be created silently: the request is for the last level only, and
    // Typo stays absent.
    EXPECT_EQ(shell.folders.count("/home/user/Typo"), 0u);
}

struct AnswerCase {
    QMessageBox::StandardButton makeDefault;
    QMessageBox::StandardButton launch;
};

class AnswerTest : public InstallerFlowTest, public ::testing::WithParamInterface<AnswerCase> {};

// The two answers are independent: No to the default does not suppress the launch question, and
// the handler entry is written in all four combinations. The answer about the default only decides
// whether the shell's table of defaults gets an entry.
TEST_P(AnswerTest, DecideTheDefaultAndTheStartButTheHandlerIsAlwaysRegistered)
{
    const AnswerCase& c = GetParam();
    Install(QStringLiteral("/home/user/Quenda"), {c.makeDefault, c.launch});
    EXPECT_EQ(
        shell.operations.contains("WriteDesktopEntry /home/user/.local/share/applications/quenda-cd-player.desktop"),
        true);
    EXPECT_EQ(shell.defaults.count("x-content/audio-cdda") == 1, c.makeDefault == QMessageBox::Yes);
    EXPECT_EQ(shell.operations.filter("StartDetached").size(), c.launch == QMessageBox::Yes ? 1 : 0);
    EXPECT_EQ(script.messages, (QStringList{kDefaultQuestion, kLaunchQuestion}));
    EXPECT_EQ(script.terminated, 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest,
    ::testing::Values(AnswerCase{QMessageBox::Yes, QMessageBox::Yes}, AnswerCase{QMessageBox::Yes, QMessageBox::No},
        AnswerCase{QMessageBox::No, QMessageBox::Yes}, AnswerCase{QMessageBox::No, QMessageBox::No}));

// One broken step and how far the run may still go. The set failing names shell operations that
// the fake refuses, while settingsBlocked breaks the settings on the real disk, since they do not
// pass through the shell. The field entriesWritten is checked against the operation log, which
// also holds refused calls: the Entries case expects true although both writes fail.
struct FailingStepCase {
    const char* name;
    std::set<QString> failing;
    bool settingsBlocked;
    QStringList failures;
    bool settingsWritten;
    bool entriesWritten;
    bool defaultAsked;
};

class FailingStepTest : public InstallerFlowTest, public ::testing::WithParamInterface<FailingStepCase> {};

TEST_P(FailingStepTest, IsNamedInTheLastBoxAndNothingLeadsToAPlayerThatIsNotThere)
{
    const FailingStepCase& c = GetParam();
    if (c.settingsBlocked) {
        // A regular file where the settings folder should be.
        QFile blocker(config.filePath(QStringLiteral("Quenda")));
        // The file object closes at the end of this block but the file stays on disk, so no folder
        // of that name can be made and no settings file can exist beneath it.
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    shell.failing = c.failing;
    Install(QStringLiteral("/home/user/Quenda"), {QMessageBox::Yes, QMessageBox::Yes});

    QStringList failures = c.failures;
    // The cases are built before a fixture exists, when the temporary path is not yet known. They
    // carry the word SETTINGS, and the real path is put in here.
    failures.replaceInStrings(QStringLiteral("SETTINGS"), SettingsFile());
    EXPECT_EQ(script.failures, failures);
    QStringList messages;
    if (c.defaultAsked)
        messages << kDefaultQuestion;
    // The failures are gathered and shown together in one closing box, one per line below the
    // heading. With the folder refused, that box is the only message: neither question comes
    // before it.
    messages << kNotCompleted + u'\n' + failures.join(u'\n');
    EXPECT_EQ(script.messages, messages) << "no launch question after a failure";
    EXPECT_TRUE(shell.operations.filter("StartDetached").isEmpty());
    EXPECT_EQ(script.terminated, 1);

    EXPECT_EQ(!shell.operations.filter("WriteDesktopEntry").isEmpty(), c.entriesWritten);
    EXPECT_EQ(QFileInfo::exists(SettingsFile()), c.settingsWritten);
}

// The cases show which failures stop the run. Without the folder or the player program, neither
// settings nor entries are attempted. A failure to write the settings lets the rest go on, even to
// the default question. A refused handler entry or applications folder skips that question, as
// there is no handler to make the default.
INSTANTIATE_TEST_SUITE_P(Steps, FailingStepTest,
    ::testing::Values(FailingStepCase{"Folder", {"CreateFolder"}, false,
                          {"cannot create the folder /home/user/Quenda: refused"}, false, false, false},
        FailingStepCase{"Copy", {"CopyFile"}, false,
            {"cannot copy " + kPlayer + " to /home/user/Quenda/quenda cd player: refused",
                "cannot copy " + kReadMe + " to /home/user/Quenda/readme.txt: refused"},
            false, false, false},
        FailingStepCase{"Settings", {}, true, {"cannot write the settings to SETTINGS"}, false, true, true},
        FailingStepCase{"Entries", {"WriteDesktopEntry"}, false,
            {"cannot write the desktop shortcut /home/user/Desktop/quenda cd player.desktop: refused",
                "cannot register the audio CD handler /home/user/.local/share/applications/quenda-cd-player.desktop: "
                "refused"},
            true, true, false},
        FailingStepCase{"Default", {"SetDefaultApplication"}, false,
            {"cannot make quenda-cd-player.desktop the default for audio CDs: refused"}, true, true, true},
        FailingStepCase{"Folders", {"CreatePath"}, false,
            {"cannot create the desktop folder /home/user/Desktop: refused",
                "cannot create the icon folder " + kIcons + ": refused",
                "cannot create the applications folder /home/user/.local/share/applications: refused"},
            true, false, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(InstallerFlowTest, AReadMeThatCannotBeCopiedStillLeavesAWorkingPlayer)
{
    // Only the read-me is missing here, unlike the Copy case above where the program fails too.
    // The run therefore goes on to both entries and the default, and the failure appears in the
    // box after the default question, at index 1.
    shell.files.erase(kReadMe);
    Install(QStringLiteral("/home/user/Quenda"), {QMessageBox::Yes, QMessageBox::Yes});
    EXPECT_EQ(script.failures.size(), 1);
    EXPECT_EQ(script.messages.value(1), kNotCompleted + u'\n' + script.failures.value(0));
    EXPECT_EQ(shell.operations.filter("WriteDesktopEntry").size(), 2);
    EXPECT_EQ(shell.defaults.count("x-content/audio-cdda"), 1u);
}

// The start comes after the launch question, when the rest has succeeded, so its failure is shown
// as the bare line without the not-completed heading.
TEST_F(InstallerFlowTest, APlayerThatCannotStartIsToldInABoxOfItsOwn)
{
    shell.failing = {"StartDetached"};
    Install(QStringLiteral("/home/user/Quenda"), {QMessageBox::No, QMessageBox::Yes});
    const QString line = QStringLiteral("cannot start /home/user/Quenda/quenda cd player: refused");
    EXPECT_EQ(script.failures, QStringList{line});
    EXPECT_EQ(script.messages, (QStringList{kDefaultQuestion, kLaunchQuestion, line}));
}

TEST_F(InstallerFlowTest, SwitchedOffDesktopGetsNoShortcut)
{
    // An empty path stands for a desktop that is switched off. The missing shortcut is noted in
    // script.failures but not put in a box, and it does not hold back the launch question as a
    // real failure would.
    shell.desktop.clear();
    Install(QStringLiteral("/home/user/Quenda"), {});
    EXPECT_EQ(script.messages, (QStringList{kDefaultQuestion, kLaunchQuestion})) << "no failure";
    EXPECT_EQ(script.failures.size(), 1);
    EXPECT_TRUE(script.failures.value(0).contains("no shortcut")) << script.failures.join(u'\n').toStdString();
    EXPECT_EQ(shell.operations.filter("WriteDesktopEntry").size(), 1) << "the handler is still registered";
}

TEST_F(InstallerFlowTest, InstallReplacesThePlayersOldSettings)
{
    ASSERT_TRUE(QDir().mkpath(config.filePath(QStringLiteral("Quenda"))));
    QFile old(SettingsFile());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The player's section is replaced as a whole: X=5 disappears along with the old drive and
    // volume, and the new section goes to the end. The foreign section [Other] must survive
    // unchanged.
    old.write("[CD Player]\nX=5\nDefault Drive=Q\nCD Volume=7\n[Other]\nkept=1\n");
    // Closing flushes the text to disk before the installer reads the file.
    old.close();
    Install(QStringLiteral("/home/user/Quenda"), {});
    EXPECT_EQ(SettingsBytes(), "[Other]\nkept=1\n[CD Player]\nDefault Drive=D\nCD Volume=0\nMaster Volume=1\n");
}

// The buttons, and the window manager's close of either page.
enum class Leaving { Disagree, Exit, CloseLicencePage, CloseInstallPage };

class LeavingTest : public InstallerFlowTest, public ::testing::WithParamInterface<Leaving> {};

// The four ways out must have the same result: one message, one end of the program, no shell
// operation and not even an empty settings folder.
TEST_P(LeavingTest, SaysNotCompletedEndsAndTouchesNothing)
{
    switch (GetParam()) {
    case Leaving::Disagree:
        Forms().Form1.Button2Click();
        break;
    case Leaving::Exit:
        Forms().Form2.Button2Click();
        break;
    case Leaving::CloseLicencePage:
        Forms().Form1.close();
        break;
    case Leaving::CloseInstallPage:
        Forms().Form2.close();
        break;
    }
    EXPECT_EQ(script.messages, QStringList{kNotCompleted});
    EXPECT_EQ(script.terminated, 1);
    EXPECT_TRUE(shell.operations.isEmpty()) << shell.operations.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(config.filePath(QStringLiteral("Quenda"))));
}

// GoogleTest needs a unique name of letters, digits or underscores per case. The switch has no
// default, so a compiler can warn when an enumerator is added without a name; the empty string is
// reached only by a value outside the enumeration.
std::string LeavingName(Leaving way)
{
    switch (way) {
    case Leaving::Disagree:
        return "Disagree";
    case Leaving::Exit:
        return "Exit";
    case Leaving::CloseLicencePage:
        return "CloseLicencePage";
    case Leaving::CloseInstallPage:
        return "CloseInstallPage";
    }
    return {};
}

INSTANTIATE_TEST_SUITE_P(Leaving, LeavingTest,
    ::testing::Values(Leaving::Disagree, Leaving::Exit, Leaving::CloseLicencePage, Leaving::CloseInstallPage),
    [](const auto& test) { return LeavingName(test.param); });

TEST_F(InstallerFlowTest, ClosingThePageWhileInstallingIsIgnoredAndClosingThePickerIsCancel)
{
    TForm2& page = Forms().Form2;
    page.show();
    page.Button3Click();
    Forms().Form3.close();
    EXPECT_TRUE(page.isEnabled());
    EXPECT_FALSE(Forms().Form3.isVisible());

    // A disabled page is the state that Install leaves behind, so setting it by hand stands in for
    // a running installation. Closing must then neither show the message nor end the program.
    page.setEnabled(false);
    page.close();
    EXPECT_TRUE(script.messages.isEmpty());
    EXPECT_EQ(script.terminated, 0);
}

class EmptyFieldTest : public InstallerFlowTest, public ::testing::WithParamInterface<const char*> {};

// The three fields hold nothing but slashes or nothing at all, and InstallationFolder turns them
// into an empty string. Install then returns before its first step and leaves the page enabled for
// another try.
TEST_P(EmptyFieldTest, InstallDoesNothing)
{
    Install(QString::fromUtf8(GetParam()), {QMessageBox::Yes, QMessageBox::Yes});
    EXPECT_TRUE(script.messages.isEmpty());
    EXPECT_TRUE(shell.operations.isEmpty()) << shell.operations.join(u'\n').toStdString();
    EXPECT_EQ(script.terminated, 0);
    EXPECT_TRUE(Forms().Form2.isEnabled());
    EXPECT_FALSE(QFileInfo::exists(config.filePath(QStringLiteral("Quenda"))));
}

INSTANTIATE_TEST_SUITE_P(Fields, EmptyFieldTest, ::testing::Values("", "/", "///"));

// Home is passed in, so the results do not depend on the user's environment. A tilde is expanded
// only when alone or followed by a slash; ~other is an ordinary name relative to the current
// folder. Stripping the slashes from / leaves nothing, and the result stays empty instead of
// becoming the root.
TEST(InstallationFolderTest, TrailingSlashesGoAndOneIsAppended)
{
    const QString home = QStringLiteral("/home/user");
    const QString here = QDir::currentPath();
    const std::vector<std::pair<QString, QString>> cases = {
        {"/opt/Quenda", "/opt/Quenda/"},
        {"/opt/Quenda///", "/opt/Quenda/"},
        {"~", "/home/user/"},
        {"~/Apps/Quenda/", "/home/user/Apps/Quenda/"},
        {"~other/Quenda", here + "/~other/Quenda/"},
        {"Apps/Quenda", here + "/Apps/Quenda/"},
        {"/", ""},
        {"", ""},
    };
    for (const auto& [field, folder] : cases)
        EXPECT_EQ(InstallationFolder(field, home), folder) << field.toStdString();
}

TEST_F(InstallerFlowTest, AgreeShowsTheInstallPage)
{
    Forms().Form1.show();
    Forms().Form1.Button1Click();
    EXPECT_TRUE(Forms().Form2.isVisible());
    EXPECT_FALSE(Forms().Form1.isVisible());
    EXPECT_TRUE(script.messages.isEmpty());
}

TEST_F(InstallerFlowTest, WindowsHaveTheirCaptionsAndClientSizes)
{
    EXPECT_EQ(Forms().Form1.windowTitle(), QStringLiteral("Quenda Installation"));
    // QWidget::size() leaves out the window frame, so these are the client sizes.
    EXPECT_EQ(Forms().Form1.size(), QSize(365, 327));
    EXPECT_EQ(Forms().Form1.Panel1->text(), QStringLiteral("Quenda CD Player version 2.1"));
    EXPECT_EQ(Forms().Form2.windowTitle(), QStringLiteral("Quenda Installation"));
    EXPECT_EQ(Forms().Form2.size(), QSize(364, 326));
    EXPECT_EQ(Forms().Form2.Edit1->text(), QStringLiteral("/home/user/.local/share/Quenda"));
    EXPECT_EQ(Forms().Form3.windowTitle(), QStringLiteral("Install to directory"));
    EXPECT_EQ(Forms().Form3.size(), QSize(281, 296));
    // The casts give the braced list one common element type, which the loop needs in order to
    // deduce it.
    for (QWidget* window : {static_cast<QWidget*>(&Forms().Form1), static_cast<QWidget*>(&Forms().Form2),
             static_cast<QWidget*>(&Forms().Form3)})
        EXPECT_FALSE(window->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint));
}

class PickerTest : public InstallerFlowTest {
protected:
    // This override replaces the base version, so the base must be called for the settings folder
    // and the shell. The picker reads real folders: b is made before A to show sorting, while
    // .hidden, the nested inner and the plain file must not be listed under the tree.
    void SetUp() override
    {
        InstallerFlowTest::SetUp();
        ASSERT_TRUE(tree.isValid());
        for (const char* folder : {"b", "A", ".hidden", "A/inner", "two\nlines"})
            ASSERT_TRUE(QDir(tree.path()).mkpath(QString::fromLatin1(folder)));
        QFile(tree.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
    }

    // Compares full paths, not the displayed text, which may differ for a name with a line break.
    // It reads the forms pointer directly, so a test has to call Forms() first; an absent path
    // gives -1.
    int RowOf(const QString& path) const
    {
        const TDirectoryListBox* list = forms->Form3.DirectoryListBox1;
        for (int i = 0; i < list->count(); ++i) {
            if (list->GetItemPath(i) == path)
                return i;
        }
        return -1;
    }

    QTemporaryDir tree;
};

TEST_F(PickerTest, FolderListShowsThePathDownToTheOpenFolderThenItsVisibleFolders)
{
    TDirectoryListBox* list = Forms().Form3.DirectoryListBox1;
    list->SetDirectory(tree.path());
    QStringList paths;
    for (int i = 0; i < list->count(); ++i)
        paths << list->GetItemPath(i);
    const QString root = QDir::cleanPath(tree.path());
    QStringList expected{QStringLiteral("/")};
    QString path;
    // Builds the chain of ancestors. For a root of /tmp/x the expected rows start with /, /tmp and
    // /tmp/x, followed by the visible folders inside it. Skipping empty parts drops the piece
    // before the leading slash.
    for (const QString& level : root.split(u'/', Qt::SkipEmptyParts))
        expected << (path += u'/' + level);
    expected << root + "/A" << root + "/b" << root + "/two\nlines";
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(list->GetItemPath(list->currentRow()), root);

    // Activating a row opens its folder, whereas merely selecting one moves the label and leaves
    // the listing as it is.
    emit list->itemActivated(list->item(RowOf(root + "/A")));
    EXPECT_EQ(list->Directory(), root + "/A");
    EXPECT_EQ(list->GetItemPath(list->count() - 1), root + "/A/inner");
    EXPECT_EQ(Forms().Form3.Label1->text(), root + "/A");
}

TEST_F(PickerTest, OkReplacesTheFieldCancelKeepsItAndBothGiveThePageBack)
{
    TForm2& page = Forms().Form2;
    TForm3& picker = Forms().Form3;
    EXPECT_EQ(picker.Label1->text(), QDir::cleanPath(QDir::currentPath())) << "starts at the current folder";
    page.show();
    page.Edit1->setText(QStringLiteral("/typed"));

    // The picture and Button3 both open the picker. The page is disabled meanwhile, so OK and
    // Cancel alike have to enable it again.
    page.Image2->OnClick();
    EXPECT_FALSE(page.isEnabled());
    EXPECT_TRUE(picker.isVisible());
    picker.DirectoryListBox1->SetDirectory(tree.path());
    picker.DirectoryListBox1->setCurrentRow(RowOf(QDir::cleanPath(tree.path()) + "/b"));
    const QString chosen = QDir::cleanPath(tree.path()) + "/b";
    EXPECT_EQ(picker.Label1->text(), chosen);
    picker.Button1Click();
    EXPECT_EQ(page.Edit1->text(), chosen);
    EXPECT_TRUE(page.isEnabled());
    EXPECT_FALSE(picker.isVisible());

    page.Button3Click();
    EXPECT_EQ(picker.Label1->text(), chosen) << "the picker keeps its state";
    // Row A can still be found because selecting b earlier did not open it. The label has moved on
    // to A when Cancel is pressed, yet the field must keep b.
    picker.DirectoryListBox1->setCurrentRow(RowOf(QDir::cleanPath(tree.path()) + "/A"));
    picker.Button2Click();
    EXPECT_EQ(page.Edit1->text(), chosen);
    EXPECT_TRUE(page.isEnabled());
    EXPECT_FALSE(picker.isVisible());
}

TEST_F(PickerTest, AFolderNameWithALineBreakStaysOnTheLabelsOneLine)
{
    TForm3& picker = Forms().Form3;
    picker.DirectoryListBox1->SetDirectory(tree.path());
    const QString plain = QDir::cleanPath(tree.path()) + "/A";
    picker.DirectoryListBox1->setCurrentRow(RowOf(plain));
    // The height with a plain name is the measure for the name with a line break. If the label
    // grew, it would run into the list below it.
    const int oneLine = picker.Label1->height();
    const QString broken = QDir::cleanPath(tree.path()) + "/two\nlines";
    picker.DirectoryListBox1->setCurrentRow(RowOf(broken));
    EXPECT_EQ(picker.Label1->height(), oneLine);
    EXPECT_LE(picker.Label1->geometry().bottom(), picker.DirectoryListBox1->y());
    EXPECT_FALSE(picker.Label1->text().contains(u'\n'));

    Forms().Form2.Button3Click();
    // OK must take the path of the selected row. Taking the label's text would lose the line break
    // and name a folder that does not exist.
    picker.Button1Click();
    EXPECT_EQ(Forms().Form2.Edit1->text(), broken) << "the folder is used as it is";
}

TEST_F(InstallerFlowTest, ListLabelsStandAtTheirPlacesBeforeTheirListsUncut)
{
    TForm2& page = Forms().Form2;
    const std::vector<std::tuple<QLabel*, QComboBox*, int>> labels = {{page.Label2, page.ComboBox1, 104},
        {page.Label3, page.ComboBox2, 88}, {page.Label6, page.ComboBox3, 72}};
    for (const auto& [label, list, x] : labels) {
        // The ampersand marks the shortcut key and is not drawn as a character, so it must not
        // count towards the measured width.
        const QString text = label->text().remove(u'&');
        EXPECT_EQ(label->x(), x) << text.toStdString();
        // QRect::right() is x + width - 1, so for a list at x = 200 the label may end at 196,
        // leaving columns 197 to 199 free.
        EXPECT_LE(label->geometry().right(), list->x() - 4) << text.toStdString();
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(text)) << text.toStdString();
        // pixelSize() returns -1 for a font set in points, so this also requires a size given in
        // pixels.
        EXPECT_GE(label->font().pixelSize(), 9) << text.toStdString();
    }
}

} // namespace
