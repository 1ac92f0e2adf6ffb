#include "platform/qt/qt_desktop.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace vorela {

namespace {

QString absolute(const QString &path) {
    return QFileInfo(path).absoluteFilePath();
}

void startDetached(const QString &program, const QStringList &args) {
    QProcess::startDetached(program, args);
}

} // namespace

QString QtDesktop::fileUri(const QString &absolutePath) {
    return QStringLiteral("file://") +
           QString::fromLatin1(QUrl::toPercentEncoding(absolutePath, QByteArrayLiteral("/")));
}

void QtDesktop::openPath(const QString &path) {
#ifdef Q_OS_MACOS
    startDetached(QStringLiteral("open"), {absolute(path)});
#else
    startDetached(QStringLiteral("xdg-open"), {absolute(path)});
#endif
}

void QtDesktop::revealFile(const QString &path) {
    const QString file = absolute(path);
#ifdef Q_OS_MACOS
    startDetached(QStringLiteral("open"), {QStringLiteral("-R"), file});
#else
    const QString uri = fileUri(file);
    QList<QStringList> commands;
    if (!QStandardPaths::findExecutable(QStringLiteral("dbus-send")).isEmpty())
        commands.append({QStringLiteral("dbus-send"), QStringLiteral("--session"),
                         QStringLiteral("--print-reply"), QStringLiteral("--reply-timeout=5000"),
                         QStringLiteral("--dest=org.freedesktop.FileManager1"),
                         QStringLiteral("/org/freedesktop/FileManager1"),
                         QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                         QStringLiteral("array:string:") + uri, QStringLiteral("string:")});
    else if (!QStandardPaths::findExecutable(QStringLiteral("gdbus")).isEmpty())
        commands.append({QStringLiteral("gdbus"), QStringLiteral("call"),
                         QStringLiteral("--session"), QStringLiteral("--timeout=5"),
                         QStringLiteral("--dest=org.freedesktop.FileManager1"),
                         QStringLiteral("--object-path=/org/freedesktop/FileManager1"),
                         QStringLiteral("--method=org.freedesktop.FileManager1.ShowItems"),
                         QStringLiteral("['") + uri + QStringLiteral("']"), QStringLiteral("''")});
    tryInOrder(commands, QFileInfo(file).absolutePath());
#endif
}

void QtDesktop::tryInOrder(QList<QStringList> commands, QString fallbackFolder) {
    if (commands.isEmpty()) {
        openPath(fallbackFolder);
        return;
    }
    const QStringList command = commands.takeFirst();
    auto *process = new QProcess(this);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this,
            [this, process, commands, fallbackFolder](int code, QProcess::ExitStatus status) {
                process->deleteLater();
                if (status != QProcess::NormalExit || code != 0)
                    tryInOrder(commands, fallbackFolder);
            });
    connect(process, &QProcess::errorOccurred, this,
            [this, process, commands, fallbackFolder](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                process->deleteLater();
                tryInOrder(commands, fallbackFolder);
            });
    process->start(command.first(), command.mid(1));
}

void QtDesktop::shareFile(const QString &path, const QString &) {
    revealFile(path);
}

bool QtDesktop::canMail() const {
#ifdef Q_OS_MACOS
    return false;
#else
    return !QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty();
#endif
}

void QtDesktop::mailFile(const QString &path, const QString &subject) {
    if (!canMail()) {
        shareFile(path, subject);
        return;
    }
    startDetached(QStringLiteral("xdg-email"), {QStringLiteral("--subject"), subject,
                                                QStringLiteral("--attach"), absolute(path)});
}

void QtDesktop::setClipboardText(const QString &text) {
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(text);
}

QString QtDesktop::clipboardText() const {
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QGuiApplication::clipboard()->text();
    return {};
}

} // namespace vorela
