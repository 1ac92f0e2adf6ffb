#include "crash_sandbox.h"

#include "core/base/errors.h"
#include "core/storage/files.h"
#include "core/storage/json.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace vorela::test {

Tree readTree(const QString &dir) {
    Tree out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(dir);
    while (it.hasNext()) {
        const QString path = it.next();
        QByteArray bytes;
        try {
            bytes = readFileBytes(path);
        } catch (const std::exception &) {
            bytes = QByteArrayLiteral("<unreadable>"); // a socket or a file without access
        }
        const QString rel = base.relativeFilePath(path);
        // A claim on a card recording names the computer and the moments it was made and
        // renewed, which differ from run to run; the rest of it (which recording, under which
        // stem, done or not) is compared.
        if ((rel.startsWith(QStringLiteral(".pemmo/claims/")) ||
             rel.contains(QStringLiteral("/.pemmo/claims/"))) &&
            rel.endsWith(QStringLiteral(".json"))) {
            Json claim = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
            if (claim.is_object()) {
                for (const char *key : {"machine", "since", "time"})
                    if (claim.contains(key))
                        claim[key] = "<run>";
                bytes = dumpIndent1(claim);
            }
        }
        out.insert(rel, bytes);
    }
    return out;
}

QStringList expectedStems() {
    QStringList out;
    for (const CrashRecording &r : cardRecordings())
        out << r.stem();
    out << inboxRecording().stem();
    return out;
}

Sandbox Sandbox::make(const QString &root, const CrashWorld &world) {
    Sandbox s{root};
    for (const QString &dir : {s.home(), s.card(), s.tmp(), s.runtime(), s.dataDir(), s.inbox(),
                               s.home() + QStringLiteral("/.config")})
        makeDirs(dir);
    QFile::setPermissions(s.runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    for (const CrashRecording &r : cardRecordings())
        writeFileAtomic(s.card() + u'/' + r.fileName(), r.bytes);

    // Handed in from outside: a transcript and its audio.
    const CrashRecording in = inboxRecording();
    const QString stem = in.stem();
    writeFileAtomic(s.inbox() + u'/' + stem + QStringLiteral(".m4a"),
                    audioOf(QByteArrayLiteral("inbox ") + stem.toUtf8()));
    writeFileAtomic(s.inbox() + u'/' + stem + QStringLiteral(".json"),
                    dumpIndent1(transcriptOf(*in.script)));

    // The settings as the settings dialog leaves them: the cloud's address, the user's own
    // model (its key in the keyring, never in the state file), deletion from the card on.
    Json llm = Json::object();
    llm["own"] = true;
    llm["provider"] = "custom";
    llm["base"] = jstr(world.modelBase());
    llm["model"] = "crash-model";
    Json settings = Json::object();
    settings["cloud"] = jstr(world.cloudUrl());
    settings["llm"] = std::move(llm);
    if (world.ownAsr())
        settings["asr"] = Json{{"own", true},
                               {"base", toStd(world.asrBase())},
                               {"model", "crash-whisper"},
                               {"language", "zh"}};
    settings["deleteAfter"] = true;
    Json state = Json::object();
    state["settings"] = std::move(settings);
    state["recs"] = Json::array();
    writeFileAtomic(s.stateFile(), dumpCompact(state));
    Json secrets = Json::object();
    secrets["llm.key"] = jstr(world.modelKey());
    if (world.ownAsr())
        secrets["asr.key"] = jstr(world.asrKey());
    writeFileAtomic(s.secrets(), dumpCompact(secrets));
    return s;
}

QProcessEnvironment Sandbox::environment(const QString &cacheDir) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home() + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheDir);
    env.insert(QStringLiteral("TMPDIR"), tmp());
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

bool Progress::done() const {
    if (!stateReadable || cardFiles != 0 || inboxFiles != 0)
        return false;
    for (const QString &stem : expectedStems())
        if (!recs.contains(stem) || recs.value(stem).stage != Stage::Done)
            return false;
    return true;
}

QString Progress::summary() const {
    QStringList parts;
    for (auto it = recs.constBegin(); it != recs.constEnd(); ++it)
        parts << it.key() + u' ' + textOf(it.value().toJson(), "stage");
    if (!stateReadable)
        parts << QStringLiteral("(state file unreadable)");
    return parts.join(QStringLiteral(", ")) +
           QStringLiteral("; card %1, inbox %2").arg(cardFiles).arg(inboxFiles);
}

Progress progressOf(const Sandbox &sandbox) {
    Progress p;
    p.cardFiles = int(QDir(sandbox.card()).entryList(QDir::Files).size());
    p.inboxFiles = int(QDir(sandbox.inbox()).entryList(QDir::Files | QDir::Hidden).size());
    try {
        const Json doc = parseJson(readFileBytes(sandbox.stateFile()));
        const auto recs = doc.find("recs");
        if (recs == doc.end() || !recs->is_array())
            return p;
        for (const Json &r : *recs) {
            if (!r.is_object())
                continue;
            Rec rec = Rec::fromJson(r);
            p.recs.insert(rec.stem, std::move(rec));
        }
        p.stateReadable = true;
    } catch (const std::exception &) {
        p.stateReadable = false;
    }
    return p;
}

} // namespace vorela::test
