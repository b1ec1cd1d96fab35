/*
 * Shows the licence text and lets the user go on or leave. Agree opens the install page and hides
 * this one; Disagree and the window manager's close share one path, which shows a message and then
 * ends the installer through the environment. The page writes nothing itself, and it keeps only a
 * reference to the environment, which must therefore outlive it.
 */
#include "installer/Unit1.h"

#include "installer/Unit2.h"

#include <QCloseEvent>

// A const pointer at namespace scope would be local to this source file; the extern declaration in
// the header, included above, is what lets other files link to it.
const char* const kLicenceText = "QUENDA CD PLAYER - LICENCE AGREEMENT\n"
                                 "\n"
                                 "Please read this agreement before you install Quenda CD Player. By choosing "
                                 "Agree you accept it; if you do not accept it, choose Disagree and nothing "
                                 "will be installed.\n"
                                 "\n"
                                 "1. You may install and use Quenda CD Player on any number of computers, and "
                                 "give copies of it to others, free of charge, as long as each copy carries "
                                 "this agreement unchanged.\n"
                                 "\n"
                                 "2. You may not sell Quenda CD Player, nor pass it off as the work of anyone "
                                 "but its authors.\n"
                                 "\n"
                                 "3. Quenda CD Player plays the audio CDs and disc images that you own or may "
                                 "lawfully play. You alone are responsible for what you play with it.\n"
                                 "\n"
                                 "4. The installer copies the player and its read-me into the folder you "
                                 "choose, stores your drive and volume choices in the player's settings file, "
                                 "puts a launcher on your desktop and registers the player as a handler of "
                                 "audio CDs for your user account. Nothing is written outside your home "
                                 "folder unless you choose such an installation folder yourself.\n"
                                 "\n"
                                 "5. Quenda CD Player is provided as it is, without warranty of any kind, "
                                 "express or implied, including the warranties of merchantability and "
                                 "fitness for a particular purpose. In no event shall its authors be liable "
                                 "for any damage arising from its use or from its being unusable.\n"
                                 "\n"
                                 "6. This agreement ends when you remove every copy of Quenda CD Player "
                                 "from your computers.\n";

TForm1::TForm1(TInstallerEnvironment& environment) : env_(environment)
{
    SetUpDialogWindow(*this, QStringLiteral("Quenda Installation"), QSize(365, 327));
    // QUENDA_VERSION is joined to the text by the compiler, so it has to be defined as a quoted
    // string literal.
    Panel1 = new QLabel(QStringLiteral("Quenda CD Player version " QUENDA_VERSION), this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setGeometry(8, 8, 345, 25);
    Memo1 = new QPlainTextEdit(QString::fromUtf8(kLicenceText), this);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setGeometry(8, 40, 345, 241);
    Button1 = MakeButton(this, QStringLiteral("&Agree"), {56, 296, 114, 25});
    Button2 = MakeButton(this, QStringLiteral("&Disagree"), {192, 296, 114, 25});
    // Passing this as the context object ends the connection with the page, so the lambda cannot
    // run on a destroyed one.
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TForm1::Button1Click()
{
    // Form2 starts as null and must be set before Agree can be pressed. Showing it before hiding
    // this page keeps one of the two on screen throughout.
    Form2->show();
    hide();
}

void TForm1::Button2Click()
{
    // The answer is not looked at, since OK is the only button offered.
    env_.MessageBox(QStringLiteral("Installation has not completed"), QMessageBox::Ok);
    env_.Terminate();
}

// The window manager's close stands for Disagree.
void TForm1::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps Qt from closing the window by itself; how the installer ends is
    // left to Terminate.
    event->ignore();
    Button2Click();
}
