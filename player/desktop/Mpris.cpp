#include "player/desktop/Mpris.h"

#include "platform/Paths.h"
#include "player/test.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.quenda_cd_player");
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

constexpr qint64 kMicrosPerSecond = 1000000;
// The most seconds a seek needs: across a whole track of 99:59.
constexpr qint64 kMostSeconds = 99 * 60 + 59;

// Microseconds as whole seconds, to the nearest, without overflow at either end.
qint64 RoundedSeconds(qint64 micros)
{
    qint64 seconds = micros / kMicrosPerSecond;
    const qint64 rest = micros % kMicrosPerSecond;
    if (rest >= kMicrosPerSecond / 2)
        ++seconds;
    else if (rest <= -kMicrosPerSecond / 2)
        --seconds;
    return seconds;
}

qint64 TmsfMicros(quint32 tmsf)
{
    const qint64 seconds = TmsfMinute(tmsf) * 60 + TmsfSecond(tmsf);
    return seconds * kMicrosPerSecond + static_cast<qint64>(tmsf >> 24) * kMicrosPerSecond / 75;
}

qint64 MsfMicros(quint32 msf)
{
    const qint64 seconds = MsfMinute(msf) * 60 + MsfSecond(msf);
    return seconds * kMicrosPerSecond + MsfFrame(msf) * kMicrosPerSecond / 75;
}

void Complain(const QString& why)
{
    std::fprintf(stderr, "Quenda CD Player: no media controls on the desktop: %s\n", qPrintable(why));
}

} // namespace

TMpris::TMpris(TForm1& deck, QObject* parent) : QObject(parent), deck_(deck)
{
    new TMprisRootAdaptor(this);
    auto* player = new TMprisPlayerAdaptor(this);
    connect(this, &TMpris::Seeked, player, &TMprisPlayerAdaptor::Seeked);
    connect(&deck_, &TForm1::Changed, this, &TMpris::DeckChanged);
    announced_ = PlayerProperties();
}

bool TMpris::Publish()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Complain(QStringLiteral("no session bus (") + bus.lastError().message() + QLatin1Char(')'));
        return false;
    }
    if (!bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) {
        Complain(QStringLiteral("the object path is taken"));
        return false;
    }
    if (!bus.registerService(kService)) {
        Complain(QStringLiteral("the name ") + kService + QStringLiteral(" is taken (") + bus.lastError().message()
            + QLatin1Char(')'));
        bus.unregisterObject(kObjectPath);
        return false;
    }
    connect(this, &TMpris::PropertiesChanged, this, [](const QString& interfaceName, const QVariantMap& changed) {
        QDBusMessage signal = QDBusMessage::createSignal(
            kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
        signal << interfaceName << changed << QStringList();
        QDBusConnection::sessionBus().send(signal);
    });
    return true;
}

void TMpris::Raise()
{
    if (deck_.HideMenu->text() == QLatin1String("Show")) {
        deck_.MinimizeButtonClick(deck_.HideMenu);
        return;
    }
    deck_.setWindowState(deck_.windowState() & ~Qt::WindowMinimized);
    deck_.raise();
    deck_.activateWindow();
}

void TMpris::Quit()
{
    deck_.PowerButtonClick(deck_.PowerButton);
}

QString TMpris::PlaybackStatus() const
{
    switch (deck_.PlayerState) {
    case psPlaying: return QStringLiteral("Playing");
    case psPausing: return QStringLiteral("Paused");
    default: return QStringLiteral("Stopped");
    }
}

QString TMpris::LoopStatus() const
{
    return deck_.RepeatButton->Face() == 1 ? QStringLiteral("Playlist") : QStringLiteral("None");
}

void TMpris::SetLoopStatus(const QString& value)
{
    // The deck repeats the whole disc or nothing: "Track" has no button.
    if (value != QLatin1String("Playlist") && value != QLatin1String("None"))
        return;
    if (value != LoopStatus() && deck_.RepeatButton->isEnabled())
        deck_.RepeatButtonClick(deck_.RepeatButton);
}

bool TMpris::Shuffle() const
{
    return deck_.RandomButton->Face() != 1;
}

void TMpris::SetShuffle(bool value)
{
    if (value != Shuffle() && deck_.RandomButton->isEnabled())
        deck_.RandomButtonClick(deck_.RandomButton);
}

double TMpris::Volume() const
{
    return deck_.Volumebar->Volume() / 8.0;
}

void TMpris::SetVolume(double value)
{
    if (std::isnan(value))
        return;
    const int level = static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 8));
    if (level != deck_.Volumebar->Volume()) {
        deck_.Volumebar->SetVolume(level);
        deck_.VolumebarClick(deck_.Volumebar);
    }
}

quint8 TMpris::CurrentTrack() const
{
    if (deck_.PlayerState == psNone || deck_.PlayerState == psNoDisc || deck_.TrackCount == 0)
        return 0;
    if (deck_.DirectPick)
        return deck_.PickedTrack;
    return deck_.PlayOrder.at(deck_.PlayPosition);
}

QDBusObjectPath TMpris::TrackId(quint8 track) const
{
    return QDBusObjectPath(
        QStringLiteral("/org/quenda/CDPlayer/Disc/%1/Track/%2").arg(deck_.DiscSection).arg(track));
}

QVariantMap TMpris::Metadata() const
{
    const quint8 track = CurrentTrack();
    if (track == 0)
        return {};
    QString source = MetadataSource(track);
    if (source != metadataSource_) {
        metadata_ = ReadMetadata(track);
        metadataSource_ = std::move(source);
    }
    return metadata_;
}

QString TMpris::MetadataSource(quint8 track) const
{
    // The catalogue is replaced whole at every write, so its size and time tell a
    // changed file; the disc's CD-Text is in memory.
    const QFileInfo catalogue(CatalogueFileName());
    return QStringList{deck_.DiscSection, QString::number(track), QString::number(deck_.TrackLength),
        QString::number(catalogue.size()),
        QString::number(catalogue.lastModified().toMSecsSinceEpoch()), deck_.CdTextName(track),
        deck_.CdTextName(0), deck_.CdTextArtist()}
        .join(QChar(0));
}

QVariantMap TMpris::ReadMetadata(quint8 track) const
{
    QVariantMap metadata{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId(track))},
        {QStringLiteral("mpris:length"), MsfMicros(deck_.TrackLength)},
        {QStringLiteral("xesam:trackNumber"), int(track)},
        {QStringLiteral("xesam:title"),
            deck_.TrackName(track).value_or(QStringLiteral("Track ") + QString::number(track))},
    };
    if (const std::optional<QString> title = deck_.DiscTitle())
        metadata.insert(QStringLiteral("xesam:album"), *title);
    if (const std::optional<QString> artist = deck_.DiscArtist()) {
        metadata.insert(QStringLiteral("xesam:artist"), QStringList{*artist});
        metadata.insert(QStringLiteral("xesam:albumArtist"), QStringList{*artist});
    }
    return metadata;
}

qint64 TMpris::Position() const
{
    if (CurrentTrack() == 0)
        return 0;
    // While a track sounds the device knows the frame being heard; otherwise the
    // deck's position is where Play or Resume will start.
    if (deck_.PositionTimer->isActive())
        return TmsfMicros(deck_.CDAction1->GetPosition());
    if (deck_.PlayerState == psPlaying || deck_.PlayerState == psPausing || deck_.SeekPending)
        return TmsfMicros(deck_.Position);
    return 0;
}

bool TMpris::CanGoNext() const { return deck_.NextButton->isEnabled(); }
bool TMpris::CanGoPrevious() const { return deck_.PrevButton->isEnabled(); }
bool TMpris::CanPlay() const { return deck_.PlayButton->isEnabled(); }
bool TMpris::CanPause() const { return deck_.PlayButton->isEnabled(); }
bool TMpris::CanSeek() const { return deck_.SkipNextButton->isEnabled(); }

void TMpris::Play()
{
    // Face 2 is the Playing looks: the button would pause.
    if (deck_.PlayButton->isEnabled() && deck_.PlayButton->Face() != 2)
        deck_.PlayButtonClick(deck_.PlayButton);
}

void TMpris::Pause()
{
    if (deck_.PlayButton->isEnabled() && deck_.PlayButton->Face() == 2)
        deck_.PlayButtonClick(deck_.PlayButton);
}

void TMpris::PlayPause()
{
    if (deck_.PlayButton->isEnabled())
        deck_.PlayButtonClick(deck_.PlayButton);
}

void TMpris::Stop()
{
    // Faces 2 and 3 of the stop button eject and load: no stop to make there.
    if (deck_.StopButton->Face() == 1)
        deck_.StopButtonClick(deck_.StopButton);
}

void TMpris::Next()
{
    if (deck_.NextButton->isEnabled())
        deck_.PrevButtonClick(deck_.NextButton);
}

void TMpris::Previous()
{
    if (deck_.PrevButton->isEnabled())
        deck_.PrevButtonClick(deck_.PrevButton);
}

void TMpris::Seek(qint64 offset)
{
    const quint8 track = CurrentTrack();
    if (track == 0 || !CanSeek())
        return;
    // As MPRIS asks of a seek beyond the end of the track: on to the next one.
    // The room left is compared, so that no sum can overflow.
    if (offset > 0 && offset >= MsfMicros(deck_.TrackLength) - Position()) {
        Next();
        return;
    }
    const qint64 seconds = std::clamp(RoundedSeconds(offset), -kMostSeconds, kMostSeconds);
    deck_.SkipBy(static_cast<int>(seconds));
}

void TMpris::SetPosition(const QDBusObjectPath& trackId, qint64 position)
{
    const quint8 track = CurrentTrack();
    if (track == 0 || trackId != TrackId(track) || position < 0 || position > MsfMicros(deck_.TrackLength)
        || !CanSeek())
        return;
    // A press while Stopped starts from the track's beginning; otherwise from the
    // deck's position.
    const qint64 from = deck_.PlayerState == psStopped ? 0 : TmsfMinute(deck_.Position) * 60 + TmsfSecond(deck_.Position);
    deck_.SkipBy(static_cast<int>(position / kMicrosPerSecond - from));
}

QVariantMap TMpris::PlayerProperties() const
{
    return {
        {QStringLiteral("PlaybackStatus"), PlaybackStatus()},
        {QStringLiteral("LoopStatus"), LoopStatus()},
        {QStringLiteral("Shuffle"), Shuffle()},
        {QStringLiteral("Volume"), Volume()},
        {QStringLiteral("Metadata"), Metadata()},
        {QStringLiteral("CanGoNext"), CanGoNext()},
        {QStringLiteral("CanGoPrevious"), CanGoPrevious()},
        {QStringLiteral("CanPlay"), CanPlay()},
        {QStringLiteral("CanPause"), CanPause()},
        {QStringLiteral("CanSeek"), CanSeek()},
    };
}

void TMpris::DeckChanged(TDeckChanges what)
{
    AnnounceChanges();
    if (what & TDeckChange::Jump)
        emit Seeked(Position());
}

void TMpris::AnnounceChanges()
{
    const QVariantMap now = PlayerProperties();
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it) {
        if (announced_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    announced_ = now;
    if (!changed.isEmpty())
        emit PropertiesChanged(kPlayerInterface, changed);
}

TMprisRootAdaptor::TMprisRootAdaptor(TMpris* mpris) : QDBusAbstractAdaptor(mpris), mpris_(mpris)
{
}

QString TMprisRootAdaptor::Identity() const
{
    return QStringLiteral("Quenda CD Player");
}

QString TMprisRootAdaptor::DesktopEntry() const
{
    return QStringLiteral("quenda-cd-player");
}

TMprisPlayerAdaptor::TMprisPlayerAdaptor(TMpris* mpris) : QDBusAbstractAdaptor(mpris), mpris_(mpris)
{
}
