/*
 * Shows the about box and opens the home page in the browser. The web button and a click on the
 * logo both lead to Button2Click, which opens the page and closes the box; OK only closes it. The
 * logo is drawn in code, not loaded, and sits in a plain label, so an event filter supplies its
 * click.
 */
#include "player/FAboutForm.h"

#include "player/FormFont.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace {

const QString kHomePage = QStringLiteral("https://quenda.example/cd-player/");

QLabel* MakeLabel(QWidget* parent, int left, int top, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QPushButton* MakeButton(QWidget* parent, int left, int top, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(left, top, 97, 25);
    // Without auto-default, Enter does not press a button merely because it has the focus.
    button->setAutoDefault(false);
    return button;
}

} // namespace

bool TGoToWeb::Execute() const
{
    return QDesktopServices::openUrl(URL);
}

// Painted back to front, so the order of the steps matters: the disc, its hole, then the red ring
// and its stroke. The ring has radius 16 round (50, 50), so its lower right edge at 45 degrees is
// near (61.3, 61.3), where the stroke begins.
QImage QuendaLogo()
{
    QImage logo(100, 100, QImage::Format_RGB32);
    logo.fill(QColor(0x10, 0x10, 0x18));
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(50, 50);
    QRadialGradient disc(centre, 44);
    disc.setColorAt(0.0, QColor(0xE8, 0xF4, 0xFF));
    disc.setColorAt(0.55, QColor(0x9C, 0xC8, 0xE0));
    disc.setColorAt(0.8, QColor(0xD8, 0xB8, 0xF0));
    disc.setColorAt(1.0, QColor(0x80, 0x98, 0xB0));
    p.setPen(QPen(QColor(0x40, 0x48, 0x50), 1.5));
    p.setBrush(disc);
    p.drawEllipse(centre, 44, 44);
    // The hole is filled with the background colour, so it looks cut through the disc.
    p.setBrush(QColor(0x10, 0x10, 0x18));
    p.drawEllipse(centre, 8, 8);
    // The deck's ring glyph, red on the disc's hub.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xE0, 0x20, 0x20), 4));
    p.drawEllipse(centre, 16, 16);
    p.setPen(QPen(QColor(0xE0, 0x20, 0x20), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(61, 61), QPointF(74, 74));
    return logo;
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("About Quenda CD Player"));
    setFixedSize(234, 168);
    setFont(FormFont(11));

    Panel1 = new QFrame(this);
    Panel1->setGeometry(16, 16, 97, 89);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Image1 = new QLabel(Panel1);
    // The frame must be set before this, as contentsRect leaves out its border: 97 x 89 less one
    // pixel on each side gives 95 x 87, into which the 100 x 100 logo is scaled.
    Image1->setGeometry(Panel1->contentsRect());
    Image1->setPixmap(QPixmap::fromImage(QuendaLogo()));
    Image1->setScaledContents(true);
    Image1->setToolTip(QStringLiteral("Visit Quenda Home Page"));
    Image1->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal; eventFilter watches for the mouse release instead.
    Image1->installEventFilter(this);

    Label1 = MakeLabel(this, 120, 16, QStringLiteral("Version 2.1"));
    Label4 = MakeLabel(this, 120, 40, QStringLiteral("Audio CD deck"));
    Label5 = MakeLabel(this, 120, 64, QStringLiteral("for the desktop"));
    Label6 = MakeLabel(this, 120, 88, QStringLiteral("by Quenda"));

    Button1 = MakeButton(this, 16, 136, QStringLiteral("&OK"));
    SpeedButton1 = MakeButton(this, 120, 136, QStringLiteral("&Quenda Web"));
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { Button2Click(SpeedButton1); });

    GoToWeb1.URL = QUrl(kHomePage);
}

void TAboutForm::Button1Click(QObject*)
{
    done(QDialog::Accepted);
}

void TAboutForm::Button2Click(QObject*)
{
    // Whether a browser started or not, the box has done its part.
    GoToWeb1.Execute();
    done(QDialog::Accepted);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Button2Click(Image1);
        // The release is used up here, since Button2Click has already closed the box.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
