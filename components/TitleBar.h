#pragma once
// TTitlebar: takes the owner window's title bar away, or gives it back, keeping
// a thin frame around the unchanged client area. The window manager is told
// again at every showing of the window, since a new native window starts from
// the toolkit's own hints.

#include "platform/WindowShell.h"

#include <QObject>

class QWidget;

class TTitlebar : public QObject {
    Q_OBJECT
public:
    TTitlebar(QWidget* owner, platform::WindowShell& shell);

    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void HideCaption();
    void ShowCaption();
    void SetFlags(Qt::WindowFlags flags);

    QWidget* FOwner;
    platform::WindowShell& shell_;
    bool FVisible = true;
};
