// The Markdown writers of the library: day files, notes, transcripts (rewritten whole) and
// the ideas and subject files (shared by many scenes; each scene owns one marked section).

#include "core/base/errors.h"
#include "core/base/text.h"
#include "core/library/library.h"
#include "core/library/templates.h"
#include "core/storage/files.h"
#include "core/storage/sync_engine_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <deque>

namespace vorela {

namespace {

// One turn at a time per shared file (see FileTurn in library.h).
struct Gate {
    bool busy = false;
    std::deque<std::coroutine_handle<>> waiters;
};

QHash<QString, Gate> &gates() {
    static QHash<QString, Gate> g;
    return g;
}

QString gateKey(const QString &path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString dayOf(const QDateTime &t) {
    return t.toString(QStringLiteral("yyyy-MM-dd"));
}

QString linesMd(const QList<QStringList> &lines) {
    QString out;
    for (const QStringList &l : lines)
        out += transcriptLine(l.value(0), l.value(1)) + u'\n';
    return out;
}

QString startMarker(const QString &id) {
    return QStringLiteral("<!-- ") + id + QStringLiteral(" -->");
}
QString endMarker(const QString &id) {
    return QStringLiteral("<!-- /") + id + QStringLiteral(" -->");
}

// The first stretch from the start marker of id to the nearest following end marker:
// (position, length), or position -1.
std::pair<qsizetype, qsizetype> findSection(const QString &text, const QString &id,
                                            qsizetype from = 0) {
    const QString open = startMarker(id);
    const QString close = endMarker(id);
    const qsizetype s = text.indexOf(open, from);
    if (s < 0)
        return {-1, 0};
    const qsizetype e = text.indexOf(close, s + open.size());
    if (e < 0)
        return {-1, 0};
    return {s, e + close.size() - s};
}

} // namespace

FileTurn::FileTurn(FileTurn &&other) noexcept : m_key(std::move(other.m_key)) {
    other.m_key.clear();
}

FileTurn::~FileTurn() {
    if (m_key.isEmpty())
        return;
    auto it = gates().find(m_key);
    if (it == gates().end())
        return;
    if (it->waiters.empty()) {
        gates().erase(it);
        return;
    }
    // Hand the turn over (busy stays set) and let the next writer run from the event loop
    // rather than inside this one's stack.
    std::coroutine_handle<> next = it->waiters.front();
    it->waiters.pop_front();
    if (QCoreApplication *app = QCoreApplication::instance())
        QTimer::singleShot(0, app, [next] { next.resume(); });
    else
        next.resume();
}

TurnFor::TurnFor(const QString &path) : m_key(gateKey(path)) {}

bool TurnFor::await_ready() {
    Gate &g = gates()[m_key];
    if (g.busy)
        return false;
    g.busy = true;
    return true;
}

void TurnFor::await_suspend(std::coroutine_handle<> h) {
    gates()[m_key].waiters.push_back(h);
}

FileTurn TurnFor::await_resume() {
    return FileTurn(m_key);
}

QString _hm(const QDateTime &time, const QString &separator) {
    return time.toString(QStringLiteral("HH")) + separator + time.toString(QStringLiteral("mm"));
}

QString clockOf(double seconds) {
    const long long s = std::llround(seconds);
    const long long h = s / 3600;
    const long long m = (s % 3600) / 60;
    const long long r = s % 60;
    if (h == 0)
        return QStringLiteral("%1:%2").arg(m).arg(r, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(h)
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(r, 2, 10, QLatin1Char('0'));
}

QString transcriptLine(const QString &time, const QString &text) {
    return QStringLiteral("**[") + time + QStringLiteral("]** ") + text + QStringLiteral("  ");
}

QString applySection(const QString &current, const QString &id, const QString &section) {
    const auto [pos, len] = findSection(current, id);
    if (pos >= 0) {
        QString out = current;
        out.replace(pos, len, section);
        return out;
    }
    return trimEnd(current) + QStringLiteral("\n\n") + section + u'\n';
}

QCoro::Task<> Library::writeDay(QString day, QList<Scene> scenes) const {
    // The day key comes from a scene's "start"; it must stay a plain file name.
    if (!day.isEmpty())
        checkStem(day);
    QString out = QStringLiteral("# ") + day + QStringLiteral("\n\n");
    for (const Scene &s : scenes) {
        // Relative to the library, whichever computer recorded the path: the link resolves
        // on every computer that shares the folder. A "file" that names no note of a
        // library gets no link rather than a path of one computer.
        QString link;
        if (const QString rel = noteInLibrary(m_dir, s.file()); !rel.isEmpty())
            link = QStringLiteral("（[笔记](<../") + rel + QStringLiteral(">)）");
        out += QStringLiteral("- **") + _hm(s.start()) + QChar(0x2013) + _hm(s.end()) +
               QStringLiteral("** [") + s.category() + QStringLiteral("] ") + s.title() + link +
               u'\n';
        const QString event = s.event();
        if (!event.isEmpty())
            out += QStringLiteral("  ") + event + u'\n';
        for (const char *key : {"actions", "reminders"}) {
            for (const Json &e : s.pairs(key)) {
                out += QStringLiteral("  - [ ] ") + textOf(e, "text");
                const QString when = textOf(e, "when");
                if (!when.isEmpty())
                    out += QStringLiteral("（") + when + QStringLiteral("）");
                out += u'\n';
            }
        }
    }
    makeDirs(daysDir());
    writeTextIfChanged(daysDir() + u'/' + day + QStringLiteral(".md"), out);
    co_return;
}

QCoro::Task<QString> Library::writeNote(Scene scene) const {
    const QDateTime start = scene.start();
    const QString category = scene.category();
    const QString folder = m_dir + u'/' + catFolder(category);
    const QString path = folder + u'/' + dayOf(start) + u' ' + _hm(start, QStringLiteral(".")) +
                         u' ' + safe(scene.title()) + QStringLiteral(".md");

    // The earlier note moves away when title, time or category changed; only a note this app
    // wrote is ever deleted, never another file "file" may name.
    // The path may have been recorded by another computer or before the library moved: it
    // is the note of the same name in this library.
    const QString old = notePath(scene.file());
    if (!old.isEmpty() && old != path)
        removeNote(old);

    makeDirs(folder);
    // The 录音 line names the file held: the card's original when no converted audio came.
    QString audioFile;
    if (!QFileInfo::exists(audio(scene.stem)) && QFileInfo::exists(audioOriginal(scene.stem)))
        audioFile = QStringLiteral("录音/") + scene.stem + QStringLiteral(".opus");
    writeTextAtomic(path, noteMd(scene, audioFile));
    // Written absolute, as every version of the app has read it; readers resolve it here
    // (notePath), so a path of another computer still finds the note.
    scene.set("file", jstr(path));
    co_return path;
}

bool Library::ownsNote(const QString &path) const {
    // A note of this app: "<day> <HH.mm> <title>.md" right inside a category folder.
    static const QRegularExpression name(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}\\.[0-9]{2} .+\\.md$"));
    if (path.contains(QChar(0)))
        return false;
    const QFileInfo info(path);
    const QString abs = QDir::cleanPath(info.absoluteFilePath());
    const QString root = QDir::cleanPath(QFileInfo(m_dir).absoluteFilePath());
    const QString folder = QFileInfo(abs).path();
    if (!name.match(QFileInfo(abs).fileName()).hasMatch() || !folder.startsWith(root + u'/'))
        return false;
    const QString sub = folder.mid(root.size() + 1);
    if (sub == otherFolder())
        return true;
    return std::any_of(cats().begin(), cats().end(),
                       [&sub](const Cat &c) { return c.folder == sub; });
}

void Library::removeNote(const QString &path) const {
    if (!ownsNote(path) || !QFileInfo(path).isFile())
        return;
    if (!QFile::remove(path))
        throw FileError(QStringLiteral("删不掉旧笔记：%1").arg(path));
}

QCoro::Task<> Library::removeSections(QString path, QString id) const {
    const FileTurn turn = co_await TurnFor(path);
    if (!QFileInfo::exists(path))
        co_return;
    const QString current = readText(path);
    QString rest = current;
    qsizetype from = 0;
    for (;;) {
        const auto [pos, len] = findSection(rest, id, from);
        if (pos < 0)
            break;
        // The section goes with the blank line that the section rule put before it.
        qsizetype begin = pos;
        while (begin > 0 && rest.at(begin - 1) == u'\n' && pos - begin < 2)
            --begin;
        rest.remove(begin, pos + len - begin);
        from = begin;
    }
    if (rest != current)
        writeTextAtomic(path, rest);
}

QString noteMd(const Scene &scene, const QString &audioFile) {
    const QDateTime start = scene.start();
    const QDateTime end = scene.end();
    const qint64 secs = start.isValid() && end.isValid() ? start.secsTo(end) : 0;
    const QString minutes = secs >= 60 ? QString::number(secs / 60) : QStringLiteral("不到 1");

    QString out = QStringLiteral("# ") + scene.title() + QStringLiteral("\n\n");
    out += QStringLiteral("- **时间**：") + dayOf(start) + u' ' + _hm(start) + QChar(0x2013) +
           _hm(end) + QStringLiteral("（") + minutes + QStringLiteral(" 分钟）\n");
    if (const QString place = scene.place(); !place.isEmpty())
        out += QStringLiteral("- **地点**：") + place + u'\n';
    if (const QStringList people = scene.people(); !people.isEmpty())
        out += QStringLiteral("- **人物**：") + people.join(QStringLiteral("、")) + u'\n';
    out += QStringLiteral("- **类别**：") + scene.category() + u'\n';
    if (const QString subject = scene.subject(); !subject.isEmpty())
        out += QStringLiteral("- **调研对象**：") + subject + u'\n';
    out += QStringLiteral("- **事件**：") + scene.event() + u'\n';
    const QString audio = audioFile.isEmpty()
                              ? QStringLiteral("录音/") + scene.stem + QStringLiteral(".m4a")
                              : audioFile;
    out += QStringLiteral("- **录音**：") + audio + QStringLiteral("，从 ") +
           clockOf(scene.offset()) + QStringLiteral(" 开始\n");
    out += u'\n';
    QString body = scene.body();
    if (body.isEmpty())
        body = legacyBody(scene);
    if (!body.isEmpty())
        out += body + QStringLiteral("\n\n");
    const QList<QStringList> lines = scene.text();
    if (lines.isEmpty())
        return out;
    out += QStringLiteral("## 逐字稿\n\n") + linesMd(lines);
    return out;
}

QString legacyBody(const Scene &scene) {
    static const QRegularExpression heading =
        ecmaRegex(QStringLiteral("^(#+) "), QRegularExpression::MultilineOption);
    QString out;
    const QString minutesMd = scene.minutesMd();
    if (!minutesMd.isEmpty()) {
        QString pushed = minutesMd;
        pushed.replace(heading, QStringLiteral("#\\1 "));
        out += pushed + QStringLiteral("\n\n");
    }
    auto list = [&out](const QString &title, const QStringList &entries) {
        if (entries.isEmpty())
            return;
        out += QStringLiteral("## ") + title + QStringLiteral("\n\n");
        for (const QString &e : entries)
            out += QStringLiteral("- ") + e + u'\n';
        out += u'\n';
    };
    auto withSuffix = [](const QList<Json> &items, const char *key) {
        QStringList out;
        for (const Json &e : items) {
            QString line = textOf(e, "text");
            const QString extra = textOf(e, key);
            if (!extra.isEmpty())
                line += QStringLiteral("（") + extra + QStringLiteral("）");
            out << line;
        }
        return out;
    };
    list(QStringLiteral("核心观点"), scene.views());
    list(QStringLiteral("有价值的内容"), scene.valuable());
    QStringList memorable;
    for (const Json &e : scene.memorable())
        memorable << QStringLiteral("「") + textOf(e, "text") + QStringLiteral("」");
    list(QStringLiteral("值得记住的"), memorable);
    list(QStringLiteral("下一步行动"), withSuffix(scene.pairs("actions"), "who"));
    list(QStringLiteral("提醒事项"), withSuffix(scene.pairs("reminders"), "when"));
    return trim(out);
}

QCoro::Task<> Library::writeTranscript(QString stem, QString start, Json lines) const {
    const QString path = transcript(stem);
    QStringList out;
    out << QStringLiteral("# ") + stem + QStringLiteral(" 逐字稿") << QString();
    if (!start.isEmpty()) {
        // A start shorter than a full date-time is written as far as it goes.
        QString head = firstUnits(start, 16);
        head.replace(u'T', u' ');
        out << QStringLiteral("开录：") + trim(head);
    }
    out << QString();
    if (lines.is_array()) {
        for (const Json &line : lines) {
            if (!line.is_array())
                throw FormatError(QStringLiteral("逐字稿的行格式不对"));
            const QString time = line.size() > 0 ? textOrEmpty(line[0]) : QString();
            const QString text = line.size() > 1 ? textOrEmpty(line[1]) : QString();
            out << transcriptLine(time, text);
        }
    } else if (!lines.is_null()) {
        throw FormatError(QStringLiteral("逐字稿的行格式不对"));
    }
    makeDirs(QFileInfo(path).path());
    writeTextAtomic(path, out.join(u'\n'));
    co_return;
}

QStringList Library::subjects() const {
    const QDir dir(subjectsDir());
    if (!dir.exists())
        return {};
    QStringList out;
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &f : files) {
        const QString name = f.fileName();
        if (name.endsWith(QStringLiteral(".md")) && !isSyncEngineFile(name))
            out << name.chopped(3);
    }
    std::sort(out.begin(), out.end());
    return out;
}

QString Library::subjectHistory(const QString &subject, const QString &id) const {
    if (subject.isEmpty())
        return {};
    const QString path = subjectFile(subject);
    if (!QFileInfo::exists(path))
        return {};
    QString rest = readText(path);
    qsizetype from = 0;
    for (;;) {
        const auto [pos, len] = findSection(rest, id, from);
        if (pos < 0)
            break;
        rest.remove(pos, len);
        from = pos;
    }
    if (!rest.contains(QStringLiteral("<!-- ")))
        return {};
    return lastUnits(rest, 8000);
}

} // namespace vorela
