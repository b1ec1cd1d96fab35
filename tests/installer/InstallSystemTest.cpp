// The Install sequence on the real desktop shell, in a scratch home folder that
// stands for the user's: files, the settings file, both desktop entries (checked
// with desktop-file-validate and launched through GIO) and mimeapps.list.
//
// GLib keeps the configuration folder it first sees for the whole process, so
// every test of this program uses the same scratch home, emptied before each.

#include "InstallerFixture.h"
#include "support/Needs.h"
#include "support/Wait.h"

#include "platform/SettingsStore.h"
#include "platform/linux/desktop/LinuxDesktopShell.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <optional>

namespace {

using platform::fake::FakeAuxDevice;

// Shared by the whole program: made before the first test and deleted after the last, so it is
// null outside that span. Each test empties and refills the home and release folders below it, and
// keeps only paths into it.
QTemporaryDir* scratch = nullptr;

// Sets up the process once for all tests. The home folder is only named here, not made, because
// each test's SetUp has to start from an empty one anyway.
class ScratchHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        scratch = new QTemporaryDir;
        ASSERT_TRUE(scratch->isValid());
        const QString home = scratch->filePath(QStringLiteral("home"));
        // HOME alone would not do: XDG variables inherited from the user's session take precedence
        // over it, and the installs would then write into the real configuration and data folders.
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
        // No GVfs daemons for the test: marks that need one are left out quietly.
        qputenv("GIO_USE_VFS", "local");
    }
    void TearDown() override
    {
        delete scratch;
        scratch = nullptr;
    }
};

// The variable exists only so that the registration runs during static initialisation, before the
// tests start. GoogleTest takes ownership of the object and deletes it.
const auto* const kScratchHome = ::testing::AddGlobalTestEnvironment(new ScratchHome);

// A stand-in player: records its working folder and arguments, one a line.
const QByteArray kStandIn =
    "#!/bin/sh\n"
    "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$QUENDA_LAUNCH_RECORD.part\"\n"
    "mv \"$QUENDA_LAUNCH_RECORD.part\" \"$QUENDA_LAUNCH_RECORD\"\n";

// A file that cannot be opened reads as empty, just like an empty file. Callers that must tell the
// two apart check for existence first, as Pointers does.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper: the test is marked as failed, but its caller carries on
// with the next line.
void WriteBytes(const QString& path, const QByteArray& bytes, QFile::Permissions permissions)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.close();
    // Set explicitly, since the rights of a newly created file depend on the umask and a rewritten
    // file keeps the rights it had.
    ASSERT_TRUE(file.setPermissions(permissions));
}

struct Tool {
    bool ok = false;
    QString output;
};

// Runs a program to its end with both output channels merged, so that a failed expectation can
// print the tool's error text. A program that is missing and one that outlasts the time limit give
// the same "did not run" result.
Tool RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000) || !process.waitForFinished(20000))
        return {false, program + QStringLiteral(" did not run")};
    // The exit code means something only after a normal exit, so a crashed tool is ruled out
    // first.
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
        QString::fromUtf8(process.readAll())};
}

const QByteArray kIcon = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";

// Mode 0755, spelled in Qt's flags; kReadable below is 0644. Neither holds the separate User flags
// that Qt adds when it reports a file's rights.
constexpr QFile::Permissions kRunnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
constexpr QFile::Permissions kReadable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

class InstallSystemTest : public InstallerRunTest {
protected:
    platform::DesktopShell& Shell() override { return shell; }
    QString SourceFolder() const override { return release; }

    void SetUp() override
    {
        // Stops here if the global environment was not set up, as every path below is derived from
        // this pointer.
        ASSERT_NE(scratch, nullptr);
        home = scratch->filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir(home).removeRecursively() || !QFileInfo::exists(home));
        ASSERT_TRUE(QDir().mkpath(home));
        release = scratch->filePath(QStringLiteral("release"));
        ASSERT_TRUE(QDir(release).removeRecursively() || !QFileInfo::exists(release));
        ASSERT_TRUE(QDir().mkpath(release));
        WriteBytes(release + "/quenda cd player", kStandIn, kRunnable);
        WriteBytes(release + "/readme.txt", "Read me first.\n", kReadable);
        WriteBytes(release + "/quenda-cd-player.svg", kIcon, kReadable);
        // Gives drives D and E, with "CD Audio" as device 0 and "Master Volume" as device 1. The
        // settings expected by the tests follow from this order.
        AddDrivesAndDevices(true);
    }

    QString Shortcut() const { return home + "/Desktop/quenda cd player.desktop"; }
    QString Handler() const { return home + "/.local/share/applications/quenda-cd-player.desktop"; }
    QString MimeApps() const { return home + "/.config/mimeapps.list"; }
    QString Settings() const { return home + "/.config/Quenda/CD Player.ini"; }
    QString Icon() const { return home + "/.local/share/icons/hicolor/scalable/apps/quenda-cd-player.svg"; }

    // What an install leaves that leads to the player: settings, launcher, menu entry, icon, defaults.
    std::map<QString, QByteArray> Pointers() const
    {
        // A missing file is stored as "(missing)" rather than as empty bytes, so comparing two of
        // these maps also notices a file that appeared, vanished or became empty.
        std::map<QString, QByteArray> files;
        for (const QString& path : {Settings(), Shortcut(), Handler(), Icon(), MimeApps()})
            files[path] = QFileInfo::exists(path) ? ReadBytes(path) : QByteArray("(missing)");
        return files;
    }

    // Every file and folder under the home folder.
    QStringList HomeTree() const
    {
        QStringList entries;
        // Hidden entries have to be asked for: the settings, menu entry, icon and defaults all lie
        // under .config or .local and would otherwise go unseen.
        QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << it.next();
        return entries;
    }

    // Launches a desktop entry through GIO; the stand-in's record: working folder, then arguments.
    QStringList Launch(const QString& entry, const QStringList& arguments)
    {
        const QString record = scratch->filePath(QStringLiteral("record"));
        // A record left by an earlier launch would end the wait below at once and be taken for
        // this one's.
        QFile::remove(record);
        qputenv("QUENDA_LAUNCH_RECORD", record.toUtf8());
        const Tool launched = RunTool(QStringLiteral("gio"), QStringList{QStringLiteral("launch"), entry} + arguments);
        EXPECT_TRUE(launched.ok) << launched.output.toStdString();
        quenda_test::WaitUntil([&] { return QFileInfo::exists(record); }, std::chrono::seconds(10),
            std::chrono::milliseconds(20));
        const QString text = QString::fromUtf8(ReadBytes(record));
        // Each record line ends in a line break, so "/a\nx\n" splits into "/a", "x" and an empty
        // string, which is dropped. If no record came, the empty text splits into one empty string
        // and the result is an empty list, which fails the callers' comparisons.
        QStringList lines = text.split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    static void ExpectValid(const QString& entry)
    {
        const Tool validated = RunTool(QStringLiteral("desktop-file-validate"), {entry});
        EXPECT_TRUE(validated.ok) << entry.toStdString() << ": " << validated.output.toStdString();
        // Checked besides the exit status, so that a reported error counts even if the tool exits
        // with 0. Warnings and hints are let through.
        EXPECT_FALSE(validated.output.contains(QStringLiteral("error"))) << validated.output.toStdString();
    }

    QString home;
    QString release;
    platform::LinuxDesktopShell shell;
};

// Each parameter is the last part of the install folder's path, in UTF-8.
class FolderNameTest : public InstallSystemTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FolderNameTest, InstallsAWorkingPlayerLauncherAndHandler)
{
    const QString missing = quenda_test::MissingTool({"gio", "desktop-file-validate"});
    ASSERT_TRUE(missing.isEmpty()) << missing.toStdString() << " is not installed";
    const QString folder = home + "/Programs/" + QString::fromUtf8(GetParam());
    // Only the parent is made; the folder itself is left for the installer to create. The field
    // ends in a slash, while the paths expected below do not.
    ASSERT_TRUE(QDir().mkpath(home + "/Programs"));
    Install(folder + "/", {QMessageBox::Yes, QMessageBox::No});
    EXPECT_TRUE(script.failures.isEmpty()) << script.failures.join(u'\n').toStdString();
    EXPECT_EQ(script.terminated, 1);

    EXPECT_EQ(ReadBytes(folder + "/quenda cd player"), kStandIn);
    // The mask keeps the owner, group and other digits and drops the 0x0700 digit, Qt's rights of
    // the current user. A file reported as 0x7755 becomes 0x7055, which is what kRunnable holds.
    EXPECT_EQ(QFileInfo(folder + "/quenda cd player").permissions() & 0x7077, kRunnable & 0x7077);
    EXPECT_EQ(ReadBytes(folder + "/readme.txt"), "Read me first.\n");

    // The volume values are positions in the device list: "CD Audio" is 0 and "Master Volume" is
    // 1. The drive is D because the selection was left alone.
    EXPECT_EQ(ReadBytes(Settings()), "[CD Player]\nDefault Drive=D\nCD Volume=0\nMaster Volume=1\n");
    TRegistry key;
    // Reads the value back through the settings store, with creation turned off, to show that the
    // file lies where the store looks for it and in a form it can read.
    ASSERT_TRUE(key.OpenKey(QStringLiteral("Software\\Quenda\\CD Player"), false));
    EXPECT_EQ(key.ReadString(QStringLiteral("Default Drive")), QStringLiteral("D"));

    ExpectValid(Shortcut());
    ExpectValid(Handler());
    EXPECT_TRUE(QFileInfo(Shortcut()).isExecutable()) << "file managers run only runnable launchers";
    EXPECT_EQ(Launch(Shortcut(), {}), QStringList{folder}) << "started in its folder, without arguments";
    // The first line, the working folder, is cut off; only the argument handed to the handler
    // matters here.
    EXPECT_EQ(Launch(Handler(), {QStringLiteral("cdda://sr0/")}).mid(1), QStringList{QStringLiteral("cdda://sr0/")});

    const QString mimeApps = QString::fromUtf8(ReadBytes(MimeApps()));
    EXPECT_TRUE(
        mimeApps.contains(QStringLiteral("[Default Applications]\nx-content/audio-cdda=quenda-cd-player.desktop")))
        << mimeApps.toStdString();
}

// These names hold characters with a meaning in Exec lines, string escapes or the shell. "100%
// Quenda %u", for one, contains what looks like a field code and must still come out as a plain
// folder name. No name generator is given, so the cases are numbered.
INSTANTIATE_TEST_SUITE_P(Names, FolderNameTest,
    ::testing::Values("Quenda Player", "My \"CD\" Player", "100% Quenda %u", "back\\slash", "cost $HOME `date`",
        "it's; a&b|c*?"));

// Declining the default still writes the menu entry with its MIME type, but mimeapps.list must not
// even be created.
TEST_F(InstallSystemTest, NoToTheDefaultQuestionRegistersTheHandlerOnly)
{
    Install(home + "/Quenda", {QMessageBox::No, QMessageBox::No});
    EXPECT_TRUE(QString::fromUtf8(ReadBytes(Handler())).contains(QStringLiteral("\nMimeType=x-content/audio-cdda;\n")));
    EXPECT_FALSE(QFileInfo::exists(MimeApps()));
}

TEST_F(InstallSystemTest, RunningTwiceOverwritesEverything)
{
    const QString folder = home + "/Quenda";
    Install(folder, {QMessageBox::Yes, QMessageBox::No});
    // The player's own values of a run in between.
    QFile settings(Settings());
    ASSERT_TRUE(settings.open(QIODevice::Append));
    // Extra values that the second install is expected to drop: the file compared below has only
    // the three installer values.
    settings.write("X=5\nRepeat=2\n");
    settings.close();

    // Discards the windows but keeps the home folder. The new device order must be in place before
    // Forms is next called, since that call builds the new windows.
    StartAgain();
    WriteBytes(release + "/quenda cd player", kStandIn + "# second\n", kRunnable);
    WriteBytes(release + "/readme.txt", "Second read-me.\n", kReadable);
    script.aux.devices = {FakeAuxDevice{QStringLiteral("Master Volume")}, FakeAuxDevice{QStringLiteral("CD Audio")}};
    Forms().Form2.ComboBox1->setCurrentIndex(1);
    Install(folder, {QMessageBox::Yes, QMessageBox::No});

    EXPECT_TRUE(script.failures.isEmpty()) << script.failures.join(u'\n').toStdString();
    EXPECT_EQ(ReadBytes(folder + "/quenda cd player"), kStandIn + "# second\n");
    EXPECT_EQ(ReadBytes(folder + "/readme.txt"), "Second read-me.\n");
    // Everything differs from the first run: item 1 of the drive list is E, and with the devices
    // swapped "CD Audio" is now 1 and "Master Volume" 0.
    EXPECT_EQ(ReadBytes(Settings()), "[CD Player]\nDefault Drive=E\nCD Volume=1\nMaster Volume=0\n");
    EXPECT_EQ(QDir(home + "/Desktop").entryList(QDir::Files), QStringList{QStringLiteral("quenda cd player.desktop")})
        << "no temporary files are left";
    EXPECT_EQ(QString::fromUtf8(ReadBytes(MimeApps())).count(QStringLiteral("x-content/audio-cdda=")), 1)
        << ReadBytes(MimeApps()).constData();
    EXPECT_EQ(Launch(Shortcut(), {}), QStringList{folder});
}

// Presses the install button without going through Install, which would overwrite the folder the
// window proposes by itself.
TEST_F(InstallSystemTest, ANewAccountsDefaultFolderIsMadeWithItsParents)
{
    // Makes sure that both .local and .local/share are absent, so the installer has to create
    // them. For a typed folder a missing parent is an error, as the MissingParent case shows.
    ASSERT_FALSE(QFileInfo::exists(home + "/.local"));
    script.answers = {QMessageBox::No, QMessageBox::No};
    Forms().Form2.Button1Click();
    const QString folder = home + "/.local/share/Quenda";
    EXPECT_TRUE(script.failures.isEmpty()) << script.failures.join(u'\n').toStdString();
    EXPECT_EQ(script.messages, (QStringList{kDefaultQuestion, kLaunchQuestion}));
    EXPECT_EQ(ReadBytes(folder + "/quenda cd player"), kStandIn);
    EXPECT_EQ(ReadBytes(Icon()), kIcon);
    const QString handler = QString::fromUtf8(ReadBytes(Handler()));
    // The entry gives the icon by bare name, without path or suffix, so desktops find it through
    // the hicolor theme folder where the file was put.
    EXPECT_TRUE(handler.contains(QStringLiteral("\nIcon=quenda-cd-player\n"))) << handler.toStdString();
    EXPECT_EQ(Launch(Shortcut(), {}), QStringList{folder});
}

// Folders an install cannot use, each with the reason the last box names.
struct BadFolder {
    // Selects the branch in Prepare and also becomes the test's name suffix, so it may hold only
    // characters that GoogleTest accepts in names.
    const char* name;
    QString reason;
};

// Lets GoogleTest print a case by its name instead of dumping the bytes of the struct.
void PrintTo(const BadFolder& folder, std::ostream* os)
{
    *os << folder.name;
}

class BadFolderTest : public InstallSystemTest, public ::testing::WithParamInterface<BadFolder> {
protected:
    // The folder of the case, made ready in the scratch home; empty when it cannot be had here.
    QString Prepare(const char* name)
    {
        // Copied into a std::string so that the comparisons below look at the text and not at
        // pointers.
        const std::string kind = name;
        if (kind == "FileInTheWay") {
            WriteBytes(home + "/Quenda", "not a folder\n", kReadable);
            return home + "/Quenda";
        }
        if (kind == "MissingParent")
            return home + "/no/such/parent/Quenda";
        // 300 characters exceed the 255 bytes that common Linux file systems allow for one name.
        if (kind == "LongName")
            return home + u'/' + QString(300, u'q');
        // Unwritable: access rights bind everyone but root, for whom a folder of
        // the kernel's (where no file can be made) stands in.
        const QString locked = home + "/Locked";
        EXPECT_TRUE(QDir().mkpath(locked));
        EXPECT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        // Both candidates are tried by really making a file, because permission bits alone do not
        // tell what root may do. If both can be written, the result is empty and the test does not
        // go on to install.
        for (const QString& folder : {locked, QStringLiteral("/sys/kernel")}) {
            if (!CanMakeAFileIn(folder))
                return folder;
        }
        return {};
    }

    static bool CanMakeAFileIn(const QString& folder)
    {
        QFile probe(folder + QStringLiteral("/quenda-probe"));
        // NewOnly makes the open fail if the file already exists, so the probe never truncates or
        // removes a file it did not make.
        if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        probe.remove();
        return true;
    }

    void TearDown() override
    {
        // Gives back the write right that Prepare took away. In the cases that made no such folder
        // the call just fails, and its result is ignored.
        QFile::setPermissions(home + "/Locked", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

TEST_P(BadFolderTest, IsToldOnScreenAndLeavesNothingThatLeadsToThePlayer)
{
    const QString folder = Prepare(GetParam().name);
    QUENDA_NEEDS(!folder.isEmpty(),
        "a folder that cannot be written: access rights do not bind this user and /sys/kernel is writable");
    // Both answers are Yes, so a question asked by mistake would be acted on and show up in the
    // checks below.
    Install(folder, {QMessageBox::Yes, QMessageBox::Yes});
    ASSERT_FALSE(script.failures.isEmpty());
    const QString failure = script.failures.value(0);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("cannot ")) && failure.contains(folder)
        && failure.endsWith(GetParam().reason))
        << failure.toStdString();
    // Exactly one box is expected, holding the heading and then every failure line. Neither
    // question may be asked after a failure.
    EXPECT_EQ(script.messages, QStringList{kNotCompleted + u'\n' + script.failures.join(u'\n')});
    EXPECT_EQ(script.terminated, 1);
    for (const auto& [path, bytes] : Pointers())
        EXPECT_EQ(bytes, "(missing)") << path.toStdString();
    // Goes further than the check of the settings file: not even its folder may be left behind.
    EXPECT_FALSE(QFileInfo::exists(home + "/.config/Quenda"));
}

INSTANTIATE_TEST_SUITE_P(Folders, BadFolderTest,
    ::testing::Values(BadFolder{"FileInTheWay", QStringLiteral("a file of that name is in the way")},
        BadFolder{"MissingParent", QStringLiteral("its parent folder does not exist")},
        BadFolder{"LongName", QStringLiteral("File name too long")},
        BadFolder{"Unwritable", QStringLiteral("Permission denied")}),
    [](const auto& test) { return std::string(test.param.name); });

// A failed second run must not redirect or damage what the first one set up, so the pointers are
// compared byte for byte and then both entries are launched.
TEST_F(InstallSystemTest, AFailedRunIntoAnotherFolderLeavesTheWorkingInstallAsItWas)
{
    const QString good = home + "/Quenda";
    Install(good, {QMessageBox::Yes, QMessageBox::No});
    ASSERT_TRUE(script.failures.isEmpty()) << script.failures.join(u'\n').toStdString();
    const std::map<QString, QByteArray> before = Pointers();
    ASSERT_EQ(before.at(MimeApps()).count("quenda-cd-player.desktop"), 2) << before.at(MimeApps()).constData();

    StartAgain();
    // Fails because "mistyped" does not exist. The path lies inside the working install, so a
    // stray change there would be close to the good files.
    Install(home + "/Quenda/mistyped/Quenda", {QMessageBox::Yes, QMessageBox::Yes});
    EXPECT_EQ(script.messages.size(), 1);
    EXPECT_TRUE(script.messages.value(0).startsWith(kNotCompleted + u'\n')) << script.messages.value(0).toStdString();
    EXPECT_EQ(Pointers(), before);
    EXPECT_EQ(Launch(Shortcut(), {}), QStringList{good});
    EXPECT_EQ(Launch(Handler(), {QStringLiteral("/dev/sr0")}).mid(1), QStringList{QStringLiteral("/dev/sr0")});
}

// Ways to leave or use the windows that must not write anything into the home folder.
enum class Untouched { Disagree, Exit, EmptyField, OnlySlashes };

std::string UntouchedName(Untouched action)
{
    switch (action) {
    case Untouched::Disagree:
        return "Disagree";
    case Untouched::Exit:
        return "Exit";
    case Untouched::EmptyField:
        return "EmptyField";
    case Untouched::OnlySlashes:
        return "OnlySlashes";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return {};
}

class UntouchedTest : public InstallSystemTest, public ::testing::WithParamInterface<Untouched> {};

TEST_P(UntouchedTest, HomeFolderStaysEmpty)
{
    switch (GetParam()) {
    case Untouched::Disagree:
        Forms().Form1.Button2Click();
        break;
    case Untouched::Exit:
        Forms().Form2.Button2Click();
        break;
    // The two field cases press the install button with Yes ready for both questions, so only the
    // installer's own check of the field can keep the home folder empty.
    case Untouched::EmptyField:
        Install(QString(), {QMessageBox::Yes, QMessageBox::Yes});
        break;
    case Untouched::OnlySlashes:
        // As a path this would name the root folder, so it has to be turned down like an empty
        // field.
        Install(QStringLiteral("//"), {QMessageBox::Yes, QMessageBox::Yes});
        break;
    }
    // SetUp has made the home folder empty, so any entry found, hidden ones included, was left by
    // the action.
    EXPECT_EQ(HomeTree(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Actions, UntouchedTest,
    ::testing::Values(Untouched::Disagree, Untouched::Exit, Untouched::EmptyField, Untouched::OnlySlashes),
    [](const auto& test) { return UntouchedName(test.param); });

} // namespace
