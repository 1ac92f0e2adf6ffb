// The real program (PemmoVorela, beside this test) on a sandbox HOME ends on SIGTERM and
// SIGINT as it ends from its tray: exit code 0, the state file whole, and the data folder's
// lock and socket gone, so the next start neither waits on a lock nor finds a dead socket.
#include "app/single_instance.h"
#include "core/storage/json.h"
#include "core/storage/store.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace vorela;
using vorela::test::spinUntil;

namespace {

// The environment of a program started in a sandbox: no display, no session bus (the keyring
// and the notices fail at once), offscreen.
QProcessEnvironment sandboxEnvironment(const QString &sandbox) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, u"unix:path="_qs + sandbox + u"/no-bus"_qs);
    env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    return env;
}

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ProgramEnd, ASignalEndsTheRealProgramAfterItsLastSaveAndFreesTheDataFolder) {
    const QString program = QCoreApplication::applicationDirPath() + u"/PemmoVorela"_qs;
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        QTemporaryDir sandbox;
        const QString home = sandbox.path() + u"/home"_qs;
        const QString runtime = sandbox.path() + u"/run"_qs;
        const QString data = home + u"/.local/share/vorela"_qs;
        QDir().mkpath(data);
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        // A state file as an older version (or a hand) wrote it, indented: the program's first
        // save rewrites it compact, which says it is up and running.
        const Json state{{"settings", {{"cloud", "http://127.0.0.1:9"}, {"kept", "yes"}}},
                         {"recs", Json::array()}};
        const QString stateFile = data + u"/state.json"_qs;
        {
            QFile f(stateFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString(state.dump(1)));
        }

        QProcessEnvironment env = sandboxEnvironment(sandbox.path());
        env.insert(u"HOME"_qs, home);
        env.insert(u"XDG_RUNTIME_DIR"_qs, runtime);
        env.insert(u"XDG_CACHE_HOME"_qs, sandbox.path() + u"/cache"_qs);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, {});
        ASSERT_TRUE(process.waitForStarted(10000));

        const QString lock = data + u'/' + SingleInstance::kLockName;
        const QString socket = runtime + u'/' + SingleInstance::serverNameFor(data);
        const bool running = spinUntil(
            [&] {
                return process.state() == QProcess::NotRunning ||
                       (QFileInfo::exists(lock) && QFileInfo::exists(socket) &&
                        !fileBytes(stateFile).contains('\n'));
            },
            30000);
        ASSERT_TRUE(running && process.state() == QProcess::Running)
            << process.readAll().toStdString();

        ::kill(pid_t(process.processId()), signal);
        ASSERT_TRUE(spinUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
        const std::string output = process.readAll().toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(process.exitCode(), 0) << output;
        EXPECT_FALSE(QFileInfo::exists(lock)) << "the lock was left behind";
        EXPECT_FALSE(QFileInfo::exists(socket)) << "the socket was left behind";
        EXPECT_FALSE(QFileInfo::exists(stateFile + u".tmp"_qs));
        const StateContents saved = readStateText(fileBytes(stateFile));
        EXPECT_EQ(saved.settings["kept"], "yes");
        EXPECT_TRUE(saved.leftOut.isEmpty());
    }
}

TEST(ProgramEnd, TheDemoEndsOnASignalAndTakesItsTemporaryFolderWithIt) {
    const QString program = QCoreApplication::applicationDirPath() + u"/vorela-demo"_qs;
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "vorela-demo is not built";
    QTemporaryDir sandbox;
    QProcessEnvironment env = sandboxEnvironment(sandbox.path());
    env.insert(u"TMPDIR"_qs, sandbox.path());
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted(10000));

    // Up once its store saved the state file in the demo's own home.
    const auto demoHomes = [&] {
        return QDir(sandbox.path())
            .entryList({u"vorela-demo-*"_qs}, QDir::Dirs | QDir::NoDotAndDotDot);
    };
    const bool running = spinUntil(
        [&] {
            const QStringList homes = demoHomes();
            return process.state() == QProcess::NotRunning ||
                   (homes.size() == 1 && QFileInfo::exists(sandbox.path() + u'/' + homes.first() +
                                                           u"/.local/share/vorela/state.json"_qs));
        },
        30000);
    ASSERT_TRUE(running && process.state() == QProcess::Running) << process.readAll().toStdString();

    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(spinUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
    const std::string output = process.readAll().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(process.exitCode(), 0) << output;
    EXPECT_TRUE(demoHomes().isEmpty()) << "the demo's temporary folder was left behind";
}
