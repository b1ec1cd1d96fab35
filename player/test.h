#pragma once
// TForm1: the deck. It holds every control, timer and component of the player
// and all shared state; the member functions live in the files of the subsystem
// they belong to (player/cd, player/display, player/catalogue).

#include "components/Beeper.h"
#include "components/Colour.h"
#include "components/DialogFrame.h"
#include "components/Digit.h"
#include "components/MMXOneFace.h"
#include "components/MyAuxVolume.h"
#include "components/NoTask.h"
#include "components/TitleBar.h"
#include "components/TrayIcon.h"
#include "components/Volumebar.h"
#include "platform/Platform.h"
#include "player/DeckChange.h"
#include "player/cd/CDEvents.h"
#include "player/cd/CDROM.h"
#include "player/cd/cdaction.h"
#include "player/visualiser/AudioIO.h"
#include "player/visualiser/Pane.h"
#include "player/visualiser/SineWave.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

// What the deck needs from the program that creates it.
struct TDeckEnvironment {
    platform::Platform& platform;
    QStringList arguments; // the command line's arguments, program name excluded
    // Shows a modal error box: caption, text.
    std::function<void(const QString&, const QString&)> errorBox;
};

// Player states, as device mode numbers.
inline constexpr int psNone = 0;
inline constexpr int psStopped = MCI_MODE_STOP;
inline constexpr int psPlaying = MCI_MODE_PLAY;
inline constexpr int psPausing = MCI_MODE_PAUSE;
inline constexpr int psNoDisc = MCI_MODE_OPEN;

// A paint box: a plain rectangle others draw on.
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    TColor Color = clBlack;
    TColor PenColor = clBlack;
    std::function<void(QPainter&)> OnPaint;
    // A left click; a double click reports a click and then a double click.
    std::function<void(QObject*)> OnClick;
    std::function<void(QObject*)> OnDblClick;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool clickPressed_ = false;
    bool releaseOfDoubleClick_ = false;
};

class TForm1 : public QWidget, public TMciNotifyWindow {
    Q_OBJECT
public:
    explicit TForm1(TDeckEnvironment environment, QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls.
    TMMX1Button* PowerButton;
    TMMX1Button* MinimizeButton;
    TMMX2Button* RepeatButton;
    TMMX2Button* RandomButton;
    TMMX1Button* SetNameButton;
    TMMX1Button* ConfigButton;
    TMMX1Button* PrevButton;
    TMMXRepeatButton* SkipBackButton;
    TMMX2Button* PlayButton;
    TMMXRepeatButton* SkipNextButton;
    TMMX1Button* NextButton;
    TMMX3Button* StopButton;
    TMMXNumButton* TrackButtons[10]; // index 0 is TrackButton0
    TMMX1Button* TrackButton10;
    TMMX1Button* TrackButton20;
    QFrame* Panel1;
    TDigit* HTrack;
    TDigit* LTrack;
    TDigit* HMin;
    TDigit* LMin;
    TDigit* HSec;
    TDigit* LSec;
    TBeeper* Beeper;
    QFrame* Panel3;
    TPaintBox* GlyphBox1;
    TPaintBox* Glyphbox2;
    TPaintBox* TextBox;
    TVolumebar* Volumebar;
    QLabel* Image1;

    // Timers.
    QTimer* VolumeTimer;
    QTimer* TextTimer;
    QTimer* PreTrackTimer;
    QTimer* PositionTimer;

    // Non-visual components.
    QMenu* PopupMenu1;
    QAction* HideMenu;
    QAction* BalloonMenu;
    QAction* N1;
    QAction* AboutMenu;
    QAction* N2;
    QAction* ExitMenu;
    QMenu* DriveMenu;
    TTrayIcon* TrayIcon1;
    TCDROM* Cdrom1;
    TTitlebar* Titlebar1;
    TCDAction* CDAction1;
    TNoTask* NoTask1;
    TDialogFrame* DialogFrame1;
    TAudioIn* AudioIn;
    TCDEvents* CDEvents1;
    TAuxVolume* AuxVolume1;
    TSinewave* RightSinewave;
    TSinewave* LeftSinewave;

    // State fields.
    bool Dragging = false;
    int DragX = 0;
    int DragY = 0;
    TColor LeftColor = 0;
    TColor RightColor = 0;
    quint8 SpectrumMode = 0;
    std::vector<qint32> LeftSamples;
    std::vector<qint32> RightSamples;
    std::vector<quint8> PlayOrder;
    // With repeat on, the order of the next round, drawn once the last position
    // plays so that its first track can be queued behind it; empty otherwise.
    std::vector<quint8> NextRoundOrder;
    QImage TextBitmap;
    QString DiscSection;
    quint8 TrackCount = 0;
    quint8 PlayPosition = 0;
    quint32 Position = 0;
    qint32 PlayerState = psNone;
    qint32 TextX = 0;
    quint32 TrackLength = 0;
    quint8 PickedTrack = 0;
    quint8 PageOffset = 0;
    quint8 PageTicks = 0;
    bool SkipResume = false;
    bool SeekPending = false;
    bool DirectPick = false;

    // The application-wide switch for hint balloons.
    bool ShowHints() const { return FShowHints; }
    void SetShowHints(bool on);

    // Program entry, start-up and shut-down.
    void FormCreate(QObject* Sender);
    void PowerButtonClick(QObject* Sender);
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    void FormClose(QObject* Sender);
    void StartPlayer();
    void CreateWorkBuffers();
    void FreeWorkBuffers();
    bool ShutDownDone() const { return shutDownDone_; }
    // The shut-down for when nobody is at the screen (a termination signal, the
    // end of the session, the display gone): a write that fails is told in one
    // line on standard error instead of in a box that would wait for a click.
    // CloseUnattended closes the deck as the power button does;
    // ShutDownUnattended runs the close query's sequence alone, for an end that
    // has no window left to close.
    void CloseUnattended();
    void ShutDownUnattended();

    // Window behaviour.
    void FormMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void FormMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void FormMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void MinimizeButtonClick(QObject* Sender);
    void TrayIcon1Click(QObject* Sender);
    // The deck on screen, in front, its item "Hide": the toggle's way back, and
    // what a second start of the program asks for.
    void RestoreDeck();
    void BalloonMenuClick(QObject* Sender);
    void AboutMenuClick(QObject* Sender);
    void FormActivate(QObject* Sender);
    void EnableTrayMenu(bool Enabled);
    // A notification area appeared or went away.
    void NotificationAreaChanged(bool available);
    // Puts a dialog in the middle of the deck's screen, the window manager's
    // frame around it included.
    void CentreDialog(QWidget& dialog) const;

    // Disc names editor.
    void SetNameButtonClick(QObject* Sender);

    // Settings.
    void LoadSettings();
    void SaveSettings();
    void ApplyTraceColours();

    // Volume.
    void VolumebarClick(QObject* Sender);
    void VolumebarMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void VolumebarMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void VolumeTimerTimer(QObject* Sender);

    // Player state machine.
    void SetTrackLength(quint8 n);
    void LoadDisc();
    // LoadDisc with the volume information already asked for this load.
    void LoadDisc(const std::optional<platform::VolumeInformation>& volume);
    void ShowPlayingLooks();
    void ShowPausingLooks();
    void EnterStopped();
    void DisableDiscControls();
    void EnterNoDisc();
    void RecolourText(TColor from, TColor to);
    void PlayButtonClick(QObject* Sender);
    void StopButtonClick(QObject* Sender);
    void PositionTimerActivate(QObject* Sender);
    void KeepVisualiserRunning();
    void MMMciNotify(int code) override;
    quint8 TrackAfterCurrent() override;
    void WMUser(int w);

    // Drive menu.
    void PopupMenu1Popup();
    void DriveMenuPopup();
    void DriveMenuClick(QChar letter);

    // Disc arrival and removal.
    void CDEvents1AfterArrival(QObject* Sender, QChar FirstDriveLetter);
    void CDEvents1AfterRemove(QObject* Sender, QChar FirstDriveLetter);

    // Track selection.
    void ResetTrackButtons();
    void TrackButton1Click(QObject* Sender);
    void TrackButton10Click(QObject* Sender);
    void PreTrackTimerTimer(QObject* Sender);
    void CloseTrackPage();

    // Play order.
    void BuildPlayOrder();
    void PrevButtonClick(QObject* Sender);
    void RandomButtonClick(QObject* Sender);
    void RepeatButtonClick(QObject* Sender);
    void AdvanceAfterTrack();
    void LoadPlayMode();
    void SavePlayMode();

    // Seeking.
    void SkipNextButtonClick(QObject* Sender);
    void SkipBackButtonClick(QObject* Sender);
    void SkipBackButtonMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void SkipNextButtonMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void SkipBackButtonMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

    // Readout.
    void ShowPlayTrack();
    void ClearTrackDigits();
    void ClearTimeDigits();
    void ShowPosition();
    void ClearVisualiser();

    // Text line.
    void ShowText(const QString& s);
    // The text the line shows, as ShowText was given it.
    const QString& TextLineText() const { return textLine_; }
    void TextTimerTimer(QObject* Sender);

    // Catalogue.
    void ShowTrackName(quint8 n);
    void ShowDiscTitle();
    // The loaded disc's names as the deck shows them: the catalogue's, else the
    // disc's CD-Text; nullopt when neither names it.
    std::optional<QString> TrackName(quint8 n) const;
    std::optional<QString> DiscArtist() const;
    std::optional<QString> DiscTitle() const;
    // Whether the disc's CD-Text names what the catalogue does not (setting "CD-Text").
    bool UseCdText = true;
    // The loaded disc's CD-Text where the setting allows it and the disc carries
    // it: the title of track n, or of the disc for 0, and the disc's artist;
    // empty when there is none (or it has not been read yet). The names editor
    // prefills from these where the catalogue holds no name.
    QString CdTextName(quint8 track) const;
    QString CdTextArtist() const;

    // Visualiser.
    bool AudioinBufferFilled(std::byte* Buffer, qint32& Size);
    void GlyphBox2Click(QObject* Sender);
    void GlyphBox2DblClick(QObject* Sender);
    void ConfigButtonClick(QObject* Sender);

    // As a skip button held for `seconds` steps (back when negative): one press,
    // one jump, one release; while Stopped it prepares where Play starts.
    void SkipBy(int seconds);

signals:
    // Raised where the state, the current track, the modes or the volume change,
    // and where the position jumps; the desktop's views of the deck follow it.
    void Changed(TDeckChanges what);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Program entry, start-up and shut-down.
    void CreateControls();
    void CreateTimers();
    void CreateComponents();
    void WireHandlers();
    TMMXNumButton* TrackButton(int index) const { return TrackButtons[index]; }
    void SetTip(const QString& tip);
    // The tray's tip names the player's state.
    void ShowStateInTip();
    void ReportWriteFailure(const std::function<void()>& write);

    // Window behaviour.
    void HideDeck();
    QPoint ClientPoint(const QMouseEvent* event) const;

    // Disc names editor.
    void RefreshTextAfterNaming();

    // Settings.
    qint32 DefaultCdLine() const;

    // Volume.
    // The CD line raised to level 4 if it reads 0: now, or once its device appears.
    void RaiseSilentCdLine();

    // Player state machine.
    // Previous, Next or a pick while Pausing: Play then starts the current track.
    void EnterStoppedFromPausing();
    void ForgetPickAndSeek();
    void FollowCurrentTrack(quint8 track);

    // Drive menu.
    void LeaveDrive();
    bool OpenDrive(QChar letter);
    void EnterDrive(QChar letter);
    void StoreStartDrive(QChar letter);

    // Disc arrival and removal.
    // The arrival in the deck's drive, with the volume information asked for this load.
    void DiscArrived(const std::optional<platform::VolumeInformation>& volume);

    // Track selection.
    int TrackButtonIndex(QObject* Sender) const;
    // The picked track on the readout and the text line; while Playing it starts.
    void ShowPickedTrack();
    void LeavePausingForPick();

    // Play order.
    // Plays a track from its start; until the next poll its start is the position.
    void StartTrack(quint8 track);
    // PlayOrder filled for the order mode.
    void DrawPlayOrder(std::vector<quint8>& order) const;
    // The order after the last position with repeat on: the one drawn ahead, if any.
    void StartNextRound();

    // Seeking.
    void SkipPress(bool forward, Qt::MouseButton Button);
    // What a skip press does before its first step: the stop or pause, or while
    // Stopped the start of the shown track as the place Play starts from.
    void PrepareSkip(bool forward);

    // Readout.
    // The track digits show the track Position lies in.
    void ShowPositionTrack();

    // Text line.
    void PaintTextBox(QPainter& painter);
    void ShowTextChanges();
    // The strip as the step shows it: the panel's black with TextBitmap at TextX.
    void ComposeTextLine(QImage& picture) const;

    // Catalogue.
    QString CatalogueFile() const;
    QString TrackLine(quint8 n) const;
    QString TitleLine() const;
    // The disc's CD-Text is read once per disc, when its names are first shown; a
    // line shown from defaults before it arrived is shown again with it.
    void RequestCdText();
    void CdTextArrived(const QString& section, std::optional<platform::CdText> text);
    void ShowNamedLine(int track, const QString& line);

    // Visualiser.
    void DrawPeakBars(const std::byte* Buffer, qint32 Size);
    void DrawBar(int left, int height);
    void DrawSpectrum(const std::byte* Buffer, qint32 Size);
    void DrawTraces(const std::byte* Buffer, qint32 Size);
    void ShowPanes();
    void PaintPanes(QPainter& painter) const;

    TDeckEnvironment environment_;
    std::unique_ptr<platform::AuxDevices> auxDevices_;
    bool FShowHints = true;
    bool shutDownDone_ = false;
    bool shuttingDown_ = false;
    bool unattended_ = false;
    // The scroll step that wraps draws nothing: the strip stays black until the next step.
    bool textDrawn_ = false;
    QImage textShown_; // the text line as last put on the deck
    QImage textNext_; // the one before it, reused for the next step
    QString textLine_;
    QString cdTextSection_;
    std::optional<platform::CdText> cdText_;
    // What the names last gave the line: a track, 0 the disc title, -1 nothing.
    int namedTrack_ = -1;
    QString namedLine_;
    QObject* hintSwitch_ = nullptr;
    // What the last buffer drew on each pane, shown only while that buffer paints.
    TPaneCanvas GlyphBox1Canvas{128, 16};
    TPaneCanvas Glyphbox2Canvas{128, 16};
    // Both panes over the panel's black: what one buffer shows.
    QImage panesPicture_{128, 16, QImage::Format_RGB32};
    bool panesShowing_ = false;
};
