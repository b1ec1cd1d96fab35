#pragma once
// The install page "Quenda Installation": the installation folder, the CD
// drive and the two volume devices, and Install, which writes the player's
// settings, copies the player and its read-me, puts a launcher on the desktop,
// registers the player as a handler of audio CDs (the default one if the user
// agrees), offers to start it and ends the installer. A step that fails leaves
// one line on standard error and is named in the last box, which then says that
// the installation has not completed.

#include "components/CDAux.h"
#include "components/Colour.h"
#include "components/MyAuxVolume.h"
#include "components/masteraux.h"
#include "installer/Forms.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <functional>

class TForm3;

// A picture that can be clicked.
class TImage : public QLabel {
public:
    TImage(QWidget* parent, QRect place);
    std::function<void()> OnClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A fixed drop-down list with rows 13 pixels high. Once given a colour it
// paints its background in it, enabled or not.
class TComboBox : public QComboBox {
public:
    TComboBox(QWidget* parent, QRect place);
    void SetColor(TColor Value);
    TColor Color() const { return FColor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TColor FColor = 0;
    bool FColored = false;
};

// The installation folder a field names: a leading "~" is the home folder, a
// relative path is taken from the current folder, trailing slashes are
// removed and one is appended. Empty when the field is empty or only slashes.
QString InstallationFolder(const QString& field, const QString& home);

class TForm2 : public QWidget {
public:
    explicit TForm2(TInstallerEnvironment& environment);

    // The picker that "..." opens.
    TForm3* Form3 = nullptr;

    QFrame* Bevel1;
    QLabel* Label1;
    TImage* Image2;
    QLineEdit* Edit1;
    QPushButton* Button3;
    QLabel* Label4;
    TImage* Image3;
    TImage* Image4;
    TImage* Image5;
    QLabel* Label2;
    TComboBox* ComboBox1;
    QLabel* Label3;
    TComboBox* ComboBox2;
    QLabel* Label6;
    TComboBox* ComboBox3;
    QPushButton* Button1;
    QPushButton* Button2;
    TAuxVolume* AuxVolume1;
    TCDAux* CDAux1;
    TMasterAux* MasterAux1;

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FillDriveList();
    void FillDeviceLists();
    void PresetDeviceList(TComboBox& list, bool found, qint32 device);
    QString DefaultFolder() const;
    void ReplaceSettings();
    bool MakeInstallationFolder(const QString& folder);
    bool CopyFiles(const QString& folder);
    void WriteShortcut(const QString& folder);
    bool InstallIcon();
    bool RegisterAudioCdHandler(const QString& folder, bool withIcon);
    void SetDefaultCdPlayer();
    void StartPlayer(const QString& folder);
    bool Ask(const QString& question);
    // Makes a folder with its parents; false, with a line, when that fails.
    bool EnsurePath(const QString& folder, const QString& purpose);
    // A line on standard error.
    void Report(const QString& line) const;
    // A failed step: its line, also kept for the last box.
    void Fail(const QString& line);

    TInstallerEnvironment& env_;
    QStringList FFailures;
};
