#pragma once
// TSinewave: a 128-point radix-2 Fourier transform of one channel of a captured
// buffer, for the spectrum mode. Its tables and work arrays are built once, so a
// transform allocates nothing.

#include <QObject>

#include <complex>
#include <cstddef>
#include <vector>

enum class TChannel { ch_Right, ch_left };

class TSinewave : public QObject {
    Q_OBJECT
public:
    explicit TSinewave(QObject* owner = nullptr);

    TChannel Channel() const { return FChannel; }
    void SetChannel(TChannel value) { FChannel = value; }
    qint32 SampleRate() const { return FSampleRate; }
    qint32 Points() const { return FPoints; }
    double MaxTape() const { return FMaxTape; }

    // Takes one channel of the first Points frames of a buffer of 16-bit stereo
    // frames; frames beyond Size bytes count as silence.
    void LoadSamples(const std::byte* Buffer, qint32 Size);
    void Transform();
    // |X[Index]| / MaxTape, Index 0..Points - 1.
    double Magnitude(int Index) const;

private:
    qint32 FPoints = 128;
    qint32 FSampleRate = 8000;
    qint32 FStages = 0;
    double FMaxTape = 0.0;
    std::vector<std::complex<double>> FWork;
    std::vector<std::vector<std::complex<double>>> FTwiddles; // index 0 is stage 1
    std::vector<double> FInput;
    std::vector<qint32> FBitReversal;
    TChannel FChannel = TChannel::ch_Right;
};
