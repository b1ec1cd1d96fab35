/*
 * Puts the deck on the session bus as an MPRIS media player, so that desktop tools can drive and
 * follow it. TMpris reads its answers from the deck's state and buttons, and carries out most
 * commands through the deck's own click handlers. Calls reach TMprisObject, which finds the
 * adaptor for the interface and serves its properties and slots through Qt's meta-objects. The
 * other way, the deck's Changed signal makes TMpris compare the properties with those last
 * announced and emit the differences. Nothing reaches the bus until Publish has registered the
 * object and the name.
 */
#include "player/desktop/Mpris.h"

#include "platform/Paths.h"
#include "player/test.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaProperty>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// MPRIS clients find players by the prefix of this name and expect the object at the fixed path
// below. A bus name has one owner, so a second player in the same session fails in Publish.
const QString kService = QStringLiteral("org.mpris.MediaPlayer2.quenda_cd_player");
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

constexpr qint64 kMicrosPerSecond = 1000000;
// The most seconds a seek needs: across a whole track of 99:59.
constexpr qint64 kMostSeconds = 99 * 60 + 59;

// Microseconds as whole seconds, to the nearest, without overflow at either end.
qint64 RoundedSeconds(qint64 micros)
{
    qint64 seconds = micros / kMicrosPerSecond;
    const qint64 rest = micros % kMicrosPerSecond;
    // Halves go away from zero: 1,500,000 gives 2, -1,500,000 gives -2 and 1,499,999 gives 1.
    // Adding half a second before dividing would overflow near the ends of the range.
    if (rest >= kMicrosPerSecond / 2)
        ++seconds;
    else if (rest <= -kMicrosPerSecond / 2)
        --seconds;
    return seconds;
}

// Time from the track's start; the track number in the low byte is left out. A CD has 75 frames a
// second: 1:02 and 15 frames is 62,000,000 + 200,000 microseconds.
qint64 TmsfMicros(quint32 tmsf)
{
    const qint64 seconds = TmsfMinute(tmsf) * 60 + TmsfSecond(tmsf);
    return seconds * kMicrosPerSecond + static_cast<qint64>(tmsf >> 24) * kMicrosPerSecond / 75;
}

// A length has its minutes in the low byte, where a position has its track, so the two conversions
// cannot stand in for each other.
qint64 MsfMicros(quint32 msf)
{
    const qint64 seconds = MsfMinute(msf) * 60 + MsfSecond(msf);
    return seconds * kMicrosPerSecond + MsfFrame(msf) * kMicrosPerSecond / 75;
}

// The D-Bus signature of a value as a call carries it.
QString SignatureOf(const QVariant& value)
{
    // Qt hands over a value it has not unpacked, such as a structure, as a QDBusArgument. Its
    // signature is in the value itself and cannot be told from the type.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qvariant_cast<QDBusArgument>(value).currentSignature();
    const char* signature = QDBusMetaType::typeToSignature(value.metaType());
    return signature ? QString::fromLatin1(signature) : QString();
}

// The signatures are joined in order, so two strings give "ss", the form in which the handlers
// below compare them.
QString SignatureOf(const QVariantList& values)
{
    QString signature;
    for (const QVariant& value : values)
        signature += SignatureOf(value);
    return signature;
}

QString SignatureOf(const QMetaMethod& method)
{
    QString signature;
    for (int i = 0; i < method.parameterCount(); ++i) {
        const char* one = QDBusMetaType::typeToSignature(method.parameterMetaType(i));
        // "?" occurs in no D-Bus signature, so a slot with a parameter type unknown to D-Bus
        // matches no call instead of matching one with fewer arguments.
        signature += one ? QString::fromLatin1(one) : QStringLiteral("?");
    }
    return signature;
}

// The properties and methods an adaptor declares itself, not those of its bases.
QList<QMetaProperty> OwnProperties(const QObject* adaptor)
{
    const QMetaObject* meta = adaptor->metaObject();
    QList<QMetaProperty> properties;
    // Starting at the offset leaves out inherited properties such as QObject's objectName, which
    // would otherwise show up on the bus.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        properties << meta->property(i);
    return properties;
}

QList<QMetaMethod> OwnMethods(const QObject* adaptor)
{
    const QMetaObject* meta = adaptor->metaObject();
    QList<QMetaMethod> methods;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // Signals are kept for the introspection text; CallMethod passes over them.
        if (method.access() == QMetaMethod::Public
            && (method.methodType() == QMetaMethod::Slot || method.methodType() == QMetaMethod::Signal))
            methods << method;
    }
    return methods;
}

QString InterfaceOf(const QObject* adaptor)
{
    const QMetaObject* meta = adaptor->metaObject();
    // The name comes from the adaptor's Q_CLASSINFO entry, so the look-up of calls and the
    // introspection text agree on it.
    return QString::fromLatin1(meta->classInfo(meta->indexOfClassInfo("D-Bus Interface")).value());
}

void Complain(const QString& why)
{
    std::fprintf(stderr, "Quenda CD Player: no media controls on the desktop: %s\n", qPrintable(why));
}

} // namespace

// The adaptors and the bus object are children of this object: it owns them, and they are found
// again by searching the children, so no pointers to them are stored.
TMpris::TMpris(TForm1& deck, QObject* parent) : QObject(parent), deck_(deck)
{
    new TMprisRootAdaptor(this);
    auto* player = new TMprisPlayerAdaptor(this);
    connect(this, &TMpris::Seeked, player, &TMprisPlayerAdaptor::Seeked);
    new TMprisObject(this);
    connect(&deck_, &TForm1::Changed, this, &TMpris::DeckChanged);
    // The starting point for AnnounceChanges, so that the first change of the deck reports only
    // what differs from now.
    announced_ = PlayerProperties();
}

// Registers the object before the name, so that a client that sees the name appear finds the
// object behind it. A failure is written to stderr and returned as false; the player itself goes
// on.
bool TMpris::Publish()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Complain(QStringLiteral("no session bus (") + bus.lastError().message() + QLatin1Char(')'));
        return false;
    }
    if (!bus.registerVirtualObject(kObjectPath, findChild<TMprisObject*>())) {
        Complain(QStringLiteral("the object path is taken"));
        return false;
    }
    if (!bus.registerService(kService)) {
        Complain(QStringLiteral("the name ") + kService + QStringLiteral(" is taken (") + bus.lastError().message()
            + QLatin1Char(')'));
        // Takes back the first step, so that a failed Publish leaves nothing registered.
        bus.unregisterObject(kObjectPath);
        return false;
    }
    // Connected only after both registrations, so a TMpris that could not publish sends no signals
    // to the bus.
    connect(this, &TMpris::PropertiesChanged, this, [](const QString& interfaceName, const QVariantMap& changed) {
        QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"));
        // The empty list is the signal's third argument, the names of properties changed without a
        // value. Here each changed property is sent with its new value.
        signal << interfaceName << changed << QStringList();
        QDBusConnection::sessionBus().send(signal);
    });
    connect(this, &TMpris::Seeked, this, [](qint64 position) {
        QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kPlayerInterface, QStringLiteral("Seeked"));
        signal << qlonglong{position};
        QDBusConnection::sessionBus().send(signal);
    });
    return true;
}

void TMpris::Raise()
{
    // The menu item's text decides: when it reads "Show", the request goes through the item's own
    // handler and the window calls below are skipped. Changing that text means changing this test.
    if (deck_.HideMenu->text() == QLatin1String("Show")) {
        deck_.MinimizeButtonClick(deck_.HideMenu);
        return;
    }
    // Clears only the minimised flag, so that a maximised window stays maximised.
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
    case psPlaying:
        return QStringLiteral("Playing");
    case psPausing:
        return QStringLiteral("Paused");
    // Having no disc also counts as stopped, as MPRIS knows just these three states.
    default:
        return QStringLiteral("Stopped");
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
    // The button toggles, so it is clicked only when the wanted mode differs from the present one.
    // Calling the handler directly would get past a disabled button, hence the test.
    if (value != LoopStatus() && deck_.RepeatButton->isEnabled())
        deck_.RepeatButtonClick(deck_.RepeatButton);
}

bool TMpris::Shuffle() const
{
    return deck_.RandomButton->Face() != 1;
}

void TMpris::SetShuffle(bool value)
{
    // A toggle as well: without the comparison, asking for shuffle while it is on would turn it
    // off.
    if (value != Shuffle() && deck_.RandomButton->isEnabled())
        deck_.RandomButtonClick(deck_.RandomButton);
}

double TMpris::Volume() const
{
    // Eight steps make up the full volume, so level 5 reads as 0.625.
    return deck_.Volumebar->Volume() / 8.0;
}

void TMpris::SetVolume(double value)
{
    // Tested first because clamp lets a NaN through and lround has no defined result for it.
    if (std::isnan(value))
        return;
    // Goes to the nearest level: 0.3 becomes 2.4, so level 2, and reads back as 0.25. Values
    // outside 0 to 1 end at level 0 or 8.
    const int level = static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 8));
    if (level != deck_.Volumebar->Volume()) {
        deck_.Volumebar->SetVolume(level);
        deck_.VolumebarClick(deck_.Volumebar);
    }
}

quint8 TMpris::CurrentTrack() const
{
    // 0 stands for no current track, and the callers test for it. The test of the count also keeps
    // the look-up in PlayOrder from running without tracks.
    if (deck_.PlayerState == psNone || deck_.PlayerState == psNoDisc || deck_.TrackCount == 0)
        return 0;
    // A track picked directly counts before the one at the present place in the play order.
    if (deck_.DirectPick)
        return deck_.PickedTrack;
    return deck_.PlayOrder.at(deck_.PlayPosition);
}

QDBusObjectPath TMpris::TrackId(quint8 track) const
{
    // The disc is part of the id, so track 3 of another disc has another id and SetPosition can
    // refuse a request meant for the earlier disc. Object paths admit only letters, digits and
    // underscores between the slashes, so DiscSection must hold nothing else.
    return QDBusObjectPath(QStringLiteral("/org/quenda/CDPlayer/Disc/%1/Track/%2").arg(deck_.DiscSection).arg(track));
}

QVariantMap TMpris::Metadata() const
{
    const quint8 track = CurrentTrack();
    if (track == 0)
        return {};
    // PlayerProperties asks for the metadata at each change of the deck, so the last result is
    // kept and read anew only when something it depends on has changed.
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
    // Whatever ReadMetadata draws on must be represented here, or a change of it would go unseen.
    // The zero character keeps neighbours apart: without it disc "1" with track 12 and disc "11"
    // with track 2 would begin alike.
    return QStringList{deck_.DiscSection, QString::number(track), QString::number(deck_.TrackLength),
        QString::number(catalogue.size()), QString::number(catalogue.lastModified().toMSecsSinceEpoch()),
        deck_.CdTextName(track), deck_.CdTextName(0), deck_.CdTextArtist()}
        .join(QChar(0));
}

QVariantMap TMpris::ReadMetadata(quint8 track) const
{
    // The length is in microseconds, as MPRIS counts time. A track without a name gets a title
    // from its number, such as "Track 7".
    QVariantMap metadata{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId(track))},
        {QStringLiteral("mpris:length"), MsfMicros(deck_.TrackLength)},
        {QStringLiteral("xesam:trackNumber"), int(track)},
        {QStringLiteral("xesam:title"),
            deck_.TrackName(track).value_or(QStringLiteral("Track ") + QString::number(track))},
    };
    // Album and artist are left out when unknown, not sent empty.
    if (const std::optional<QString> title = deck_.DiscTitle())
        metadata.insert(QStringLiteral("xesam:album"), *title);
    if (const std::optional<QString> artist = deck_.DiscArtist()) {
        // MPRIS defines both artist fields as lists of strings, so even a single artist goes in a
        // list.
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
    // A seek made while stopped leaves a pending position, which is reported as well; a stopped
    // deck without one reports 0.
    if (deck_.PlayerState == psPlaying || deck_.PlayerState == psPausing || deck_.SeekPending)
        return TmsfMicros(deck_.Position);
    return 0;
}

bool TMpris::CanGoNext() const
{
    return deck_.NextButton->isEnabled();
}
bool TMpris::CanGoPrevious() const
{
    return deck_.PrevButton->isEnabled();
}
bool TMpris::CanPlay() const
{
    return deck_.PlayButton->isEnabled();
}
// One button plays and pauses, so this gives the same answer as CanPlay.
bool TMpris::CanPause() const
{
    return deck_.PlayButton->isEnabled();
}
bool TMpris::CanSeek() const
{
    return deck_.SkipNextButton->isEnabled();
}

void TMpris::Play()
{
    // Face 2 is the Playing looks: the button would pause.
    if (deck_.PlayButton->isEnabled() && deck_.PlayButton->Face() != 2)
        deck_.PlayButtonClick(deck_.PlayButton);
}

void TMpris::Pause()
{
    // Only face 2 pauses. Without this test a Pause sent to a paused deck would press the button
    // again and resume it.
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
    // Both buttons share PrevButtonClick, and the button passed as the sender tells it the
    // direction.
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
        // With a track of 3:00 heard up to 2:50, an offset of 10 seconds equals the room left and
        // already moves on.
        Next();
        return;
    }
    // The limit of 5999 seconds either way makes the cast to int fit, as an offset may hold
    // trillions of seconds. Offsets under half a second round to 0.
    const qint64 seconds = std::clamp(RoundedSeconds(offset), -kMostSeconds, kMostSeconds);
    deck_.SkipBy(static_cast<int>(seconds));
}

void TMpris::SetPosition(const QDBusObjectPath& trackId, qint64 position)
{
    const quint8 track = CurrentTrack();
    // A request for a track that is no longer current, or for a place outside it, is dropped
    // without an error. The upper bound also keeps the cast below in range.
    if (track == 0 || trackId != TrackId(track) || position < 0 || position > MsfMicros(deck_.TrackLength)
        || !CanSeek())
        return;
    // A press while Stopped starts from the track's beginning; otherwise from the
    // deck's position.
    const qint64 from =
        deck_.PlayerState == psStopped ? 0 : TmsfMinute(deck_.Position) * 60 + TmsfSecond(deck_.Position);
    // SkipBy moves by a distance, so the target is turned into one: 95,500,000 microseconds with
    // the deck at 1:10 gives 95 - 70 = 25 seconds. The fraction of a second is dropped.
    deck_.SkipBy(static_cast<int>(position / kMicrosPerSecond - from));
}

// The properties whose changes are announced. Position is not among them: it moves all the time,
// and MPRIS clients read it when needed and listen for Seeked. A property missing here is never
// announced.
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
    // Sent before Seeked, so that after a jump to another track a client has the new metadata
    // before the new position.
    AnnounceChanges();
    if (what & TDeckChange::Jump)
        emit Seeked(Position());
}

void TMpris::AnnounceChanges()
{
    const QVariantMap now = PlayerProperties();
    QVariantMap changed;
    for (auto it = now.begin(); it != now.end(); ++it) {
        // A name not announced before yields an invalid value here, which differs from a real one
        // and so counts as changed.
        if (announced_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    // Stored before the signal goes out, so that a change made by a receiver is compared with the
    // new values and not reported twice.
    announced_ = now;
    if (!changed.isEmpty())
        emit PropertiesChanged(kPlayerInterface, changed);
}

TMprisObject::TMprisObject(TMpris* mpris) : QDBusVirtualObject(mpris), mpris_(mpris) {}

// Null means the interface is not one of the adaptors'. Answer leaves such a call to Qt, while the
// property handlers answer with an error.
QObject* TMprisObject::Adaptor(const QString& interfaceName) const
{
    for (QDBusAbstractAdaptor* adaptor : mpris_->findChildren<QDBusAbstractAdaptor*>(Qt::FindDirectChildrenOnly)) {
        if (InterfaceOf(adaptor) == interfaceName)
            return adaptor;
    }
    return nullptr;
}

// Writes the interface elements from the same meta-objects that serve the calls, so the
// description follows the adaptors by itself. The path is ignored, as one object is served.
QString TMprisObject::introspect(const QString&) const
{
    QString xml;
    for (QDBusAbstractAdaptor* adaptor : mpris_->findChildren<QDBusAbstractAdaptor*>(Qt::FindDirectChildrenOnly)) {
        xml += QStringLiteral("  <interface name=\"%1\">\n").arg(InterfaceOf(adaptor));
        for (const QMetaProperty& property : OwnProperties(adaptor)) {
            xml += QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"%3\"/>\n")
                       .arg(QString::fromLatin1(property.name()),
                           QString::fromLatin1(QDBusMetaType::typeToSignature(property.metaType())),
                           property.isWritable() ? QStringLiteral("readwrite") : QStringLiteral("read"));
        }
        for (const QMetaMethod& method : OwnMethods(adaptor)) {
            // Signal arguments carry no direction. No "out" argument is written for slots, in step
            // with CallMethod, whose reply is empty; a slot with a result would need both changed.
            const bool isSignal = method.methodType() == QMetaMethod::Signal;
            const QString element = isSignal ? QStringLiteral("signal") : QStringLiteral("method");
            xml += QStringLiteral("    <%1 name=\"%2\">\n").arg(element, QString::fromLatin1(method.name()));
            for (int i = 0; i < method.parameterCount(); ++i) {
                xml += QStringLiteral("      <arg name=\"%1\" type=\"%2\"%3/>\n")
                           .arg(QString::fromLatin1(method.parameterNames().at(i)),
                               QString::fromLatin1(QDBusMetaType::typeToSignature(method.parameterMetaType(i))),
                               isSignal ? QString() : QStringLiteral(" direction=\"in\""));
            }
            xml += QStringLiteral("    </%1>\n").arg(element);
        }
        xml += QStringLiteral("  </interface>\n");
    }
    return xml;
}

bool TMprisObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QDBusMessage answer = Answer(message);
    // An invalid message stands for a call that is not ours; false hands it back to Qt.
    if (answer.type() == QDBusMessage::InvalidMessage)
        return false;
    // The call has been carried out by now; a caller that asked for no reply just gets none.
    if (message.isReplyRequired())
        connection.send(answer);
    return true;
}

QDBusMessage TMprisObject::Answer(const QDBusMessage& call) const
{
    // Tested before the adaptors, because the properties interface is served here for both of them
    // and belongs to neither.
    if (call.interface() == kPropertiesInterface) {
        if (call.member() == QLatin1String("Get"))
            return GetProperty(call);
        if (call.member() == QLatin1String("GetAll"))
            return GetAllProperties(call);
        if (call.member() == QLatin1String("Set"))
            return SetProperty(call);
        return call.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method: ") + call.member());
    }
    // Also makes sure that CallMethod, which does not test for null, has an adaptor to work on.
    if (Adaptor(call.interface()))
        return CallMethod(call);
    return {};
}

QDBusMessage TMprisObject::GetProperty(const QDBusMessage& call) const
{
    // Checking the signature first proves that both arguments exist and are strings, so they can
    // be taken by index below.
    if (SignatureOf(call.arguments()) != QLatin1String("ss"))
        return call.createErrorReply(QDBusError::InvalidArgs,
            QStringLiteral("Get takes an interface and a property name"));
    const QObject* adaptor = Adaptor(call.arguments().at(0).toString());
    if (!adaptor)
        return call.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("No such interface"));
    const QString name = call.arguments().at(1).toString();
    for (const QMetaProperty& property : OwnProperties(adaptor)) {
        // Get must answer with a D-Bus variant, hence the wrapping; a bare value would go out
        // under its own type.
        if (QLatin1String(property.name()) == name)
            return call.createReply(QVariant::fromValue(QDBusVariant(property.read(adaptor))));
    }
    return call.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("No such property: ") + name);
}

QDBusMessage TMprisObject::GetAllProperties(const QDBusMessage& call) const
{
    if (SignatureOf(call.arguments()) != QLatin1String("s"))
        return call.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("GetAll takes an interface name"));
    const QObject* adaptor = Adaptor(call.arguments().at(0).toString());
    if (!adaptor)
        return call.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("No such interface"));
    // The values go in unwrapped, since a QVariantMap is sent as a dictionary whose values are
    // variants already.
    QVariantMap values;
    for (const QMetaProperty& property : OwnProperties(adaptor))
        values.insert(QString::fromLatin1(property.name()), property.read(adaptor));
    return call.createReply(QVariant::fromValue(values));
}

QDBusMessage TMprisObject::SetProperty(const QDBusMessage& call) const
{
    if (SignatureOf(call.arguments()) != QLatin1String("ssv"))
        return call.createErrorReply(QDBusError::InvalidArgs,
            QStringLiteral("Set takes an interface, a name and a value"));
    QObject* adaptor = Adaptor(call.arguments().at(0).toString());
    if (!adaptor)
        return call.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("No such interface"));
    const QString name = call.arguments().at(1).toString();
    // The value comes wrapped twice: the argument holds a QDBusVariant, which holds the value to
    // set.
    const QVariant value = qvariant_cast<QDBusVariant>(call.arguments().at(2)).variant();
    for (const QMetaProperty& property : OwnProperties(adaptor)) {
        if (QLatin1String(property.name()) != name)
            continue;
        if (!property.isWritable())
            return call.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("Read-only property: ") + name);
        // The types must match exactly and nothing is converted: a whole number sent for a double
        // is refused.
        if (value.metaType() != property.metaType())
            return call.createErrorReply(QDBusError::InvalidArgs,
                QStringLiteral("%1 takes a value of type %2, not %3")
                    .arg(name, QString::fromLatin1(QDBusMetaType::typeToSignature(property.metaType())),
                        SignatureOf(value)));
        // The empty reply says that a value of the right type was handed over, not that the deck
        // took it: TMpris ignores, for example, a mode whose button is disabled.
        property.write(adaptor, value);
        return call.createReply();
    }
    return call.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("No such property: ") + name);
}

QDBusMessage TMprisObject::CallMethod(const QDBusMessage& call) const
{
    QObject* adaptor = Adaptor(call.interface());
    const QVariantList arguments = call.arguments();
    for (const QMetaMethod& method : OwnMethods(adaptor)) {
        // OwnMethods lists signals too; skipping them keeps a client from emitting one by calling
        // its name.
        if (method.methodType() != QMetaMethod::Slot || QLatin1String(method.name()) != call.member())
            continue;
        // The first slot with the name decides, so overloads are not supported. Two is the number
        // of places in the array below.
        if (SignatureOf(method) != SignatureOf(arguments) || arguments.size() > 2)
            return call.createErrorReply(QDBusError::InvalidArgs,
                QStringLiteral("%1 takes (%2), not (%3)")
                    .arg(call.member(), SignatureOf(method), SignatureOf(arguments)));
        // Unused places stay empty, which invoke takes as no argument. The others point into the
        // list above, so the slot has to run at once, as the direct connection makes it do, while
        // the list still exists.
        QGenericArgument given[2];
        for (qsizetype i = 0; i < arguments.size(); ++i)
            given[i] = QGenericArgument(arguments[i].metaType().name(), arguments[i].constData());
        method.invoke(adaptor, Qt::DirectConnection, given[0], given[1]);
        return call.createReply();
    }
    return call.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method: ") + call.member());
}

// Passing mpris to the base makes the adaptor its direct child, which is where TMprisObject looks
// for it.
TMprisRootAdaptor::TMprisRootAdaptor(TMpris* mpris) : QDBusAbstractAdaptor(mpris), mpris_(mpris) {}

QString TMprisRootAdaptor::Identity() const
{
    return QStringLiteral("Quenda CD Player");
}

QString TMprisRootAdaptor::DesktopEntry() const
{
    // The desktop file's name without its ending, by which a desktop finds the player's launcher
    // and icon.
    return QStringLiteral("quenda-cd-player");
}

// Relays no signals by itself: the constructor of TMpris connects Seeked to this adaptor by hand.
TMprisPlayerAdaptor::TMprisPlayerAdaptor(TMpris* mpris) : QDBusAbstractAdaptor(mpris), mpris_(mpris) {}
