#include "platform/xdg_autostart.h"

#include "core/base/errors.h"
#include "core/storage/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vorela {

namespace {

QString configHome() {
    // Per the XDG base directory rules a relative XDG_CONFIG_HOME is invalid and ignored.
    const QString env = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!env.isEmpty() && QDir::isAbsolutePath(env))
        return env;
    return QDir::homePath() + QStringLiteral("/.config");
}

} // namespace

std::optional<QString> desktopExecQuote(const QString &arg) {
    static const QString reserved = QStringLiteral(" \"'\\><~|&;$*?#()`=%");
    bool plain = !arg.isEmpty();
    for (QChar c : arg) {
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
        plain = plain && !reserved.contains(c);
    }
    if (plain)
        return arg;
    // Inside double quotes, `"`, backquote, `$` and backslash take a backslash; `%` doubles
    // (field codes), and the whole key's backslashes double again as a string value.
    QString out = QStringLiteral("\"");
    for (QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        if (c == u'%')
            out += u'%';
        out += c;
    }
    out += u'"';
    out.replace(u'\\', QStringLiteral("\\\\"));
    return out;
}

XdgAutostart::XdgAutostart(QString id, QString program)
    : m_id(std::move(id)), m_program(std::move(program)) {}

QString XdgAutostart::path() const {
    return configHome() + QStringLiteral("/autostart/") + m_id + QStringLiteral(".desktop");
}

bool XdgAutostart::enabled() const {
    return QFileInfo::exists(path());
}

QString XdgAutostart::entryText(bool hidden) const {
    const std::optional<QString> program = desktopExecQuote(m_program);
    if (!program)
        throw FileError(QStringLiteral("开机自动打开没设上：程序所在的路径里有换行之类的控制字符，"
                                       "开机启动项里写不下。把阿禾挪到名字里没有这类字符的文件夹"
                                       "再打开。"));
    QString exec = *program;
    if (hidden)
        exec += u' ' + QString::fromLatin1(kHiddenFlag);
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=阿禾录音卡\n"
                          "Comment=开机后在后台同步录音卡\n"
                          "Exec=") +
           exec +
           QStringLiteral("\n"
                          "Icon=") +
           m_id +
           QStringLiteral("\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n");
}

void XdgAutostart::setEnabled(bool on, bool hidden) {
    const QString file = path();
    if (on) {
        makeDirs(QFileInfo(file).absolutePath());
        writeTextAtomic(file, entryText(hidden));
        return;
    }
    if (QFileInfo::exists(file) && !QFile::remove(file))
        throw FileError(QStringLiteral("开机自动打开没关掉：删不掉 ") + file);
}

} // namespace vorela
