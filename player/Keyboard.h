#pragma once
// The deck's keys. Each key stands for one control and acts through that
// control's handler, as a click on it would, and only while the control is
// enabled: Space the play button, Left and Right the skip buttons (held, they
// repeat as the held buttons do), Page Up and Page Down previous and next, the
// digits the numbered track buttons, E eject or load, R repeat, Z the order
// mode, and the media keys while the deck has the focus. A control's hint names
// its key. A button reached by Tab takes Space and Enter for itself; the other
// keys still reach the deck.

#include <QObject>
#include <QString>

class QKeyEvent;
class QTimer;
class QWidget;
class TForm1;
class TMMXRepeatButton;

class TDeckKeyboard : public QObject {
    Q_OBJECT
public:
    // Owned by the deck; watches its keys and its controls' hints.
    explicit TDeckKeyboard(TForm1& deck);

    // The key of a deck control as its hint names it ("Space", "Page Up", "3");
    // empty for a control without one.
    QString KeyOf(const QWidget* control) const;

    // The held skip key's repeat: first 400 ms after the press, then every 100 ms.
    QTimer* RepeatTimer;
    void RepeatTimerTimer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool KeyPress(const QKeyEvent& key);
    bool KeyRelease(const QKeyEvent& key);
    void PressSkip(TMMXRepeatButton* button, int key);
    void ReleaseSkip();
    void Click(QWidget* control);
    void PlayOnly(bool pause);
    void StopOnly();
    void EjectOrLoad();
    bool ShowHint(QWidget* control, const QPoint& where);

    TForm1& deck_;
    TMMXRepeatButton* heldSkip_ = nullptr;
    int heldKey_ = 0;
};
