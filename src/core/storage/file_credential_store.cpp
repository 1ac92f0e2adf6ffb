#include "core/storage/file_credential_store.h"

#include "core/base/errors.h"
#include "core/storage/files.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorela {

namespace {

// Writes all of data to fd; false on any failure.
bool writeAll(int fd, const QByteArray &data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Syncs the folder that holds path, so that a rename inside it survives a crash.
void syncFolder(const QString &path) {
    const int fd =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

FileCredentialStore::FileCredentialStore(QString path, QObject *parent)
    : CredentialStore(parent), m_path(std::move(path)) {}

QString FileCredentialStore::unreadableNotice() {
    return QStringLiteral("本机的密钥文件读不出来，存着的密钥先没用上；在设置里重新填一次就会写好");
}

void FileCredentialStore::unreadable() {
    if (!m_told) {
        m_told = true;
        tell(unreadableNotice());
    }
}

Json FileCredentialStore::load() const {
    if (!QFileInfo::exists(m_path))
        return Json::object();
    try {
        Json secrets = parseJson(readFileBytes(m_path));
        if (secrets.is_object())
            return secrets;
    } catch (const Error &) {
    }
    throw CredentialError(QStringLiteral("密钥文件读不出来：") + m_path);
}

Json FileCredentialStore::loadForChange() {
    try {
        return load();
    } catch (const CredentialError &) {
        unreadable();
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".broken-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = m_path + QStringLiteral(".broken-") + stamp + u'-' + QString::number(n);
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) !=
        0)
        throw FileError(QStringLiteral("密钥文件读不出来，也挪不开：") + m_path);
    return Json::object();
}

void FileCredentialStore::store(const Json &secrets) {
    const QString tmp = m_path + QStringLiteral(".tmp");
    const QByteArray tmpName = QFile::encodeName(tmp);
    const QString failure = QStringLiteral("密钥文件写不进去：") + m_path;
    // A temporary file left by an interrupted write (or planted there) is not reused.
    ::unlink(tmpName.constData());
    const int fd =
        ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw FileError(failure);
    // The creation mode is narrowed by the umask only; make it exactly 0600 all the same.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, dumpCompact(secrets)) &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(tmpName.constData(), QFile::encodeName(m_path).constData()) != 0) {
        ::unlink(tmpName.constData());
        throw FileError(failure);
    }
    syncFolder(m_path);
}

QCoro::Task<std::optional<QString>> FileCredentialStore::read(QString key) {
    Json secrets;
    try {
        secrets = load();
    } catch (const CredentialError &) {
        unreadable();
        throw;
    }
    const auto it = secrets.find(toStd(key));
    if (it == secrets.end() || !it->is_string())
        co_return std::nullopt;
    co_return fromStd(it->get<std::string>());
}

QCoro::Task<> FileCredentialStore::write(QString key, QString value) {
    Json secrets = loadForChange();
    secrets[toStd(key)] = toStd(value);
    store(secrets);
    co_return;
}

QCoro::Task<> FileCredentialStore::remove(QString key) {
    if (!QFileInfo::exists(m_path))
        co_return;
    Json secrets = loadForChange();
    secrets.erase(toStd(key));
    store(secrets);
}

void FileCredentialStore::discard() {
    QFile::remove(m_path + QStringLiteral(".tmp"));
    QFile::remove(m_path);
    syncFolder(m_path);
}

} // namespace vorela
