/*
 * Lets the user pick a folder and puts it into the install page's edit field. Opening a folder
 * rebuilds the list with its signals blocked, so the new selection is then reported by an explicit
 * call of OnClick, from which the form refreshes its stored path and label. OK, Cancel and the
 * window's close all end in the same hand-back, which enables the page again and hides the picker.
 * The drive box is filled once and drives nothing.
 */
#include "installer/Unit3.h"

#include "installer/Forms.h"
#include "installer/Unit2.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStyle>

namespace {

constexpr int kRowHeight = 16;
// Blanks before a row's name per level of depth.
constexpr int kIndent = 2;

// A path on one line: control characters (a line feed in a folder name) as
// their visible pictures, so the label never grows over the folder list.
QString OneLine(QString path)
{
    // A control code keeps its place in the run of pictures: a line feed, 0x0A, becomes 0x240A.
    // Delete, 0x7F, lies outside that run and is mapped by itself.
    for (QChar& c : path) {
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7f)
            c = QChar(0x2421);
    }
    return path;
}

} // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent)
{
    setUniformItemSizes(true);
    setIconSize(QSize(kRowHeight - 2, kRowHeight - 2));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Following the current row lets the arrow keys select as a click does; row -1 means there is
    // none.
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && OnClick)
            OnClick();
    });
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { Open(row(item)); });
}

void TDirectoryListBox::SetDirectory(const QString& Value)
{
    FDirectory = QDir::cleanPath(QFileInfo(Value).absoluteFilePath());
    // Without this, clear() and the setCurrentRow below could call OnClick while the rows are
    // being replaced.
    const QSignalBlocker quiet(this);
    clear();
    const QIcon opened = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirIcon);
    const auto add = [this](const QIcon& icon, const QString& text, const QString& path, int depth) {
        auto* item = new QListWidgetItem(icon, QString(depth * kIndent, u' ') + text, this);
        item->setData(Qt::UserRole, path);
        item->setSizeHint(QSize(0, kRowHeight));
    };

    QStringList levels = FDirectory.split(u'/', Qt::SkipEmptyParts);
    QString path = QStringLiteral("/");
    add(opened, path, path, 0);
    // For /home/music the rows are "/", "home" after 2 blanks and "music" after 4; the folders
    // inside music follow at depth 3, after 6.
    for (int depth = 0; depth < levels.size(); ++depth) {
        path = QDir(path).filePath(levels[depth]);
        add(opened, levels[depth], path, depth + 1);
    }
    // Taken before the children are added, so it is the open folder's row: 2 in that example, 0
    // for the root.
    const int open = count() - 1;
    const QStringList children =
        QDir(FDirectory).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& child : children)
        add(closed, child, QDir(FDirectory).filePath(child), static_cast<int>(levels.size()) + 1);
    setCurrentRow(open);
}

QString TDirectoryListBox::GetItemPath(int Index) const
{
    // An index outside the list, -1 included, has no item and gives an empty path.
    const QListWidgetItem* row = item(Index);
    return row ? row->data(Qt::UserRole).toString() : QString();
}

void TDirectoryListBox::Open(int Index)
{
    const QString path = GetItemPath(Index);
    if (path.isEmpty() || path == FDirectory)
        return;
    SetDirectory(path);
    if (OnClick)
        OnClick();
}

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    const QIcon drive = style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const QString name = volume.name().isEmpty() ? QString::fromUtf8(volume.device()) : volume.name();
        addItem(drive, volume.rootPath() + QStringLiteral(" [") + name + u']');
    }
    const QString current = QStorageInfo(QDir::currentPath()).rootPath();
    for (int i = 0; i < count(); ++i) {
        // The " [" ends the path, so a current volume "/" does not match the row of "/home".
        if (itemText(i).startsWith(current + QStringLiteral(" [")))
            setCurrentIndex(i);
    }
}

TForm3::TForm3(TForm2& installPage) : Form2(installPage)
{
    SetUpDialogWindow(*this, QStringLiteral("Install to directory"), QSize(281, 296));
    Label1 = new QLabel(this);
    Label1->setTextFormat(Qt::PlainText);
    Label1->move(16, 8);
    DirectoryListBox1 = new TDirectoryListBox(this);
    DirectoryListBox1->setGeometry(16, 32, 249, 201);
    DriveComboBox1 = new TDriveComboBox(this);
    DriveComboBox1->setGeometry(16, 240, 209, DriveComboBox1->sizeHint().height());
    Button1 = MakeButton(this, QStringLiteral("&OK"), QRect(32, 264, 105, 25));
    Button2 = MakeButton(this, QStringLiteral("&Cancel"), QRect(144, 264, 105, 25));

    // OnClick is still unset here, and the signals are blocked anyway; FormCreate at the end makes
    // the first selection and fills the label.
    DirectoryListBox1->SetDirectory(QDir::currentPath());
    DirectoryListBox1->OnClick = [this] { DirectoryListBox1Click(); };
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    FormCreate();
}

void TForm3::FormCreate()
{
    DirectoryListBox1Click();
}

void TForm3::DirectoryListBox1Click()
{
    FSelected = DirectoryListBox1->GetItemPath(DirectoryListBox1->currentRow());
    Label1->setText(OneLine(FSelected));
    Label1->adjustSize();
}

void TForm3::Button1Click()
{
    Form2.Edit1->setText(FSelected);
    GiveBackInstallPage();
}

void TForm3::Button2Click()
{
    GiveBackInstallPage();
}

void TForm3::GiveBackInstallPage()
{
    Form2.show();
    Form2.setEnabled(true);
    hide();
}

// The window manager's close stands for Cancel: the install page must not stay disabled.
void TForm3::closeEvent(QCloseEvent* event)
{
    // Ignoring the event leaves hiding to the hand-back.
    event->ignore();
    Button2Click();
}
