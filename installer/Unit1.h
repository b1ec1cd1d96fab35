#pragma once
// The licence page "Quenda Installation", the installer's main window: Agree
// goes on to the install page, Disagree ends the installer.

#include "installer/Forms.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

class TForm2;

// The licence agreement shown on the page.
extern const char* const kLicenceText;

class TForm1 : public QWidget {
public:
    explicit TForm1(TInstallerEnvironment& environment);

    // The install page that Agree shows.
    TForm2* Form2 = nullptr;

    QLabel* Panel1;
    QPlainTextEdit* Memo1;
    QPushButton* Button1;
    QPushButton* Button2;

    void Button1Click();
    void Button2Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TInstallerEnvironment& env_;
};
