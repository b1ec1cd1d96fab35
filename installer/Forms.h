#pragma once
// What the installer's three windows share: their window settings, their
// push buttons, and the environment the install page works in.

#include "platform/AuxDevices.h"
#include "platform/DesktopShell.h"
#include "platform/Drives.h"

#include <QMessageBox>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

// The caption of every message box of the installer.
inline const QString kApplicationTitle = QStringLiteral("Quenda CD Player Installation");

// A dialog frame without border icons, the client area of the given size,
// centred on the screen.
void SetUpDialogWindow(QWidget& window, const QString& caption, QSize clientSize);

QPushButton* MakeButton(QWidget* parent, const QString& caption, QRect place);

struct TInstallerEnvironment {
    platform::DriveTable& drives;
    platform::AuxDevices& auxDevices;
    platform::DesktopShell& shell;
    // The folder of the files to install: the installer's own.
    QString sourceFolder;
    // Shows a message box with the installer's title, an information icon and
    // these buttons (the first one the default); returns the button chosen.
    std::function<QMessageBox::StandardButton(const QString& text, QMessageBox::StandardButtons buttons)> MessageBox;
    // One line on standard error about a step that failed.
    std::function<void(const QString& line)> ReportFailure;
    // Ends the installer.
    std::function<void()> Terminate;
};

// The message box of a running installer.
QMessageBox::StandardButton ShowInstallerMessage(const QString& text, QMessageBox::StandardButtons buttons);
// Writes the line to standard error, prefixed with the application title.
void WriteFailureLine(const QString& line);
