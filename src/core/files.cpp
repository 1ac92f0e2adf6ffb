#include "core/files.h"

#include "core/errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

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

QString readFileText(const QString &path) {
    return QString::fromUtf8(readFileBytes(path));
}

namespace {

[[noreturn]] void writeFailed(const QString &path) {
    throw FileError(QStringLiteral("写不进文件：%1").arg(path));
}

// Writes data to tmpPath and syncs it to disk; the caller renames it into place.
void writeSynced(const QString &path, const QString &tmpPath, const QByteArray &data) {
    QFile tmp(tmpPath);
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate))
        writeFailed(path);
    const bool written =
        tmp.write(data) == data.size() && tmp.flush() && ::fsync(tmp.handle()) == 0;
    tmp.close();
    if (!written) {
        QFile::remove(tmpPath);
        writeFailed(path);
    }
}

void renameOver(const QString &path, const QString &tmpPath) {
    // rename(2) replaces the target atomically; QFile::rename refuses an existing target.
    if (std::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(path).constData()) !=
        0) {
        QFile::remove(tmpPath);
        writeFailed(path);
    }
}

QString tempOf(const QString &path) {
    return path + QString::fromUtf16(kTempSuffix);
}

// The temporary siblings that earlier versions' whole-file writes used: the target's name, a
// dot and six random letters or digits. Only taken for one when the target is there too and
// the six are not a plain lower-case word, so a user's "x.md.backup" stays.
bool isLegacyTemp(const QString &dir, const QString &name) {
    static const QRegularExpression pattern(
        QStringLiteral("^(.+\\.(?:md|json|m4a|opus))\\.([A-Za-z0-9]{6})$"));
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch())
        return false;
    const QString random = m.captured(2);
    const bool plainWord =
        std::all_of(random.begin(), random.end(), [](QChar c) { return c >= u'a' && c <= u'z'; });
    return !plainWord && QFileInfo::exists(dir + u'/' + m.captured(1));
}

} // namespace

void writeFileAtomic(const QString &path, const QByteArray &data) {
    const QString tmp = tempOf(path);
    writeSynced(path, tmp, data);
    renameOver(path, tmp);
}

void writeFileVia(const QString &path, const QString &tmpPath, const QByteArray &data) {
    writeSynced(path, tmpPath, data);
    renameOver(path, tmpPath);
}

void copyFileAtomic(const QString &from, const QString &to) {
    // In pieces, so a long recording never sits whole in memory.
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("读不了文件：%1").arg(from));
    const QString tmpPath = tempOf(to);
    QFile tmp(tmpPath);
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate))
        writeFailed(to);
    bool ok = true;
    QByteArray piece;
    while (ok && !in.atEnd()) {
        piece = in.read(1 << 20);
        ok = !piece.isEmpty() && tmp.write(piece) == piece.size();
    }
    ok = ok && in.error() == QFileDevice::NoError && tmp.flush() && ::fsync(tmp.handle()) == 0;
    tmp.close();
    if (!ok) {
        QFile::remove(tmpPath);
        writeFailed(to);
    }
    renameOver(to, tmpPath);
}

QStringList findStaleTemps(const QString &folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (name.endsWith(QStringView(kTempSuffix)) ||
            isLegacyTemp(it.fileInfo().absolutePath(), name))
            found << path;
    }
    return found;
}

QStringList removeStaleTemps(const QString &folder) {
    QStringList removed;
    for (const QString &path : findStaleTemps(folder))
        if (QFile::remove(path))
            removed << path;
    return removed;
}

void makeDirs(const QString &path) {
    if (QFileInfo(path).isDir())
        return;
    if (!QDir().mkpath(path))
        throw FileError(QStringLiteral("建不了文件夹：%1").arg(path));
}

bool isShortEnoughStem(const QString &stem) {
    return stem.toUtf8().size() <= kMaxStemBytes;
}

bool isSafeStem(const QString &stem) {
    if (!isShortEnoughStem(stem))
        return false;
    if (stem.isEmpty() || stem == u"." || stem == u"..")
        return false;
    if (stem.contains(u'/') || stem.contains(u'\\') || stem.contains(QChar(0)))
        return false;
    return !stem.contains(QStringLiteral(".."));
}

void checkStem(const QString &stem) {
    if (!isShortEnoughStem(stem))
        throw FileError(QStringLiteral("文件名太长（超过 %1 字节），已跳过：%2")
                            .arg(kMaxStemBytes)
                            .arg(stem.left(40) + QStringLiteral("…")));
    if (!isSafeStem(stem))
        throw FileError(QStringLiteral("文件名不安全，已跳过：%1").arg(stem));
}

} // namespace vorela
