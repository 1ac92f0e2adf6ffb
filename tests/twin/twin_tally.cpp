#include "twin_tally.h"

#include "core/library/library.h"
#include "core/storage/files.h"
#include "core/storage/sync_engine_names.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

namespace vorela::test {

namespace {

bool isConflictCopy(const QString &name) {
    return name.contains(QStringLiteral(".sync-conflict-")) ||
           name.contains(QStringLiteral("conflicted copy"));
}

// Every file of a library, relative to it (the engine's own marker folder left out).
QStringList filesOf(const QString &dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(dir);
    while (it.hasNext()) {
        const QString rel = base.relativeFilePath(it.next());
        if (!rel.startsWith(QStringLiteral(".stfolder")))
            out << rel;
    }
    out.sort();
    return out;
}

QString textOf(const QString &path) {
    try {
        return QString::fromUtf8(readFileBytes(path));
    } catch (const std::exception &) {
        return {};
    }
}

QByteArray headOf(const QString &path) {
    try {
        return readFileBytes(path).left(80);
    } catch (const std::exception &) {
        return {};
    }
}

// The texts of the conflict copies of a file ("甲公司.sync-conflict-….md" beside "甲公司.md").
QStringList conflictCopiesOf(const QString &path) {
    const QFileInfo info(path);
    QStringList out;
    for (const QString &name : QDir(info.path()).entryList(QDir::Files | QDir::Hidden))
        if (isConflictCopy(name) && name.startsWith(info.completeBaseName()))
            out << textOf(info.path() + u'/' + name);
    return out;
}

struct Expected {
    QString day, hm, title, category, subject;
};

QList<Expected> expectedScenes() {
    QList<Expected> out;
    for (const TwinRecording &r : twinRecordings())
        for (int i = 0; i < r.script.scenes.size(); ++i) {
            const DemoScene &s = r.script.scenes[i];
            const Json transcript = twinTranscript(r);
            const QString clock =
                fromStd(transcript["lines"][size_t(s.firstLine)][0].get<std::string>());
            out.append(
                {r.day.toString(Qt::ISODate), clock.left(5), s.title, s.category, s.subject});
        }
    return out;
}

bool hasHeading(const QString &text, const QString &title) {
    const QRegularExpression heading(QStringLiteral("^## .*") + QRegularExpression::escape(title) +
                                         u'$',
                                     QRegularExpression::MultilineOption);
    return heading.match(text).hasMatch();
}

QString machinesList(const QStringList &names) {
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

} // namespace

QList<TallyRow> tally(const TallyInput &in) {
    QList<TallyRow> rows;
    const QList<Expected> expected = expectedScenes();

    // Conflict copies: one conflict is one name; the engine copies it to both machines.
    {
        QSet<QString> names;
        int files = 0;
        QStringList samples;
        for (const Machine *m : in.machines)
            for (const QString &rel : filesOf(m->library()))
                if (isConflictCopy(QFileInfo(rel).fileName())) {
                    ++files;
                    if (!names.contains(rel) && samples.size() < 4)
                        samples << rel;
                    names.insert(rel);
                }
        rows.append({QStringLiteral("`.sync-conflict-*` copies"), int(names.size()),
                     QStringLiteral("%1 conflicts (%2 files)%3")
                         .arg(names.size())
                         .arg(files)
                         .arg(samples.isEmpty()
                                  ? QString()
                                  : QStringLiteral(": ") + samples.join(QStringLiteral("; ")))});
    }

    // Day-file entries: every scene has its line in its day's file on every machine.
    {
        QMap<QString, QStringList> lost; // title -> machines
        for (const Machine *m : in.machines) {
            const Library lib(m->library());
            for (const Expected &e : expected) {
                const QString text = textOf(lib.daysDir() + u'/' + e.day + QStringLiteral(".md"));
                if (!text.contains(QStringLiteral("] ") + e.title))
                    lost[e.title] << m->name();
            }
        }
        QStringList where;
        for (auto it = lost.constBegin(); it != lost.constEnd(); ++it)
            where << it.key() + QStringLiteral(" on ") + it.value().join(QStringLiteral(", "));
        rows.append({QStringLiteral("day-file entries lost"), int(lost.size()),
                     QStringLiteral("%1 of %2%3")
                         .arg(lost.size())
                         .arg(expected.size())
                         .arg(where.isEmpty() ? QString()
                                              : QStringLiteral(" (") +
                                                    where.join(QStringLiteral("; ")) + u')')});
    }

    // Idea and subject sections: every such scene has its section on every machine.
    {
        int total = 0;
        QSet<QString> lost;
        QSet<QString> onlyInCopies;
        for (const Expected &e : expected) {
            const bool idea = e.category == ideasCat().name;
            if (!idea && e.subject.isEmpty())
                continue;
            ++total;
            for (const Machine *m : in.machines) {
                const Library lib(m->library());
                const QString file = idea ? lib.ideasFile() : lib.subjectFile(e.subject);
                if (hasHeading(textOf(file), e.title))
                    continue;
                lost.insert(e.title);
                for (const QString &copy : conflictCopiesOf(file))
                    if (hasHeading(copy, e.title))
                        onlyInCopies.insert(e.title);
            }
        }
        rows.append(
            {QStringLiteral("idea/subject sections lost"), int(lost.size()),
             QStringLiteral("%1 of %2%3")
                 .arg(lost.size())
                 .arg(total)
                 .arg(onlyInCopies.isEmpty() ? QString()
                                             : QStringLiteral(" (%1 only in conflict copies)")
                                                   .arg(onlyInCopies.size()))});
    }

    // The user's paragraph in the subject file, on every machine.
    {
        QStringList missing, inCopy;
        for (const Machine *m : in.machines) {
            const QString file = Library(m->library()).subjectFile(kSubject);
            if (textOf(file).contains(kUserParagraph))
                continue;
            missing << m->name();
            for (const QString &copy : conflictCopiesOf(file))
                if (copy.contains(kUserParagraph))
                    inCopy << m->name();
        }
        QString result = QStringLiteral("present on every machine");
        if (!missing.isEmpty())
            result = QStringLiteral("missing on %1%2")
                         .arg(machinesList(missing),
                              inCopy.isEmpty() ? QStringLiteral(", in no file at all")
                                               : QStringLiteral("; survives only in a conflict "
                                                                "copy on %1")
                                                     .arg(machinesList(inCopy)));
        rows.append({u"the user's own paragraph in "_qs + kSubject + u".md"_qs, int(missing.size()),
                     result});
    }

    // Phantoms: a scene listed twice, or one the recordings never had; and scenes a running
    // window does not show although they had arrived.
    {
        QSet<QString> titles;
        for (const Expected &e : expected)
            titles.insert(e.title);
        int phantoms = 0, missing = 0, shouldShow = 0;
        QStringList phantomParts, missingParts;
        for (const Shown &s : in.shown) {
            QSet<QString> seen;
            int extra = 0;
            for (const ListedScene &l : s.scenes) {
                if (!titles.contains(l.title) || seen.contains(l.title))
                    ++extra;
                seen.insert(l.title);
            }
            phantoms += extra;
            if (extra)
                phantomParts << QStringLiteral("%1: %2").arg(s.where).arg(extra);
            const int gone = int((s.expected - seen).size());
            shouldShow += int(s.expected.size());
            missing += gone;
            if (gone)
                missingParts
                    << QStringLiteral("%1: %2 of %3").arg(s.where).arg(gone).arg(s.expected.size());
        }
        rows.append({QStringLiteral("phantom recordings (a scene listed twice)"), phantoms,
                     phantomParts.isEmpty() ? QStringLiteral("0")
                                            : QStringLiteral("%1 (%2)").arg(phantoms).arg(
                                                  phantomParts.join(QStringLiteral("; ")))});
        rows.append({QStringLiteral("arrived scenes a running window does not show"), missing,
                     QStringLiteral("%1 of %2%3")
                         .arg(missing)
                         .arg(shouldShow)
                         .arg(missingParts.isEmpty()
                                  ? QString()
                                  : QStringLiteral(" (") + missingParts.join(QStringLiteral("; ")) +
                                        u')')});
    }

    // Scene ids: one scene each, across both machines' results (two cards can record at the
    // same second).
    {
        QSet<QString> shared;
        for (const Machine *m : in.machines) {
            QHash<QString, QSet<QString>> owners; // id -> "stem/title"
            const QDir hidden(m->library() + QStringLiteral("/.pemmo"));
            for (const QString &name : hidden.entryList({QStringLiteral("*.json")}, QDir::Files)) {
                if (isSyncEngineFile(name))
                    continue;
                const Json doc =
                    Json::parse(textOf(hidden.filePath(name)).toStdString(), nullptr, false);
                if (!doc.is_object())
                    continue;
                for (const Json &s : doc.value("scenes", Json::array()))
                    if (s.is_object())
                        owners[fromStd(s.value("id", std::string()))].insert(
                            name + u'/' + fromStd(s.value("title", std::string())));
            }
            for (auto it = owners.constBegin(); it != owners.constEnd(); ++it)
                if (it.value().size() > 1)
                    shared.insert(it.key());
        }
        QStringList samples(shared.begin(), shared.end());
        samples.sort();
        rows.append({QStringLiteral("scene ids shared by two scenes"), int(shared.size()),
                     QStringLiteral("%1%2")
                         .arg(shared.size())
                         .arg(samples.isEmpty() ? QString()
                                                : QStringLiteral(" (") +
                                                      samples.join(QStringLiteral(", ")) + u')')});
    }

    rows.append({QStringLiteral("subject list sent to the model names a conflict copy"),
                 in.conflictSubjectPrompts,
                 in.conflictSubjectPrompts == 0 ? QStringLiteral("0 requests")
                                                : QStringLiteral("%1 requests, e.g. %2")
                                                      .arg(in.conflictSubjectPrompts)
                                                      .arg(in.conflictSubjectSamples.value(0))});

    // Note links in the day files: each resolves to a file on this machine.
    {
        static const QRegularExpression link(QStringLiteral("\\[笔记\\]\\(<([^>]*)>\\)"));
        int total = 0, broken = 0;
        for (const Machine *m : in.machines) {
            const Library lib(m->library());
            const QDir days(lib.daysDir());
            for (const QString &name : days.entryList({QStringLiteral("*.md")}, QDir::Files)) {
                if (isSyncEngineFile(name))
                    continue;
                const QString text = textOf(days.filePath(name));
                for (auto it = link.globalMatch(text); it.hasNext();) {
                    const QString target = it.next().captured(1);
                    ++total;
                    const QString path = QDir::cleanPath(
                        QDir::isAbsolutePath(target) ? target : days.filePath(target));
                    if (!QFileInfo(path).isFile() ||
                        !path.startsWith(QDir::cleanPath(m->library()) + u'/'))
                        ++broken;
                }
            }
        }
        rows.append({QStringLiteral("note links in day files that do not resolve here"), broken,
                     QStringLiteral("%1 of %2 (both machines)").arg(broken).arg(total)});
    }

    // The two cards' REC0007, and every recording's audio, as a plain file on every machine.
    {
        QStringList lostRec7;
        int lostAudio = 0;
        for (const Machine *m : in.machines) {
            QHash<QByteArray, QStringList> byBytes;
            const QString folder = m->library() + QStringLiteral("/录音");
            for (const QString &name : QDir(folder).entryList(QDir::Files))
                byBytes[headOf(folder + u'/' + name)] << name;
            for (const TwinRecording &r : twinRecordings()) {
                const QStringList names = byBytes.value(r.audio.left(80));
                const bool plain = std::any_of(names.begin(), names.end(),
                                               [](const QString &n) { return !isConflictCopy(n); });
                if (plain)
                    continue;
                ++lostAudio;
                if (r.stem() == QStringLiteral("REC0007"))
                    lostRec7 << QStringLiteral("%1's card on %2: %3")
                                    .arg(r.machine ? u"B"_qs : u"A"_qs, m->name(),
                                         names.isEmpty()
                                             ? QStringLiteral("gone")
                                             : QStringLiteral("only ") + names.join(u','));
            }
        }
        rows.append({QStringLiteral("two cards both naming REC0007: an audio not kept"),
                     int(lostRec7.size()),
                     lostRec7.isEmpty()
                         ? QStringLiteral("both kept on both machines")
                         : QStringLiteral("%1 (%2); audio files lost in all: %3 of %4")
                               .arg(lostRec7.size())
                               .arg(lostRec7.join(QStringLiteral("; ")))
                               .arg(lostAudio)
                               .arg(twinRecordings().size() * in.machines.size())});
    }

    // Each card's recording goes to the cloud once, whichever machine sees it first.
    {
        QStringList again;
        for (auto it = in.uploads.constBegin(); it != in.uploads.constEnd(); ++it)
            if (it.value() > 1 || it.key() == QStringLiteral("?"))
                again << QStringLiteral("%1 ×%2").arg(it.key()).arg(it.value());
        again.sort();
        rows.append({QStringLiteral("recordings uploaded more than once"), int(again.size()),
                     again.isEmpty() ? QStringLiteral("0")
                                     : QStringLiteral("%1 (%2)")
                                           .arg(again.size())
                                           .arg(again.join(QStringLiteral(", ")))});
    }

    // The app's temporaries that travelled to the other machine.
    {
        QSet<QString> seen;
        for (const Syncthing *e : in.engines)
            for (const Pulled &p : e->pulled()) {
                const QString name = QFileInfo(p.item).fileName();
                if (name.endsWith(QString::fromUtf16(kTempSuffix)) ||
                    p.item.startsWith(QStringLiteral(".pemmo/tmp/")) ||
                    (name.endsWith(QStringLiteral(".tmp")) && !isSyncEngineFile(name)))
                    seen.insert(p.item);
            }
        QStringList samples = QStringList(seen.begin(), seen.end());
        samples.sort();
        rows.append({QStringLiteral("app temporaries synced to the other machine"),
                     int(seen.size()),
                     QStringLiteral("%1%2")
                         .arg(seen.size())
                         .arg(samples.isEmpty() ? QString()
                                                : QStringLiteral(", e.g. ") + samples.first())});
    }
    return rows;
}

QString tableOf(const QList<TallyRow> &rows) {
    QString out = QStringLiteral("| | result |\n|---|---|\n");
    for (const TallyRow &r : rows)
        out += QStringLiteral("| %1 | %2 |\n").arg(r.what, QString(r.result).replace(u'|', u'/'));
    return out;
}

} // namespace vorela::test
