/*
 * Collects the target folder, the CD drive and two volume devices, then carries out the
 * installation in one run. The constructor builds the controls and FormCreate fills the lists;
 * Button1Click makes the folder, copies the files, and writes settings, desktop shortcut, icon and
 * audio CD handler in that order. Steps that go wrong pass their text to Fail, which gathers it in
 * FFailures, and that list decides whether the run ends with an error box or the offer to start
 * the player. Form3 must be set before the folder button is used.
 */
#include "installer/Unit2.h"

#include "installer/Unit3.h"
#include "platform/DesktopEntry.h"
#include "platform/SettingsStore.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// One name serves as the source file, the installed file and the command of both desktop entries,
// so these cannot drift apart.
const QString kPlayerProgram = QStringLiteral("quenda cd player");
const QString kReadMe = QStringLiteral("readme.txt");
// The menu entry's icon, in the user's hicolor theme under the name the entry gives it.
const QString kIconFile = QStringLiteral("quenda-cd-player.svg");
const QString kIconName = QStringLiteral("quenda-cd-player");
const QString kShortcutName = QStringLiteral("quenda cd player.desktop");
// Both the file name written into the applications folder and the id given to
// SetDefaultApplication; the two have to agree for the default to find its entry.
const QString kHandlerId = QStringLiteral("quenda-cd-player.desktop");
// The content type file managers give an inserted audio CD.
const QString kAudioCdType = QStringLiteral("x-content/audio-cdda");
const QString kPlayerName = QStringLiteral("Quenda CD Player");

const QString kNoDevices = QStringLiteral("No Devices Found");
const QString kNotCompleted = QStringLiteral("Installation has not completed");
const QString kDefaultQuestion = QStringLiteral("Would you like to set Quenda CD Player\nAs your default CD Player ?");
const QString kLaunchQuestion = QStringLiteral("Quenda CD Player has been installed\nWould you launch it Now ?");

constexpr int kListRowHeight = 13;
constexpr int kListHeight = 21;

// Fixes the height of the rows in an open list and leaves their width to the standard delegate.
class TListRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kListRowHeight};
    }
};

QLabel* MakeLabel(QWidget* parent, const QString& caption, QPoint place, QWidget* buddy = nullptr)
{
    auto* label = new QLabel(caption, parent);
    label->move(place);
    // A label made by hand has no fitting size yet; MakeListLabel relies on the width set here.
    label->adjustSize();
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

// The labels of the lists stand at their places and end at least 4 pixels
// before their list. Where the page's font is too wide for that, the label's
// font steps down to the largest size that fits, but never below a legible
// one; a caption still too long then reaches further left. It is never cut.
constexpr int kListLabelGap = 4;
constexpr int kSmallestLabelPixels = 9;

// Fits a caption between its place and its list. For a list at x = 184 and a place at x = 104 the
// room is 184 - 4 - 104 = 76 pixels. If the text is still 90 wide at the smallest size, the label
// moves left to 184 - 4 - 90 = 90. The font must be sized in pixels, as SetUpDialogWindow leaves
// it; from 11 the loop takes at most two steps.
QLabel* MakeListLabel(QWidget* parent, const QString& caption, QPoint place, QWidget* list)
{
    QLabel* label = MakeLabel(parent, caption, place, list);
    const int room = list->x() - kListLabelGap - place.x();
    QFont font = label->font();
    while (label->width() > room && font.pixelSize() > kSmallestLabelPixels) {
        font.setPixelSize(font.pixelSize() - 1);
        label->setFont(font);
        label->adjustSize();
    }
    label->move(std::min(place.x(), list->x() - kListLabelGap - label->width()), place.y());
    return label;
}

// A path made only of slashes comes back empty, so InstallationFolder treats the root folder like
// an empty field.
QString RemoveTrailingSlashes(QString path)
{
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// Only a lone ~ or a leading ~/ is replaced. A form such as ~name/cd stays as typed and is later
// taken as a relative path.
QString ExpandHome(const QString& field, const QString& home)
{
    if (field == u'~')
        return home;
    // mid(1) drops the ~ but keeps the slash, so home has to come without one at its end to avoid
    // a double slash.
    if (field.startsWith(QStringLiteral("~/")))
        return home + field.mid(1);
    return field;
}

} // namespace

TImage::TImage(QWidget* parent, QRect place) : QLabel(parent)
{
    setGeometry(place);
}

// Acts on the press, not the release, and for whichever mouse button was used.
void TImage::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    if (OnClick)
        OnClick();
}

TComboBox::TComboBox(QWidget* parent, QRect place) : QComboBox(parent)
{
    setGeometry(place);
    // The combo box is also the delegate's parent, which frees it along with the list.
    setItemDelegate(new TListRowDelegate(this));
}

void TComboBox::SetColor(TColor Value)
{
    // FColored tells a colour that was set from the initial state, so the first call takes effect
    // even if its value equals the one stored.
    if (FColored && FColor == Value)
        return;
    FColor = Value;
    FColored = true;
    update();
}

// Until SetColor is called the style draws the list as usual. After that the field, frame, arrow
// and text are drawn by hand, so the chosen colour fills the whole control whatever the style
// would paint.
void TComboBox::paintEvent(QPaintEvent* event)
{
    if (!FColored) {
        QComboBox::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.fillRect(rect(), ColorToQColor(FColor, palette()));
    painter.setPen(palette().color(QPalette::Dark));
    // A one pixel pen draws the right and bottom edges just beyond the rectangle's size; without
    // the -1 they would fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    QStyleOption arrow = option;
    // Worked out from option.rect while it still covers the whole control; the edit field's
    // rectangle replaces it just below.
    arrow.rect = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);
    option.rect = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter, currentText());
}

// Turns the typed text into an absolute folder ending in a slash, so callers can append a file
// name directly. With the home /home/u, ~/cd// gives /home/u/cd/, and a bare cd is placed under
// the current directory. An empty result means there is no usable folder.
QString InstallationFolder(const QString& field, const QString& home)
{
    const QString folder = RemoveTrailingSlashes(ExpandHome(field, home));
    if (folder.isEmpty())
        return {};
    return QDir::current().absoluteFilePath(folder) + u'/';
}

// Order matters in three places: each list exists before its label, since MakeListLabel reads the
// list's position; the device objects exist before FormCreate, which queries them; and
// SetUpDialogWindow runs first, so that the labels measure themselves in the page's font.
TForm2::TForm2(TInstallerEnvironment& environment) : env_(environment)
{
    SetUpDialogWindow(*this, QStringLiteral("Quenda Installation"), QSize(364, 326));
    Bevel1 = new QFrame(this);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(16, 16, 329, 265);

    Edit1 = new QLineEdit(DefaultFolder(), this);
    Edit1->setGeometry(80, 56, 162, 21);
    Label1 = MakeLabel(this, QStringLiteral("&Install to Directory"), {80, 32}, Edit1);
    Image2 = new TImage(this, {32, 44, 32, 32});
    Image2->setPixmap(style()->standardIcon(QStyle::SP_DirIcon).pixmap(32, 32));
    Button3 = MakeButton(this, QStringLiteral("..."), {256, 56, 26, 21});

    Label4 = MakeLabel(this, QStringLiteral("Please identify your hardware sittings"), {32, 112});
    Image3 = new TImage(this, {32, 140, 32, 32});
    Image3->setPixmap(style()->standardIcon(QStyle::SP_DriveCDIcon).pixmap(32, 32));
    Image4 = new TImage(this, {32, 180, 32, 32});
    Image4->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(32, 32));
    Image5 = new TImage(this, {32, 220, 32, 32});
    Image5->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(32, 32));
    ComboBox1 = new TComboBox(this, {184, 152, 145, kListHeight});
    ComboBox2 = new TComboBox(this, {184, 192, 145, kListHeight});
    ComboBox3 = new TComboBox(this, {184, 232, 145, kListHeight});
    Label2 = MakeListLabel(this, QStringLiteral("&CD Audio Drive"), {104, 155}, ComboBox1);
    Label3 = MakeListLabel(this, QStringLiteral("CD Volume Control"), {88, 194}, ComboBox2);
    Label6 = MakeListLabel(this, QStringLiteral("Master Volume Control"), {72, 234}, ComboBox3);

    Button1 = MakeButton(this, QStringLiteral("&Install"), {56, 296, 114, 25});
    Button2 = MakeButton(this, QStringLiteral("E&xit"), {192, 296, 114, 25});

    AuxVolume1 = new TAuxVolume(env_.auxDevices, this);
    AuxVolume1->SetDeviceID(0);
    CDAux1 = new TCDAux(env_.auxDevices, this);
    MasterAux1 = new TMasterAux(env_.auxDevices, this);

    // The folder picture opens the same folder window as the button with the dots.
    Image2->OnClick = [this] { Button3Click(); };
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    FormCreate();
}

void TForm2::FormCreate()
{
    FillDriveList();
    if (ComboBox1->count() > 0) {
        Button1->setEnabled(true);
        // FillDriveList leaves nothing chosen; this picks the first entry, which is the lowest
        // drive letter because the list was sorted.
        ComboBox1->setCurrentIndex(0);
    }
    FillDeviceLists();
}

// The optical drives under the letters the player gives them; attached images are no drives here.
void TForm2::FillDriveList()
{
    std::vector<platform::Drive> drives = env_.drives.List();
    std::sort(drives.begin(), drives.end(), [](const auto& a, const auto& b) { return a.letter < b.letter; });
    for (const platform::Drive& drive : drives) {
        if (!drive.image)
            ComboBox1->addItem(QString(drive.letter));
    }
    // Adding the first entry to an empty combo box may select it, so the choice is cleared and
    // left to FormCreate.
    ComboBox1->setCurrentIndex(-1);
}

void TForm2::FillDeviceLists()
{
    const auto count = static_cast<quint8>(env_.auxDevices.Count());
    if (count == 0) {
        for (TComboBox* list : {ComboBox2, ComboBox3}) {
            list->addItem(kNoDevices);
            // Shown while nothing is chosen, so the index written stays -1.
            list->setPlaceholderText(kNoDevices);
            list->setCurrentIndex(-1);
            list->setEnabled(false);
        }
        return;
    }
    // AuxVolume1 is moved from device to device just to read the names. Devices are added in
    // number order, so a position in either list is also the device number; PresetDeviceList and
    // ReplaceSettings both depend on that, and sorting or skipping entries would break them.
    for (int device = 0; device < count; ++device) {
        AuxVolume1->SetDeviceID(device);
        AuxVolume1->QueryDeviceCaps();
        ComboBox2->addItem(AuxVolume1->DeviceName());
        ComboBox3->addItem(AuxVolume1->DeviceName());
    }
    PresetDeviceList(*ComboBox2, CDAux1->Active(), CDAux1->DeviceID());
    PresetDeviceList(*ComboBox3, MasterAux1->Active(), MasterAux1->DeviceID());
}

// A device found by its name is locked in its list; otherwise the user picks, from the first.
void TForm2::PresetDeviceList(TComboBox& list, bool found, qint32 device)
{
    // When no device was found by name, the device argument is not used.
    if (!found) {
        list.setCurrentIndex(0);
        return;
    }
    list.setCurrentIndex(device);
    list.setEnabled(false);
    list.SetColor(clBtnHighlight);
}

void TForm2::Button3Click()
{
    // Form3 opens without blocking, so this method returns at once. While the page is disabled,
    // closeEvent also turns down the window manager's close.
    setEnabled(false);
    Form3->show();
    Form3->raise();
}

void TForm2::Button2Click()
{
    env_.MessageBox(kNotCompleted, QMessageBox::Ok);
    env_.Terminate();
}

// Nothing that leads to the player (settings, launcher, menu entry, default
// handler) is written unless the player was copied, so a failed run leaves an
// earlier install as it was; the last box says what failed.
void TForm2::Button1Click()
{
    // Runs the whole installation and ends the installer afterwards, whether it went well or not.
    // If only the read-me cannot be copied, the settings and entries are still written, but
    // FFailures is no longer empty, so the user sees the error box and is not asked about starting
    // the player.
    const QString folder = InstallationFolder(Edit1->text(), env_.shell.HomeFolder());
    // Nothing has been changed at this point, so the page simply stays open for another try.
    if (folder.isEmpty())
        return;
    // Message boxes keep processing events while they are open; a disabled page takes no second
    // Install and no close in the meantime.
    setEnabled(false);
    FFailures.clear();
    // The && keeps CopyFiles from running when the folder could not be made.
    if (MakeInstallationFolder(folder) && CopyFiles(folder)) {
        ReplaceSettings();
        WriteShortcut(folder);
        // InstallIcon runs first, as an argument. If it fails, the handler is still registered,
        // only without an icon, and the failure shows up in the last box. The question is asked
        // only when there is a registered handler to make the default.
        if (RegisterAudioCdHandler(folder, InstallIcon()) && Ask(kDefaultQuestion))
            SetDefaultCdPlayer();
    }
    if (!FFailures.isEmpty())
        env_.MessageBox(kNotCompleted + u'\n' + FFailures.join(u'\n'), QMessageBox::Ok);
    else if (Ask(kLaunchQuestion))
        StartPlayer(folder);
    env_.Terminate();
}

// Clears the old key before writing, so values of an earlier install do not linger. A failed
// removal is noted but does not stop the new values from being written.
void TForm2::ReplaceSettings()
{
    TRegistry key;
    if (!key.DeleteKey(kPlayerSettingsKey))
        Fail(QStringLiteral("cannot remove the old settings from ") + key.FileName());
    if (!key.OpenKey(kPlayerSettingsKey, true)) {
        Fail(QStringLiteral("cannot write the settings to ") + key.FileName());
        return;
    }
    // The first write that throws skips the ones after it; CloseKey below is reached either way.
    try {
        key.WriteString(kDefaultDriveValue, ComboBox1->currentText());
        // The list position is stored as text and equals the device number; with no devices it is
        // -1.
        key.WriteString(kCdVolumeValue, QString::number(ComboBox2->currentIndex()));
        key.WriteString(kMasterVolumeValue, QString::number(ComboBox3->currentIndex()));
    } catch (const EIniFileException& e) {
        Fail(QString::fromUtf8(e.what()));
    }
    key.CloseKey();
}

// The default folder lies in the data folder, which a new account may not have
// yet: it is made with its parents. A folder the user typed gets its last level
// only, so a mistyped parent is told rather than made.
bool TForm2::MakeInstallationFolder(const QString& folder)
{
    const QString path = RemoveTrailingSlashes(folder);
    // Both sides go through InstallationFolder, so the default is recognised however it is
    // spelled: with the home /home/u, a typed ~/.local/share/Quenda/ matches too.
    const bool isDefault = folder == InstallationFolder(DefaultFolder(), env_.shell.HomeFolder());
    const platform::ShellResult made = isDefault ? env_.shell.CreatePath(path) : env_.shell.CreateFolder(path);
    if (!made.ok)
        Fail(QStringLiteral("cannot create the folder ") + path + QStringLiteral(": ") + made.reason);
    return made.ok;
}

// Supplies both the first text of the folder field and the value MakeInstallationFolder compares
// with.
QString TForm2::DefaultFolder() const
{
    return env_.shell.HomeFolder() + QStringLiteral("/.local/share/Quenda");
}

// Whether the player itself was copied; the read-me is copied in any case.
bool TForm2::CopyFiles(const QString& folder)
{
    bool playerCopied = false;
    // A failed player copy does not end the loop, and a failed read-me leaves the result alone;
    // each adds its own line to FFailures.
    for (const QString& name : {kPlayerProgram, kReadMe}) {
        const QString source = QDir(env_.sourceFolder).filePath(name);
        const platform::ShellResult copied = env_.shell.CopyFile(source, folder + name);
        if (!copied.ok)
            Fail(QStringLiteral("cannot copy ") + source + QStringLiteral(" to ") + folder + name + QStringLiteral(": ")
                + copied.reason);
        if (name == kPlayerProgram)
            playerCopied = copied.ok;
    }
    return playerCopied;
}

void TForm2::WriteShortcut(const QString& folder)
{
    const QString desktop = env_.shell.DesktopFolder();
    if (desktop.isEmpty()) {
        // Report and not Fail: a desktop that is switched off is no error, so the line goes out
        // without turning the run into a failed one.
        Report(QStringLiteral("the desktop is switched off (its folder is the home folder): no shortcut"));
        return;
    }
    if (!EnsurePath(desktop, QStringLiteral("the desktop folder")))
        return;
    platform::DesktopEntry shortcut;
    shortcut.name = kPlayerName;
    shortcut.command = {folder + kPlayerProgram};
    shortcut.workingFolder = folder;
    const QString path = desktop + u'/' + kShortcutName;
    const platform::ShellResult written =
        env_.shell.WriteDesktopEntry(path, platform::DesktopEntryText(shortcut), platform::DesktopEntryUse::Launcher);
    if (!written.ok)
        Fail(QStringLiteral("cannot write the desktop shortcut ") + path + QStringLiteral(": ") + written.reason);
}

// The scalable icon in the user's hicolor theme, beside the applications folder
// in the data folder; whether it is there.
bool TForm2::InstallIcon()
{
    // path() drops the last part of the name: /home/u/.local/share/applications gives
    // /home/u/.local/share, and the icon folders are appended to that.
    const QString icons =
        QFileInfo(env_.shell.ApplicationsFolder()).path() + QStringLiteral("/icons/hicolor/scalable/apps");
    if (!EnsurePath(icons, QStringLiteral("the icon folder")))
        return false;
    const QString source = QDir(env_.sourceFolder).filePath(kIconFile);
    const QString target = icons + u'/' + kIconFile;
    const platform::ShellResult copied = env_.shell.CopyFile(source, target);
    if (!copied.ok)
        Fail(QStringLiteral("cannot copy ") + source + QStringLiteral(" to ") + target + QStringLiteral(": ")
            + copied.reason);
    return copied.ok;
}

// The file manager starts the handler of an audio CD with the disc's URI or
// device path. Whether the handler was registered.
bool TForm2::RegisterAudioCdHandler(const QString& folder, bool withIcon)
{
    const QString applications = env_.shell.ApplicationsFolder();
    if (!EnsurePath(applications, QStringLiteral("the applications folder")))
        return false;
    platform::DesktopEntry handler;
    handler.name = kPlayerName;
    handler.comment = QStringLiteral("Play audio CDs on a deck drawn as a hardware CD player");
    handler.command = {folder + kPlayerProgram};
    // In a desktop entry %u stands for a single URI, which is how the inserted disc reaches the
    // player's command line.
    handler.fieldCode = QStringLiteral("%u");
    // Without the copied file the entry names no icon, so it does not point to one this run failed
    // to install.
    if (withIcon)
        handler.icon = kIconName;
    handler.categories = {QStringLiteral("AudioVideo"), QStringLiteral("Audio"), QStringLiteral("Player")};
    handler.mimeTypes = {kAudioCdType};
    const QString path = applications + u'/' + kHandlerId;
    const platform::ShellResult written =
        env_.shell.WriteDesktopEntry(path, platform::DesktopEntryText(handler), platform::DesktopEntryUse::Application);
    if (!written.ok)
        Fail(QStringLiteral("cannot register the audio CD handler ") + path + QStringLiteral(": ") + written.reason);
    return written.ok;
}

void TForm2::SetDefaultCdPlayer()
{
    // Refers to the entry by its id alone, so RegisterAudioCdHandler must have written it first.
    const platform::ShellResult set = env_.shell.SetDefaultApplication(kAudioCdType, kHandlerId);
    if (!set.ok)
        Fail(QStringLiteral("cannot make ") + kHandlerId + QStringLiteral(" the default for audio CDs: ") + set.reason);
}

// Asked for after the last box: a failure has its own box.
void TForm2::StartPlayer(const QString& folder)
{
    const platform::ShellResult started = env_.shell.StartDetached(folder + kPlayerProgram, folder);
    if (started.ok)
        return;
    const QString line =
        QStringLiteral("cannot start ") + folder + kPlayerProgram + QStringLiteral(": ") + started.reason;
    // Fail would be of no use here: FFailures has already been examined by the time the player is
    // started.
    Report(line);
    env_.MessageBox(line, QMessageBox::Ok);
}

bool TForm2::Ask(const QString& question)
{
    // Any answer other than Yes, including one from a box that was dismissed, counts as no.
    return env_.MessageBox(question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Creates the folder along with its parents. The purpose is worded to fit into the message, as in
// "cannot create the icon folder", followed by the path and the reason.
bool TForm2::EnsurePath(const QString& folder, const QString& purpose)
{
    const platform::ShellResult made = env_.shell.CreatePath(folder);
    if (!made.ok)
        Fail(QStringLiteral("cannot create ") + purpose + u' ' + folder + QStringLiteral(": ") + made.reason);
    return made.ok;
}

void TForm2::Report(const QString& line) const
{
    env_.ReportFailure(line);
}

// For errors the user has to see: the line goes to standard error at once and is kept for the last
// box. Report alone leaves the outcome of the run unchanged.
void TForm2::Fail(const QString& line)
{
    Report(line);
    FFailures << line;
}

// The window manager's close stands for Exit, except while Install runs.
void TForm2::closeEvent(QCloseEvent* event)
{
    event->ignore();
    // The page is disabled while the folder window is open as well, so closing is turned down then
    // too.
    if (isEnabled())
        Button2Click();
}
