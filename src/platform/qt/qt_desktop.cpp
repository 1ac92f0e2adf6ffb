#include "platform/qt/qt_desktop.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <memory>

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

void QtDesktop::revealFile(const QString &path, RevealFailed onFailed) {
    const QString file = absolute(path);
#ifdef Q_OS_MACOS
    if (!QProcess::startDetached(QStringLiteral("open"), {QStringLiteral("-R"), file}) && onFailed)
        QTimer::singleShot(0, this, std::move(onFailed));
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
    // At least the folder, when no file manager answers.
    commands.append({QStringLiteral("xdg-open"), QFileInfo(file).absolutePath()});
    tryInOrder(commands, std::move(onFailed));
#endif
}

void QtDesktop::tryInOrder(QList<QStringList> commands, RevealFailed onFailed) {
    if (commands.isEmpty()) {
        if (onFailed)
            QTimer::singleShot(0, this, std::move(onFailed));
        return;
    }
    const QStringList command = commands.takeFirst();
    auto *process = new QProcess(this);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    connect(process, &QProcess::finished, this,
            [this, process, commands, onFailed, started](int code, QProcess::ExitStatus status) {
                process->deleteLater();
                if ((status != QProcess::NormalExit || code != 0) &&
                    started->elapsed() < kAnswerWindowMs)
                    tryInOrder(commands, onFailed);
            });
    connect(process, &QProcess::errorOccurred, this,
            [this, process, commands, onFailed](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                process->deleteLater();
                tryInOrder(commands, onFailed);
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
