#pragma once
// The directory picker "Install to directory": a folder list that starts at the
// current directory, a drive list, OK and Cancel. OK hands the chosen folder to
// the install page; both buttons give the page back. The picker keeps its state
// between openings.

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include <functional>

class TForm2;

// The folder tree list: the folders from the root down to the open folder,
// each indented one step further, then the open folder's own folders (hidden
// ones left out). A click selects a folder; a double click or Enter opens it.
class TDirectoryListBox : public QListWidget {
public:
    explicit TDirectoryListBox(QWidget* parent);

    // The open folder.
    QString Directory() const { return FDirectory; }
    void SetDirectory(const QString& Value);
    // The full path of the row.
    QString GetItemPath(int Index) const;

    std::function<void()> OnClick;

private:
    void Open(int Index);

    QString FDirectory;
};

// The mounted volumes with their names; the folder list does not follow it.
class TDriveComboBox : public QComboBox {
public:
    explicit TDriveComboBox(QWidget* parent);
};

class TForm3 : public QWidget {
public:
    explicit TForm3(TForm2& installPage);

    QLabel* Label1;
    TDirectoryListBox* DirectoryListBox1;
    TDriveComboBox* DriveComboBox1;
    QPushButton* Button1;
    QPushButton* Button2;

    void FormCreate();
    void DirectoryListBox1Click();
    void Button1Click();
    void Button2Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void GiveBackInstallPage();

    TForm2& Form2;
    // The selected folder as it is; the label shows it on one line.
    QString FSelected;
};
