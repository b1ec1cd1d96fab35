// Program entry: the single-instance guard, then the deck and the message loop.

#include "platform/InstanceGuard.h"
#include "platform/TerminationSignals.h"
#include "player/Application.h"
#include "player/test.h"

#include <QMessageBox>

namespace {

const QString kApplicationTitle = QStringLiteral("Quenda Cdplayer");

void ShowErrorBox(const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.exec();
}

void BringForward(TForm1& deck)
{
    if (deck.isMinimized()) {
        deck.showNormal();
        return;
    }
    deck.raise();
    deck.activateWindow();
}

// Messages from later starts: "show", or "wm_user N" for the visualiser switch.
void HandleInstanceMessage(TForm1& deck, const QByteArray& message)
{
    if (message == "show") {
        BringForward(deck);
        return;
    }
    const QList<QByteArray> words = message.split(' ');
    bool isNumber = false;
    const int w = words.size() == 2 ? words[1].toInt(&isNumber) : 0;
    if (words.size() == 2 && words[0] == "wm_user" && isNumber)
        deck.WMUser(w);
}

} // namespace

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    app.setApplicationName(kApplicationTitle);
    app.setQuitOnLastWindowClosed(false);

    platform::InstanceGuard guard(kApplicationTitle);
    if (!guard.Acquire()) {
        guard.Send("show");
        return 0;
    }

    const std::unique_ptr<platform::Platform> system = platform::CreateSystemPlatform();
    TForm1 deck(TDeckEnvironment{*system, app.arguments().mid(1), ShowErrorBox});
    guard.OnMessage = [&deck](const QByteArray& message) { HandleInstanceMessage(deck, message); };
    platform::WatchTerminationSignals(&deck, [&deck] { deck.close(); });
    // The end of the desktop session closes the deck like the power button.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &deck, [&deck] { deck.close(); });
    if (!deck.ShutDownDone())
        deck.show();
    return app.exec();
}
