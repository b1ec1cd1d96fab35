/*
 * An in-place Fourier transform that takes its samples in bit-reversed order. The constructor
 * prepares one twiddle table per stage and the reversal table; LoadSamples scatters the samples
 * into FWork, Transform combines them stage by stage, and Magnitude reads the outcome. Transform
 * overwrites its own input, so each run needs a fresh LoadSamples before it.
 */
#include "player/visualiser/SineWave.h"

#include <cmath>
#include <numbers>

namespace {

// Counts the binary digits of a value: 127 gives 7, the number of stages for 128 points. Zero and
// negative values give 0.
int BitsOf(int value)
{
    int bits = 0;
    for (; value > 0; value >>= 1)
        ++bits;
    return bits;
}

// e^(-2πi·j/size), exact at the quarter turns, where cos and sin of a rounded
// angle would leave a residue of about 1e-16 that can tip a rounding in the picture.
std::complex<double> Twiddle(int j, int size)
{
    if ((4 * j) % size == 0) {
        static constexpr double kQuarterCos[4] = {1.0, 0.0, -1.0, 0.0};
        static constexpr double kQuarterMinusSin[4] = {0.0, -1.0, 0.0, 1.0};
        // For j = 2 and size = 8, 8 / 8 gives quarter 1 and the result is exactly -i. The final %
        // 4 wraps j values beyond one full turn.
        const int quarter = (4 * j / size) % 4;
        return {kQuarterCos[quarter], kQuarterMinusSin[quarter]};
    }
    const double angle = 2.0 * std::numbers::pi * j / size;
    return {std::cos(angle), -std::sin(angle)};
}

qint16 SampleAt(const std::byte* at)
{
    return static_cast<qint16>(static_cast<quint16>(std::to_integer<quint8>(at[0]))
        | static_cast<quint16>(std::to_integer<quint8>(at[1]) << 8));
}

} // namespace

TSinewave::TSinewave(QObject* owner)
    : QObject(owner), FStages(BitsOf(FPoints - 1)), FMaxTape(std::sqrt(static_cast<double>(FPoints))),
      FWork(static_cast<std::size_t>(FPoints)), FInput(static_cast<std::size_t>(FPoints)),
      FBitReversal(static_cast<std::size_t>(FPoints))
{
    for (int s = 1; s <= FStages; ++s) {
        std::vector<std::complex<double>>& table = FTwiddles.emplace_back(static_cast<std::size_t>(FPoints));
        for (int j = 0; j < FPoints; ++j)
            table[static_cast<std::size_t>(j)] = Twiddle(j, 1 << s);
    }
    int j = 0;
    // Counts upwards with the carry running from the top bit down, so the entries begin 0, 64, 32,
    // 96. The last entry is set separately, because carrying out of 127 would bring k to 0 and the
    // inner loop would never end.
    for (int i = 0; i < FPoints - 1; ++i) {
        FBitReversal[static_cast<std::size_t>(i)] = j;
        int k = FPoints / 2;
        while (k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    FBitReversal[static_cast<std::size_t>(FPoints - 1)] = FPoints - 1;
}

void TSinewave::LoadSamples(const std::byte* Buffer, qint32 Size)
{
    const int offset = FChannel == TChannel::ch_left ? 0 : 2;
    const int frames = Size / 4;
    // Missing frames become zeros: a Size of 400 gives 100 frames, and points 100 to 127 are
    // silent.
    for (int i = 0; i < FPoints; ++i)
        FInput[static_cast<std::size_t>(i)] = i < frames ? SampleAt(Buffer + 4 * i + offset) : 0.0;
    for (int i = 0; i < FPoints; ++i)
        FWork[static_cast<std::size_t>(FBitReversal[static_cast<std::size_t>(i)])] = {
            FInput[static_cast<std::size_t>(i)], 0.0};
}

void TSinewave::Transform()
{
    for (int s = 1; s <= FStages; ++s) {
        const int half = 1 << (s - 1);
        const std::vector<std::complex<double>>& twiddle = FTwiddles[static_cast<std::size_t>(s - 1)];
        for (int j = 0; j < half; ++j) {
            const std::complex<double> w = twiddle[static_cast<std::size_t>(j)];
            for (int k = j; k < FPoints; k += 2 * half) {
                std::complex<double>& upper = FWork[static_cast<std::size_t>(k)];
                std::complex<double>& lower = FWork[static_cast<std::size_t>(k + half)];
                // Written out: the library's complex product checks for infinities.
                const std::complex<double> t(w.real() * lower.real() - w.imag() * lower.imag(),
                    w.real() * lower.imag() + w.imag() * lower.real());
                // The lower value goes first because it needs the upper one before t is added.
                lower = upper - t;
                upper += t;
            }
        }
    }
}

double TSinewave::Magnitude(int Index) const
{
    return std::sqrt(std::norm(FWork[static_cast<std::size_t>(Index)])) / FMaxTape;
}
