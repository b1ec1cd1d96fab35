#pragma once
// TAboutForm: the about box, with the logo, the version, credit lines and the
// way to the project's web page.

#include <QDialog>
#include <QUrl>

class QFrame;
class QLabel;
class QPushButton;

// Opens a web address in the user's default browser.
class TGoToWeb {
public:
    QUrl URL;
    // False when no browser could be started.
    bool Execute() const;
};

// The logo: our compact disc with the ring of the deck's buttons, 100 × 100.
QImage QuendaLogo();

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QPushButton* Button1;
    QPushButton* SpeedButton1;
    TGoToWeb GoToWeb1;

    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
