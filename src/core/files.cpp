#include "core/files.h"

#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace vorela {

QByteArray readFileBytes(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("读不了文件：%1").arg(path));
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("读不了文件：%1").arg(path));
    return data;
}

QString readFileText(const QString &path) { return QString::fromUtf8(readFileBytes(path)); }

void writeFileAtomic(const QString &path, const QByteArray &data) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        throw FileError(QStringLiteral("写不进文件：%1").arg(path));
}

void writeFileVia(const QString &path, const QString &tmpPath, const QByteArray &data) {
    {
        QFile tmp(tmpPath);
        if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            tmp.write(data) != data.size() || !tmp.flush())
            throw FileError(QStringLiteral("写不进文件：%1").arg(path));
        tmp.close();
    }
    // rename(2) replaces the target atomically; QFile::rename refuses an existing target.
    if (std::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(path).constData()) != 0)
        throw FileError(QStringLiteral("写不进文件：%1").arg(path));
}

void makeDirs(const QString &path) {
    if (QFileInfo(path).isDir())
        return;
    if (!QDir().mkpath(path))
        throw FileError(QStringLiteral("建不了文件夹：%1").arg(path));
}

bool isSafeStem(const QString &stem) {
    if (stem.isEmpty() || stem == u"." || stem == u"..")
        return false;
    if (stem.contains(u'/') || stem.contains(u'\\') || stem.contains(QChar(0)))
        return false;
    return !stem.contains(QStringLiteral(".."));
}

void checkStem(const QString &stem) {
    if (!isSafeStem(stem))
        throw FileError(QStringLiteral("文件名不安全，已跳过：%1").arg(stem));
}

} // namespace vorela
