#include "platform/qt/qt_desktop.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vorela;

namespace {

// A fake command that appends its arguments, one per line, to log and exits with code.
void fakeCommand(const QString &dir, const QString &name, const QString &log, int code) {
    QFile f(dir + u'/' + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"%1\" \"$@\" >> '%2'\nexit %3\n")
                .arg(name, log)
                .arg(code)
                .toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

TEST(QtDesktop, FileUriEncodesEverythingButSlashes) {
    EXPECT_EQ(QtDesktop::fileUri(QStringLiteral("/a b/c,d'e\".md")),
              QStringLiteral("file:///a%20b/c%2Cd%27e%22.md"));
}

TEST(QtDesktop, RevealFallsBackToOpeningTheFolder) {
    QTemporaryDir bin;
    const QString log = bin.path() + QStringLiteral("/log");
    fakeCommand(bin.path(), QStringLiteral("dbus-send"), log, 1); // no file manager answers
    fakeCommand(bin.path(), QStringLiteral("xdg-open"), log, 0);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");

    QtDesktop desktop;
    const QString file = QStringLiteral("/tmp/成稿 x/a, b.md");
    bool failed = false;
    desktop.revealFile(file, [&failed] { failed = true; });
    const bool done = vorela::test::spinUntil([&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("xdg-open");
    });
    qputenv("PATH", oldPath);
    ASSERT_TRUE(done);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("dbus-send"));
    EXPECT_TRUE(lines.contains(QStringLiteral("array:string:") + QtDesktop::fileUri(file)));
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{QStringLiteral("xdg-open"), QStringLiteral("/tmp/成稿 x")}));
    QCoreApplication::processEvents();
    EXPECT_FALSE(failed) << "the folder opened";
}

// Nothing could show the file: no file manager answers and the folder cannot be opened
// (xdg-open finds no program for it, or is not there at all). The caller is told, once.
TEST(QtDesktop, RevealTellsTheCallerWhenNothingCanShowTheFile) {
    for (const bool opener : {true, false}) {
        SCOPED_TRACE(opener ? "xdg-open fails" : "no xdg-open");
        QTemporaryDir bin;
        const QString log = bin.path() + QStringLiteral("/log");
        fakeCommand(bin.path(), QStringLiteral("dbus-send"), log, 1);
        if (opener)
            fakeCommand(bin.path(), QStringLiteral("xdg-open"), log, 3);
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8());
        QtDesktop desktop;
        int failures = 0;
        desktop.revealFile(QStringLiteral("/tmp/成稿/a.md"), [&failures] { ++failures; });
        const bool told = vorela::test::spinUntil([&] { return failures > 0; });
        qputenv("PATH", oldPath);
        ASSERT_TRUE(told);
        QCoreApplication::processEvents();
        EXPECT_EQ(failures, 1);
    }
}
