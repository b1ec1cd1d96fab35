/*
 * Gives the installer's windows their common frame, font and buttons, and supplies a message box
 * and an error line of the kinds TInstallerEnvironment calls for.
 */
#include "installer/Forms.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>

#include <cstdio>

void SetUpDialogWindow(QWidget& window, const QString& caption, QSize clientSize)
{
    // CustomizeWindowHint drops the default title bar buttons; only the title itself is asked for
    // again.
    window.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window.setWindowTitle(caption);
    window.setFixedSize(clientSize);
    // The places of the controls are laid out for a font 11 pixels high.
    QFont font = window.font();
    // Set in pixels because MakeListLabel reads pixelSize(), which is -1 for a font sized in
    // points.
    font.setPixelSize(11);
    window.setFont(font);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // For a 365 by 327 window the corner lies 182 left of and 163 above the centre.
        window.move(area.center() - QPoint(clientSize.width() / 2, clientSize.height() / 2));
    }
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, QRect place)
{
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}

QMessageBox::StandardButton ShowInstallerMessage(const QString& text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(QMessageBox::Information, kApplicationTitle, text, buttons);
    box.setDefaultButton(buttons & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void WriteFailureLine(const QString& line)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(kApplicationTitle), qPrintable(line));
}
