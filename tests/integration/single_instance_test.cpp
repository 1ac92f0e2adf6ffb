// One app per data folder: a second start on the same folder is refused and hands over to
// the first, a lock left behind by a killed start does not block, and different folders
// never meet.
#include "app/single_instance.h"
#include "core/files.h"
#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    const QString socketFile = QDir::tempPath() + u'/' + SingleInstance::serverNameFor(folder);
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
