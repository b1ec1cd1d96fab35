// Program entry of setup: the licence page, the install page and the directory
// picker, created in that order; the licence page is shown.

#include "installer/Forms.h"
#include "installer/Unit1.h"
#include "installer/Unit2.h"
#include "installer/Unit3.h"
#include "platform/Platform.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(kApplicationTitle);
    app.setQuitOnLastWindowClosed(false);

    const std::unique_ptr<platform::Platform> system = platform::CreateSystemPlatform();
    const std::unique_ptr<platform::AuxDevices> auxDevices = system->CreateAuxDevices();
    const std::unique_ptr<platform::DesktopShell> shell = platform::CreateSystemDesktopShell();
    TInstallerEnvironment environment{system->Drives(), *auxDevices, *shell, QCoreApplication::applicationDirPath(),
        ShowInstallerMessage, WriteFailureLine, [] { QCoreApplication::exit(0); }};

    // Ending is exit, not quit: quit first asks every window to close, and the
    // pages answer a close with the message of Disagree and Exit.
    TForm1 Form1(environment);
    TForm2 Form2(environment);
    TForm3 Form3(Form2);
    Form1.Form2 = &Form2;
    Form2.Form3 = &Form3;
    Form1.show();
    return app.exec();
}
