#pragma once
// The deck on the desktop's media bus: MPRIS2's root and Player interfaces under
// the name org.mpris.MediaPlayer2.quenda_cd_player, which also routes the
// desktop's media keys to the deck.
//
// Every method acts through the deck's own handlers, as the matching click
// would, so the state machine stays the one truth: a method whose button is
// disabled does nothing. A property written with a value of another type than
// its own is refused as invalid arguments. Properties are read from the deck
// when asked; the deck's change notification has the ones that differ from those
// last announced emitted as PropertiesChanged, and Seeked emitted when the
// position jumped.

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "player/DeckChange.h"

class TForm1;

class TMpris : public QObject {
    Q_OBJECT
public:
    explicit TMpris(TForm1& deck, QObject* parent = nullptr);

    // Registers the service on the session bus. Without a bus, or when the name
    // cannot be had, says so in one line on standard error and returns false;
    // the deck runs on as before.
    bool Publish();

    // Root interface.
    void Raise();
    void Quit();

    // Player interface.
    QString PlaybackStatus() const;
    QString LoopStatus() const;
    void SetLoopStatus(const QString& value);
    bool Shuffle() const;
    void SetShuffle(bool value);
    double Volume() const;
    // Clamped to 0..1 and set as the nearest of the bar's levels; NaN is ignored.
    void SetVolume(double value);
    QVariantMap Metadata() const;
    // Microseconds into the current track.
    qint64 Position() const;
    bool CanGoNext() const;
    bool CanGoPrevious() const;
    bool CanPlay() const;
    bool CanPause() const;
    bool CanSeek() const;

    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();
    // Moves by offset microseconds in whole seconds, in one jump, as far as held
    // skip buttons go; an offset reaching the track's end goes on to the next.
    void Seek(qint64 offset);
    // Goes to position in the track named by trackId; ignored for another track
    // or a position outside it.
    void SetPosition(const QDBusObjectPath& trackId, qint64 position);

    // Follows the deck's change notification: announces what changed since the
    // last announcement, and the new position after a jump.
    void DeckChanged(TDeckChanges what);

signals:
    void PropertiesChanged(const QString& interfaceName, const QVariantMap& changed);
    void Seeked(qint64 position);

private:
    quint8 CurrentTrack() const;
    QDBusObjectPath TrackId(quint8 track) const;
    QVariantMap PlayerProperties() const;
    void AnnounceChanges();

    // What the metadata is made of, short of the catalogue's contents: the names
    // are read again only when this changes, not at every tick.
    QString MetadataSource(quint8 track) const;
    QVariantMap ReadMetadata(quint8 track) const;

    TForm1& deck_;
    mutable QString metadataSource_;
    mutable QVariantMap metadata_;
    QVariantMap announced_;
};

// The deck's object on the bus. It answers the calls of the adaptors' interfaces
// and of org.freedesktop.DBus.Properties itself, so that a property written with
// a value of another type than its own is refused with InvalidArgs and changes
// nothing (Qt's own handling would convert the value or fail internally).
class TMprisObject : public QDBusVirtualObject {
    Q_OBJECT
public:
    explicit TMprisObject(TMpris* mpris);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // The answer to a call on the object: its reply or its error; an invalid
    // message for a call this object does not answer (introspection).
    QDBusMessage Answer(const QDBusMessage& call) const;

private:
    QObject* Adaptor(const QString& interfaceName) const;
    QDBusMessage GetProperty(const QDBusMessage& call) const;
    QDBusMessage GetAllProperties(const QDBusMessage& call) const;
    QDBusMessage SetProperty(const QDBusMessage& call) const;
    QDBusMessage CallMethod(const QDBusMessage& call) const;

    TMpris* mpris_;
};

class TMprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    explicit TMprisRootAdaptor(TMpris* mpris);

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const;
    QString DesktopEntry() const;
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

public slots:
    void Raise() { mpris_->Raise(); }
    void Quit() { mpris_->Quit(); }

private:
    TMpris* mpris_;
};

class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(bool Shuffle READ Shuffle WRITE SetShuffle)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)
public:
    explicit TMprisPlayerAdaptor(TMpris* mpris);

    QString PlaybackStatus() const { return mpris_->PlaybackStatus(); }
    QString LoopStatus() const { return mpris_->LoopStatus(); }
    void SetLoopStatus(const QString& value) { mpris_->SetLoopStatus(value); }
    // A disc plays at its one speed.
    double Rate() const { return 1.0; }
    void SetRate(double) {}
    bool Shuffle() const { return mpris_->Shuffle(); }
    void SetShuffle(bool value) { mpris_->SetShuffle(value); }
    QVariantMap Metadata() const { return mpris_->Metadata(); }
    double Volume() const { return mpris_->Volume(); }
    void SetVolume(double value) { mpris_->SetVolume(value); }
    qlonglong Position() const { return mpris_->Position(); }
    bool CanGoNext() const { return mpris_->CanGoNext(); }
    bool CanGoPrevious() const { return mpris_->CanGoPrevious(); }
    bool CanPlay() const { return mpris_->CanPlay(); }
    bool CanPause() const { return mpris_->CanPause(); }
    bool CanSeek() const { return mpris_->CanSeek(); }
    bool CanControl() const { return true; }

public slots:
    void Next() { mpris_->Next(); }
    void Previous() { mpris_->Previous(); }
    void Pause() { mpris_->Pause(); }
    void PlayPause() { mpris_->PlayPause(); }
    void Stop() { mpris_->Stop(); }
    void Play() { mpris_->Play(); }
    void Seek(qlonglong Offset) { mpris_->Seek(Offset); }
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) { mpris_->SetPosition(TrackId, Position); }
    // The deck plays discs, not addresses.
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong Position);

private:
    TMpris* mpris_;
};
