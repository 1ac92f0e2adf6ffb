#include "crash_checks.h"

#include "core/retrieval/search_file.h"
#include "core/storage/files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace vorela::test {

namespace {

// The addresses of a run's world differ from run to run; everything else must not.
Json normalisedSettings(Json settings, const CrashWorld &world) {
    if (!settings.is_object())
        return settings;
    // This computer's id among those sharing a library: made afresh by every run.
    if (settings.contains("machine") && settings["machine"].is_string())
        settings["machine"] = "<machine>";
    if (textOrEmpty(settings.value("cloud", Json())) == world.cloudUrl())
        settings["cloud"] = "<cloud>";
    auto llm = settings.find("llm");
    if (llm != settings.end() && llm->is_object() &&
        textOrEmpty(llm->value("base", Json())) == world.modelBase())
        (*llm)["base"] = "<model>";
    auto asr = settings.find("asr");
    if (asr != settings.end() && asr->is_object() &&
        textOrEmpty(asr->value("base", Json())) == world.asrBase())
        (*asr)["base"] = "<asr>";
    return settings;
}

QString dirOf(const QString &rel) {
    const qsizetype slash = rel.lastIndexOf(u'/');
    return slash < 0 ? QString() : rel.left(slash + 1);
}

// A name that only a write in progress leaves: "x.tmp", "x.vorela-tmp", "x.part", a
// QSaveFile / QTemporaryFile sibling "x.AbC123" of a file x, a lock helper.
bool isTempName(const QString &rel, const Tree &a, const Tree &b) {
    const QString name = QFileInfo(rel).fileName();
    for (const char *end : {".tmp", "-tmp", ".part", "~", ".rmlock"})
        if (name.endsWith(QLatin1String(end)))
            return true;
    static const QRegularExpression sibling(QStringLiteral("^(.+)\\.[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch m = sibling.match(name);
    if (!m.hasMatch())
        return false;
    const QString target = dirOf(rel) + m.captured(1);
    return a.contains(target) || b.contains(target);
}

QString shown(const QByteArray &bytes) {
    return QString::fromUtf8(bytes.left(60)).replace(u'\n', QStringLiteral("⏎"));
}

void checkState(const Sandbox &sandbox, const Reference &ref, const CrashWorld &world,
                QList<Finding> &out) {
    QByteArray bytes;
    Json doc;
    try {
        bytes = readFileBytes(sandbox.stateFile());
        doc = parseJson(bytes);
    } catch (const std::exception &e) {
        out.append({fault::kState,
                    QStringLiteral("state.json unreadable: ") + QString::fromUtf8(e.what())});
        return;
    }
    QStringList keys;
    if (doc.is_object())
        for (auto it = doc.begin(); it != doc.end(); ++it)
            keys << fromStd(it.key());
    if (keys != QStringList{QStringLiteral("settings"), QStringLiteral("recs")})
        out.append({fault::kState, QStringLiteral("state.json has the keys [%1], not exactly "
                                                  "settings, recs")
                                       .arg(keys.join(QStringLiteral(", ")))});
    if (dumpCompact(doc) != bytes)
        out.append({fault::kState, QStringLiteral("state.json is not in the compact form")});
    if (!doc.is_object())
        return;

    const Json settings = normalisedSettings(doc.value("settings", Json()), world);
    if (settings != ref.settings)
        out.append(
            {fault::kState, QStringLiteral("settings %1, undisturbed %2")
                                .arg(fromStd(settings.dump()), fromStd(ref.settings.dump()))});

    QHash<QString, int> count;
    const Json &recs = doc.value("recs", Json());
    if (!recs.is_array()) {
        out.append({fault::kRecords, QStringLiteral("\"recs\" is not an array")});
        return;
    }
    const QStringList expected = expectedStems();
    for (const Json &r : recs) {
        const QString stem = r.is_object() ? textOrEmpty(r.value("stem", Json())) : QString();
        if (++count[stem] > 1)
            continue;
        if (!expected.contains(stem)) {
            out.append({fault::kRecords, QStringLiteral("a record for %1, which no run has")
                                             .arg(stem.isEmpty() ? QStringLiteral("?") : stem)});
            continue;
        }
        QStringList diffs;
        for (auto it = r.begin(); it != r.end(); ++it) {
            // Deleted from the card but killed before that was saved: the card no longer lists
            // it, so the flag stays false without harm. The progress of a finished recording
            // is shown nowhere and depends on which poll or window came last.
            if (it.key() == "deletedOnCard" || it.key() == "progress")
                continue;
            const Json &want = ref.recs.value(stem).value(it.key(), Json());
            if (*it != want)
                diffs << fromStd(it.key() + " " + it->dump() + " (undisturbed " + want.dump() +
                                 ")");
        }
        if (!diffs.isEmpty())
            out.append({fault::kRecords, stem + u' ' + diffs.join(QStringLiteral(", "))});
    }
    for (const QString &stem : expected) {
        if (count.value(stem) == 0)
            out.append({fault::kRecords, QStringLiteral("no record for %1").arg(stem)});
        else if (count.value(stem) > 1)
            out.append({fault::kRecords,
                        QStringLiteral("%1 records for %2").arg(count.value(stem)).arg(stem)});
    }
}

void checkLibrary(const Sandbox &sandbox, const Reference &ref, const CrashWorld &world,
                  QList<Finding> &out) {
    const Tree library = libraryOf(sandbox, world);
    for (auto it = ref.library.constBegin(); it != ref.library.constEnd(); ++it) {
        const auto have = library.constFind(it.key());
        if (have == library.constEnd())
            out.append({fault::kLost, it.key()});
        else if (*have != *it)
            out.append({fault::kDiffers, QStringLiteral("%1: \"%2…\" (%3 bytes), undisturbed "
                                                        "\"%4…\" (%5 bytes)")
                                             .arg(it.key(), shown(*have))
                                             .arg(have->size())
                                             .arg(shown(*it))
                                             .arg(it->size())});
    }
    for (auto it = library.constBegin(); it != library.constEnd(); ++it) {
        if (ref.library.contains(it.key()))
            continue;
        out.append({isTempName(it.key(), library, ref.library) ? fault::kTemp : fault::kExtra,
                    QStringLiteral("library/") + it.key()});
    }
}

// The data folder holds the state file (and the scene cache and the search file derived from
// the library) and nothing else once every recording is done. A search file is whole, whenever
// the program was killed.
void checkDataDir(const Sandbox &sandbox, QList<Finding> &out) {
    const Tree data = readTree(sandbox.dataDir());
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        const QString &rel = it.key();
        // The lock of a start that was killed stays until the next start takes it over.
        if (rel == u"state.json" || rel == u"vorela.lock" || rel == u"scenes.cache")
            continue;
        if (rel == u"search.index") {
            if (!SearchFile::open(searchFileName(sandbox.dataDir()),
                                  sandbox.library() + QStringLiteral("/.pemmo")))
                out.append({fault::kExtra, QStringLiteral("data/search.index, not whole")});
            continue;
        }
        if (rel.startsWith(QStringLiteral("state.json.broken")))
            out.append({fault::kState, QStringLiteral("the state file was set aside as ") + rel});
        else if (rel.startsWith(QStringLiteral("raw/")) || isTempName(rel, data, data))
            out.append({fault::kTemp, QStringLiteral("data/") + rel});
        else
            out.append({fault::kExtra, QStringLiteral("data/") + rel});
    }
}

// Elsewhere in HOME (the window's frame, other settings): only no temporary leftovers.
void checkRestOfHome(const Sandbox &sandbox, const Tree &home, QList<Finding> &out) {
    const QString data = QDir(sandbox.home()).relativeFilePath(sandbox.dataDir()) + u'/';
    const QString library = QDir(sandbox.home()).relativeFilePath(sandbox.library()) + u'/';
    for (auto it = home.constBegin(); it != home.constEnd(); ++it) {
        const QString &rel = it.key();
        if (rel.startsWith(data) || rel.startsWith(library))
            continue;
        if (isTempName(rel, home, home))
            out.append({fault::kTemp, QStringLiteral("home/") + rel});
    }
}

void checkSecrets(const Tree &home, const QStringList &secrets, QList<Finding> &out) {
    for (const QString &secret : secrets) {
        const QByteArray needle = secret.toUtf8();
        if (needle.isEmpty())
            continue;
        for (auto it = home.constBegin(); it != home.constEnd(); ++it)
            if (it->contains(needle))
                out.append({fault::kSecret,
                            QStringLiteral("%1… in home/%2").arg(secret.left(12), it.key())});
    }
}

void checkCloud(CrashWorld &world, QList<Finding> &out, QStringList *notes) {
    const CloudTally t = world.tally();
    for (const QString &job : t.forgotten)
        out.append({fault::kCloud, QStringLiteral("job %1 was polled and never deleted").arg(job)});
    for (const QString &job : t.unknown)
        out.append(
            {fault::kCloud, QStringLiteral("upload %1 is no recording of the run").arg(job)});
    for (const QString &job : t.abandoned)
        *notes << QStringLiteral("job %1 never polled nor deleted (killed while its upload was "
                                 "on the way; uploaded again)")
                      .arg(job);
    if (world.ownAsr()) {
        // Nothing of a recording goes to the cloud; each went to the own service (again
        // after a kill during its request, which is harmless).
        if (t.uploads > 0 || !t.tokens.isEmpty())
            out.append({fault::kCloud,
                        QStringLiteral("the cloud was asked (%1 uploads, %2 tokens) with the own "
                                       "transcription service on")
                            .arg(t.uploads)
                            .arg(t.tokens.size())});
        QStringList unknown;
        const QHash<QString, int> sent = world.asrRequests(&unknown);
        for (const QString &name : unknown)
            out.append({fault::kCloud,
                        QStringLiteral("%1 went to the transcription service, no recording of "
                                       "the run")
                            .arg(name)});
        for (const CrashRecording &r : cardRecordings())
            if (sent.value(r.stem()) == 0)
                out.append(
                    {fault::kCloud,
                     QStringLiteral("%1 never went to the transcription service").arg(r.stem())});
        return;
    }
    for (const CrashRecording &r : cardRecordings()) {
        const int n = t.uploadsByStem.value(r.stem());
        if (n == 0)
            out.append({fault::kCloud, QStringLiteral("%1 was never uploaded").arg(r.stem())});
    }
}

} // namespace

Reference referenceOf(const Sandbox &sandbox, const CrashWorld &world) {
    Reference ref;
    ref.library = libraryOf(sandbox, world);
    const Json doc = parseJson(readFileBytes(sandbox.stateFile()));
    ref.settings = normalisedSettings(doc.value("settings", Json()), world);
    for (const Json &r : doc.value("recs", Json::array()))
        ref.recs.insert(textOrEmpty(r.value("stem", Json())), r);
    return ref;
}

QList<Finding> checkRun(const Sandbox &sandbox, const Reference &reference, CrashWorld &world,
                        QStringList *notes) {
    QList<Finding> out;
    checkState(sandbox, reference, world, out);
    checkLibrary(sandbox, reference, world, out);
    checkDataDir(sandbox, out);
    const Tree home = readTree(sandbox.home());
    checkRestOfHome(sandbox, home, out);
    QStringList secrets = world.tally().tokens;
    secrets << world.modelKey();
    if (world.ownAsr())
        secrets << world.asrKey();
    checkSecrets(home, secrets, out);
    checkCloud(world, out, notes);
    return out;
}

Tree libraryOf(const Sandbox &sandbox, const CrashWorld &world) {
    Tree tree = readTree(sandbox.library());
    if (world.ownAsr()) {
        const QByteArray address = world.asrBase().toUtf8();
        for (QByteArray &bytes : tree)
            bytes.replace(address, "<asr>");
    }
    return tree;
}

QStringList treeDifferences(const Tree &expected, const Tree &actual) {
    QStringList out;
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        if (!actual.contains(it.key()))
            out << QStringLiteral("missing ") + it.key();
        else if (actual.value(it.key()) != *it)
            out << QStringLiteral("differs ") + it.key();
    }
    for (auto it = actual.constBegin(); it != actual.constEnd(); ++it)
        if (!expected.contains(it.key()))
            out << QStringLiteral("extra ") + it.key();
    return out;
}

} // namespace vorela::test
