// The files that many recordings share: a day file per calendar day, the ideas file and one
// file per subject of field visits. Each is derived from every result file in the hidden
// folder (ResultScan) and nothing else, so that two computers sharing the library through a
// file-sync engine write the same bytes and the engine never sees two versions of one file.
// The user's own text in the ideas and subject files is read back from the file at each
// rebuild and kept.

#include "core/base/text.h"
#include "core/library/library.h"
#include "core/library/templates.h"
#include "core/storage/files.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace vorela {

namespace {

const char kIdeasHeader[] =
    "# 观点库\n\n平时说出来的感悟、对未来的判断、能拿去演讲的素材，新的在后面。\n";

QString startMarker(const QString &id) {
    return QStringLiteral("<!-- ") + id + QStringLiteral(" -->");
}
QString endMarker(const QString &id) {
    return QStringLiteral("<!-- /") + id + QStringLiteral(" -->");
}

QString dayOf(const QDateTime &t) {
    return t.toString(QStringLiteral("yyyy-MM-dd"));
}

// Text between sections, without the blank lines that separate it from them: leading blank
// lines and trailing white space go, the indentation of its first line stays.
QString between(const QString &text) {
    qsizetype lineStart = 0;
    qsizetype i = 0;
    while (i < text.size() && isTrimSpace(text.at(i))) {
        if (text.at(i) == u'\n')
            lineStart = i + 1;
        ++i;
    }
    if (i == text.size())
        return {};
    return trimEnd(text.mid(lineStart));
}

QString ideasSection(const Scene &scene) {
    const QString id = scene.id();
    const QDateTime start = scene.start();
    const QString body = scene.body();

    // Pieces of the body, split before every line that starts with "## ".
    static const QRegularExpression split =
        ecmaRegex(QStringLiteral("^## "), QRegularExpression::MultilineOption);
    QStringList pieces;
    qsizetype from = 0;
    bool first = true;
    for (auto it = split.globalMatch(body); it.hasNext();) {
        const auto m = it.next();
        if (!first || m.capturedStart() > 0)
            pieces << body.mid(from, m.capturedStart() - from);
        first = false;
        from = m.capturedEnd();
    }
    pieces << body.mid(from);
    QStringList kept;
    for (const QString &p : pieces) {
        const QString head = trim(p.section(u'\n', 0, 0));
        if (head == QStringLiteral("感悟了什么") || head == QStringLiteral("对未来的判断") ||
            head == QStringLiteral("演讲素材"))
            kept << QStringLiteral("### ") + trim(p);
    }
    QString content;
    if (!kept.isEmpty()) {
        content = kept.join(QStringLiteral("\n\n"));
    } else {
        content = body;
        content.replace(split, QStringLiteral("### "));
    }

    QString section = startMarker(id) + QStringLiteral("\n## ") + dayOf(start) + u' ' + _hm(start);
    if (const QString place = scene.place(); !place.isEmpty())
        section += QStringLiteral(" · ") + place;
    section += QStringLiteral(" · ") + scene.title() + QStringLiteral("\n\n") + content + u'\n' +
               endMarker(id);
    return section;
}

QString subjectSection(const Scene &scene) {
    const QString id = scene.id();
    const QDateTime start = scene.start();
    return startMarker(id) + QStringLiteral("\n## ") + dayOf(start) + u' ' + _hm(start) + u' ' +
           scene.title() + QStringLiteral("\n\n") + scene.event() + QStringLiteral("\n\n") +
           scene.body() + u'\n' + endMarker(id);
}

// Writes a shared file from its sections, merged with the file as it is. A file that does not
// exist is made only when it gets a section.
void writeShared(const Library &lib, const QString &path, const QString &header,
                 const QList<std::pair<QString, QString>> &sections, const QSet<QString> &gone) {
    const bool exists = QFileInfo::exists(path);
    if (!exists && sections.isEmpty())
        return;
    std::optional<QString> current;
    if (exists)
        current = lib.readText(path);
    const ResultScan &scan = lib.scan();
    const QString text =
        mergeSections(current, header, sections, [&scan, &gone](const QString &id) {
            return scan.holdsId(id) || gone.contains(id);
        });
    makeDirs(QFileInfo(path).path());
    writeTextIfChanged(path, text);
}

} // namespace

QString mergeSections(const std::optional<QString> &current, const QString &header,
                      const QList<std::pair<QString, QString>> &sections,
                      const std::function<bool(const QString &)> &owned) {
    QSet<QString> kept;
    for (const auto &s : sections)
        kept.insert(s.first);
    QStringList head;
    QHash<QString, QStringList> after;
    if (!current) {
        head << trimEnd(header);
    } else {
        static const QRegularExpression open(QStringLiteral("<!-- ([^\\s/]\\S*) -->"));
        const QString &text = *current;
        QString anchor;     // the last section met that stays; none: the head
        bool atHead = true; // nothing met yet that stays
        bool first = true;  // the text before the first section starts the file as it is
        qsizetype pos = 0;
        qsizetype from = 0;
        const auto other = [&](const QString &piece) {
            const QString t = first ? trimEnd(piece) : between(piece);
            first = false;
            if (!t.isEmpty())
                (atHead ? head : after[anchor]) << t;
        };
        for (;;) {
            const QRegularExpressionMatch m = open.match(text, from);
            if (!m.hasMatch())
                break;
            const QString id = m.captured(1);
            const QString close = endMarker(id);
            const qsizetype end = text.indexOf(close, m.capturedEnd());
            if (end < 0 || !(kept.contains(id) || owned(id))) {
                // A marker without its end, or a section of no scene a result file holds:
                // the user's, or from a result that has not reached this computer yet.
                from = end < 0 ? m.capturedEnd() : end + close.size();
                continue;
            }
            other(text.mid(pos, m.capturedStart() - pos));
            if (kept.contains(id)) {
                anchor = id;
                atHead = false;
            }
            pos = from = end + close.size();
        }
        other(text.mid(pos));
    }
    QStringList parts = head;
    for (const auto &[id, section] : sections) {
        parts << section;
        parts << after.take(id);
    }
    if (parts.isEmpty())
        return {};
    return parts.join(QStringLiteral("\n\n")) + u'\n';
}

QCoro::Task<> Library::rebuildDay(QString day) const {
    // The day key comes from a scene's "start"; it must stay a plain file name (writeDay
    // checks it too, after the turn).
    if (!day.isEmpty())
        checkStem(day);
    const FileTurn turn = co_await TurnFor(daysDir() + u'/' + day + QStringLiteral(".md"));
    co_await m_scan->refresh(hiddenDir());
    QList<Scene> scenes;
    for (const ResultScan::Item &i : m_scan->items())
        if (QStringView(i.start).left(10) == day)
            scenes.append(i.scene);
    co_await writeDay(day, scenes);
}

QCoro::Task<> Library::rebuildIdeas(QSet<QString> gone) const {
    const QString path = ideasFile();
    const FileTurn turn = co_await TurnFor(path);
    co_await m_scan->refresh(hiddenDir());
    QList<std::pair<QString, QString>> sections;
    for (const ResultScan::Item &i : m_scan->items())
        if (i.category == ideasCat().name && i.hasBody)
            sections.append({i.id, ideasSection(i.scene)});
    writeShared(*this, path, QString::fromUtf8(kIdeasHeader), sections, gone);
}

QCoro::Task<> Library::rebuildSubject(QString subject, QSet<QString> gone) const {
    if (subject.isEmpty())
        co_return;
    const QString path = subjectFile(subject);
    const QString name = safe(subject);
    const FileTurn turn = co_await TurnFor(path);
    co_await m_scan->refresh(hiddenDir());
    QList<std::pair<QString, QString>> sections;
    QString named; // the subject a new file is headed with: that of its first visit
    for (const ResultScan::Item &i : m_scan->items()) {
        if (i.subject != name)
            continue;
        if (named.isEmpty())
            named = i.scene.subject();
        sections.append({i.id, subjectSection(i.scene)});
    }
    writeShared(*this, path,
                QStringLiteral("# 调研对象：") + (named.isEmpty() ? subject : named) +
                    QStringLiteral("\n\n同一个对象的历次调研，新的在后面。\n"),
                sections, gone);
}

} // namespace vorela
