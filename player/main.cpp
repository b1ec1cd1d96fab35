// Program entry: --help and --version, the single-instance guard, then the deck
// and the message loop.

#include "platform/InstanceGuard.h"
#include "platform/ProgramArguments.h"
#include "platform/TerminationSignals.h"
#include "player/Application.h"
#include "player/desktop/Mpris.h"
#include "player/test.h"

#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

const char kUsage[] = "Usage: quenda cd player [DRIVE]\n"
                      "\n"
                      "Plays audio CDs and disc images on a deck drawn as a hardware CD player.\n"
                      "\n"
                      "DRIVE names the drive to play, in any of these forms:\n"
                      "  E  or  E:\\          a drive letter; D is the first optical drive\n"
                      "  /dev/sr0            a drive's device node\n"
                      "  cdda://sr0          a drive as file managers name it; also cdda:///dev/sr0\n"
                      "                      and the GVfs folder .../gvfs/cdda:host=sr0\n"
                      "  /media/user/DISC    the folder a drive's disc is mounted on\n"
                      "  album.cue           a disc image (CUE/BIN, cdrdao TOC, NRG), also as a file:// URI\n"
                      "Without DRIVE the player uses the drive of its \"Default Drive\" setting.\n"
                      "\n"
                      "  --help     show this help and exit\n"
                      "  --version  show the version and exit\n";

// The answer to --help or --version, which needs no display and touches no
// running instance; nullopt for a start of the player.
std::optional<int> AnswerOption(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    const std::string_view option = argv[1];
    if (option == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (option == "--version") {
        std::printf("Quenda CD Player %s\n", QUENDA_VERSION);
        return 0;
    }
    return std::nullopt;
}

const QString kApplicationTitle = QStringLiteral("Quenda Cdplayer");

void ShowErrorBox(const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.exec();
}

// The deck places itself and stays off the task bar, which Wayland allows no
// client: unless the user chose a platform, it runs on X11 (XWayland in a
// Wayland session), and on Wayland only where there is no X server at all.
//
// On X11 the deck's repaints are small strips, the visualiser's 62 times a
// second: sent over the X socket they cost less than through a shared-memory
// image, whose every reuse first waits for the X server to finish reading it.
void SelectWindowPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

// Messages from later starts: "show", or "wm_user N" for the visualiser switch.
void HandleInstanceMessage(TForm1& deck, const QByteArray& message)
{
    // A hidden or minimised deck too: a second start never leaves it out of reach.
    if (message == "show") {
        deck.RestoreDeck();
        return;
    }
    const QList<QByteArray> words = message.split(' ');
    bool isNumber = false;
    const int w = words.size() == 2 ? words[1].toInt(&isNumber) : 0;
    if (words.size() == 2 && words[0] == "wm_user" && isNumber)
        deck.WMUser(w);
}

// When the X server goes away the toolkit ends the process with exit() from the
// event loop, with no close query: the shut-down runs then all the same, as its
// writes need no display.
TForm1* deckAtExit = nullptr;

void ShutDownAtExit()
{
    if (deckAtExit && QThread::currentThread() == deckAtExit->thread())
        deckAtExit->ShutDownUnattended();
}

class ShutDownAtExitScope {
public:
    explicit ShutDownAtExitScope(TForm1& deck)
    {
        deckAtExit = &deck;
        static const bool registered = std::atexit(ShutDownAtExit) == 0;
        (void)registered;
    }
    ~ShutDownAtExitScope() { deckAtExit = nullptr; }
    ShutDownAtExitScope(const ShutDownAtExitScope&) = delete;
    ShutDownAtExitScope& operator=(const ShutDownAtExitScope&) = delete;
};

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> answered = AnswerOption(argc, argv))
        return *answered;
    // Before anything that can block or that leaves something to put back: a signal
    // during the start then still ends the program cleanly.
    platform::WatchTerminationSignals();

    SelectWindowPlatform();
    // The audio server is contacted while the toolkit and the deck are made, so
    // that the disc the deck finds sounds as soon as it plays.
    std::shared_ptr<platform::EarlyStart> early = platform::BeginEarlyStart();
    TApplication app(argc, argv);
    app.setApplicationName(kApplicationTitle);
    app.setQuitOnLastWindowClosed(false);

    platform::InstanceGuard guard(kApplicationTitle);
    switch (guard.Acquire()) {
    case platform::InstanceGuard::Claim::First:
        break;
    case platform::InstanceGuard::Claim::Running:
        guard.Send("show");
        return 0;
    case platform::InstanceGuard::Claim::Refused:
        return 1;
    }

    const std::unique_ptr<platform::Platform> system = platform::CreateSystemPlatform(std::move(early));
    const platform::ProgramArguments arguments(argc, argv);
    TForm1 deck(TDeckEnvironment{*system, arguments.Arguments(), ShowErrorBox});
    guard.OnMessage = [&deck](const QByteArray& message) { HandleInstanceMessage(deck, message); };
    const ShutDownAtExitScope shutDownAtExit(deck);
    platform::HandTerminationSignalsTo(&deck, [&deck] { deck.CloseUnattended(); });
    // The end of the desktop session closes the deck like the power button.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &deck, [&deck] { deck.CloseUnattended(); });
    if (deck.ShutDownDone())
        return app.exec();
    TMpris mpris(deck);
    mpris.Publish();
    deck.show();
    return app.exec();
}
