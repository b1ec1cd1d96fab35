/*
 * Lets the user change the two channel colours on copies held by the dialog's panels.
 * ConfigButtonClick loads the panels from LeftColor and RightColor, runs the dialog and copies the
 * colours back only when it was accepted. A click on a panel or on its "..." button ends in
 * PickColour, which sends the panel's colour through the shared TColorDialog.
 */
#include "player/FConfigurationForm.h"

#include "player/FormFont.h"
#include "player/desktop/Accessibility.h"
#include "player/test.h"

#include <QColorDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include <memory>

namespace {

// Escape closes the dialog with Qt's own result 0, which is neither of these; the caller tests for
// kAccepted alone, so it counts as a cancel.
constexpr int kAccepted = 1;
constexpr int kCancelled = 2;

QLabel* MakeLabel(QWidget* parent, const QString& text, QWidget* focus)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(focus);
    return label;
}

QToolButton* MakeSpeedButton(QWidget* parent, const QString& caption, QRect place)
{
    auto* button = new QToolButton(parent);
    button->setText(caption);
    button->setGeometry(place);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

TColorPanel::TColorPanel(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAutoFillBackground(true);
    // The label's mnemonic lands here; the panel itself does nothing with the keyboard.
    setFocusPolicy(Qt::ClickFocus);
    // Brings the palette in line with the field's initial value, so the panel shows it before a
    // caller sets a colour.
    SetColor(FColor);
}

// Only the Window role changes, in a copy of the palette; auto-fill paints the panel with that
// role.
void TColorPanel::SetColor(TColor value)
{
    FColor = value;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, ColorToQColor(value, colours));
    setPalette(colours);
    AnnounceValueChange(this, ColourText(ColorToQColor(value, colours)));
}

// As with a button, a release outside the panel does not count as a click. An unset OnClick is
// allowed.
void TColorPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        OnClick(this);
}

// Choose, when set, replaces the real dialog. A cancel arrives as nullopt or as an invalid QColor,
// and Color then keeps its old value.
bool TColorDialog::Execute()
{
    std::optional<TColor> chosen;
    if (Choose) {
        chosen = Choose(Color);
    } else {
        const QColor picked =
            QColorDialog::getColor(ColorToQColor(Color, QPalette()), qobject_cast<QWidget*>(parent()));
        if (picked.isValid())
            chosen = QColorToColor(picked);
    }
    if (!chosen)
        return false;
    Color = *chosen;
    return true;
}

TConfigForm::TConfigForm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    InstallAccessibility();
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(272, 136);
    setFont(FormFont(11));

    Panel3 = new TColorPanel(this);
    Panel3->setGeometry(112, 24, 113, 17);
    Panel4 = new TColorPanel(this);
    Panel4->setGeometry(112, 64, 113, 17);
    Label10 = MakeLabel(this, QStringLiteral("&Left Channel Color"), Panel3);
    Label11 = MakeLabel(this, QStringLiteral("&Right Channel Color"), Panel4);
    PlaceRightAligned({{Label10, QRect(18, 25, 87, 13)}, {Label11, QRect(11, 65, 94, 13)}});
    SpeedButton3 = MakeSpeedButton(this, QStringLiteral("..."), QRect(232, 24, 25, 17));
    SpeedButton4 = MakeSpeedButton(this, QStringLiteral("..."), QRect(232, 64, 25, 17));
    SpeedButton3->setAccessibleName(QStringLiteral("Choose left channel colour"));
    SpeedButton4->setAccessibleName(QStringLiteral("Choose right channel colour"));
    ApplyButton = MakeSpeedButton(this, QStringLiteral("&Apply"), QRect(40, 104, 89, 25));
    // Apply stays off until PickColour has a confirmed colour, even if that is the same one as
    // before.
    ApplyButton->setEnabled(false);
    Button4 = MakeSpeedButton(this, QStringLiteral("&Cancel"), QRect(144, 104, 89, 25));
    ColorDialog1 = new TColorDialog(this);

    Panel3->OnClick = [this](QObject* s) { Oneface3Click(s); };
    Panel4->OnClick = [this](QObject* s) { Oneface4Click(s); };
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { Oneface3Click(SpeedButton3); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { Oneface4Click(SpeedButton4); });
    connect(ApplyButton, &QToolButton::clicked, this, [this] { ApplybuttonClick(ApplyButton); });
    connect(Button4, &QToolButton::clicked, this, [this] { Button4Click(Button4); });
}

void TConfigForm::Oneface3Click(QObject*)
{
    PickColour(Panel3);
}

void TConfigForm::Oneface4Click(QObject*)
{
    PickColour(Panel4);
}

void TConfigForm::PickColour(TColorPanel* panel)
{
    // Both panels share one chooser, which still holds the last pick, so it is set to this panel's
    // colour each time.
    ColorDialog1->Color = panel->Color();
    if (!ColorDialog1->Execute())
        return;
    panel->SetColor(ColorDialog1->Color);
    ApplyButton->setEnabled(true);
}

void TConfigForm::ApplybuttonClick(QObject*)
{
    done(kAccepted);
}

void TConfigForm::Button4Click(QObject*)
{
    done(kCancelled);
}

void TForm1::ConfigButtonClick(QObject*)
{
    EnableTrayMenu(false);
    // The dialog has a parent but is deleted here at the end of the scope; its destructor takes it
    // off the parent's list, so it is not deleted twice.
    const auto dialog = std::make_unique<TConfigForm>(this);
    dialog->Panel3->SetColor(LeftColor);
    dialog->Panel4->SetColor(RightColor);
    CentreDialog(*dialog);
    if (dialog->exec() == kAccepted) {
        LeftColor = dialog->Panel3->Color();
        RightColor = dialog->Panel4->Color();
    }
    NoTask1->ApplyHideForm();
    EnableTrayMenu(true);
}
