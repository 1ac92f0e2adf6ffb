// The XDG autostart entry: written whole through a temporary file into the user's config
// home, read back by a desktop's session manager, removed again.
#include "core/base/errors.h"
#include "core/storage/files.h"
#include "platform/xdg_autostart.h"
#include "support/library/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::test;

namespace {

// Points XDG_CONFIG_HOME somewhere for one test and puts the old value back.
class ConfigHome {
public:
    explicit ConfigHome(const QByteArray &value) : m_old(qgetenv("XDG_CONFIG_HOME")) {
        m_had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        if (value.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", value);
    }
    ~ConfigHome() {
        if (m_had)
            qputenv("XDG_CONFIG_HOME", m_old);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

private:
    QByteArray m_old;
    bool m_had = false;
};

QString keyOf(const QString &entry, const QString &key) {
    for (const QString &line : entry.split(u'\n'))
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    return QString();
}

} // namespace

TEST(XdgAutostart, WritesAndRemovesTheEntryInTheConfigHome) {
    TempHome home;
    const QString config = home.file(QStringLiteral("cfg"));
    ConfigHome env(config.toUtf8());
    XdgAutostart entry(QStringLiteral("com.pemmo.Vorela"),
                       home.file(QStringLiteral("my apps/PemmoVorela")));
    const QString path = config + QStringLiteral("/autostart/com.pemmo.Vorela.desktop");
    EXPECT_EQ(entry.path(), path);
    EXPECT_FALSE(entry.enabled());

    entry.setEnabled(true, false); // the autostart folder does not exist yet
    ASSERT_TRUE(entry.enabled());
    QString text = readFileText(path);
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_EQ(keyOf(text, QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(keyOf(text, QStringLiteral("Name")), QStringLiteral("阿禾录音卡"));
    // A path with a space is quoted as one argument.
    EXPECT_EQ(keyOf(text, QStringLiteral("Exec")),
              u'"' + home.file(QStringLiteral("my apps/PemmoVorela")) + u'"');

    // Background syncing on: the login start stays in the tray. Rewriting replaces the entry.
    entry.setEnabled(true, true);
    text = readFileText(path);
    EXPECT_TRUE(keyOf(text, QStringLiteral("Exec")).endsWith(QStringLiteral("\" --hidden")));
    // Nothing but the entry is left in the folder (the temporary file was renamed).
    EXPECT_EQ(QDir(config + QStringLiteral("/autostart")).entryList(QDir::Files),
              QStringList{QStringLiteral("com.pemmo.Vorela.desktop")});

    entry.setEnabled(false, true);
    EXPECT_FALSE(entry.enabled());
    EXPECT_FALSE(QFileInfo::exists(path));
    entry.setEnabled(false, false); // already gone: nothing to do, no error
}

TEST(XdgAutostart, UsesDotConfigWhenTheConfigHomeIsUnsetOrRelative) {
    TempHome home;
    for (const QByteArray &value : {QByteArray(), QByteArray("relative/cfg")}) {
        ConfigHome env(value);
        XdgAutostart entry(QStringLiteral("com.pemmo.Vorela"), QStringLiteral("/usr/bin/x"));
        EXPECT_EQ(entry.path(),
                  QDir::homePath() + QStringLiteral("/.config/autostart/com.pemmo.Vorela.desktop"))
            << value.constData();
    }
}

TEST(XdgAutostart, AnEntryThatCannotBeWrittenFailsWithAClearMessage) {
    TempHome home;
    // The autostart "folder" is a file: neither the folder nor the entry can be made.
    const QString config = home.file(QStringLiteral("cfg"));
    home.write(QStringLiteral("cfg/autostart"), "not a folder");
    ConfigHome env(config.toUtf8());
    XdgAutostart entry(QStringLiteral("com.pemmo.Vorela"), QStringLiteral("/usr/bin/x"));
    EXPECT_THROW(entry.setEnabled(true, false), FileError);
    EXPECT_FALSE(entry.enabled());
}

TEST(DesktopExecQuote, QuotesAndEscapesAsTheDesktopEntrySpecificationAsks) {
    struct Case {
        const char *arg;
        const char *quoted;
    };
    const Case cases[] = {
        {"/usr/bin/PemmoVorela", "/usr/bin/PemmoVorela"},
        {"/opt/my apps/v", "\"/opt/my apps/v\""},
        // Inside quotes `"`, `$`, backquote and backslash take a backslash; the key's string
        // escaping doubles every backslash once more.
        {"/a\"b", "\"/a\\\\\"b\""},
        {"/a$b", "\"/a\\\\$b\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},
        {"/100%", "\"/100%%\""}, // not a field code
        {"/家/阿禾", "/家/阿禾"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(desktopExecQuote(QString::fromUtf8(c.arg)),
                  std::optional<QString>(QString::fromUtf8(c.quoted)))
            << c.arg;
    // A control character has no portable form inside an argument.
    for (const QString &arg :
         {u"/a\nb"_qs, u"/a\rb"_qs, u"/a\tb"_qs, u"/a\u007Fz"_qs, u"/a\u0001z"_qs})
        EXPECT_EQ(desktopExecQuote(arg), std::nullopt) << arg.toStdString();
    EXPECT_EQ(desktopExecQuote(u"/a\u0085b"_qs), std::nullopt); // C1 next line
}

namespace {

// Reads an Exec value back as a desktop does: the key's string escapes first, then the
// arguments with their double quotes and backslashes, then "%%" as "%".
QStringList execArguments(const QString &value) {
    QString s;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            s += value[i];
            continue;
        }
        const QChar e = value[++i];
        s += e == u's'   ? QChar(u' ')
             : e == u'n' ? QChar(u'\n')
             : e == u't' ? QChar(u'\t')
             : e == u'r' ? QChar(u'\r')
                         : e;
    }
    QStringList args;
    QString arg;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (quoted && c == u'\\' && i + 1 < s.size() &&
            QStringLiteral("\"`$\\").contains(s[i + 1])) {
            arg += s[++i];
        } else if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (c == u' ' && !quoted) {
            if (any || !arg.isEmpty())
                args << arg;
            arg.clear();
            any = false;
        } else {
            arg += c;
        }
    }
    if (any || !arg.isEmpty())
        args << arg;
    for (QString &a : args)
        a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

} // namespace

// Install paths with every character that needs care: the entry is valid, its Exec reads back
// as the path itself, and a path it cannot hold is refused before anything is written.
TEST(XdgAutostart, AnyInstallPathIsWrittenSoItReadsBackOrIsRefused) {
    TempHome home;
    const QString config = home.file(QStringLiteral("cfg"));
    ConfigHome env(config.toUtf8());
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    struct Case {
        QString program;
        QString exec; // as written, without " --hidden"
    };
    const Case cases[] = {
        {u"/opt/Vorela/PemmoVorela"_qs, u"/opt/Vorela/PemmoVorela"_qs},
        {u"/opt/my apps/PemmoVorela"_qs, u"\"/opt/my apps/PemmoVorela\""_qs},
        {u"/opt/a\"b/PemmoVorela"_qs, u"\"/opt/a\\\\\"b/PemmoVorela\""_qs},
        {u"/opt/it's/PemmoVorela"_qs, u"\"/opt/it's/PemmoVorela\""_qs},
        {u"/opt/$HOME/PemmoVorela"_qs, u"\"/opt/\\\\$HOME/PemmoVorela\""_qs},
        {u"/opt/`id`/PemmoVorela"_qs, u"\"/opt/\\\\`id\\\\`/PemmoVorela\""_qs},
        {u"/opt/a\\b/PemmoVorela"_qs, u"\"/opt/a\\\\\\\\b/PemmoVorela\""_qs},
        {u"/opt/100%/%f/PemmoVorela"_qs, u"\"/opt/100%%/%%f/PemmoVorela\""_qs},
        {u"/opt/阿禾 (测试); x|y/PemmoVorela"_qs, u"\"/opt/阿禾 (测试); x|y/PemmoVorela\""_qs},
    };
    for (const Case &c : cases) {
        const std::string what = c.program.toStdString();
        XdgAutostart entry(QStringLiteral("com.pemmo.Vorela"), c.program);
        ASSERT_NO_THROW(entry.setEnabled(true, true)) << what;
        const QString text = readFileText(entry.path());
        const QString exec = keyOf(text, QStringLiteral("Exec"));
        EXPECT_EQ(exec, c.exec + QStringLiteral(" --hidden")) << what;
        EXPECT_EQ(execArguments(exec), (QStringList{c.program, QStringLiteral("--hidden")}))
            << what;
        // One line per key: nothing of the path spilled into a line of its own.
        EXPECT_EQ(text.count(u'\n'), 8) << what;
        if (!validator.isEmpty()) {
            QProcess check;
            check.start(validator, {entry.path()});
            ASSERT_TRUE(check.waitForFinished(10000)) << what;
            EXPECT_EQ(check.exitCode(), 0) << what;
            EXPECT_EQ(check.readAll(), QByteArray()) << what;
        }
    }

    // A line break or another control character in the path: refused, the entry left as it was.
    XdgAutostart good(QStringLiteral("com.pemmo.Vorela"), u"/opt/Vorela/PemmoVorela"_qs);
    good.setEnabled(true, false);
    const QByteArray before = readFileBytes(good.path());
    for (const QString &program : {u"/opt/a\nExec=/tmp/evil\n/PemmoVorela"_qs,
                                   u"/opt/a\r/PemmoVorela"_qs, u"/opt/a\tb/PemmoVorela"_qs}) {
        XdgAutostart entry(QStringLiteral("com.pemmo.Vorela"), program);
        try {
            entry.setEnabled(true, false);
            ADD_FAILURE() << "written: " << program.toStdString();
        } catch (const FileError &e) {
            EXPECT_EQ(
                errorText(e),
                u"开机自动打开没设上：程序所在的路径里有换行之类的控制字符，开机启动项里写不下。"
                u"把阿禾挪到名字里没有这类字符的文件夹再打开。"_qs);
        }
        EXPECT_EQ(readFileBytes(good.path()), before);
    }
    EXPECT_EQ(QDir(config + QStringLiteral("/autostart")).entryList(QDir::Files),
              QStringList{QStringLiteral("com.pemmo.Vorela.desktop")});
}
