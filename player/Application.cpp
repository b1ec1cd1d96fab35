/*
 * Catches a std::exception that escapes an event handler, shows its text and reports the event as
 * handled, so the event loop continues.
 */
#include "player/Application.h"

#include <QMessageBox>

#include <exception>

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(QString::fromUtf8(e.what()));
    }
    return true;
}

void TApplication::ShowException(const QString& message)
{
    QMessageBox::critical(nullptr, applicationName(), message);
}
