/*
 * Edits the artist, title and track names of one disc by way of a scratch section in the catalogue
 * file. The caller sets DiscSection, TrackCount and the offered names, then calls FillNames, which
 * opens NamesFile, fills the controls and copies the names to the scratch section. A track edit is
 * written there at once, while artist and title stay in their edit boxes. Ok copies everything to
 * the disc's own section; Ok and Cancel both erase the scratch section, close the file and end the
 * dialog.
 */
#include "player/FSetName.h"

#include "player/FormFont.h"
#include "player/test.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

const QString kTempDisc = QStringLiteral("TEMPDISC");
const QString kArtist = QStringLiteral("artist");
const QString kTitle = QStringLiteral("title");
const QString kNoName = QStringLiteral("No Name");
const QString kUnknown = QStringLiteral("Unknown");

// An empty offered name means that nothing was offered.
QString OfferedOr(const QString& offered, const QString& fallback)
{
    return offered.isEmpty() ? fallback : offered;
}

// A read gives at most 1023 characters; two are kept for the quotes a name may need.
constexpr int kMaxNameLength = 1021;
constexpr int kEditorWidth = 140;

// Line feed is not listed: CatalogueValue runs OneLine first, which has already made it a space.
bool IsProfileBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x1A);
}

// NUL and the Unicode line and paragraph separators count as breaks too, so each becomes a space.
bool IsLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n' || c == QChar(0) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Each line break (CR LF counts as one) becomes a space.
QString OneLine(const QString& text)
{
    // For example, "A", CR LF, "B", LF, "C" becomes "A B C", while LF followed by CR is two breaks
    // and gives two spaces.
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!IsLineBreak(text[i])) {
            line += text[i];
            continue;
        }
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        line += u' ';
    }
    return line;
}

// Pasted line breaks show as the spaces they will be stored as.
void KeepOneLine(QLineEdit* edit)
{
    const QString line = OneLine(edit->text());
    if (line == edit->text())
        return;
    // setText moves the cursor to the end, so its place is saved and put back. It does not emit
    // textEdited, so this cannot call itself again.
    const int cursor = edit->cursorPosition();
    edit->setText(line);
    edit->setCursorPosition(cursor);
}

QImage CompactDiscImage()
{
    // Three circles share the centre (8, 8), for instance 1 + 14 / 2 and 6.5 + 3 / 2; the
    // transparent rest lets the list show through.
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x60, 0x60, 0x70));
    p.setBrush(QColor(0xC8, 0xD8, 0xE8));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setBrush(QColor(0xE8, 0xC8, 0xF0));
    p.drawEllipse(QRectF(4, 4, 8, 8));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(6.5, 6.5, 3, 3));
    return image;
}

// The part of a label before the name: "[n]" and its line break.
// A label with its number above the name; readers get it on one line.
void SetLabel(QListWidgetItem& item, const QString& label)
{
    item.setText(label);
    item.setData(Qt::AccessibleTextRole, QString(label).replace(u'\r', u' '));
}

// Takes the number part off what ItemLabel builds: "[3]", CR, "Intro" gives "[3]" with its CR. A
// label without a CR gives an empty prefix, so the whole text counts as the name.
QString LabelPrefix(const QString& label)
{
    const qsizetype lineBreak = label.indexOf(u'\r');
    return lineBreak < 0 ? QString() : label.left(lineBreak + 1);
}

// Shows a label's number above its name, and edits the name alone.
class TrackNameDelegate final : public QStyledItemDelegate {
public:
    // The list is the delegate's parent and so deletes it; setItemDelegate does not take
    // ownership. The list must therefore exist before the delegate is made.
    explicit TrackNameDelegate(TSetNameForm& form) : QStyledItemDelegate(form.ListView1), form_(form) {}

    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        // Only the drawn text gets the line feed; the item keeps its CR, which LabelPrefix
        // searches for.
        return QStyledItemDelegate::displayText(value.toString().replace(u'\r', u'\n'), locale);
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setMaxLength(kMaxNameLength);
        QObject::connect(editor, &QLineEdit::textEdited, editor, [editor] { KeepOneLine(editor); });
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        const QString label = index.data(Qt::EditRole).toString();
        static_cast<QLineEdit*>(editor)->setText(label.mid(LabelPrefix(label).size()));
    }

    // Does not write to the model. The number is put back before the typed name and the whole goes
    // to ListView1Edited, which changes the label only after the scratch section has taken the
    // name.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        QString edited = LabelPrefix(index.data(Qt::EditRole).toString()) + static_cast<QLineEdit*>(editor)->text();
        form_.ListView1Edited(form_.ListView1, form_.ListView1->item(index.row()), edited);
    }

    // Over the name, wide enough to read, within the list.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const QRect visible = form_.ListView1->viewport()->rect();
        // The width is capped at the visible width, which also keeps the clamp below valid, as its
        // upper bound cannot fall under its lower one.
        QRect place(0, 0, std::min(kEditorWidth, visible.width()), editor->sizeHint().height());
        place.moveCenter(QPoint(option.rect.center().x(), option.rect.bottom() - place.height() / 2));
        // For an item at the left edge, 70 wide, the centred 140-wide editor would start near -35;
        // the clamp moves it to 0.
        place.moveLeft(std::clamp(place.left(), visible.left(), visible.right() + 1 - place.width()));
        editor->setGeometry(place);
    }

private:
    TSetNameForm& form_;
};

QLabel* MakeCaption(QWidget* parent, const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text, parent);
    QFont font(QStringLiteral("MS Serif"));
    font.setPixelSize(11);
    font.setBold(true);
    label->setFont(font);
    label->setBuddy(buddy);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, QRect place)
{
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(place);
    // Enter never closes the editor.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Quotes a name that a profile read would otherwise change by trimming blanks at its ends or
// stripping a matching pair of quotes. A name with a leading space is wrapped in quotes, and one
// already in quotes gets a second pair; quotes inside, as in Say "hi" now, need nothing. An empty
// name stays empty.
QString CatalogueValue(const QString& name)
{
    const QString line = OneLine(name);
    if (line.isEmpty())
        return line;
    const bool blankAtEnd = IsProfileBlank(line.front()) || IsProfileBlank(line.back());
    // The size test keeps a lone quote mark from counting as both ends of a pair.
    const bool quotedWhole =
        line.size() >= 2 && (line.front() == u'"' || line.front() == u'\'') && line.back() == line.front();
    return blankAtEnd || quotedWhole ? u'"' + line + u'"' : line;
}

TSetNameForm::TSetNameForm(QString catalogueFile, ErrorBox errorBox, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      catalogueFile_(std::move(catalogueFile)), errorBox_(std::move(errorBox))
{
    setFixedSize(321, 304);
    setFont(FormFont(10));
    CreateControls();
}

void TSetNameForm::CreateControls()
{
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(107, 8, 178, 21);
    Edit2 = new QLineEdit(this);
    Edit2->setGeometry(107, 32, 178, 21);
    Label1 = MakeCaption(this, QStringLiteral("&Artist Name"), Edit1);
    Label2 = MakeCaption(this, QStringLiteral("&Title Name"), Edit2);
    PlaceRightAligned({{Label1, QRect(36, 12, 64, 13)}, {Label2, QRect(43, 34, 57, 13)}});
    for (QLineEdit* edit : {Edit1, Edit2}) {
        edit->setMaxLength(kMaxNameLength);
        edit->installEventFilter(this);
        // A paste or drop with the mouse changes the name as much as a key does.
        connect(edit, &QLineEdit::textEdited, this, [this, edit] {
            KeepOneLine(edit);
            // textEdited comes from the user's edits only, so filling the boxes with setText
            // leaves OK disabled.
            Button1->setEnabled(true);
        });
    }

    ListView1 = new QListWidget(this);
    ListView1->setGeometry(16, 64, 289, 193);
    ListView1->setViewMode(QListView::IconMode);
    ListView1->setIconSize(QSize(16, 16));
    ListView1->setGridSize(QSize(70, 52));
    ListView1->setMovement(QListView::Static);
    ListView1->setResizeMode(QListView::Adjust);
    ListView1->setWrapping(true);
    ListView1->setWordWrap(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // The delegate uses the form's ListView1 in its constructor, so this must follow the list's
    // creation.
    ListView1->setItemDelegate(new TrackNameDelegate(*this));
    PopupMenu1 = new QMenu(this);
    Edit3 = PopupMenu1->addAction(QStringLiteral("&Edit"));
    connect(Edit3, &QAction::triggered, this, [this] { Edit3Click(Edit3); });
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView1, &QWidget::customContextMenuRequested, this,
        [this](QPoint at) { PopupMenu1->exec(ListView1->viewport()->mapToGlobal(at)); });

    Bevel1 = new QFrame(this);
    Bevel1->setGeometry(16, 263, 289, 2);
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);

    Button1 = MakeButton(this, QStringLiteral("&OK"), QRect(56, 272, 97, 25));
    Button1->setEnabled(false);
    Button2 = MakeButton(this, QStringLiteral("&Cancel"), QRect(168, 272, 97, 25));
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    // Both buttons share one handler, which tells them apart by the sender.
    connect(Button2, &QPushButton::clicked, this, [this] { Button1Click(Button2); });
}

// The index counts from 0 and the shown number from 1: index 0 with "Intro" gives "[1]", CR,
// "Intro".
QString TSetNameForm::ItemLabel(int index, const QString& name)
{
    return u'[' + QString::number(index + 1) + u']' + u'\r' + name;
}

// Needs DiscSection, TrackCount and the offered names to be set. Each name is read from the disc's
// section, with the offered name as the default for a missing entry and a fixed text when nothing
// was offered. The scratch section receives the same values, so Ok finds a name for each track
// even if none was edited. A failing catalogue write throws to the caller.
void TSetNameForm::FillNames()
{
    NamesFile.emplace(catalogueFile_);
    setWindowTitle(
        QStringLiteral("Disc No. ") + DiscSection + u' ' + QString::number(TrackCount) + QStringLiteral(" Tracks"));
    const QString artist = NamesFile->ReadString(DiscSection, kArtist, OfferedOr(OfferedArtist, kUnknown));
    NamesFile->WriteString(kTempDisc, kArtist, CatalogueValue(artist));
    const QString title = NamesFile->ReadString(DiscSection, kTitle, OfferedOr(OfferedTitle, kUnknown));
    NamesFile->WriteString(kTempDisc, kTitle, CatalogueValue(title));
    Edit1->setText(artist);
    Edit2->setText(title);
    const QIcon disc(QPixmap::fromImage(CompactDiscImage()));
    ListView1->clear();
    // Track keys count from 0, so track 1 is stored under "0". value(i) gives an empty string past
    // the end of a short list, which then falls back to kNoName.
    for (int i = 0; i < TrackCount; ++i) {
        const QString name =
            NamesFile->ReadString(DiscSection, QString::number(i), OfferedOr(OfferedTrackNames.value(i), kNoName));
        auto* item = new QListWidgetItem(disc, QString(), ListView1);
        SetLabel(*item, ItemLabel(i, name));
        // List items are not editable by default; without this flag neither the mouse, the edit
        // key nor the menu would open the editor.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        NamesFile->WriteString(kTempDisc, QString::number(i), CatalogueValue(name));
    }
}

void TSetNameForm::ListView1Edited(QObject*, QListWidgetItem* Item, QString& S)
{
    // Removes the number up to the first "]" and its CR. As setModelData puts the number in front,
    // a name with brackets of its own survives: "[2]", CR, "[Live] Song" leaves "[Live] Song".
    if (S.startsWith(u'[')) {
        const qsizetype close = S.indexOf(u']');
        if (close >= 0) {
            S.remove(0, close + 1);
            if (S.startsWith(u'\r'))
                S.remove(0, 1);
        }
    }
    S = OneLine(S);
    const int index = ListView1->row(Item);
    try {
        // The row is the track's key, so the list's order must stay that of the tracks.
        NamesFile->WriteString(kTempDisc, QString::number(index), CatalogueValue(S));
    } catch (const EIniFileException& e) {
        // The label keeps the name the scratch copy holds.
        errorBox_(QApplication::applicationName(), QString::fromUtf8(e.what()));
        return;
    }
    SetLabel(*Item, ItemLabel(index, S));
    Button1->setEnabled(true);
}

void TSetNameForm::Edit3Click(QObject*)
{
    QListWidgetItem* item = ListView1->currentItem();
    // The current item can be unselected; then there is nothing to edit.
    if (item && item->isSelected())
        ListView1->editItem(item);
}

void TSetNameForm::Edit2KeyPress(QObject*, QChar&)
{
    Button1->setEnabled(true);
}

bool TSetNameForm::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == Edit1 || watched == Edit2) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keys that type a character, as Enter and Backspace do; not Shift or the arrows.
        if (!key->text().isEmpty()) {
            // A copy is passed because Edit2KeyPress takes a reference; a change to it would not
            // reach the event.
            QChar typed = key->text().front();
            Edit2KeyPress(watched, typed);
        }
        // Enter moves to the next control, and returning true keeps the key from the edit box and
        // the dialog.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TSetNameForm::Button1Click(QObject* Sender)
{
    // The file may be closed here, as before FillNames or after Ok or Cancel; both of those need
    // it open.
    if (!NamesFile)
        NamesFile.emplace(catalogueFile_);
    // A failure in Ok or Cancel leaves before done() is reached, so after the error box the dialog
    // is still open and the user can try again or cancel.
    try {
        if (Sender == Button1)
            Ok();
        else
            Cancel();
    } catch (const EIniFileException& e) {
        errorBox_(QApplication::applicationName(), QString::fromUtf8(e.what()));
    }
}

// Writes only a name that differs from the stored one. ValueExists is needed because a missing key
// and an empty value both read as an empty string: without it, clearing a name that has no entry
// yet would store nothing. The comparison uses the unquoted line, as quotes are added only for
// writing.
void TSetNameForm::WriteName(const QString& section, const QString& key, const QString& name)
{
    const QString line = OneLine(name);
    if (NamesFile->ValueExists(section, key) && NamesFile->ReadString(section, key, QString()) == line)
        return;
    NamesFile->WriteString(section, key, CatalogueValue(line));
}

// Artist and title come straight from the edit boxes, tracks from the scratch section, which is
// therefore erased only after the last copy. Names written before a failure stay in the disc's
// section.
void TSetNameForm::Ok()
{
    WriteName(DiscSection, kArtist, Edit1->text());
    WriteName(DiscSection, kTitle, Edit2->text());
    for (int i = 0; i < TrackCount; ++i)
        WriteName(DiscSection, QString::number(i), NamesFile->ReadString(kTempDisc, QString::number(i), kNoName));
    NamesFile->EraseSection(kTempDisc);
    // The file is closed before done() ends the dialog, so the catalogue is no longer held when
    // the caller goes on.
    NamesFile.reset();
    done(1);
}

void TSetNameForm::Cancel()
{
    NamesFile->EraseSection(kTempDisc);
    NamesFile.reset();
    done(2);
}

// Escape arrives here. It takes the Cancel button's path instead of QDialog's own, so the scratch
// section is erased as well.
void TSetNameForm::reject()
{
    Button1Click(Button2);
}

void TForm1::SetNameButtonClick(QObject*)
{
    EnableTrayMenu(false);
    // However the editor ends, the menu comes back: Exit must stay reachable.
    const auto enableMenu = qScopeGuard([this] { EnableTrayMenu(true); });
    {
        // The inner block destroys the editor before the ApplyHideForm at the end; the menu guard,
        // declared outside it, runs last.
        TSetNameForm SetNameForm(CatalogueFile(), environment_.errorBox, this);
        SetNameForm.DiscSection = DiscSection;
        SetNameForm.TrackCount = TrackCount;
        SetNameForm.OfferedArtist = CdTextArtist();
        // Number 0 asks for the disc's title. The loop then appends from track 1 on, so list index
        // i holds track i + 1, as FillNames expects.
        SetNameForm.OfferedTitle = CdTextName(0);
        for (int track = 1; track <= TrackCount; ++track)
            SetNameForm.OfferedTrackNames.append(CdTextName(static_cast<quint8>(track)));
        try {
            SetNameForm.FillNames();
        } catch (const EIniFileException& e) {
            // The catalogue is closed before the error box waits for the user; the editor is never
            // shown in this case.
            SetNameForm.NamesFile.reset();
            environment_.errorBox(QApplication::applicationName(), QString::fromUtf8(e.what()));
            NoTask1->ApplyHideForm();
            return;
        }
        CentreDialog(SetNameForm);
        if (SetNameForm.exec() == 1)
            RefreshTextAfterNaming();
    }
    NoTask1->ApplyHideForm();
}

void TForm1::RefreshTextAfterNaming()
{
    // A directly picked track comes before the playing one. When stopped, the disc title is shown
    // again; in other states the text stays as it is.
    if (DirectPick)
        ShowTrackName(PickedTrack);
    else if (PlayerState == psPlaying || PlayerState == psPausing)
        ShowTrackName(PlayOrder[PlayPosition]);
    else if (PlayerState == psStopped)
        ShowDiscTitle();
    // The names are the current track's too.
    emit Changed(TDeckChange::Track); // NOLINT(readability-misleading-indentation): "emit" expands to nothing
}
