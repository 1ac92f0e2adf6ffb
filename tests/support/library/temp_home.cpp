/*
 * Redirects HOME and XDG_DATA_HOME into a temporary folder when constructed and puts the saved
 * values back when destroyed, so two instances must nest and not interleave.
 */
#include "support/library/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vorela::test {

TempHome::TempHome() : m_oldHome(qgetenv("HOME")), m_oldXdgData(qgetenv("XDG_DATA_HOME")) {
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/.local/share")).toUtf8());
    QStandardPaths::setTestModeEnabled(false);
}

TempHome::~TempHome() {
    qputenv("HOME", m_oldHome);
    // qgetenv returns an empty array for an unset variable, so an empty saved value is restored by
    // unsetting it.
    if (m_oldXdgData.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", m_oldXdgData);
}

QString TempHome::write(const QString &rel, const QByteArray &data) const {
    const QString p = file(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
    return p;
}

} // namespace vorela::test
