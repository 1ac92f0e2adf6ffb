#include "core/storage/files.h"

#include "core/base/errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vorela {

namespace {

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }
    // Closes now, reporting whether the close went well (a write error can surface here).
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

QByteArray native(const QString &path) {
    checkPath(path);
    return QFile::encodeName(path);
}

[[noreturn]] void readFailed(const QString &path) {
    throw FileError(QStringLiteral("读不了文件：%1").arg(path));
}

[[noreturn]] void writeFailed(const QString &path) {
    throw FileError(QStringLiteral("写不进文件：%1").arg(path));
}

QString megabytes(qint64 bytes) {
    return QString::number(bytes / (1024 * 1024));
}

// Opens for reading without ever waiting: a FIFO opened this way answers at once, and the
// check of what was opened refuses it.
int openForRead(const QString &path, int extraFlags = 0) {
    int fd;
    do
        fd = ::open(native(path).constData(),
                    O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Checks that fd is a regular file of at most limit bytes (when limit >= 0); returns its size.
qint64 checkRegular(int fd, const QString &path, qint64 limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        readFailed(path);
    if (!S_ISREG(st.st_mode))
        throw FileError(QStringLiteral("不是普通文件，没有读：%1").arg(path));
    if (limit >= 0 && st.st_size > limit)
        throw FileError(
            QStringLiteral("文件太大（超过 %1 MB），没有读：%2").arg(megabytes(limit), path));
    return st.st_size;
}

// Reads fd to its end; a file that grows past limit meanwhile fails like a big one.
QByteArray readAll(int fd, const QString &path, qint64 limit) {
    QByteArray data;
    data.reserve(checkRegular(fd, path, limit));
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            readFailed(path);
        if (n == 0)
            break;
        if (data.size() + n > limit)
            throw FileError(
                QStringLiteral("文件太大（超过 %1 MB），没有读：%2").arg(megabytes(limit), path));
        data.append(chunk, n);
    }
    return data;
}

bool writeAll(int fd, const char *data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// The canonical form of path when it lies below root after every link, else empty.
QString insidePath(const QString &root, const QString &path) {
    checkPath(root);
    checkPath(path);
    const QString base = QFileInfo(root).canonicalFilePath();
    const QString real = QFileInfo(path).canonicalFilePath();
    if (base.isEmpty() || real.isEmpty() || !real.startsWith(base + u'/'))
        return {};
    return real;
}

// A target that is a link may only lead into its own folder: the rename replaces the link,
// and a write is never carried to where a link planted there points.
void checkTarget(const QString &path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return;
    const QFileInfo link(path);
    const QString folder = QFileInfo(link.absolutePath()).canonicalFilePath();
    const QString to = QFileInfo(link.symLinkTarget()).absolutePath();
    const QString toFolder = QFileInfo(to).canonicalFilePath();
    if (folder.isEmpty() || toFolder != folder)
        throw FileError(QStringLiteral("这是指向别处的链接，没有写进去：%1").arg(path));
}

// Makes the temporary afresh: what a killed run (or anyone else) left at its name goes first,
// and the new one is created exclusively and never through a link.
int createTemp(const QString &path, const QString &tmpPath) {
    checkTarget(path);
    const QByteArray name = native(tmpPath);
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        writeFailed(path);
    int fd;
    do
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        writeFailed(path);
    return fd;
}

// A rename that crosses file systems (a folder of the library mounted from elsewhere) cannot
// replace the target atomically; the write is then made again through the target's sibling.
struct CrossDevice {};

// Syncs and closes the temporary; on failure it is removed and the write fails.
void finishTemp(Fd &tmp, bool written, const QString &path, const QString &tmpPath) {
    written = written && ::fsync(tmp.get()) == 0;
    written = tmp.close() && written;
    if (!written) {
        ::unlink(native(tmpPath).constData());
        writeFailed(path);
    }
}

void renameOver(const QString &path, const QString &tmpPath) {
    // rename(2) replaces the target atomically; QFile::rename refuses an existing target.
    if (std::rename(native(tmpPath).constData(), native(path).constData()) != 0) {
        const int why = errno;
        ::unlink(native(tmpPath).constData());
        if (why == EXDEV)
            throw CrossDevice{};
        writeFailed(path);
    }
}

QString siblingTemp(const QString &path) {
    return path + QString::fromUtf16(kTempSuffix);
}

bool isRealDir(const QString &path) {
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// How many folders above a file its library's root may lie: a note in "现场调研/按对象" is
// two below it, the inbox one below ".pemmo".
constexpr int kLibraryDepth = 3;

// The temporaries folder of the library that path lies in, made when missing; empty when path
// is in no library or the folder cannot be used (a link, a file, no right to make it).
QString libraryTempDir(const QString &path) {
    QString dir = QFileInfo(path).absolutePath();
    for (int up = 0; up < kLibraryDepth; ++up) {
        const QFileInfo here(dir);
        QString hidden;
        if (here.fileName() == u".pemmo")
            hidden = dir;
        else if (isRealDir(dir + QStringLiteral("/.pemmo")))
            hidden = dir + QStringLiteral("/.pemmo");
        if (!hidden.isEmpty()) {
            if (!isRealDir(hidden))
                return {};
            const QString tmp = hidden + QStringLiteral("/tmp");
            if (::mkdir(native(tmp).constData(), 0777) != 0 && errno != EEXIST)
                return {};
            return isRealDir(tmp) ? tmp : QString();
        }
        const QString parent = here.absolutePath();
        if (parent == dir)
            break;
        dir = parent;
    }
    return {};
}

// A temporary of this machine in a library's temporaries folder, created exclusively under a
// fresh name; -1 when none could be made there.
int createLibraryTemp(const QString &path, const QString &tmpDir, QString *tmpPath) {
    checkTarget(path);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = QStringLiteral("%1.%2.%3")
                                 .arg(machineTag())
                                 .arg(qint64(::getpid()))
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0')) +
                             QString::fromUtf16(kTempSuffix);
        *tmpPath = tmpDir + u'/' + name;
        int fd;
        do
            fd = ::open(native(*tmpPath).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Opens the temporary for a write of path: in its library's temporaries folder when it has
// one, else beside it.
int openTemp(const QString &path, QString *tmpPath, bool sibling) {
    if (!sibling) {
        if (const QString dir = libraryTempDir(path); !dir.isEmpty())
            if (const int fd = createLibraryTemp(path, dir, tmpPath); fd >= 0)
                return fd;
    }
    *tmpPath = siblingTemp(path);
    return createTemp(path, *tmpPath);
}

void writeThrough(const QString &path, const QByteArray &data, bool sibling) {
    QString tmpPath;
    Fd tmp(openTemp(path, &tmpPath, sibling));
    finishTemp(tmp, writeAll(tmp.get(), data.constData(), data.size()), path, tmpPath);
    renameOver(path, tmpPath);
}

void copyThrough(const QString &from, const QString &to, bool sibling) {
    // In pieces, so a long recording never sits whole in memory.
    Fd in(openForRead(from));
    if (!in.ok())
        readFailed(from);
    checkRegular(in.get(), from, -1);
    QString tmpPath;
    Fd tmp(openTemp(to, &tmpPath, sibling));
    bool ok = true;
    char piece[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.get(), piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!writeAll(tmp.get(), piece, n)) {
            ok = false;
            break;
        }
    }
    finishTemp(tmp, ok, to, tmpPath);
    renameOver(to, tmpPath);
}

bool inLibraryTempDir(const QString &path) {
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    return folder.fileName() == u"tmp" && QFileInfo(folder.absolutePath()).fileName() == u".pemmo";
}

// Whether a temporary in a library's temporaries folder is this machine's and left by a run
// that ended (or by this one, whose writes are never half done between two of its calls).
bool ownLeftover(const QString &fileName) {
    const QStringList parts = fileName.chopped(QStringView(kTempSuffix).size()).split(u'.');
    if (parts.size() != 3 || parts[0] != machineTag())
        return false;
    bool ok = false;
    const qint64 pid = parts[1].toLongLong(&ok);
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    if (pid == qint64(::getpid()))
        return true;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

QString machineTag() {
    // Read once: the host name and the machine id do not change while the app runs.
    static const QString tag = [] {
        QString host;
        for (const QChar c : QSysInfo::machineHostName().left(32))
            host +=
                c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'-' || c == u'_') ? c : u'_';
        if (host.isEmpty())
            host = QStringLiteral("host");
        const QByteArray id = QSysInfo::machineUniqueId();
        if (id.isEmpty())
            return host;
        return host + u'-' +
               QString::fromLatin1(
                   QCryptographicHash::hash(id, QCryptographicHash::Sha256).toHex().left(8));
    }();
    return tag;
}

void checkPath(const QString &path) {
    if (path.contains(QChar(0)))
        throw FileError(QStringLiteral("文件名里有不能用的字符，没有碰这个文件：%1")
                            .arg(QString(path).replace(QChar(0), u'\uFFFD')));
}

QByteArray readFileBytes(const QString &path, qint64 limit) {
    Fd fd(openForRead(path));
    if (!fd.ok())
        readFailed(path);
    return readAll(fd.get(), path, limit);
}

QString readFileText(const QString &path, qint64 limit) {
    return QString::fromUtf8(readFileBytes(path, limit));
}

QByteArray readInsideBytes(const QString &root, const QString &path, qint64 limit) {
    const QString real = insidePath(root, path);
    if (real.isEmpty()) {
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            readFailed(path);
        throw FileError(QStringLiteral("不在资料文件夹里，没有读：%1").arg(path));
    }
    // The canonical path holds no link, so a link that appears at its end meanwhile fails.
    Fd fd(openForRead(real, O_NOFOLLOW));
    if (!fd.ok())
        readFailed(path);
    return readAll(fd.get(), path, limit);
}

QString readInsideText(const QString &root, const QString &path, qint64 limit) {
    return QString::fromUtf8(readInsideBytes(root, path, limit));
}

bool isRegularInside(const QString &root, const QString &path) {
    try {
        const QString real = insidePath(root, path);
        struct stat st {};
        return !real.isEmpty() && ::lstat(native(real).constData(), &st) == 0 &&
               S_ISREG(st.st_mode);
    } catch (const FileError &) {
        return false;
    }
}

void writeFileVia(const QString &path, const QString &tmpPath, const QByteArray &data) {
    Fd tmp(createTemp(path, tmpPath));
    finishTemp(tmp, writeAll(tmp.get(), data.constData(), data.size()), path, tmpPath);
    try {
        renameOver(path, tmpPath);
    } catch (const CrossDevice &) {
        writeFailed(path);
    }
}

void writeFileAtomic(const QString &path, const QByteArray &data) {
    try {
        writeThrough(path, data, false);
    } catch (const CrossDevice &) {
        try {
            writeThrough(path, data, true);
        } catch (const CrossDevice &) {
            writeFailed(path);
        }
    }
}

void copyFileAtomic(const QString &from, const QString &to) {
    try {
        copyThrough(from, to, false);
    } catch (const CrossDevice &) {
        try {
            copyThrough(from, to, true);
        } catch (const CrossDevice &) {
            writeFailed(to);
        }
    }
}

QStringList findStaleTemps(const QStringList &folders, bool recursive) {
    QStringList found;
    for (const QString &folder : folders) {
        // Links are listed (a link at a temporary name is removed, never followed); folders
        // below are entered only when asked, and never through a link.
        QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!it.fileName().endsWith(QStringView(kTempSuffix)))
                continue;
            if (!inLibraryTempDir(path) || ownLeftover(it.fileName()))
                found << path;
        }
    }
    return found;
}

QStringList removeStaleTemps(const QStringList &folders, bool recursive) {
    QStringList removed;
    for (const QString &path : findStaleTemps(folders, recursive))
        if (::unlink(QFile::encodeName(path).constData()) == 0)
            removed << path;
    return removed;
}

void makeDirs(const QString &path) {
    checkPath(path);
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
