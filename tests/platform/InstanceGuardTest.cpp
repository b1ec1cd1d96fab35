// The single-instance guard on real local sockets: where its socket may live, and
// that it talks only to instances of the same user.
#include "platform/InstanceGuard.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::InstanceGuard;

// Runs several InstanceGuards and hand-made socket clients inside one process to check where the
// guard puts its socket, who gets to be first and whose messages are taken. The path comes from
// XDG_RUNTIME_DIR, which belongs to the whole process, so the tests set it for a scope before they
// make a guard. Guards of equal name stand for successive starts of the program. They share the
// test's thread, so the waits run the event loop in which the first guard serves its clients. The
// cases with another user's folder or socket need root.
constexpr uid_t kNobody = 65534;

// $XDG_RUNTIME_DIR set to a value for the object's life.
class RuntimeDirSetting {
public:
    // The old value is saved by the initialisers, before the body overwrites it. had_ is kept
    // apart because a variable set to nothing and an unset one both read as empty.
    explicit RuntimeDirSetting(const QByteArray& value)
        : had_(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")), old_(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", value);
    }
    ~RuntimeDirSetting()
    {
        if (had_)
            qputenv("XDG_RUNTIME_DIR", old_);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    // A copy would put the old value back a second time, perhaps over a later setting.
    RuntimeDirSetting(const RuntimeDirSetting&) = delete;
    RuntimeDirSetting& operator=(const RuntimeDirSetting&) = delete;

private:
    bool had_;
    QByteArray old_;
};

// A name of this test process's own: the /tmp fallback folder is shared by every run of the user.
QString GuardName()
{
    return QStringLiteral("Quenda Cdplayer test %1").arg(getpid());
}

// Spells out the path expected when the runtime folder is refused. User 1000 in process 4321 gets
// /tmp/quenda-1000/Quenda Cdplayer test 4321.
QString FallbackPath()
{
    return QStringLiteral("/tmp/quenda-%1/").arg(getuid()) + GuardName();
}

// The flags default to false, so a case that gives just a mode describes a plain folder of our own
// that must be refused.
struct FolderCase {
    const char* what;
    mode_t mode;
    bool link = false;
    bool othersOwn = false;
    bool trusted = false;
};

TEST(InstanceGuardFolder, RuntimeFolderIsUsedOnlyWhenItIsOursAlone)
{
    const FolderCase cases[] = {
        {"a private folder", 0700, false, false, true},
        {"a folder others may read", 0755},
        {"a folder the group may write", 0770},
        {"a shared folder like /tmp", 01777},
        {"a link to a private folder", 0700, true},
        {"another user's private folder", 0700, false, true},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Decided before the folder is made, so a case that cannot be set up leaves nothing
        // behind. The other cases still run.
        if (c.othersOwn && getuid() != 0)
            continue; // only root can give a folder away
        QTemporaryDir root;
        const QString real = root.filePath(QStringLiteral("real"));
        ASSERT_TRUE(QDir().mkdir(real));
        // The mode is set separately because the one given to mkdir is narrowed by the umask, and
        // 0770 or 01777 could come out stricter than the case needs.
        ASSERT_EQ(chmod(QFile::encodeName(real).constData(), c.mode), 0);
        // The mode of this folder is good and root can enter it, so the owner is the one thing
        // that can get it refused.
        if (c.othersOwn) {
            ASSERT_EQ(chown(QFile::encodeName(real).constData(), kNobody, kNobody), 0);
        }
        // The link's target would pass by itself, so a refusal here shows that the link is noticed
        // and not just followed.
        const QString folder = c.link ? root.filePath(QStringLiteral("link")) : real;
        if (c.link) {
            ASSERT_TRUE(QFile::link(real, folder));
        }
        // Set before the guard is made. Locals go in reverse order, so the guard is gone before
        // the variable is put back.
        RuntimeDirSetting runtime(QFile::encodeName(folder));
        InstanceGuard guard(GuardName());
        EXPECT_EQ(guard.ServerPath(), c.trusted ? folder + QLatin1Char('/') + GuardName() : FallbackPath());
    }
    // Values that name no usable folder: set but empty, relative to the current folder, and
    // absolute but absent. All must end at the fallback path.
    for (const char* folder : {"", "relative/folder", "/nonexistent/quenda"}) {
        SCOPED_TRACE(folder);
        RuntimeDirSetting runtime(folder);
        EXPECT_EQ(InstanceGuard(GuardName()).ServerPath(), FallbackPath());
    }
}

// The order of the members matters. The folder exists before the variable names it, and the
// variable is restored before the folder is deleted. QTemporaryDir makes folders private to their
// owner, so the guard accepts this one and its socket is at path_.
class InstanceGuardTest : public ::testing::Test {
protected:
    QTemporaryDir runtime_;
    RuntimeDirSetting runtimeEnv_{QFile::encodeName(runtime_.path())};
    QString path_ = runtime_.filePath(GuardName());
};

TEST_F(InstanceGuardTest, ALaterStartReachesTheFirstAndAStaleSocketIsReplaced)
{
    // A crashed instance leaves its socket behind, with nobody listening.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds. As the structure was zeroed, the path
    // stays terminated even when it is cut.
    std::strncpy(address.sun_path, QFile::encodeName(path_).constData(), sizeof address.sun_path - 1);
    // bind creates the socket file and close does not remove it. Without a listen in between,
    // later connections to it are refused.
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);
    ASSERT_TRUE(QFile::exists(path_));

    InstanceGuard first(GuardName());
    // The name is already taken on disk, so a bind without removing the stale file first would
    // fail.
    ASSERT_EQ(first.Acquire(), InstanceGuard::Claim::First);
    QByteArrayList received;
    first.OnMessage = [&received](const QByteArray& message) { received << message; };

    InstanceGuard second(GuardName());
    EXPECT_EQ(second.Acquire(), InstanceGuard::Claim::Running);
    EXPECT_TRUE(second.Send("show"));
    // The message is delivered by the event loop, so the test has to run it here. Checking right
    // after Send would be too early.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    EXPECT_EQ(received, QByteArrayList{"show"});
}

// A raw client of the guard's socket, as any program of the user could make one.
class RawClient {
public:
    // Connected once the guard's queue of new connections has room, as its event loop runs.
    explicit RawClient(const QString& path) : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
        // A connect that does not block fails at once while the queue is full. qWaitFor tries
        // again for up to 5 seconds and handles events in between, which lets the guard in this
        // same thread empty the queue.
        connected_ = QTest::qWaitFor(
            [&] { return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0; },
            5000);
    }
    ~RawClient()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }
    // Bytes written before the other end stopped taking them.
    qint64 Send(const QByteArray& bytes)
    {
        qint64 sent = 0;
        while (sent < bytes.size()) {
            // The socket does not block, so a full buffer ends the loop with a short count.
            // MSG_NOSIGNAL turns writing to a closed end into an error instead of a SIGPIPE that
            // would kill the test process.
            const ssize_t n = send(fd_, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        return sent;
    }
    // Whether the guard has closed its end.
    bool Dropped() const
    {
        pollfd wait{fd_, POLLIN, 0};
        char byte = 0;
        // The timeout of 0 makes this a glance, not a wait. A hang-up or error counts as dropped,
        // and so does a read of 0 bytes, the end of the stream. MSG_PEEK leaves waiting data in
        // place, and such data means the client is not dropped.
        return poll(&wait, 1, 0) == 1 && (wait.revents & (POLLHUP | POLLERR) || recv(fd_, &byte, 1, MSG_PEEK) == 0);
    }

private:
    int fd_;
    bool connected_ = false;
};

TEST_F(InstanceGuardTest, IdleFloodingAndOverlongClientsAreDroppedAndALaterStartStillGetsThrough)
{
    InstanceGuard first(GuardName());
    ASSERT_EQ(first.Acquire(), InstanceGuard::Claim::First);
    // Shortened so that the silent clients time out within the test's own waits.
    first.SetClientTimeoutMs(300);
    QByteArrayList received;
    first.OnMessage = [&received](const QByteArray& message) { received << message; };

    // Held by pointer because a RawClient can be neither copied nor moved, which a growing vector
    // would need.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<RawClient>(path_));
        ASSERT_TRUE(idle.back()->Connected()) << "client " << i;
    }
    RawClient flood(path_);
    ASSERT_TRUE(flood.Connected());
    QCoreApplication::processEvents();
    // Far beyond the cap, without a line end; then a line that must not count.
    const QByteArray noLineEnd(100 * 1024, 'x');
    // If the guard skipped to the line end and went on reading, "show" would arrive from this
    // client too and the list checked below would hold it twice.
    flood.Send(noLineEnd + "\nshow\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return flood.Dropped(); }, 5000)) << "an overlong message drops its client";

    const auto connectedCount = [&idle] {
        return std::count_if(idle.begin(), idle.end(), [](const auto& c) { return !c->Dropped(); });
    };
    QCoreApplication::processEvents();
    // An upper bound, because the short timeout may already have dropped some clients by now.
    EXPECT_LE(connectedCount(), InstanceGuard::kMaxClients) << "no more clients at once than the cap";

    InstanceGuard second(GuardName());
    EXPECT_EQ(second.Acquire(), InstanceGuard::Claim::Running);
    EXPECT_TRUE(second.Send("show"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    EXPECT_EQ(received, QByteArrayList{"show"}) << "nothing of the overlong message was taken";

    EXPECT_TRUE(QTest::qWaitFor([&] { return connectedCount() == 0; }, 5000)) << "silent clients are dropped";
}

// A listener of another user at a path: it counts the bytes it is sent.
class ForeignListener {
public:
    explicit ForeignListener(const QString& path)
    {
        // One pipe carries the child's ready byte and later its total to the parent. The other
        // carries no data: closing it is the signal to stop. If either cannot be made, pid_ stays
        // -1 and Listening is false.
        if (pipe2(result_, O_CLOEXEC) != 0 || pipe2(stop_, O_CLOEXEC) != 0)
            return;
        const QByteArray name = QFile::encodeName(path);
        pid_ = fork();
        if (pid_ == 0)
            Run(name.constData());
        // The parent gives up its copy of the write end, so the read below ends without a byte
        // when the child fails, instead of blocking for good.
        close(result_[1]);
        close(stop_[0]);
        char ready = 0;
        listening_ = pid_ > 0 && read(result_[0], &ready, 1) == 1;
    }
    ~ForeignListener() { BytesReceived(); }
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    bool Listening() const { return listening_; }

    // Ends the listener; what it was sent in all.
    long BytesReceived()
    {
        // Without a child, or on a second call such as the destructor's, there is nothing left to
        // stop and the answer is -1.
        if (pid_ <= 0)
            return -1;
        close(stop_[1]);
        long total = -1;
        if (read(result_[0], &total, sizeof total) != static_cast<ssize_t>(sizeof total))
            total = -1;
        waitpid(pid_, nullptr, 0);
        close(result_[0]);
        pid_ = -1;
        return total;
    }

private:
    // In the forked child: system calls only. The socket's credentials are the
    // ones it has when it starts listening.
    [[noreturn]] void Run(const char* path)
    {
        close(result_[0]);
        // The child must drop its inherited write end. While it held one, the parent's close would
        // not show as a hang-up and the loop below would not end.
        close(stop_[1]);
        const int server = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path, std::min(std::strlen(path), sizeof address.sun_path - 1));
        // The order is needed. bind comes first, while still root, because the other user may not
        // write in the test's private folder. The groups and the group id change before the user
        // id, since afterwards the right to do so is gone. The socket file therefore belongs to
        // root and looks like ours: the listener's credentials are what tells it apart.
        if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0
            || setresuid(kNobody, kNobody, kNobody) != 0 || listen(server, 8) != 0)
            _exit(1);
        const char ready = 1;
        if (write(result_[1], &ready, 1) != 1)
            _exit(1);
        long total = 0;
        pollfd waits[2] = {{server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        while (poll(waits, 2, -1) > 0 && waits[1].revents == 0) {
            const int connection = accept(server, nullptr, nullptr);
            pollfd data = {connection, POLLIN, 0};
            char bytes[256];
            ssize_t got = 0;
            // Adds up what arrives until the sender closes or is silent for 300 ms, so a
            // connection that stays open and sends nothing cannot hold the listener.
            while (connection >= 0 && poll(&data, 1, 300) > 0 && (got = read(connection, bytes, sizeof bytes)) > 0)
                total += got;
            close(connection);
        }
        [[maybe_unused]] const ssize_t written = write(result_[1], &total, sizeof total);
        // Leaves without the exit handlers and destructors inherited from the parent, which would
        // otherwise run a second time.
        _exit(0);
    }

    pid_t pid_ = -1;
    int result_[2] = {-1, -1};
    int stop_[2] = {-1, -1};
    bool listening_ = false;
};

TEST_F(InstanceGuardTest, AnotherUsersSocketIsNeverSentAnythingAndIsReplaced)
{
    if (getuid() != 0)
        GTEST_SKIP() << "only root can listen as another user";
    ForeignListener foreign(path_);
    ASSERT_TRUE(foreign.Listening());

    EXPECT_FALSE(InstanceGuard(GuardName()).Send("show")) << "nothing is sent to another user's socket";
    InstanceGuard first(GuardName());
    // The foreign listener is still alive at this point, so the guard has to replace a socket that
    // would accept its connection, not just a stale one.
    EXPECT_EQ(first.Acquire(), InstanceGuard::Claim::First) << "the start goes on as the first instance";
    QByteArrayList received;
    first.OnMessage = [&received](const QByteArray& message) { received << message; };
    InstanceGuard later(GuardName());
    EXPECT_EQ(later.Acquire(), InstanceGuard::Claim::Running) << "the socket is ours now";
    EXPECT_TRUE(later.Send("show"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    // A listener that failed reports -1, so 0 proves that it was counting and got nothing.
    EXPECT_EQ(foreign.BytesReceived(), 0);
}

} // namespace
