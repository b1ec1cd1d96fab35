#pragma once
// A program a test starts without forking itself. A forked child (as QProcess makes)
// hides the test's own locking from ThreadSanitizer; posix_spawnp starts the program
// through glibc's vfork-like clone instead. The child runs under setpriv --pdeathsig,
// so it dies with the test, and it never holds the test's standard output or error:
// its output goes to a pipe, a file or /dev/null, its errors to a file or /dev/null.

#include "support/Wait.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace quenda_test {

class ChildProcess {
public:
    struct Options {
        // Set on top of the test's own environment.
        std::vector<std::pair<std::string, std::string>> environment;
        // Standard output: a pipe read with Read/ReadAll, else this file (empty: /dev/null).
        bool pipeOutput = false;
        QString outputFile;
        // Standard error: this file (empty: /dev/null).
        QString errorFile;
    };

    ChildProcess() = default;
    ~ChildProcess() { Kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const std::string& program, const std::vector<std::string>& arguments, const Options& options)
    {
        Kill();
        int pipeFds[2] = {-1, -1};
        if (options.pipeOutput && pipe2(pipeFds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = FileOrNull(options.outputFile);
        const std::string error = FileOrNull(options.errorFile);
        if (options.pipeOutput)
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

        std::vector<std::string> words = {"setpriv", "--pdeathsig", "KILL", "--", program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<std::string> variables = Environment(options.environment);
        const int status =
            posix_spawnp(&pid_, "setpriv", &actions, nullptr, Pointers(words).data(), Pointers(variables).data());
        posix_spawn_file_actions_destroy(&actions);
        if (options.pipeOutput) {
            close(pipeFds[1]);
            output_ = pipeFds[0];
        }
        if (status != 0) {
            pid_ = -1;
            CloseOutput();
            return false;
        }
        return true;
    }

    bool Running() const { return pid_ > 0; }
    // Whether the child has not ended yet (it may have ended unreaped).
    bool Alive() const
    {
        siginfo_t info{};
        return pid_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0
            && info.si_pid == 0;
    }

    void Signal(int signal) const
    {
        if (pid_ > 0)
            ::kill(pid_, signal);
    }

    // A child that leads a process group of its own (it ran setsid): the signal to the group.
    void SignalGroup(int signal) const
    {
        if (pid_ > 0)
            ::kill(-pid_, signal);
    }

    // Whether the child ended (and was reaped) within the time.
    bool WaitForFinished(int timeoutMs)
    {
        const bool reaped =
            WaitUntil([this] { return Reaped(); }, std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(5));
        if (reaped)
            CloseOutput();
        return reaped;
    }

    void Kill()
    {
        Signal(SIGKILL);
        WaitForFinished(5000);
        CloseOutput();
    }

    // What the piped output holds within the time (empty at its end or on timeout).
    QByteArray Read(int timeoutMs)
    {
        if (output_ < 0)
            return {};
        pollfd ready = {output_, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0)
            return {};
        char buffer[16384];
        const ssize_t bytes = read(output_, buffer, sizeof buffer);
        return bytes > 0 ? QByteArray(buffer, bytes) : QByteArray();
    }

    // The whole piped output, up to its end or the time.
    QByteArray ReadAll(int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        QByteArray data;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return data;
            const QByteArray more = Read(int(left.count()));
            if (more.isEmpty())
                return data;
            data += more;
        }
    }

private:
    static std::string FileOrNull(const QString& file)
    {
        return file.isEmpty() ? std::string("/dev/null") : QFile::encodeName(file).toStdString();
    }

    static std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& extra)
    {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            const std::string variable = *entry;
            const std::string name = variable.substr(0, variable.find('='));
            bool replaced = false;
            for (const auto& [extraName, value] : extra)
                replaced = replaced || extraName == name;
            if (!replaced)
                variables.push_back(variable);
        }
        for (const auto& [name, value] : extra)
            variables.push_back(name + "=" + value);
        return variables;
    }

    static std::vector<char*> Pointers(std::vector<std::string>& words)
    {
        std::vector<char*> pointers;
        for (std::string& word : words)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    // Whether the child has ended and been reaped, or is no longer ours to wait for.
    bool Reaped()
    {
        if (pid_ > 0) {
            int status = 0;
            const pid_t ended = waitpid(pid_, &status, WNOHANG);
            if (ended == pid_ || (ended < 0 && errno != EINTR))
                pid_ = -1;
        }
        return pid_ <= 0;
    }

    void CloseOutput()
    {
        if (output_ >= 0)
            close(output_);
        output_ = -1;
    }

    pid_t pid_ = -1;
    int output_ = -1;
};

} // namespace quenda_test
