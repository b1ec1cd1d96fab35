#pragma once
// TConfigForm ("Settings"): the dialog in which the user picks the colours of the
// left and right channel traces. It keeps nothing beyond its controls: the two
// panels hold the colours being edited, the modal result says how it closed
// (1 accepted, 2 cancelled).

#include "components/Colour.h"

#include <QDialog>
#include <QFrame>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

// A lowered panel that shows a colour and reports a click.
class TColorPanel : public QFrame {
    Q_OBJECT
public:
    explicit TColorPanel(QWidget* parent);

    TColor Color() const { return FColor; }
    void SetColor(TColor value);

    std::function<void(QObject*)> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TColor FColor = clBtnFace;
};

// The window system's colour chooser: starts at Color; Execute tells whether the
// user confirmed a colour, which is then in Color.
class TColorDialog : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    TColor Color = clBlack;
    bool Execute();

    // Runs the chooser from an initial colour; nullopt when the user cancels.
    // Replaceable, so that tests can answer for the user.
    std::function<std::optional<TColor>(TColor)> Choose;
};

class TConfigForm : public QDialog {
    Q_OBJECT
public:
    explicit TConfigForm(QWidget* parent = nullptr);

    QLabel* Label10;
    QLabel* Label11;
    TColorPanel* Panel3;
    TColorPanel* Panel4;
    QToolButton* SpeedButton3;
    QToolButton* SpeedButton4;
    QToolButton* ApplyButton;
    QToolButton* Button4;
    TColorDialog* ColorDialog1;

    void Oneface3Click(QObject* Sender);
    void Oneface4Click(QObject* Sender);
    void ApplybuttonClick(QObject* Sender);
    void Button4Click(QObject* Sender);

private:
    void PickColour(TColorPanel* panel);
};
