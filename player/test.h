#pragma once
// TForm1: the deck. It holds every control, timer and component of the player
// and all shared state; the member functions live in the files of the subsystem
// they belong to (player/cd, player/display, player/catalogue).

#include "components/Beeper.h"
#include "components/Colour.h"
#include "components/Digit.h"
#include "components/MMXOneFace.h"
#include "components/TrayIcon.h"
#include "components/Volumebar.h"
#include "platform/Platform.h"
#include "player/cd/CDEvents.h"
#include "player/cd/CDROM.h"
#include "player/cd/cdaction.h"
#include "player/visualiser/AudioIO.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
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

protected:
    void paintEvent(QPaintEvent*) override;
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
    TTrayIcon* TrayIcon1;
    TCDROM* Cdrom1;
    TCDAction* CDAction1;
    TAudioIn* AudioIn;
    TCDEvents* CDEvents1;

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

    // Window behaviour.
    void MinimizeButtonClick(QObject* Sender);
    void BalloonMenuClick(QObject* Sender);

    // Settings.
    void LoadSettings();
    void SaveSettings();
    void ApplyTraceColours();

    // Player state machine.
    void SetTrackLength(quint8 n);
    void LoadDisc();
    void ShowPlayingLooks();
    void ShowPausingLooks();
    void EnterStopped();
    void DisableDiscControls();
    void EnterNoDisc();
    void RecolourText(TColor from, TColor to);
    void PlayButtonClick(QObject* Sender);
    void StopButtonClick(QObject* Sender);
    void PositionTimerActivate(QObject* Sender);
    void MMMciNotify(int code) override;
    void WMUser(int w);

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
    void TextTimerTimer(QObject* Sender);

    // Catalogue.
    void ShowTrackName(quint8 n);
    void ShowDiscTitle();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void CreateTimers();
    void CreateComponents();
    void WireHandlers();
    TMMXNumButton* TrackButton(int index) const { return TrackButtons[index]; }
    int TrackButtonIndex(QObject* Sender) const;
    // Plays a track from its start; until the next poll its start is the position.
    void StartTrack(quint8 track);
    void SkipPress(bool forward, Qt::MouseButton Button);
    // The picked track on the readout and the text line; while Playing it starts.
    void ShowPickedTrack();
    void ForgetPickAndSeek();
    void FollowCurrentTrack(quint8 track);
    void SetTip(const QString& tip);
    void ReportWriteFailure(const std::function<void()>& write);
    QString CatalogueFile() const;
    void PaintTextBox(QPainter& painter);

    TDeckEnvironment environment_;
    bool FShowHints = true;
    bool shutDownDone_ = false;
    // The scroll step that wraps draws nothing: the strip stays black until the next step.
    bool textDrawn_ = false;
    QObject* hintSwitch_ = nullptr;
};
