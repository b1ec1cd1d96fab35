/*
 * Runs the name editor on a deck with a fake disc and compares the catalogue file before, during
 * and after. A test passes its steps to Edit, which arms them and then clicks the deck's button;
 * the steps run inside the modal editor and have to close it. While the editor is open, changed
 * names go to the scratch section TEMPDISC. OK carries them over to the disc's own section, while
 * leaving any other way drops them. The checks read the file itself, because what counts is what
 * is on disk.
 */
#include "DeckFixture.h"
#include "DialogSupport.h"

#include "platform/Paths.h"
#include "player/FSetName.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace {

// An item's name as a screen reader gets it.
QString AccessibleName(QListWidget* list, int row)
{
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
    // The row is counted down on list items only, since the comparison runs last in the condition;
    // other children of the view do not shift the count. If the view has no accessible interface,
    // the loop is skipped and the fallback text makes the comparison fail.
    for (int i = 0; view && i < view->childCount(); ++i) {
        QAccessibleInterface* item = view->child(i);
        if (item && item->role() == QAccessible::ListItem && row-- == 0)
            return item->text(QAccessible::Name);
    }
    return QStringLiteral("<no item>");
}

// Reads without text conversion, so line endings and single-byte letters can be compared exactly.
// A file that cannot be opened reads as empty.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sends one key press directly to the widget, which needs no focus and has been handled when the
// call returns. The text is what the key types; it is empty for keys such as Shift or the arrows.
void TypeKey(QWidget& target, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&target, &press);
}

// Fixture with the ways to prepare a catalogue, work in the modal editor and read back what was
// stored.
class NamesEditorTest : public DeckTest {
protected:
    // A two-track disc (serial 3682) with the catalogue a Windows player left.
    void StartOnWindowsCatalogue()
    {
        // QFile::copy neither creates folders nor overwrites a file, so the folder is made first
        // and no catalogue may exist yet.
        ASSERT_TRUE(QDir().mkpath(ConfigDirectory()));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUENDA_TEST_DATA_DIR "/windows-names.ini"), CatalogueFileName()));
        // Taken before the deck starts, so a change the deck itself made to the file would also
        // show up in a later comparison.
        original = ReadBytes(CatalogueFileName());
        InsertDisc({30, 40});
        Start();
        // The names in the data file apply only if the disc gets this section. The check stops a
        // test early if other track lengths led to another one.
        ASSERT_EQ(deck->DiscSection, QStringLiteral("3682"));
    }

    // Opens the editor, runs `act` in it, and returns the editor's result.
    void Edit(std::function<void(TSetNameForm&)> act)
    {
        // Must be armed before the click, because the click does not return until the editor has
        // closed. The steps in `act` are what closes it.
        WhenModal<TSetNameForm>(std::move(act));
        deck->SetNameButtonClick(deck->SetNameButton);
    }

    QString Stored(const QString& section, const QString& key) const
    {
        // Opens the file anew for each read, so the answer does not come from the editor's own
        // object. The default tells a missing key from an empty name.
        return TIniFile(CatalogueFileName()).ReadString(section, key, QStringLiteral("<missing>"));
    }

    QByteArray original;
};

} // namespace

TEST_F(NamesEditorTest, NeverNamedDiscStartsFromUnknownAndNoName)
{
    InsertDisc({30, 40, 50});
    Start();
    const QString disc = deck->DiscSection;
    Edit([&](TSetNameForm& editor) {
        EXPECT_EQ(editor.windowTitle(), QStringLiteral("Disc No. ") + disc + QStringLiteral(" 3 Tracks"));
        EXPECT_EQ(editor.Edit1->text(), QStringLiteral("Unknown"));
        EXPECT_EQ(editor.Edit2->text(), QStringLiteral("Unknown"));
        ASSERT_EQ(editor.ListView1->count(), 3);
        // A label is the number in brackets, a carriage return and the name. Numbers count from 1
        // and the file's keys from 0, so row 2 shows [3] and is stored under "2".
        EXPECT_EQ(editor.ListView1->item(2)->text(), QStringLiteral("[3]\rNo Name"));
        EXPECT_EQ(AccessibleName(editor.ListView1, 2), QStringLiteral("[3] No Name"))
            << "no raw line break for readers";
        EXPECT_FALSE(editor.Button1->isEnabled());
        // The scratch copy exists while the editor is open; the disc's section does not yet.
        EXPECT_EQ(Stored(QStringLiteral("TEMPDISC"), QStringLiteral("artist")), QStringLiteral("Unknown"));
        EXPECT_EQ(Stored(QStringLiteral("TEMPDISC"), QStringLiteral("2")), QStringLiteral("No Name"));
        EXPECT_FALSE(TIniFile(CatalogueFileName()).SectionExists(disc));

        TypeKey(*editor.Edit1, Qt::Key_Shift, QString());
        EXPECT_FALSE(editor.Button1->isEnabled()) << "a key that types nothing is no key press";
        TypeKey(*editor.Edit1, Qt::Key_Right, QString());
        EXPECT_FALSE(editor.Button1->isEnabled());
        TypeKey(*editor.Edit1, Qt::Key_Return, QStringLiteral("\r"));
        EXPECT_TRUE(editor.Button1->isEnabled()) << "Enter counts, though it changes nothing";
        EXPECT_TRUE(editor.isVisible()) << "Enter never closes the editor";
        editor.Button1->click();
        // The editor's result is 1 after OK and 2 after the ways of leaving it that are tested
        // further down.
        EXPECT_EQ(editor.result(), 1);
    });
    // The whole file is compared, which also proves that the scratch section is gone. OK stores
    // the default names even though none was changed.
    EXPECT_EQ(QString::fromUtf8(ReadBytes(CatalogueFileName())),
        QStringLiteral("[%1]\nartist=Unknown\ntitle=Unknown\n0=No Name\n1=No Name\n2=No Name\n").arg(disc));
}

TEST_F(NamesEditorTest, EditedLabelLosesItsNumberAndGoesToTheScratchCopy)
{
    struct Case {
        const char* edited;
        const char* name;
    };
    // Only the first bracket pair and the carriage return after it are taken off, so "[2]\r[Live]
    // Intro" keeps "[Live]". A text with no closing bracket stays whole. Line breaks inside a name
    // turn into spaces, and "\r\n" gives one space, not two.
    const std::vector<Case> cases = {
        {"[2]\rSecond Song", "Second Song"},
        {"[2]Squeezed", "Squeezed"},
        {"Plain text", "Plain text"},
        {"[no closing bracket", "[no closing bracket"},
        {"[2]\r[Live] Intro", "[Live] Intro"},
        {"[2]\rtwo\r\nlines\nhere", "two lines here"},
    };
    InsertDisc({30, 40});
    Start();
    Edit([&](TSetNameForm& editor) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.edited);
            QString s = QString::fromUtf8(c.edited);
            // The handler changes the text passed to it, so s holds the bare name afterwards,
            // while the label gets its number back.
            editor.ListView1Edited(editor.ListView1, editor.ListView1->item(1), s);
            EXPECT_EQ(s, QString::fromUtf8(c.name));
            EXPECT_EQ(editor.ListView1->item(1)->text(), QStringLiteral("[2]\r") + QString::fromUtf8(c.name));
            EXPECT_EQ(AccessibleName(editor.ListView1, 1), QStringLiteral("[2] ") + QString::fromUtf8(c.name));
            EXPECT_EQ(Stored(QStringLiteral("TEMPDISC"), QStringLiteral("1")), QString::fromUtf8(c.name));
            EXPECT_TRUE(editor.Button1->isEnabled());
        }
        editor.Button1->click();
    });
    // All cases edit the same row, so OK stores the name from the last one.
    EXPECT_EQ(Stored(deck->DiscSection, QStringLiteral("1")), QStringLiteral("two lines here"));
    EXPECT_EQ(Stored(deck->DiscSection, QStringLiteral("0")), QStringLiteral("No Name"));
    EXPECT_FALSE(TIniFile(CatalogueFileName()).SectionExists(QStringLiteral("TEMPDISC")));
}

TEST_F(NamesEditorTest, InPlaceEditorChangesTheNameOnly)
{
    InsertDisc({30, 40});
    Start();
    Edit([&](TSetNameForm& editor) {
        editor.show();
        QListWidgetItem* second = editor.ListView1->item(1);
        editor.ListView1->setCurrentItem(second);
        editor.Edit3Click(editor.Edit3);
        // The field opens with the bare name, without "[2]\r". What is typed is therefore taken as
        // the name as it stands, and "[Demo]" must not be cut off as if it were a number.
        auto* field = qobject_cast<QLineEdit*>(editor.ListView1->indexWidget(editor.ListView1->currentIndex()));
        ASSERT_NE(field, nullptr) << "\"&Edit\" opens the label for editing";
        EXPECT_EQ(field->text(), QStringLiteral("No Name"));
        field->setText(QStringLiteral("[Demo] Take"));
        TypeKey(*field, Qt::Key_Return, QStringLiteral("\r"));
        // On Enter, Qt's item delegate commits the text through a queued call. Without this line
        // the label would still show the old name.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(second->text(), QStringLiteral("[2]\r[Demo] Take"));
        EXPECT_TRUE(editor.isVisible());
        editor.Button1->click();
    });
    EXPECT_EQ(Stored(deck->DiscSection, QStringLiteral("1")), QStringLiteral("[Demo] Take"));
}

TEST_F(NamesEditorTest, CancelEscapeAndCloseLeaveTheFileAsItWas)
{
    StartOnWindowsCatalogue();
    // Three ways out that must all count as Cancel. Each starts from the same file, because the
    // one before it had to leave every byte in place.
    const std::vector<std::pair<const char*, std::function<void(TSetNameForm&)>>> ways = {
        {"Cancel", [](TSetNameForm& e) { e.Button2->click(); }},
        {"Escape", [](TSetNameForm& e) { TypeKey(e, Qt::Key_Escape, QString()); }},
        {"window close", [](TSetNameForm& e) { e.close(); }},
    };
    for (const auto& [way, leave] : ways) {
        SCOPED_TRACE(way);
        Edit([&](TSetNameForm& editor) {
            editor.Edit1->setText(QStringLiteral("Somebody Else"));
            QString renamed = QStringLiteral("Renamed");
            editor.ListView1Edited(editor.ListView1, editor.ListView1->item(0), renamed);
            // Until OK nothing but the scratch copy changes: a crash here loses no name.
            EXPECT_EQ(Stored(QStringLiteral("3682"), QStringLiteral("0")), QStringLiteral("Ouverture"));
            leave(editor);
            EXPECT_EQ(editor.result(), 2);
        });
        EXPECT_EQ(ReadBytes(CatalogueFileName()), original);
    }
}

TEST_F(NamesEditorTest, WindowsMadeNamesSurviveAnEditByteForByte)
{
    StartOnWindowsCatalogue();
    Edit([&](TSetNameForm& editor) {
        // The file holds these letters as single bytes, so reading them right means decoding them
        // first. The title also has a space at either end, which must survive.
        EXPECT_EQ(editor.Edit1->text(), QString::fromUtf8("Les Caf\u00e9s"));
        EXPECT_EQ(editor.Edit2->text(), QString::fromUtf8(" Ch\u00e2teau "));
        EXPECT_EQ(editor.ListView1->item(1)->text(), QStringLiteral("[2]\rFin"));
        QString renamed = QString::fromUtf8("[1]\rPr\u00e9lude");
        editor.ListView1Edited(editor.ListView1, editor.ListView1->item(0), renamed);
        editor.Button1->click();
    });
    QByteArray expected = original;
    // Just one line may differ; the CRLF line ends and the other names stay as they were. In the
    // literal, "\xe9" ends before the "l" because that is no hex digit. A following letter from a
    // to f would be read as part of the escape.
    expected.replace("0=Ouverture\r\n", "0=Pr\xe9lude\r\n");
    EXPECT_EQ(ReadBytes(CatalogueFileName()), expected);
}

TEST_F(NamesEditorTest, NamesTheFileCannotHoldAsTheyAreComeBackAsTyped)
{
    struct Case {
        const char* typed;
        const char* readBack;
    };
    // These contain characters the ini format uses itself, or spaces and quotes that a reader
    // might strip. All of them must come back unchanged except the line break, which becomes a
    // space.
    const std::vector<Case> cases = {
        {"A=B", "A=B"},
        {"[Section] lookalike", "[Section] lookalike"},
        {"ends with ]", "ends with ]"},
        {"  spaced out  ", "  spaced out  "},
        {"\"quoted\"", "\"quoted\""},
        {"'single'", "'single'"},
        {"first\nsecond", "first second"},
    };
    InsertDisc({30, 40});
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Edit([&](TSetNameForm& editor) {
            editor.Edit1->setText(QString::fromUtf8(c.typed));
            // The name is put behind a "[1]\r" prefix, so the brackets in "[Section] lookalike"
            // are not the first pair and are kept.
            QString name = QStringLiteral("[1]\r") + QString::fromUtf8(c.typed);
            editor.ListView1Edited(editor.ListView1, editor.ListView1->item(0), name);
            editor.Button1->click();
        });
        EXPECT_EQ(Stored(deck->DiscSection, QStringLiteral("artist")), QString::fromUtf8(c.readBack));
        EXPECT_EQ(Stored(deck->DiscSection, QStringLiteral("0")), QString::fromUtf8(c.readBack));
        EXPECT_EQ(Stored(deck->DiscSection, QStringLiteral("title")), QStringLiteral("Unknown"))
            << "the next line is intact";
        // The neighbouring keys are checked as well, since a name written with a raw line break
        // would spill into the line after it.
        EXPECT_EQ(Stored(deck->DiscSection, QStringLiteral("1")), QStringLiteral("No Name"));
    }
}

TEST_F(NamesEditorTest, OkRefreshesTheTextLineForTheCurrentState)
{
    InsertDisc({30, 40});
    Start();
    const auto rename = [this] {
        Edit([](TSetNameForm& editor) {
            editor.Edit1->setText(QStringLiteral("ABBA"));
            editor.Edit2->setText(QStringLiteral("GOLD"));
            QString name = QStringLiteral("[1]\rWATERLOO");
            editor.ListView1Edited(editor.ListView1, editor.ListView1->item(0), name);
            editor.Button1->click();
        });
    };
    ASSERT_EQ(deck->PlayerState, psPlaying);
    rename();
    // While playing, the text line names the track; on a stopped deck it names artist and title.
    // OK has to choose by the state the deck is in.
    EXPECT_EQ(Cells(*deck), Glyphs("TRACK 1 WATERLOO"));

    deck->StopButtonClick(deck->StopButton);
    ASSERT_EQ(deck->PlayerState, psStopped);
    // Puts a known text on the line first, so the check after the rename can only pass if OK
    // really redrew it.
    deck->ShowText(QStringLiteral("X"));
    rename();
    EXPECT_EQ(Cells(*deck), Glyphs("ARTIST ABBA  TITLE GOLD"));

    deck->ShowText(QStringLiteral("X"));
    Edit([](TSetNameForm& editor) { editor.Button2->click(); });
    EXPECT_EQ(Cells(*deck), Glyphs("X")) << "Cancel leaves the text line alone";
}

TEST_F(NamesEditorTest, TrayMenuIsGreyWhileTheEditorIsOpen)
{
    InsertDisc({30, 40});
    Start();
    // Filled in while the editor is open and checked afterwards. Starting from false, it also
    // fails the test if the steps never ran.
    bool greyed = false;
    Edit([&](TSetNameForm& editor) {
        greyed = !deck->HideMenu->isEnabled() && !deck->BalloonMenu->isEnabled() && !deck->AboutMenu->isEnabled()
            && !deck->ExitMenu->isEnabled();
        // Empties the record just before closing, so the "SkipTaskbar on" found later must come
        // from the editor's closing or after it.
        platform.Shell().windowCalls.clear();
        editor.Button2->click();
    });
    EXPECT_TRUE(greyed);
    EXPECT_TRUE(deck->HideMenu->isEnabled() && deck->BalloonMenu->isEnabled() && deck->AboutMenu->isEnabled()
        && deck->ExitMenu->isEnabled());
    EXPECT_TRUE(platform.Shell().windowCalls.contains(QStringLiteral("SkipTaskbar on")));
}

TEST_F(NamesEditorTest, RefusedWritesAreShownAndLoseNothing)
{
    // A folder where the catalogue should be: every write fails.
    ASSERT_TRUE(QDir().mkpath(CatalogueFileName()));
    InsertDisc({30, 40});
    Start();
    bool opened = false;
    QTimer watch;
    watch.setSingleShot(true);
    // A guard for the case that the editor opens after all: its modal loop would otherwise wait
    // forever. The timer fires in that loop, notes the fact and closes the dialog. Naming
    // QDialog::done skips any override of it in the dialog's class.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        opened = true;
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->QDialog::done(0);
    });
    watch.start(0);
    deck->SetNameButtonClick(deck->SetNameButton);
    watch.stop();
    EXPECT_FALSE(opened) << "without its scratch copy the editor does not open";
    ASSERT_EQ(errorBoxes.size(), 1);
    EXPECT_TRUE(errorBoxes[0].contains(QStringLiteral("Unable to write to"))) << errorBoxes[0].toStdString();
    EXPECT_TRUE(deck->ExitMenu->isEnabled()) << "the tray menu comes back after a failed editor";
    // Removes the folder that blocked the catalogue, so the second half can open the editor and
    // reach the write made by OK.
    ASSERT_TRUE(QDir(CatalogueFileName()).removeRecursively());

    errorBoxes.clear();
    Edit([&](TSetNameForm& editor) {
        // The key press enables OK; click() on a disabled button does nothing. The text is then
        // set to a value that can be recognised in the file.
        TypeKey(*editor.Edit1, Qt::Key_Space, QStringLiteral(" "));
        editor.Edit1->setText(QStringLiteral("Kept"));
        // The hook answers false at each write step, which makes the save fail although the file
        // itself is writable.
        editor.NamesFile->OnWriteStep = [](TSafeWriteStep) { return false; };
        editor.Button1->click();
        EXPECT_TRUE(editor.isVisible()) << "a refused OK keeps the editor open";
        EXPECT_EQ(errorBoxes.size(), 1);
        EXPECT_EQ(editor.Edit1->text(), QStringLiteral("Kept"));
        // With the hook removed, the same open editor can save on the second try, so the typed
        // name is not lost by the first failure.
        editor.NamesFile->OnWriteStep = nullptr;
        editor.Button1->click();
    });
    EXPECT_EQ(Stored(deck->DiscSection, QStringLiteral("artist")), QStringLiteral("Kept"));
}
