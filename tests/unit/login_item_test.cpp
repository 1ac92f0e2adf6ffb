// The XDG autostart entry: written whole through a temporary file into the user's config
// home, read back by a desktop's session manager, removed again.
#include "core/errors.h"
#include "core/files.h"
#include "platform/login_item.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
        EXPECT_EQ(desktopExecQuote(QString::fromUtf8(c.arg)), QString::fromUtf8(c.quoted)) << c.arg;
}
