/*
 * Writes drafts as Markdown files, then lists, searches and previews them. saveDraft puts the time
 * and title in the file name and a quoted header above the body; listDraftsIn reads time and title
 * back from the name, while search snippets, previews and draftBody drop the header. The name
 * pattern, the header layout and the code that reads them must therefore change together.
 */
#include "core/retrieval/drafts.h"

#include "core/base/errors.h"
#include "core/base/text.h"
#include "core/ports/desktop.h"
#include "core/retrieval/retrieval_text.h"
#include "core/storage/files.h"
#include "core/storage/sync_engine_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>

namespace vorela {

namespace {

const QRegularExpression &namePattern() {
    static const QRegularExpression re =
        ecmaRegex(QStringLiteral(R"(^(\d{4}-\d{2}-\d{2}) (\d{2})\.(\d{2}) (.+)$)"));
    return re;
}

// Takes one or more whole lines that begin with > and the blank space after them; a quoted line
// counts only if a line break ends it.
const QRegularExpression &quotedHead() {
    static const QRegularExpression re = ecmaRegex(QStringLiteral(R"(^(>.*\n)+\s*)"));
    return re;
}

const QRegularExpression &headingMarks() {
    static const QRegularExpression re =
        ecmaRegex(QStringLiteral(R"(^\s*#+\s*)"), QRegularExpression::MultilineOption);
    return re;
}

const QRegularExpression &lineBreakRun() {
    static const QRegularExpression re = ecmaRegex(QStringLiteral(R"(\s*\n\s*)"));
    return re;
}

// The text without the quoted lines at its very start (removed once).
QString withoutQuotedHead(const QString &text) {
    const auto m = quotedHead().match(text);
    if (m.hasMatch() && m.capturedStart() == 0)
        return text.mid(m.capturedEnd());
    return text;
}

// A draft's text: a regular file inside the library (a link leading elsewhere, a FIFO or a
// device is no draft), bounded in size, valid UTF-8.
std::optional<QString> readUtf8(const QString &root, const QString &path) {
    QByteArray bytes;
    try {
        bytes = readInsideBytes(root, path);
    } catch (const FileError &) {
        return std::nullopt;
    }
    // Stateless makes a character cut off at the end of the bytes an error, where a stateful
    // decoder would wait for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString _stamp(const QDateTime &time, const QString &separator) {
    if (!time.isValid())
        return {};
    const QDate d = time.date();
    const QTime t = time.time();
    // Fixed widths with the year first let the listing sort times as plain text.
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0')); };
    return QString::number(d.year()) + u'-' + two(d.month()) + u'-' + two(d.day()) + u' ' +
           two(t.hour()) + separator + two(t.minute());
}

QString draftTitle(const QString &body, const QString &request) {
    static const QRegularExpression heading =
        ecmaRegex(QStringLiteral(R"(^#\s+(.+)$)"), QRegularExpression::MultilineOption);
    static const QRegularExpression marks = ecmaRegex(QStringLiteral(R"(\*\*|__|`)"));
    static const QRegularExpression spaces = ecmaRegex(QStringLiteral(R"(\s+)"));
    // Only the first level-one heading counts: if nothing is left of it once the marks are gone,
    // the title comes from the request. The heading # **周报** gives 周报.
    if (const auto m = heading.match(body); m.hasMatch()) {
        QString title = m.captured(1);
        title.remove(marks);
        title = trimWide(title);
        if (!title.isEmpty())
            return title;
    }
    QString r = request;
    r.replace(spaces, QStringLiteral(" "));
    return firstUnits(trimWide(r), 16);
}

QString draftMd(const QDateTime &time, const QString &body, const QString &libraryRoot,
                const QString &request, const std::optional<Scene> &scene) {
    // The request must stay on one line: a second line without its > would end the quoted header
    // and show up as body text.
    QString req = request;
    req.replace(lineBreakRun(), QStringLiteral(" "));
    QString out;
    out += QStringLiteral(u"> 生成时间：") + _stamp(time, QStringLiteral(":")) + u'\n';
    out += QStringLiteral(u"> 我的要求：") + trimWide(req) + u'\n';
    if (!scene) {
        out += QStringLiteral(u"> 来源：（当时没选中具体哪一段）\n");
    } else {
        out += QStringLiteral(u"> 来源：") + _stamp(scene->start(), QStringLiteral(":")) +
               QStringLiteral(u" · ") + scene->category() + QStringLiteral(u" · ") + scene->title();
        const QString file = scene->file();
        // The slash keeps /a/lib2/x.md from passing as a file inside /a/lib. For /a/lib/x.md the
        // link is ../x.md, which climbs one folder from the draft, and the angle brackets allow
        // spaces in the path.
        const QString prefix = libraryRoot + u'/';
        if (!libraryRoot.isEmpty() && file.startsWith(prefix))
            out +=
                QStringLiteral(u" · [来源](<../") + file.mid(prefix.size()) + QStringLiteral(">)");
        out += u'\n';
    }
    out += u'\n';
    out += trimWide(body);
    out += u'\n';
    return out;
}

QString draftFileName(const QString &folder, const QDateTime &time, const QString &title) {
    const QString base = _stamp(time, QStringLiteral(".")) + u' ' + safe(title);
    QString name = base + QStringLiteral(".md");
    // A name is taken by anything there, a link leading nowhere too.
    const auto taken = [&folder](const QString &n) {
        const QFileInfo info(folder + u'/' + n);
        return info.exists() || info.isSymLink();
    };
    // Numbers start at 2, so a second 周报 in the same minute becomes 周报 (2), and the listing shows
    // that number as part of the title.
    for (int n = 2; taken(name); ++n)
        name = base + QStringLiteral(" (") + QString::number(n) + QStringLiteral(").md");
    return name;
}

QString saveDraft(const Library &library, const QString &body, const QString &request,
                  const std::optional<Scene> &scene, const QDateTime &now) {
    const QString folder = library.draftsDir();
    makeDirs(folder);
    const QString path = folder + u'/' + draftFileName(folder, now, draftTitle(body, request));
    writeTextAtomic(path, draftMd(now, body, library.path(), request, scene));
    return path;
}

QList<Draft> listDraftsIn(const QString &folder, const QString &root) {
    QList<Draft> drafts;
    QDir dir(folder);
    if (!dir.exists())
        return drafts;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &info : entries) {
        const QString name = info.fileName();
        if (!name.endsWith(QStringLiteral(".md")) || name.startsWith(u'.') ||
            isSyncEngineFile(name))
            continue;
        const QString base = name.left(name.size() - 3);
        const auto text = readUtf8(root, info.absoluteFilePath());
        if (!text)
            continue;
        Draft d;
        d.file = info.absoluteFilePath();
        d.text = *text;
        // The name 2024-03-07 09.05 周报 gives the time 2024-03-07 09:05 and the title 周报, so a
        // later edit of the file does not move it in the list.
        if (const auto m = namePattern().match(base); m.hasMatch()) {
            d.when = m.captured(1) + u' ' + m.captured(2) + u':' + m.captured(3);
            d.title = m.captured(4);
        } else {
            const QDateTime modified = info.lastModified();
            if (!modified.isValid())
                continue;
            // A file named some other way takes its modification time, in the same form so that it
            // sorts among the rest.
            d.when = _stamp(modified, QStringLiteral(":"));
            d.title = base;
        }
        drafts.append(d);
    }
    std::sort(drafts.begin(), drafts.end(), [](const Draft &a, const Draft &b) {
        // Text order is time order here, so the newest come first; the path settles equal minutes
        // and keeps the order stable between listings.
        if (a.when != b.when)
            return a.when > b.when;
        return a.file > b.file;
    });
    return drafts;
}

QList<Draft> listDrafts(const Library &library) {
    return listDraftsIn(library.draftsDir(), library.path());
}

QList<DraftHit> searchDrafts(const QList<Draft> &drafts, const QString &query) {
    const QStringList terms = searchTerms(query);
    QList<DraftHit> titleHits;
    QList<DraftHit> others;
    // Without terms the loop below would accept each draft, so a query that yields none returns
    // nothing.
    if (terms.isEmpty())
        return titleHits;
    for (const Draft &d : drafts) {
        const QString title = fold(d.title);
        const QString text = fold(d.text);
        bool all = true;
        bool inTitle = false;
        for (const QString &t : terms) {
            const bool t1 = containsTerm(title, t);
            inTitle = inTitle || t1;
            // Each term may be found in the title or in the text, quoted header included; one in
            // the title is enough to place the draft in the first group.
            if (!t1 && !containsTerm(text, t)) {
                all = false;
                break;
            }
        }
        if (!all)
            continue;
        QString body = withoutQuotedHead(d.text);
        // Heading marks are matched at line starts, so they must go before the lines are joined.
        body.remove(headingMarks());
        body.replace(lineBreakRun(), QStringLiteral(" "));
        const QString foldedBody = fold(body);
        // The terms may occur only in the title or the quoted header; the snippet is then made
        // from the title.
        const bool bodyHas = std::any_of(terms.begin(), terms.end(), [&](const QString &t) {
            return containsTerm(foldedBody, t);
        });
        DraftHit hit{d, snippetOf(bodyHas ? body : d.title, terms)};
        (inTitle ? titleHits : others).append(hit);
    }
    return titleHits + others;
}

QString draftBody(const QString &text) {
    return trimWide(withoutQuotedHead(text));
}

QString draftPreview(const Draft &draft) {
    static const QRegularExpression lineHeading = ecmaRegex(QStringLiteral(R"(^\s*#+\s*)"));
    for (QString line : withoutQuotedHead(draft.text).split(u'\n')) {
        line.remove(lineHeading);
        line = trimWide(line);
        // Skips a heading that repeats the title, so the preview shows something new.
        if (!line.isEmpty() && line != draft.title)
            return line;
    }
    return {};
}

QString draftShortDate(const Draft &draft) {
    const QDate d = QDate::fromString(draft.when.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return {};
    return QString::number(d.month()) + u'/' + QString::number(d.day());
}

// desktop must not be null; onFailed is moved on to it, and nothing here calls it.
void revealDraft(Desktop *desktop, const QString &path, std::function<void()> onFailed) {
    desktop->revealFile(path, std::move(onFailed));
}

} // namespace vorela
