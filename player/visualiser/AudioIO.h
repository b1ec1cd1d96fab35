#pragma once
// TAudioIn: the visualiser's capture of what the sound card plays. Capture is
// not wired to an audio source yet, so it never runs: IsCapturing stays false
// and the start and stop requests have nothing to act on.

#include <QObject>

class TAudioIn : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool IsCapturing() const { return false; }
    void StartCapture() {}
    void StopWhenDrained() {}
    void StopNow() {}
};
