#pragma once
// Shared pieces of the Linux CD backend tests: disc images written by
// quenda-makedisc's writer into a temporary folder, the notice log, environment
// overrides, a probe for a PulseAudio server and a private server of a test's own.

#include "platform/CdAudioDevice.h"
#include "tools/MakeDisc.h"

#include "ChildProcess.h"
#include "support/NoticeLog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace quenda_test {

// A folder of generated disc images, removed with the object.
class DiscFolder {
public:
    // Writes NAME.cue/.bin as quenda-makedisc does with these options, in this
    // process (a child process would hide the test's locking from ThreadSanitizer);
    // empty (and the writer's complaint in Error()) when it fails.
    QString Make(const QString& name, const QStringList& options)
    {
        const QString cue = dir_.filePath(name + QStringLiteral(".cue"));
        std::vector<std::string> arguments;
        for (const QString& option : options)
            arguments.push_back(option.toStdString());
        arguments.push_back(QFile::encodeName(cue).toStdString());
        std::string complaint;
        const int status = quenda::makedisc::WriteDisc(arguments, complaint);
        error_ = QString::fromStdString(complaint);
        return status == 0 ? cue : QString();
    }
    QString Error() const { return error_; }
    QString Path(const QString& file) const { return dir_.filePath(file); }

private:
    QTemporaryDir dir_;
    QString error_;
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

// A PulseAudio server of the test's own, with a null sink, which the test can take
// away mid-play and start again at the same socket. Everything it keeps lives in
// the test's folder, whatever the services around the test run have set.
class PrivateServer {
public:
    PrivateServer() : address_("PULSE_SERVER", "unix:" + QFile::encodeName(Socket())) {}
    // A server of the kind the test run chose (QUENDA_AUDIO_SERVER), started by audio-server.sh.
    ~PrivateServer() { Kill(); }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Starts the server (again, at the same socket and with the state it kept); false
    // when it is not ready within ten seconds.
    bool Start()
    {
        ChildProcess::Options options;
        options.errorFile = folder_.filePath("server.log");
        const QString ready = folder_.filePath("server/ready");
        QFile::remove(ready);
        // A process group of its own: Stop and Continue reach every part of the server.
        const bool started = server_.Start("setsid",
            {"bash", QUENDA_AUDIO_SERVER_SCRIPT, Local(folder_.filePath("server")), Local(Sink())}, options);
        return started && QTest::qWaitFor([&] { return QFile::exists(ready) || !server_.Alive(); }, 10000)
            && QFile::exists(ready) && quenda_test::PulseServerAnswers();
    }
    // The server goes away at once, as a crash takes it.
    void Kill()
    {
        server_.SignalGroup(SIGKILL);
        server_.Kill();
        QFile::remove(folder_.filePath("server/ready"));
    }
    // The server stops answering, as a frozen one does, and goes on again.
    void Stop() const { server_.SignalGroup(SIGSTOP); }
    void Continue() const { server_.SignalGroup(SIGCONT); }
    // The kind of server: "pulseaudio" or "pipewire".
    static QString Kind()
    {
        const QString kind = qEnvironmentVariable("QUENDA_AUDIO_SERVER");
        return kind.isEmpty() ? QStringLiteral("pulseaudio") : kind;
    }

    static QString Sink() { return QStringLiteral("quenda_private"); }

    // Whether the server plays a stream "CD Audio" of this process.
    bool HasCdAudioStream() const
    {
        ChildProcess pactl;
        ChildProcess::Options options;
        options.pipeOutput = true;
        if (!pactl.Start("pactl", {"list", "sink-inputs"}, options))
            return false;
        const QByteArray output = pactl.ReadAll(5000);
        if (!pactl.WaitForFinished(1000))
            return false;
        const QString list = QString::fromUtf8(output);
        return list.contains(QStringLiteral("media.name = \"CD Audio\""))
            && list.contains(QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid()));
    }

    // The RMS level of what the null sink plays during the next quarter second.
    double SinkLevel() const
    {
        constexpr qint64 bytes = 44100 / 4 * 4;
        ChildProcess parec;
        ChildProcess::Options options;
        options.pipeOutput = true;
        QByteArray data;
        if (parec.Start("parec",
                {"--device=" + Local(Sink()) + ".monitor", "--format=s16le", "--rate=44100", "--channels=2",
                    "--latency-msec=20", "--raw"},
                options))
            data = ReadFor(parec, bytes, 5000);
        parec.Kill();
        const auto* samples = reinterpret_cast<const qint16*>(data.constData());
        const qsizetype count = data.size() / 2;
        double sum = 0;
        for (qsizetype i = 0; i < count; ++i)
            sum += double(samples[i]) * samples[i];
        return count > 0 ? std::sqrt(sum / double(count)) : 0.0;
    }

private:
    QString Socket() const { return folder_.filePath("server/pulse/native"); }
    static std::string Local(const QString& text) { return QFile::encodeName(text).toStdString(); }
    // Up to bytes of the child's output, within the time.
    static QByteArray ReadFor(ChildProcess& child, qint64 bytes, int timeoutMs)
    {
        QByteArray data;
        QElapsedTimer clock;
        clock.start();
        while (data.size() < bytes && clock.elapsed() < timeoutMs) {
            const QByteArray more = child.Read(1000);
            if (more.isEmpty())
                break;
            data += more;
        }
        return data;
    }

    QTemporaryDir folder_;
    ChildProcess server_;
    ScopedEnv address_;
};

} // namespace quenda_test
