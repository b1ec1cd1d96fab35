#pragma once
// TSetNameForm: the disc names editor. It works on a scratch copy of the disc's
// names, the catalogue section "TEMPDISC": OK copies it into the disc's own
// section, Cancel (also Escape, or closing the window) throws it away.

#include "platform/PrivateProfile.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;

// The text stored for a name so that reading it gives the name back, as far as
// a catalogue entry can hold it: line breaks become spaces (an entry is one
// line), and quotes keep blanks at either end and quotes around the whole.
QString CatalogueValue(const QString& name);

class TSetNameForm : public QDialog {
    Q_OBJECT
public:
    // Shows an error box: caption, text.
    using ErrorBox = std::function<void(const QString&, const QString&)>;

    TSetNameForm(QString catalogueFile, ErrorBox errorBox, QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QListWidget* ListView1;
    QFrame* Bevel1;
    QPushButton* Button1;
    QPushButton* Button2;
    QMenu* PopupMenu1;
    QAction* Edit3;

    QString DiscSection;
    quint8 TrackCount = 0;
    // The names the disc carries itself (its CD-Text), offered where the catalogue
    // holds none; an empty text offers nothing. Index 0 of TrackNames is track 1.
    QString OfferedArtist;
    QString OfferedTitle;
    QStringList OfferedTrackNames;
    // Open from FillNames until OK or Cancel.
    std::optional<TIniFile> NamesFile;

    // Throws EIniFileException when the scratch copy cannot be written.
    void FillNames();
    // S: the item's label as edited; its "[n]" and line break are not part of the name.
    void ListView1Edited(QObject* Sender, QListWidgetItem* Item, QString& S);
    void Edit3Click(QObject* Sender);
    void Edit2KeyPress(QObject* Sender, QChar& Key);
    // OK (Button1) or Cancel (Button2); a refused write is shown and the editor stays open.
    void Button1Click(QObject* Sender);

    // The label of track index i (0-based) with its name.
    static QString ItemLabel(int index, const QString& name);

protected:
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void Ok();
    void Cancel();
    // Writes a name unless the section already holds exactly it, so names the
    // user left alone keep their bytes.
    void WriteName(const QString& section, const QString& key, const QString& name);

    QString catalogueFile_;
    ErrorBox errorBox_;
};
