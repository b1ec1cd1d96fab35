// The player's settings load on any settings file, on a deck of the fake platform.
//
// Input: the bytes of "CD Player.ini". Invariants after LoadSettings:
// - every value is in its documented range: visualiser mode 0..5, the repeat hint matching
//   the repeat face, the balloon check mark matching the balloon switch, the trace pens as
//   the mode sets them, and the deck wholly on the screen;
// - nothing of the file is lost: it still starts with the bytes it held.

#include "FuzzSupport.h"
#include "platform/Paths.h"
#include "platform/fake/FakePlatform.h"
#include "player/test.h"

#include <QApplication>
#include <QScreen>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using quenda_fuzz::Require;

struct Player {
    platform::fake::FakePlatform platform;
    std::unique_ptr<TForm1> deck;
};

Player& ThePlayer()
{
    static Player player;
    return player;
}

QString Describe(const QByteArray& file)
{
    return QStringLiteral("settings file: %1").arg(QString::fromLatin1(file.toPercentEncoding(" =[]")));
}

void CheckDeckIsOnTheScreen(const TForm1& deck, const QString& detail)
{
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QRect frame = deck.frameGeometry();
    Require(frame.left() >= 0 && frame.left() + frame.width() <= screen.width(), "the deck's left edge on the screen",
        detail + QStringLiteral("\nleft %1").arg(frame.left()));
    Require(frame.top() >= 0 && frame.top() + frame.height() <= screen.height(), "the deck's top edge on the screen",
        detail + QStringLiteral("\ntop %1").arg(frame.top()));
}

void CheckValuesInRange(const TForm1& deck, const QString& detail)
{
    Require(deck.SpectrumMode <= 5, "the visualiser mode is 0..5", detail);
    const bool repeat = deck.RepeatButton->Face() == 1;
    Require(deck.RepeatButton->toolTip()
            == (repeat ? QStringLiteral("Repeat mode") : QStringLiteral("Non repeat mode")),
        "the repeat hint names the repeat face", detail);
    Require(deck.BalloonMenu->isChecked() == deck.ShowHints(), "the balloon check mark shows the balloon switch",
        detail);
    if (deck.SpectrumMode == 1)
        Require(deck.GlyphBox1->PenColor == clAqua, "mode 1 draws in aqua", detail);
    if (deck.SpectrumMode == 2)
        Require(deck.GlyphBox1->PenColor == deck.LeftColor && deck.Glyphbox2->PenColor == deck.RightColor,
            "mode 2 draws in the channel colours", detail);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(quenda_fuzz::WorkFolder().path()));
    static QApplication application(*argc, *argv);
    Player& player = ThePlayer();
    player.deck =
        std::make_unique<TForm1>(TDeckEnvironment{player.platform, {}, [](const QString&, const QString&) {}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray file(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QDir().mkpath(ConfigDirectory());
    quenda_fuzz::WriteBytes(SettingsFileName(), file);
    TForm1& deck = *ThePlayer().deck;
    deck.LoadSettings();
    const QString detail = Describe(file);
    CheckValuesInRange(deck, detail);
    CheckDeckIsOnTheScreen(deck, detail);
    // Opening the key may add its section; a damaged UTF-16 file's last half code unit
    // goes when a line follows it.
    const bool utf16 = file.startsWith("\xFF\xFE") || file.startsWith("\xFE\xFF");
    const QByteArray kept = utf16 && file.size() % 2 != 0 ? file.chopped(1) : file;
    Require(quenda_fuzz::ReadBytes(SettingsFileName()).startsWith(kept), "loading keeps the settings file's bytes",
        detail);
    return 0;
}
