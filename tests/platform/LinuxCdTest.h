#pragma once
// Shared pieces of the Linux CD backend tests: disc images written by
// quenda-makedisc into a temporary folder, notice recording, environment
// overrides and a probe for a PulseAudio server.

#include "platform/CdAudioDevice.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <pulse/pulseaudio.h>

#include <chrono>
#include <optional>
#include <vector>

namespace quenda_test {

// A folder of generated disc images, removed with the object.
class DiscFolder {
public:
    // Writes NAME.cue/.bin with quenda-makedisc; empty (and the tool's complaint in
    // Error()) when it fails.
    QString Make(const QString& name, const QStringList& options)
    {
        const QString cue = dir_.filePath(name + QStringLiteral(".cue"));
        QProcess tool;
        tool.start(MakediscPath(), options + QStringList{cue});
        const bool finished = tool.waitForFinished(30000);
        error_ = tool.errorString() + QLatin1Char(' ') + QString::fromLocal8Bit(tool.readAllStandardError());
        if (!finished || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return {};
        return cue;
    }
    QString Error() const { return error_; }
    QString Path(const QString& file) const { return dir_.filePath(file); }

private:
    static QString MakediscPath()
    {
        const QByteArray configured = qgetenv("QUENDA_MAKEDISC");
        return QString::fromLocal8Bit(configured.isEmpty() ? QByteArray(QUENDA_MAKEDISC_BUILT) : configured);
    }

    QTemporaryDir dir_;
    QString error_;
};

class NoticeLog {
public:
    platform::NoticeHandler Handler()
    {
        return [this](int code) { codes.push_back(code); };
    }
    // Processes events until count notices have arrived (or the timeout).
    bool WaitFor(std::size_t count, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return codes.size() >= count; }, timeoutMs);
    }
    std::vector<int> codes;
};

// Sets (or, with nullopt, removes) an environment variable for the object's life.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QByteArray> value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Whether a PulseAudio server accepts a connection within two seconds.
inline bool PulseServerAnswers()
{
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Quenda CD Player test probe");
    bool ready = false;
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) {
                ready = state == PA_CONTEXT_READY;
                break;
            }
            if (pa_mainloop_iterate(loop, 0, nullptr) < 0)
                break;
            QTest::qSleep(5);
        }
        pa_context_disconnect(context);
    }
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return ready;
}

} // namespace quenda_test
