#include "core/storage/private_folder.h"

#include "core/base/errors.h"
#include "core/storage/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vorela {

namespace {

constexpr mode_t kOthers = 077;

} // namespace

QString dataDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vorela");
}

void makePrivateDir(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    if (!QFileInfo(path).isDir()) {
        makeDirs(QFileInfo(path).absolutePath());
        if (::mkdir(native.constData(), kPrivateDirMode) != 0 && errno != EEXIST)
            throw FileError(QStringLiteral("建不了文件夹：%1").arg(path));
    }
    struct stat st = {};
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw FileError(QStringLiteral("建不了文件夹：%1").arg(path));
    if ((st.st_mode & 07777) != kPrivateDirMode)
        ::chmod(native.constData(), kPrivateDirMode); // best effort, see the header
}

void narrowPrivateFiles(const QString &folder) {
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray native = QFile::encodeName(dir.filePath(name));
        struct stat st = {};
        if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_mode & kOthers) != 0)
            ::chmod(native.constData(), st.st_mode & kPrivateFileMode);
    }
}

bool isOwnPrivateDir(const QString &path) {
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & kOthers) == 0;
}

bool claimOwnPrivateDir(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), kPrivateDirMode) != 0 && errno != EEXIST)
        return false;
    struct stat st = {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & kOthers) != 0 && ::chmod(native.constData(), kPrivateDirMode) != 0)
        return false;
    return isOwnPrivateDir(path);
}

} // namespace vorela
