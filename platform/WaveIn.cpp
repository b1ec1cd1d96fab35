#include "platform/WaveIn.h"

namespace platform {

QString WaveInResultText(int code)
{
    switch (code) {
    case kWaveOk:
        return QStringLiteral("The command completed successfully.");
    case kWaveFailed:
        return QStringLiteral("The audio server refused the capture or went away.");
    case kWaveBadDevice:
        return QStringLiteral("The device number names no capture source.");
    case kWaveAllocated:
        return QStringLiteral("The capture device is already open.");
    case kWaveInvalidHandle:
        return QStringLiteral("The capture device is not open.");
    case kWaveNoDriver:
        return QStringLiteral("No audio server answers.");
    case kWaveNoMemory:
        return QStringLiteral("There is not enough memory to record.");
    case kWaveBadFormat:
        return QStringLiteral("The audio server cannot record in this format.");
    case kWaveStillQueued:
        return QStringLiteral("The buffer is still queued for recording.");
    case kWaveUnprepared:
        return QStringLiteral("The buffer was not prepared.");
    default:
        return QStringLiteral("Unknown capture error %1.").arg(code);
    }
}

} // namespace platform
