// One app per data folder: a second start on the same folder is refused and hands over to
// the first, a lock left behind by a killed start does not block, and different folders
// never meet. The socket lives in a folder of the user's alone, and neither end listens or
// talks to a process of another user.
#include "app/single_instance.h"
#include "core/storage/files.h"
#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vorela;
using namespace std::chrono_literals;
using vorela::test::spinUntil;

namespace {

using Claim = SingleInstance::Claim;

void settle() {
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// The pid of a process that has ended.
qint64 deadPid() {
    QProcess p;
    p.start(QStringLiteral("true"), {});
    if (!p.waitForStarted())
        return 0;
    const qint64 pid = p.processId();
    p.waitForFinished();
    return pid;
}

// A lock file as a start leaves it when it is killed: the content QLockFile writes, naming
// a process that no longer runs.
QByteArray lockOfDeadProcess(const QString &scratch) {
    QByteArray content;
    {
        QLockFile probe(scratch);
        if (!probe.tryLock(0))
            return {};
        QFile f(scratch);
        if (f.open(QIODevice::ReadOnly))
            content = f.readAll();
    }
    const qint64 pid = deadPid();
    const qsizetype eol = content.indexOf('\n');
    if (pid <= 0 || eol < 0)
        return {};
    return QByteArray::number(pid) + content.mid(eol);
}

// Sets (or, with nullptr, removes) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray *value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

mode_t modeOf(const QString &path) {
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

bool isSocket(const QString &path) {
    return S_ISSOCK(modeOf(path));
}

// -- another user of the machine ---------------------------------------------------------------
// A child process that becomes the user "nobody". Only root can make one; the tests that need
// it are skipped otherwise. The child runs on plain system calls only (it is forked from a
// process with threads, so it must not allocate), on addresses made before the fork.

constexpr uid_t kNobody = 65534;

bool canBecomeAnotherUser() {
    return ::geteuid() == 0;
}

void becomeNobody() {
    if (::setgroups(0, nullptr) != 0 || ::syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0 ||
        ::syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0)
        ::_exit(90);
}

sockaddr_un addressOf(const QString &path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(),
                std::min<size_t>(native.size(), sizeof address.sun_path - 1));
    return address;
}

// Reads until the other end hangs up; -1 when it has not within two seconds.
long readUntilHangUp(int fd) {
    long total = 0;
    char buffer[256];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            return -1;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return total;
        total += n;
    }
}

int waitForChild(pid_t pid) {
    int status = 0;
    EXPECT_TRUE(spinUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(SingleInstance, SecondStartOnTheSameFolderIsRefusedAndTheFirstShowsItself) {
    QTemporaryDir tmp;
    const QString folder = tmp.path() + QStringLiteral("/vorela");
    {
        SingleInstance first(folder);
        ASSERT_EQ(first.claim(), Claim::First);
        EXPECT_TRUE(QFileInfo::exists(first.lockFile()));
        QSignalSpy shown(&first, &SingleInstance::showRequested);

        // The same folder spelled another way is the same folder.
        SingleInstance second(tmp.path() + QStringLiteral("/./vorela/"));
        EXPECT_EQ(second.serverName(), first.serverName());
        EXPECT_EQ(second.claim(), Claim::Running);
        EXPECT_FALSE(second.holder().isEmpty());
        EXPECT_TRUE(second.handOver(2s));
        EXPECT_TRUE(spinUntil([&] { return shown.count() >= 1; }));
        settle();
        EXPECT_EQ(shown.count(), 1);

        // A second hand-over shows the window again.
        SingleInstance third(folder);
        EXPECT_EQ(third.claim(), Claim::Running);
        EXPECT_TRUE(third.handOver(2s));
        EXPECT_TRUE(spinUntil([&] { return shown.count() >= 2; }));
    }
    // The first start ended: its lock is gone and the next start gets the folder.
    EXPECT_FALSE(QFileInfo::exists(folder + u'/' + SingleInstance::kLockName));
    SingleInstance next(folder);
    EXPECT_EQ(next.claim(), Claim::First);
}

TEST(SingleInstance, LockAndSocketLeftByAKilledStartDoNotBlock) {
    QTemporaryDir tmp;
    const QString folder = tmp.path() + QStringLiteral("/vorela");
    makeDirs(folder);
    const QByteArray stale = lockOfDeadProcess(tmp.path() + QStringLiteral("/probe.lock"));
    ASSERT_FALSE(stale.isEmpty());
    {
        QFile f(folder + u'/' + SingleInstance::kLockName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(stale);
    }
    // The killed start's socket file is still there too.
    QTemporaryDir runtime;
    const QByteArray runtimePath = runtime.path().toUtf8();
    const ScopedEnv env("XDG_RUNTIME_DIR", &runtimePath);
    const QString socketFile = SingleInstance::socketPathFor(folder);
    ASSERT_TRUE(socketFile.startsWith(runtime.path() + u'/'));
    {
        QFile f(socketFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    SingleInstance restarted(folder);
    ASSERT_EQ(restarted.claim(), Claim::First);
    QSignalSpy shown(&restarted, &SingleInstance::showRequested);
    SingleInstance later(folder);
    EXPECT_EQ(later.claim(), Claim::Running);
    EXPECT_TRUE(later.handOver(2s));
    EXPECT_TRUE(spinUntil([&] { return shown.count() == 1; }));
}

TEST(SingleInstance, LiveLockIsNeverTakenOverWhateverItsAge) {
    QTemporaryDir tmp;
    const QString folder = tmp.path() + QStringLiteral("/vorela");
    SingleInstance first(folder);
    ASSERT_EQ(first.claim(), Claim::First);
    // An app runs for days: a lock file older than any stale-lock time still holds.
    QFile lock(first.lockFile());
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3),
                                 QFileDevice::FileModificationTime));
    lock.close();
    SingleInstance second(folder);
    EXPECT_EQ(second.claim(), Claim::Running);
}

TEST(SingleInstance, DifferentFoldersDoNotMeet) {
    QTemporaryDir tmp;
    SingleInstance a(tmp.path() + QStringLiteral("/a/vorela"));
    SingleInstance b(tmp.path() + QStringLiteral("/b/vorela"));
    ASSERT_EQ(a.claim(), Claim::First);
    ASSERT_EQ(b.claim(), Claim::First);
    EXPECT_NE(a.serverName(), b.serverName());
    QSignalSpy shownA(&a, &SingleInstance::showRequested);
    QSignalSpy shownB(&b, &SingleInstance::showRequested);

    SingleInstance toB(tmp.path() + QStringLiteral("/b/vorela"));
    EXPECT_EQ(toB.claim(), Claim::Running);
    EXPECT_TRUE(toB.handOver(2s));
    EXPECT_TRUE(spinUntil([&] { return shownB.count() == 1; }));
    settle();
    EXPECT_EQ(shownA.count(), 0);
}

TEST(SingleInstance, NoAnswerFromTheHolderIsReported) {
    QTemporaryDir tmp;
    const QString folder = tmp.path() + QStringLiteral("/vorela");
    // Another process holds the lock but listens on nothing (still starting, or hung).
    makeDirs(folder);
    QLockFile held(folder + u'/' + SingleInstance::kLockName);
    ASSERT_TRUE(held.tryLock(0));
    SingleInstance second(folder);
    EXPECT_EQ(second.claim(), Claim::Running);
    EXPECT_FALSE(second.handOver(300ms));
}

TEST(SingleInstance, TheSocketLivesInAFolderOfTheUsersAlone) {
    // Where the socket goes for each state of the session's runtime folder, the data folder
    // and the temporary folder. A socket folder is never one another user could enter.
    enum class Where { Runtime, Data, Temp, None };
    enum class Runtime { Private, Wide, Unset, Symlink };
    enum class Temp { Missing, Wide, Symlink };
    struct Case {
        const char *what;
        Runtime runtime;
        bool dataTooLong; // the data folder's path leaves no room for a socket's name
        Temp temp;
        Where where;
    };
    const Case cases[] = {
        {"the session's runtime folder", Runtime::Private, false, Temp::Missing, Where::Runtime},
        {"a runtime folder others can enter", Runtime::Wide, false, Temp::Missing, Where::Data},
        {"no runtime folder", Runtime::Unset, false, Temp::Missing, Where::Data},
        {"a runtime folder through a symlink", Runtime::Symlink, false, Temp::Missing, Where::Data},
        {"a data folder too deep for a socket", Runtime::Unset, true, Temp::Missing, Where::Temp},
        {"an own temporary folder left wide", Runtime::Unset, true, Temp::Wide, Where::Temp},
        {"a symlink at the temporary folder's name", Runtime::Unset, true, Temp::Symlink,
         Where::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const QString runtimeDir = tmp.path() + QStringLiteral("/run");
        makeDirs(runtimeDir);
        ::chmod(QFile::encodeName(runtimeDir).constData(),
                c.runtime == Runtime::Wide ? 0755 : 0700);
        QString runtimeVar = runtimeDir;
        if (c.runtime == Runtime::Symlink) {
            runtimeVar = tmp.path() + QStringLiteral("/run-link");
            ASSERT_TRUE(QFile::link(runtimeDir, runtimeVar));
        }
        const QByteArray runtimeBytes = runtimeVar.toUtf8();
        const ScopedEnv runtimeEnv("XDG_RUNTIME_DIR",
                                   c.runtime == Runtime::Unset ? nullptr : &runtimeBytes);
        const QString tempRoot = tmp.path() + QStringLiteral("/t");
        makeDirs(tempRoot);
        const QByteArray tempBytes = tempRoot.toUtf8();
        const ScopedEnv tempEnv("TMPDIR", &tempBytes);
        const QString ownTemp = tempRoot + QStringLiteral("/vorela-%1").arg(::geteuid());
        if (c.temp == Temp::Wide) {
            makeDirs(ownTemp);
            ::chmod(QFile::encodeName(ownTemp).constData(), 0755);
        } else if (c.temp == Temp::Symlink) {
            makeDirs(tmp.path() + QStringLiteral("/elsewhere"));
            ASSERT_TRUE(QFile::link(tmp.path() + QStringLiteral("/elsewhere"), ownTemp));
        }
        const QString folder = tmp.path() +
                               (c.dataTooLong ? u'/' + QString(100, u'd') : QString()) +
                               QStringLiteral("/vorela");

        QString socket;
        {
            SingleInstance first(folder);
            ASSERT_EQ(first.claim(), Claim::First);
            socket = first.socketPath();
            const QString name = u'/' + SingleInstance::serverNameFor(folder);
            switch (c.where) {
            case Where::Runtime:
                EXPECT_EQ(socket, runtimeDir + name);
                break;
            case Where::Data:
                EXPECT_EQ(socket, QFileInfo(folder).canonicalFilePath() + name);
                break;
            case Where::Temp:
                EXPECT_EQ(socket, ownTemp + name);
                break;
            case Where::None:
                EXPECT_TRUE(socket.isEmpty()) << socket.toStdString();
                break;
            }
            // The data folder is the user's alone whatever held the socket.
            EXPECT_EQ(modeOf(folder) & 07777, 0700u);
            if (c.where == Where::None) {
                EXPECT_TRUE(first.listenError().contains(u"唤醒通道"_qs))
                    << first.listenError().toStdString();
                EXPECT_TRUE(S_ISLNK(modeOf(ownTemp))); // left as it was, never followed
                // The folder is still held: a second start is refused (it cannot raise this one).
                SingleInstance second(folder);
                EXPECT_EQ(second.claim(), Claim::Running);
                EXPECT_FALSE(second.handOver(0ms));
                continue;
            }
            EXPECT_TRUE(first.listenError().isEmpty()) << first.listenError().toStdString();
            EXPECT_TRUE(isSocket(socket));
            const QString socketDir = QFileInfo(socket).absolutePath();
            EXPECT_TRUE(S_ISDIR(modeOf(socketDir)));
            EXPECT_EQ(modeOf(socketDir) & 077, 0u)
                << QString::number(modeOf(socketDir), 8).toStdString();

            QSignalSpy shown(&first, &SingleInstance::showRequested);
            SingleInstance second(folder);
            EXPECT_EQ(second.claim(), Claim::Running);
            EXPECT_EQ(second.socketPath(), socket);
            EXPECT_TRUE(second.handOver(2s));
            EXPECT_TRUE(spinUntil([&] { return shown.count() == 1; }));
        }
        if (!socket.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(socket)) << "the socket outlived its app";
        }
    }
}

TEST(SingleInstance, ASecondStartNeverTalksToAnotherUsersSocket) {
    if (!canBecomeAnotherUser())
        GTEST_SKIP() << "needs root to run a process as another user";
    QTemporaryDir tmp;
    const QByteArray runtimePath = tmp.path().toUtf8();
    const ScopedEnv env("XDG_RUNTIME_DIR", &runtimePath);
    const QString folder = tmp.path() + QStringLiteral("/vorela");
    makeDirs(folder);
    // The folder is held, and what listens at the socket's name is a process of another user
    // (bound there before it changed user: only a privileged process could).
    QLockFile held(folder + u'/' + SingleInstance::kLockName);
    ASSERT_TRUE(held.tryLock(0));
    const sockaddr_un address = addressOf(SingleInstance::socketPathFor(folder));
    int ready[2], stop[2], result[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(result), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(stop[1]); // the end whose closing tells this child to stop
        ::close(result[0]);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (listener < 0 ||
            ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            ::_exit(91);
        becomeNobody();
        if (::listen(listener, 4) != 0 || ::write(ready[1], "r", 1) != 1)
            ::_exit(92);
        long heard = 0;
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (::poll(fds, 2, 10000) <= 0 || fds[1].revents)
                break;
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection >= 0) {
                heard += std::max(0L, readUntilHangUp(connection));
                ::close(connection);
            }
        }
        ::_exit(::write(result[1], &heard, sizeof heard) == sizeof heard ? 0 : 93);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    ::close(result[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    SingleInstance second(folder);
    EXPECT_EQ(second.claim(), Claim::Running);
    EXPECT_FALSE(second.handOver(300ms));
    ::close(stop[1]);
    long heard = -1;
    EXPECT_EQ(::read(result[0], &heard, sizeof heard), ssize_t(sizeof heard));
    EXPECT_EQ(heard, 0) << "the second start spoke to another user's process";
    EXPECT_EQ(waitForChild(child), 0);
    for (const int fd : {ready[0], stop[1], result[0]})
        ::close(fd);
}

TEST(SingleInstance, AConnectionFromAnotherUserIsHungUpUnheard) {
    if (!canBecomeAnotherUser())
        GTEST_SKIP() << "needs root to run a process as another user";
    QTemporaryDir tmp;
    const QByteArray runtimePath = tmp.path().toUtf8();
    const ScopedEnv env("XDG_RUNTIME_DIR", &runtimePath);
    const QString folder = tmp.path() + QStringLiteral("/vorela");
    SingleInstance first(folder);
    ASSERT_EQ(first.claim(), Claim::First);
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    // Even where the folder's and the socket's modes let another user reach it (a runtime
    // folder set up wrongly), what that user says is not heard.
    ::chmod(runtimePath.constData(), 0711);
    ::chmod(QFile::encodeName(first.socketPath()).constData(), 0777);
    const sockaddr_un address = addressOf(first.socketPath());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        becomeNobody();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            ::_exit(94);
        if (::write(fd, "show\n", 5) != 5)
            ::_exit(95);
        // The app hangs up on it.
        ::_exit(readUntilHangUp(fd) == 0 ? 0 : 96);
    }
    EXPECT_EQ(waitForChild(child), 0);
    settle();
    EXPECT_EQ(shown.count(), 0);

    // This user's own later start is still heard.
    ::chmod(runtimePath.constData(), 0700);
    SingleInstance second(folder);
    EXPECT_EQ(second.claim(), Claim::Running);
    EXPECT_TRUE(second.handOver(2s));
    EXPECT_TRUE(spinUntil([&] { return shown.count() == 1; }));
}
