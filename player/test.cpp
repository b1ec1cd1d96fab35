/*
 * Builds the deck window of a CD player, starts it on a drive and shuts it down again. The
 * constructor creates controls, timers and components, then wires their callbacks to the form's
 * methods, and last runs StartPlayer, which needs all of them in place. Children are owned by
 * their Qt parents and reached through the form's public pointers, which are the shared state of
 * the other methods. Closing runs the other way: each close event passes through FormCloseQuery,
 * which silences timers and devices and stores settings once, before FormClose ends the message
 * loop.
 */
#include "player/test.h"

#include "components/GlyphArt.h"
#include "platform/PrivateProfile.h"
#include "player/FormFont.h"
#include "player/Keyboard.h"
#include "player/desktop/Accessibility.h"
#include "player/display/TextFont.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cstdio>

namespace {

// The controls sit at absolute pixel positions inside this area. The rightmost button starts at
// 328 and ends at 328 + 17 = 345 of 350; the bottom row starts at 52 and ends at 69 of 71. Moving
// or enlarging a control means checking these limits.
constexpr int kDeckWidth = 350;
constexpr int kDeckHeight = 71;
constexpr int kGlyphSize = 17;

// Suppresses every tool tip of the program while hint balloons are off.
class HintSwitch : public QObject {
public:
    using QObject::QObject;
    // Public so that SetShowHints can flip it on the one installed filter.
    bool enabled = true;

protected:
    // Installed on the application object, so it sees events before the widgets they are meant
    // for. Returning true ends delivery there, and the tip is not shown; other events go on
    // unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!enabled && event->type() == QEvent::ToolTip)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

// An empty hint gives a button without a tip, as Qt shows none for an empty string. The caller
// still has to supply glyphs and colours.
template <typename Button>
Button* MakeButton(QWidget* parent, int left, int top, const QString& hint)
{
    auto* button = new Button(parent);
    button->setGeometry(left, top, kGlyphSize, kGlyphSize);
    button->setToolTip(hint);
    return button;
}

void SetOneFace(TMMX1Button* b, const QImage& glyph, TColor down, TColor focus)
{
    b->SetGlyph(glyph);
    b->SetUpColor(clWhite);
    b->SetDisableColor(clSilver);
    b->SetDownColor(down);
    b->SetFocusColor(focus);
    b->SetAutoSize(true);
}

// The argument order is both down colours, then both focus colours, unlike SetThreeFaceColours,
// which takes them in pairs for each face. All are TColor, so a swap compiles without complaint.
void SetTwoFaces(TMMX2Button* b, const QImage& g1, const QImage& g2, TColor down1, TColor down2, TColor focus1,
    TColor focus2)
{
    b->SetGlyph1(g1);
    b->SetGlyph2(g2);
    b->SetUpColor1(clWhite);
    b->SetUpColor2(clWhite);
    b->SetDisableColor1(clSilver);
    b->SetDisableColor2(clSilver);
    b->SetDownColor1(down1);
    b->SetDownColor2(down2);
    b->SetFocusColor1(focus1);
    b->SetFocusColor2(focus2);
    // Faces count from 1; a two-faced button starts out showing g1.
    b->SetFace(1);
    b->SetAutoSize(true);
}

// Sets colours only: glyphs, the face and the size mode stay with the caller, because the stop
// button and the track buttons fill those in differently.
void SetThreeFaceColours(TMMX3Button* b, TColor down1, TColor focus1, TColor down2, TColor focus2, TColor down3,
    TColor focus3)
{
    b->SetUpColor1(clWhite);
    b->SetUpColor2(clWhite);
    b->SetUpColor3(clWhite);
    b->SetDisableColor1(clSilver);
    b->SetDisableColor2(clSilver);
    b->SetDisableColor3(clSilver);
    b->SetDownColor1(down1);
    b->SetFocusColor1(focus1);
    b->SetDownColor2(down2);
    b->SetFocusColor2(focus2);
    b->SetDownColor3(down3);
    b->SetFocusColor3(focus3);
}

QFrame* MakePanel(QWidget* parent, int left, int top, int width, int height)
{
    auto* panel = new QFrame(parent);
    panel->setGeometry(left, top, width, height);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    // A child widget does not paint its own background by default. Without this the black set
    // below would have no effect and the deck's background would show through.
    panel->setAutoFillBackground(true);
    // palette() gives a read-only reference, so the colour is changed in a copy and the copy is
    // set back.
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::black);
    panel->setPalette(palette);
    return panel;
}

// Digits differ only in their left edge, which is relative to the panel and not to the deck.
TDigit* MakeDigit(QWidget* parent, int left)
{
    auto* digit = new TDigit(parent);
    digit->setGeometry(left, 3, 5, 9);
    digit->Setcolor(clAqua);
    return digit;
}

} // namespace

// The handler is optional: calling an empty std::function would throw, so a box without one draws
// nothing.
void TPaintBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (OnPaint)
        OnPaint(painter);
}

void TPaintBox::mousePressEvent(QMouseEvent* event)
{
    // Pressing another button while the left one is held clears the flag, so that left press no
    // longer counts as a click.
    clickPressed_ = event->button() == Qt::LeftButton;
}

void TPaintBox::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt keeps sending mouse events to the pressed widget, even outside its bounds. The position
    // test therefore lets the user cancel a click by dragging out before letting go.
    const bool click = clickPressed_ && !releaseOfDoubleClick_ && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    // Both flags are cleared before the handler runs, so a handler that opens a dialog or causes
    // further mouse events finds the box ready for a new press.
    clickPressed_ = false;
    releaseOfDoubleClick_ = false;
    if (click && OnClick)
        OnClick(this);
}

// A double click arrives as press, release, double click, release: OnClick runs at the first
// release, OnDblClick here, and nothing at the last. QWidget's own version is not called, since it
// would forward to mousePressEvent and arm another click.
void TPaintBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click: its release is no click of its own.
    releaseOfDoubleClick_ = true;
    if (event->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(this);
}

// The order of the calls matters. WireHandlers dereferences controls, timers and components, so
// all three groups must exist first, and FormCreate comes last because it starts the player and
// can already close the deck if the device does not open.
TForm1::TForm1(TDeckEnvironment environment, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), environment_(std::move(environment))
{
    setWindowTitle(QStringLiteral("Quenda CD Player"));
    setFixedSize(kDeckWidth, kDeckHeight);
    setFont(FormFont(11));
    // Moves without a held button still reach the deck: a middle-button drag
    // goes on after that button's release.
    setMouseTracking(true);
    CreateControls();
    CreateTimers();
    CreateComponents();
    WireHandlers();
    new TDeckKeyboard(*this);
    InstallDeckAccessibility(*this);
    FormCreate(this);
}

TForm1::~TForm1()
{
    // The shell belongs to the platform, which the deck holds only by reference, so it can outlive
    // the deck. The callback captures this and would otherwise be left pointing at a destroyed
    // form.
    environment_.platform.Shell().OnNotificationAreaChanged = nullptr;
}

void TForm1::CreateControls()
{
    PowerButton = MakeButton<TMMX1Button>(this, 16, 12, QStringLiteral("Power"));
    SetOneFace(PowerButton, PowerGlyph(), 0x0000DF, 0x7171FF);
    MinimizeButton = MakeButton<TMMX1Button>(this, 16, 32, QStringLiteral("Minimize"));
    SetOneFace(MinimizeButton, MinimizeGlyph(), 0x0000DF, 0x7171FF);

    RepeatButton = MakeButton<TMMX2Button>(this, 48, 52, QString());
    SetTwoFaces(RepeatButton, RepeatGlyph(), NoRepeatGlyph(), 0x00D900, 0x00D900, 0x80FF80, 0x80FF80);
    RandomButton = MakeButton<TMMX2Button>(this, 71, 52, QStringLiteral("Disc Mode"));
    SetTwoFaces(RandomButton, DiscOrderGlyph(), RandomOrderGlyph(), 0x00D900, 0x00D900, 0x80FF80, 0x80FF80);

    SetNameButton = MakeButton<TMMX1Button>(this, 161, 52, QString());
    SetOneFace(SetNameButton, SetNameGlyph(), 0x39E300, 0x80FF80);
    ConfigButton = MakeButton<TMMX1Button>(this, 184, 52, QStringLiteral("Color Settings"));
    SetOneFace(ConfigButton, ConfigGlyph(), 0x39E300, 0x80FF80);

    PrevButton = MakeButton<TMMX1Button>(this, 208, 52, QStringLiteral("Previous Track"));
    SetOneFace(PrevButton, PrevGlyph(), 0x0080FF, 0x55AAFF);
    SkipBackButton = MakeButton<TMMXRepeatButton>(this, 232, 52, QStringLiteral("Backward"));
    SetOneFace(SkipBackButton, SkipBackGlyph(), 0x0080FF, 0x55AAFF);
    // Face 1 carries the play glyph and face 2 the pause glyph, each with its own colours; one
    // button thus serves both actions.
    PlayButton = MakeButton<TMMX2Button>(this, 256, 52, QString());
    SetTwoFaces(PlayButton, PlayGlyph(), PauseGlyph(), 0x00CE00, 0x00DBDB, 0x80FF80, 0x80FFFF);
    SkipNextButton = MakeButton<TMMXRepeatButton>(this, 280, 52, QStringLiteral("Forward"));
    SetOneFace(SkipNextButton, SkipNextGlyph(), 0x0080FF, 0x55AAFF);
    NextButton = MakeButton<TMMX1Button>(this, 304, 52, QStringLiteral("Next Track"));
    SetOneFace(NextButton, NextGlyph(), 0x0080FF, 0x55AAFF);

    // Faces 2 and 3 share the eject glyph and differ only in their colours, so the face number
    // still tells the two apart.
    StopButton = MakeButton<TMMX3Button>(this, 328, 52, QString());
    StopButton->SetGlyph1(StopGlyph());
    StopButton->SetGlyph2(EjectGlyph());
    StopButton->SetGlyph3(EjectGlyph());
    SetThreeFaceColours(StopButton, 0xCE0000, 0xFF4A4A, 0x0000CE, 0x7D7DFF, 0xC8C800, 0xFFFF80);
    StopButton->SetFace(1);
    StopButton->SetAutoSize(true);

    // Left edges by array index. Indexes 1 to 5 fill the upper row from 208 to 304 and index 0
    // closes it at 328; 6 to 9 start the lower row, whose last two places go to the page buttons.
    static constexpr int kTrackLeft[10] = {328, 208, 232, 256, 280, 304, 208, 232, 256, 280};
    for (int k = 0; k < 10; ++k) {
        const int top = (k >= 1 && k <= 5) || k == 0 ? 12 : 32;
        // Index 0 stands for track 10. Index 6, for example, gets number 6, left edge 208, top 32
        // and the glyphs 6, 16 and 26 for its three faces.
        const int number = k == 0 ? 10 : k;
        TMMXNumButton* b = MakeButton<TMMXNumButton>(this, kTrackLeft[k], top, QString());
        b->SetGlyph1(NumberGlyph(k == 0 ? 10 : k));
        b->SetGlyph2(NumberGlyph(k == 0 ? 10 : 10 + k));
        b->SetGlyph3(NumberGlyph(20 + k));
        SetThreeFaceColours(b, 0xCACA00, 0xFFFF80, 0xCACA00, 0xFFFF80, 0xCACA00, 0xFFFF80);
        b->SetNumber(static_cast<quint8>(number));
        b->SetAutoSize(true);
        TrackButtons[k] = b;
    }
    TrackButton10 = MakeButton<TMMX1Button>(this, 304, 32, QStringLiteral("Track 10 +"));
    SetOneFace(TrackButton10, PageGlyph(10), 0xCACA00, 0xFFFF80);
    TrackButton20 = MakeButton<TMMX1Button>(this, 328, 32, QStringLiteral("Track 20+"));
    SetOneFace(TrackButton20, PageGlyph(20), 0xCACA00, 0xFFFF80);

    // Three pairs of digits, 20 pixels apart: track at 4, minutes at 24, seconds at 44. The beeper
    // at 38 is 4 wide and fits the gap between the minutes, which end at 37, and the seconds.
    Panel1 = MakePanel(this, 94, 53, 61, 15);
    HTrack = MakeDigit(Panel1, 4);
    LTrack = MakeDigit(Panel1, 12);
    HMin = MakeDigit(Panel1, 24);
    LMin = MakeDigit(Panel1, 32);
    HSec = MakeDigit(Panel1, 44);
    LSec = MakeDigit(Panel1, 52);
    Beeper = new TBeeper(Panel1);
    Beeper->setGeometry(38, 3, 4, 8);
    Beeper->Setcolor(clAqua);
    Beeper->Setactive(true);

    Panel3 = MakePanel(this, 48, 13, 153, 36);
    GlyphBox1 = new TPaintBox(Panel3);
    GlyphBox1->setGeometry(4, 4, 128, 16);
    GlyphBox1->Color = clBtnHighlight;
    // Covers exactly the same rectangle as GlyphBox1 and, being created later, lies above it. That
    // is why WireHandlers gives the painting of both panes to this one box.
    Glyphbox2 = new TPaintBox(Panel3);
    Glyphbox2->setGeometry(4, 4, 128, 16);
    Glyphbox2->Color = clAqua;
    TextBox = new TPaintBox(Panel3);
    TextBox->setGeometry(3, 23, 146, 10);
    Volumebar = new TVolumebar(Panel3);
    Volumebar->setGeometry(134, 4, 15, 16);
    Volumebar->SetVolume(5);
    Volumebar->SetColor(clAqua);
    Volumebar->setToolTip(QStringLiteral("Volume Control"));

    TextBox->OnPaint = [this](QPainter& painter) { PaintTextBox(painter); };

    // Never meant to be seen: it is hidden and lies at 145, below the deck's height of 71. The
    // label only holds the text font's pixmap, whose height CreateWorkBuffers reads, so it must be
    // created before StartPlayer runs.
    Image1 = new QLabel(this);
    Image1->setGeometry(24, 145, 260, 9);
    Image1->setPixmap(QPixmap::fromImage(TextFontBitmap()));
    Image1->setVisible(false);
}

// Intervals are in milliseconds, and the timers are created stopped. StartPlayer starts only
// VolumeTimer; the shut-down reads whether PositionTimer is active to decide if the device must be
// stopped.
void TForm1::CreateTimers()
{
    auto makeTimer = [this](int interval) {
        auto* timer = new QTimer(this);
        timer->setInterval(interval);
        return timer;
    };
    VolumeTimer = makeTimer(500);
    TextTimer = makeTimer(200);
    PreTrackTimer = makeTimer(500);
    PositionTimer = makeTimer(500);
}

void TForm1::CreateComponents()
{
    PopupMenu1 = new QMenu(this);
    HideMenu = PopupMenu1->addAction(QStringLiteral("Hide"));
    BalloonMenu = PopupMenu1->addAction(QStringLiteral("Balloon"));
    BalloonMenu->setCheckable(true);
    N1 = PopupMenu1->addSeparator();
    AboutMenu = PopupMenu1->addAction(QStringLiteral("&About"));
    N2 = PopupMenu1->addSeparator();
    ExitMenu = PopupMenu1->addAction(QStringLiteral("&Exit"));
    DriveMenu = new QMenu(QStringLiteral("Drive"), PopupMenu1);
    // Inserted before the first separator, which gives the order Hide, Balloon, Drive, separator,
    // About, separator, Exit. N1 has to exist by then.
    PopupMenu1->insertMenu(N1, DriveMenu);
    // aboutToShow is emitted just before a menu opens, so both handlers can bring their items up
    // to date each time.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
    connect(DriveMenu, &QMenu::aboutToShow, this, [this] { DriveMenuPopup(); });

    platform::WindowShell& shell = environment_.platform.Shell();
    TrayIcon1 = new TTrayIcon(this, shell);
    TrayIcon1->SetIcon(QIcon(QPixmap::fromImage(PlayGlyph())));
    TrayIcon1->SetPopupMenu(PopupMenu1);
    Cdrom1 = new TCDROM(environment_.platform, this);
    // A starting value: StartPlayer reads the drive back from Cdrom1 only after LoadSettings has
    // run, and hands that letter to CDAction1.
    Cdrom1->SetDrive(QLatin1Char('d'));
    Titlebar1 = new TTitlebar(this, shell);
    Titlebar1->SetVisible(false);
    CDAction1 = new TCDAction(environment_.platform, this);
    NoTask1 = new TNoTask(this, shell);
    DialogFrame1 = new TDialogFrame(this, shell);
    AudioIn = new TAudioIn(environment_.platform, this);
    AudioIn->SetBufferSize(512);
    AudioIn->SetFrameRate(8000);
    AudioIn->SetStereo(true);
    CDEvents1 = new TCDEvents(environment_.platform, this);
    // AuxVolume1 is built on a reference to these devices, so they must be created first and stay
    // owned by the form.
    auxDevices_ = environment_.platform.CreateAuxDevices();
    AuxVolume1 = new TAuxVolume(*auxDevices_, this);
    RightSinewave = new TSinewave(this);
    RightSinewave->SetChannel(TChannel::ch_Right);
    LeftSinewave = new TSinewave(this);
    LeftSinewave->SetChannel(TChannel::ch_left);
}

// Several controls share one handler and pass themselves as the sender: Previous with Next, the
// two page buttons, all track buttons. Menu items do the same, so Exit takes the power button's
// path and Hide the minimize button's. Changing a shared handler affects each of its senders.
void TForm1::WireHandlers()
{
    using namespace std::placeholders;
    PowerButton->OnClick = [this](QObject* s) { PowerButtonClick(s); };
    MinimizeButton->OnClick = [this](QObject* s) { MinimizeButtonClick(s); };
    RepeatButton->OnClick = [this](QObject* s) { RepeatButtonClick(s); };
    RandomButton->OnClick = [this](QObject* s) { RandomButtonClick(s); };
    PrevButton->OnClick = [this](QObject* s) { PrevButtonClick(s); };
    NextButton->OnClick = [this](QObject* s) { PrevButtonClick(s); };
    SkipBackButton->OnClick = [this](QObject* s) { SkipBackButtonClick(s); };
    SkipBackButton->OnMouseDown = std::bind(&TForm1::SkipBackButtonMouseDown, this, _1, _2, _3, _4, _5);
    SkipBackButton->OnMouseUp = std::bind(&TForm1::SkipBackButtonMouseUp, this, _1, _2, _3, _4, _5);
    SkipNextButton->OnClick = [this](QObject* s) { SkipNextButtonClick(s); };
    SkipNextButton->OnMouseDown = std::bind(&TForm1::SkipNextButtonMouseDown, this, _1, _2, _3, _4, _5);
    // Both skip buttons end a press in the same method; only their press and click handlers
    // differ.
    SkipNextButton->OnMouseUp = std::bind(&TForm1::SkipBackButtonMouseUp, this, _1, _2, _3, _4, _5);
    PlayButton->OnClick = [this](QObject* s) { PlayButtonClick(s); };
    StopButton->OnClick = [this](QObject* s) { StopButtonClick(s); };
    for (TMMXNumButton* b : TrackButtons)
        b->OnClick = [this](QObject* s) { TrackButton1Click(s); };
    TrackButton10->OnClick = [this](QObject* s) { TrackButton10Click(s); };
    TrackButton20->OnClick = [this](QObject* s) { TrackButton10Click(s); };
    Volumebar->OnClick = [this](QObject* s) { VolumebarClick(s); };
    Volumebar->OnMouseDown = std::bind(&TForm1::VolumebarMouseDown, this, _1, _2, _3, _4, _5);
    Volumebar->OnMouseUp = std::bind(&TForm1::VolumebarMouseUp, this, _1, _2, _3, _4, _5);
    ConfigButton->OnClick = [this](QObject* s) { ConfigButtonClick(s); };
    // The lower box gets the same handlers as the upper one, so a click acts alike whichever of
    // them receives it.
    for (TPaintBox* box : {GlyphBox1, Glyphbox2}) {
        box->OnClick = [this](QObject* s) { GlyphBox2Click(s); };
        box->OnDblClick = [this](QObject* s) { GlyphBox2DblClick(s); };
    }
    // The upper pane paints the area whole, so a buffer repaints nothing beneath it.
    Glyphbox2->setAttribute(Qt::WA_OpaquePaintEvent);
    Glyphbox2->OnPaint = [this](QPainter& painter) { PaintPanes(painter); };
    AudioIn->OnBufferFilled = [this](std::byte* Buffer, qint32& Size) { return AudioinBufferFilled(Buffer, Size); };
    SetNameButton->OnClick = [this](QObject* s) { SetNameButtonClick(s); };

    connect(VolumeTimer, &QTimer::timeout, this, [this] { VolumeTimerTimer(VolumeTimer); });
    connect(TextTimer, &QTimer::timeout, this, [this] { TextTimerTimer(TextTimer); });
    connect(PreTrackTimer, &QTimer::timeout, this, [this] { PreTrackTimerTimer(PreTrackTimer); });
    connect(PositionTimer, &QTimer::timeout, this, [this] { PositionTimerActivate(PositionTimer); });

    connect(HideMenu, &QAction::triggered, this, [this] { MinimizeButtonClick(HideMenu); });
    connect(BalloonMenu, &QAction::triggered, this, [this] { BalloonMenuClick(BalloonMenu); });
    connect(AboutMenu, &QAction::triggered, this, [this] { AboutMenuClick(AboutMenu); });
    connect(ExitMenu, &QAction::triggered, this, [this] { PowerButtonClick(ExitMenu); });
    TrayIcon1->OnClick = [this](QObject* s) { TrayIcon1Click(s); };
    environment_.platform.Shell().OnNotificationAreaChanged = [this](bool available) {
        NotificationAreaChanged(available);
    };
    CDEvents1->AfterArrival = [this](QObject* s, QChar letter) { CDEvents1AfterArrival(s, letter); };
    CDEvents1->AfterRemove = [this](QObject* s, QChar letter) { CDEvents1AfterRemove(s, letter); };
    // The form listens to its own signal, so code that changes the state need only raise Changed.
    // Changes without the State flag leave the tray's tip alone.
    connect(this, &TForm1::Changed, this, [this](TDeckChanges what) {
        if (what & TDeckChange::State)
            ShowStateInTip();
    });
}

// The filter is made at the first call; before that tips show, matching the initial value of
// FShowHints. Later calls reuse it, since a second filter would leave the first one acting on its
// old setting.
void TForm1::SetShowHints(bool on)
{
    if (!hintSwitch_) {
        hintSwitch_ = new HintSwitch(this);
        qApp->installEventFilter(hintSwitch_);
    }
    FShowHints = on;
    static_cast<HintSwitch*>(hintSwitch_)->enabled = on;
}

void TForm1::FormCreate(QObject*)
{
    StartPlayer();
}

// Settings and work buffers come before anything that shows text or loads a disc, and the drive is
// set before the device is opened. There are three outcomes: the device fails to open and the deck
// closes, an audio disc is loaded, or the deck waits for a disc.
void TForm1::StartPlayer()
{
    TrayIcon1->SetActive(true);
    LoadSettings();
    CreateWorkBuffers();
    VolumeTimer->start();
    CDAction1->SetDrive(Cdrom1->Drive());
    CDAction1->OpenCDAudio();
    if (!CDAction1->Opened()) {
        environment_.errorBox(QStringLiteral("Quenda CD Player Error"),
            QStringLiteral("CD-Audio Device not ready\nor being used by another application\n"
                           "Close others CD-Audio Application\nand restart Quenda CD Player again"));
        // Goes through the normal close, so the shut-down sequence runs here too, settings
        // included. The return keeps the start-up from going on with a device that did not open.
        PowerButtonClick(this);
        return;
    }
    if (CDAction1->IsReady()) {
        // The volume is read once and the result serves both the audio test and LoadDisc, which
        // spares a second read of the disc.
        const std::optional<platform::VolumeInformation> volume = Cdrom1->ReadVolume();
        if (TCDROM::IsAudioDisc(volume)) {
            LoadDisc(volume);
            return;
        }
    }
    // Reached both when the drive is not ready and when its disc is not an audio disc; the user
    // sees the same request in either case.
    DisableDiscControls();
    ShowText(QStringLiteral("Please insert an Audio Disc"));
}

void TForm1::CreateWorkBuffers()
{
    // A width of zero gives a null QImage, so the text strip has no pixels until a text is set.
    TextBitmap = QImage(0, Image1->pixmap().height(), QImage::Format_RGB32);
    // Valid indexes run from 0 to 22 here and from 0 to 128 in the two sample vectors below.
    // assign also resets old contents if the buffers are created again.
    PlayOrder.assign(23, 0);
    LeftSamples.assign(129, 0);
    RightSamples.assign(129, 0);
    SeekPending = false;
}

void TForm1::FreeWorkBuffers()
{
    TextBitmap = QImage();
}

void TForm1::PowerButtonClick(QObject*)
{
    // close() sends a close event even to a hidden window, so this also works from the tray menu
    // while the deck is off the screen.
    close();
}

// The shut-down runs inside the query, before the event is accepted: once FormClose asks the
// program to quit, settings are already stored and timers stopped.
void TForm1::closeEvent(QCloseEvent* event)
{
    bool canClose = true;
    FormCloseQuery(this, canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    event->accept();
    FormClose(this);
}

void TForm1::CloseUnattended()
{
    // Set before close(), which runs the whole sequence before it returns; set later, a failed
    // write would already have opened a box. The flag is not reset.
    unattended_ = true;
    close();
}

void TForm1::ShutDownUnattended()
{
    unattended_ = true;
    bool canClose = true;
    // The answer is dropped, as there is no close event to accept or refuse. FormClose is not
    // called either, so ending the program is left to the caller.
    FormCloseQuery(this, canClose);
}

void TForm1::FormCloseQuery(QObject*, bool& CanClose)
{
    // A close that comes while an error box of the sequence is up (a termination
    // signal) finds the sequence under way: it is not run a second time.
    if (!shutDownDone_ && !shuttingDown_) {
        // Set at the start and kept set, while shutDownDone_ is set only at the end. A call during
        // the sequence sees the first flag and returns at once with CanClose true.
        shuttingDown_ = true;
        if (AudioIn->IsCapturing())
            AudioIn->StopWhenDrained();
        // Timers stop before the writes because an error box runs its own event loop, in which
        // they would go on firing. TextTimer must also be stopped before the text bitmap is
        // released.
        VolumeTimer->stop();
        TextTimer->stop();
        if (PositionTimer->isActive()) {
            PositionTimer->stop();
            CDAction1->Stop();
        }
        // A disc that was never loaded has no section to store its mode in.
        if (Cdrom1->AudioDisc() && !DiscSection.isEmpty())
            ReportWriteFailure([this] { SavePlayMode(); });
        // Wrapped separately from the play mode, so a failure to store one does not skip the
        // other.
        ReportWriteFailure([this] { SaveSettings(); });
        FreeWorkBuffers();
        shutDownDone_ = true;
    }
    CanClose = true;
}

// Runs the write and turns an EIniFileException into a message; an exception of another type
// passes through to the caller. With nobody at the screen the message goes to standard error, with
// the reason appended after a colon if there is one.
void TForm1::ReportWriteFailure(const std::function<void()>& write)
{
    // A refused write is shown, but never keeps the deck from closing: a logout or
    // a kill must still end the program.
    try {
        write();
    } catch (const EIniFileException& e) {
        if (!unattended_)
            environment_.errorBox(QApplication::applicationName(), QString::fromUtf8(e.what()));
        else if (e.Reason().empty())
            std::fprintf(stderr, "Quenda CD Player: %s\n", e.what());
        else
            std::fprintf(stderr, "Quenda CD Player: %s: %s\n", e.what(), e.Reason().c_str());
    }
}

void TForm1::FormClose(QObject*)
{
    // Queued, so that a close during start-up still ends the message loop once it runs.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TForm1::ShowStateInTip()
{
    switch (PlayerState) {
    case psPlaying:
        SetTip(QStringLiteral("Playing"));
        break;
    case psPausing:
        SetTip(QStringLiteral("Pausing"));
        break;
    case psStopped:
        SetTip(QStringLiteral("Stopped"));
        break;
    case psNoDisc:
        SetTip(QStringLiteral("No Disc"));
        break;
    // Other values, such as psNone before the first state is known, keep the tip as it was.
    default:
        break;
    }
}

void TForm1::SetTip(const QString& tip)
{
    TrayIcon1->SetToolTip(tip);
}
