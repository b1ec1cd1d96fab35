#pragma once
// The application object: the toolkit's standard error box for an exception
// that ends an event handler, after which the program goes on.

#include <QApplication>

class TApplication : public QApplication {
    Q_OBJECT
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows an error message in the application's standard error box.
    static void ShowException(const QString& message);
};
