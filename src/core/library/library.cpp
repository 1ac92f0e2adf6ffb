#include "core/library/library.h"

#include "core/base/errors.h"
#include "core/base/text.h"
#include "core/storage/files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>

namespace vorela {

namespace {
// Default files of a new library; the texts are the system's own.
const char kStyleDefault[] =
    "# 我的写作风格\n\n> "
    "这里写你的口吻：句子长短、开头怎么起、常用的说法、举例子的习惯、不想要的腔调和词。\n> "
    "让阿禾写文章 / 朋友圈 / 演讲稿时会照这个写；回答事实问题时不管它。\n> "
    "以「>」开头的说明行阿禾不看。下面留空 = 不限定风格。\n";
const char kReadme[] =
    "# 阿禾录音卡 · "
    "资料文件夹\n\n这里是你录音卡整理出来的全部内容，都是普通文件，只存在这台设备上（录音卡同步完可"
    "以删，云端转写完就删）。\n不开 App 也能看；也可以把整个文件夹交给任何 AI / agent。\n\n- "
    "每日/：每天的时间线\n- 会议纪要/、我的分享/、商务洽谈/、现场调研/、听课讲座/、多人群聊/ "
    "…：按类别分好的笔记\n- 现场调研/按对象/：同一个调研对象的历次记录\n- "
    "个人感悟/观点库.md：平时说出来的感悟、判断、演讲素材汇在一起，准备演讲时翻这一份\n- "
    "逐字稿/、录音/：全文和原声\n- 模板/：每一类怎么整理。直接改这些 "
    ".md，下次整理就按你改过的来\n- "
    "模板/一键按钮.md：每一类下面「拿去用」按钮让阿禾写什么；模板/"
    "我的写作风格.md：让阿禾写文章、朋友圈时照着的口吻\n- "
    "成稿/：在对话里让阿禾写好的文章、朋友圈、纪要消息，点「存成稿」存在这\n";

bool exists(const QString &path) {
    return QFileInfo::exists(path);
}

// The ignore file of Syncthing, which every engine that shares the library by that name reads:
// this app's temporaries (whole-file writes, the probe of a folder picked in the settings, and
// the sibling temporaries of older versions) are no part of the library.
const char kIgnoreHead[] = "// 阿禾录音卡 App 自己的临时文件，不用同步";
const char *const kIgnoreLines[] = {"/.pemmo/tmp", "*.vorela-tmp", ".vorela-probe-*"};
} // namespace

Library::Library(QString dir) : m_dir(std::move(dir)) {}

QString Library::hiddenDir() const {
    return m_dir + QStringLiteral("/.pemmo");
}

QString Library::tempDir() const {
    return m_dir + u'/' + QString::fromUtf16(kLibraryTempDir);
}

QString Library::data(const QString &stem) const {
    checkStem(stem);
    return hiddenDir() + u'/' + stem + QStringLiteral(".json");
}

QString Library::audio(const QString &stem) const {
    checkStem(stem);
    return m_dir + QStringLiteral("/录音/") + stem + QStringLiteral(".m4a");
}

QString Library::audioOriginal(const QString &stem) const {
    checkStem(stem);
    return m_dir + QStringLiteral("/录音/") + stem + QStringLiteral(".opus");
}

QString Library::transcript(const QString &stem) const {
    checkStem(stem);
    return m_dir + QStringLiteral("/逐字稿/") + stem + QStringLiteral(".md");
}

QString Library::templateFile(const QString &category) const {
    return m_dir + QStringLiteral("/模板/") + category + QStringLiteral(".md");
}

QString Library::styleFile() const {
    return m_dir + QStringLiteral("/模板/我的写作风格.md");
}
QString Library::quickActionsFile() const {
    return m_dir + QStringLiteral("/模板/一键按钮.md");
}
QString Library::ideasFile() const {
    return m_dir + u'/' + ideasCat().folder + QStringLiteral("/观点库.md");
}
QString Library::subjectsDir() const {
    return m_dir + u'/' + fieldCat().folder + QStringLiteral("/按对象");
}
QString Library::daysDir() const {
    return m_dir + QStringLiteral("/每日");
}
QString Library::draftsDir() const {
    return m_dir + QStringLiteral("/成稿");
}

QString Library::subjectFile(const QString &subject) const {
    return subjectsDir() + u'/' + safe(subject) + QStringLiteral(".md");
}

QStringList Library::writtenFolders() const {
    QStringList folders{m_dir,
                        hiddenDir(),
                        tempDir(),
                        m_dir + QStringLiteral("/录音"),
                        m_dir + QStringLiteral("/逐字稿"),
                        daysDir(),
                        m_dir + QStringLiteral("/模板"),
                        draftsDir(),
                        subjectsDir(),
                        QFileInfo(ideasFile()).absolutePath()};
    folders << m_dir + u'/' + otherFolder();
    for (const Cat &c : cats())
        folders << m_dir + u'/' + c.folder;
    folders.removeDuplicates();
    return folders;
}

QString Library::readText(const QString &path) const {
    return readInsideText(m_dir, path);
}

QString Library::defaultDir() {
    return QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/Documents/阿禾录音卡");
}

std::optional<QString> Library::unusableFolder(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    if (!info.isDir())
        return QStringLiteral("这是一个文件，不是文件夹：") + path;
    // Tried rather than read off the permission bits, which do not tell of read-only mounts,
    // immutable folders or the rights of an administrator.
    QTemporaryFile probe(path + QStringLiteral("/.vorela-probe-XXXXXX"));
    if (!probe.open())
        return QStringLiteral("这个文件夹写不进去（没有写入权限）：") + path;
    return std::nullopt;
}

bool Library::present() const {
    return QFileInfo(m_dir).isDir();
}

void Library::checkPresent() const {
    if (!present())
        throw FileError(missingMessage(m_dir));
}

QString Library::missingMessage(const QString &path) {
    return QStringLiteral("找不到资料文件夹：%1。是不是移走了，或者它所在的盘没有接上？"
                          "找回来后会自动接着用，也可以在设置里重新选")
        .arg(path);
}

void Library::keepSyncIgnores() const {
    const QString file = m_dir + QStringLiteral("/.stignore");
    const QFileInfo info(file);
    if (info.isSymLink())
        return;
    QString text;
    if (info.exists()) {
        try {
            text = readText(file);
        } catch (const std::exception &) {
            return; // what cannot be read is never replaced
        }
    }
    QStringList have;
    for (const QString &line : text.split(u'\n'))
        have << trim(line);
    QStringList missing;
    for (const char *line : kIgnoreLines)
        if (!have.contains(QString::fromUtf8(line)))
            missing << QString::fromUtf8(line);
    if (missing.isEmpty())
        return;
    QString out = text;
    if (!out.isEmpty() && !out.endsWith(u'\n'))
        out += u'\n';
    if (const QString head = QString::fromUtf8(kIgnoreHead); !have.contains(head))
        out += head + u'\n';
    for (const QString &line : std::as_const(missing))
        out += line + u'\n';
    writeTextAtomic(file, out);
}

QCoro::Task<> Library::ensure(bool makeRoot) const {
    if (!makeRoot)
        checkPresent();
    for (const char *name : {".pemmo", "录音", "逐字稿", "每日", "模板", "成稿"})
        makeDirs(m_dir + u'/' + QString::fromUtf8(name));
    for (const auto &[category, text] : defaultTemplates()) {
        const QString file = templateFile(category);
        if (!exists(file))
            writeTextAtomic(file, text + u'\n');
    }
    if (!exists(quickActionsFile()))
        writeTextAtomic(quickActionsFile(), quickActionsMd());
    if (!exists(styleFile()))
        writeTextAtomic(styleFile(), QString::fromUtf8(kStyleDefault));
    const QString readme = m_dir + QStringLiteral("/说明.md");
    if (!exists(readme))
        writeTextAtomic(readme, QString::fromUtf8(kReadme));
    try {
        keepSyncIgnores();
    } catch (const FileError &) {
        // Without the lines a sync engine copies a temporary now and then; the library works.
    }
    co_return;
}

QString Library::templateFor(const QString &category) const {
    // A category comes from the model; one that could name a path outside the templates
    // folder is never read from disk.
    if (isSafeStem(category)) {
        const QString file = templateFile(category);
        if (exists(file))
            return trim(readText(file));
    }
    return defaultTemplate(category);
}

QString Library::writingStyle() const {
    try {
        if (!exists(styleFile()))
            return {};
        return cleanStyle(readText(styleFile()));
    } catch (const std::exception &) {
        return {};
    }
}

QuickActionTable Library::quickActionsTable() const {
    try {
        const QFileInfo info(quickActionsFile());
        if (!info.exists())
            return defaultQuickActions();
        const qint64 mtime = info.lastModified().toMSecsSinceEpoch();
        if (!m_quickActionsCache || m_quickActionsCache->first != mtime) {
            const auto parsed = parseQuickActions(readText(quickActionsFile()));
            m_quickActionsCache.emplace(mtime, parsed ? *parsed : defaultQuickActions());
        }
        return m_quickActionsCache->second;
    } catch (const std::exception &) {
        return defaultQuickActions();
    }
}

QCoro::Task<> migrateOld(QString dataDir, const Library *library) {
    const std::pair<const char *, const char *> pairs[] = {{"result", ".pemmo"}, {"audio", "录音"}};
    for (const auto &[oldName, newName] : pairs) {
        const QDir old(dataDir + u'/' + QString::fromUtf8(oldName));
        if (!old.exists())
            continue;
        const QString target = library->path() + u'/' + QString::fromUtf8(newName);
        const QFileInfoList files = old.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo &f : files) {
            const QString to = target + u'/' + f.fileName();
            if (!exists(to))
                writeFileAtomic(to, readFileBytes(f.filePath()));
            if (!QFile::remove(f.filePath()))
                throw FileError(QStringLiteral("删不掉旧文件：%1").arg(f.filePath()));
        }
    }
    co_return;
}

namespace {
// Characters that have no place in a file name: they cut it (NUL), break lines in listings
// and terminals, or make it read in another order than it is stored.
bool isControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
} // namespace

QString safe(const QString &name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (isControl(c.unicode()))
            continue;
        switch (c.unicode()) {
        case u'\\':
        case u'/':
        case u':':
        case u'*':
        case u'?':
        case u'"':
        case u'<':
        case u'>':
        case u'|':
            continue;
        default:
            out += c;
        }
    }
    out = trim(out);
    if (out.isEmpty())
        return QStringLiteral("未命名");
    return firstUnits(out, 40);
}

} // namespace vorela

namespace vorela {

QString noteInLibrary(const QString &root, const QString &file) {
    static const QRegularExpression noteName(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}\\.[0-9]{2} .+\\.md$"));
    if (file.isEmpty() || file.contains(QChar(0)))
        return {};
    QString path = file;
    path.replace(u'\\', u'/'); // a path written on Windows
    const QString cleanRoot = QDir::cleanPath(root);
    const QString clean = QDir::cleanPath(path);
    const bool absolute =
        clean.startsWith(u'/') || (clean.size() > 2 && clean.at(1) == u':' && clean.at(2) == u'/');
    if (absolute && !cleanRoot.isEmpty() && clean.startsWith(cleanRoot + u'/'))
        return clean.mid(cleanRoot.size() + 1);
    if (!absolute)
        return clean == QStringLiteral("..") || clean.startsWith(QStringLiteral("../")) ||
                       clean == QStringLiteral(".")
                   ? QString()
                   : clean;
    // Another computer's library, or this one before it moved: a note lies directly in a
    // category folder under a name of the note writer's form, so the last two parts of the
    // path are where it is in any library.
    const QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return {};
    const QString &folder = parts.at(parts.size() - 2);
    const QString &name = parts.last();
    const bool categoryFolder = folder == otherFolder() ||
                                std::any_of(cats().begin(), cats().end(),
                                            [&folder](const Cat &c) { return c.folder == folder; });
    if (!categoryFolder || !noteName.match(name).hasMatch())
        return {};
    return folder + u'/' + name;
}

QString Library::notePath(const QString &file) const {
    const QString rel = noteInLibrary(m_dir, file);
    return rel.isEmpty() ? QString() : m_dir + u'/' + rel;
}

bool writeTextIfChanged(const QString &path, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    const QFileInfo info(path);
    if (info.isFile() && info.size() == bytes.size()) {
        try {
            if (readFileBytes(path, bytes.size()) == bytes)
                return false;
        } catch (const std::exception &) {
            // Unreadable: write it again.
        }
    }
    writeFileAtomic(path, bytes);
    return true;
}

} // namespace vorela
