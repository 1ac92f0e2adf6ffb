#include "core/sync/claims.h"

#include "core/storage/files.h"
#include "core/storage/json.h"
#include "core/storage/sync_engine_names.h"

#include <QDir>
#include <QFileInfo>

namespace vorela {

namespace {

// A claim is a few hundred bytes; anything much bigger is not one.
constexpr qint64 kClaimLimit = 16 * 1024;

std::optional<Claim> claimOf(const Json &j) {
    if (!j.is_object())
        return std::nullopt;
    const auto text = [&j](const char *key) -> std::optional<QString> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_string())
            return std::nullopt;
        return fromStd(it->get<std::string>());
    };
    const auto number = [&j](const char *key) -> std::optional<qint64> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer())
            return std::nullopt;
        return it->get<qint64>();
    };
    Claim c;
    const auto stem = text("stem"), machine = text("machine"), card = text("card"),
               name = text("file");
    const auto since = number("since"), time = number("time"), size = number("size"),
               tag = number("tag");
    if (!stem || !machine || machine->isEmpty() || !card || !name || !since || !time || !size ||
        !tag)
        return std::nullopt;
    c.stem = *stem;
    c.machine = *machine;
    c.since = *since;
    c.time = *time;
    const auto done = j.find("done");
    c.done = done != j.end() && done->is_boolean() && done->get<bool>();
    c.file = CardFileId{*card, *name, *size, *tag};
    return c;
}

} // namespace

CardFileId cardFileId(const QString &card, const RemoteFile &file) {
    return CardFileId{card, file.name, qint64(file.size), qint64(file.tag)};
}

QString claimsDir(const QString &hiddenDir) {
    return hiddenDir + QStringLiteral("/claims");
}

QList<Claim> readClaims(const QString &hiddenDir) {
    QList<Claim> out;
    const QString dir = claimsDir(hiddenDir);
    const QStringList names =
        QDir(dir).entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        if (isSyncEngineFile(name))
            continue;
        const QString stem = name.chopped(5);
        if (!isSafeStem(stem))
            continue;
        try {
            const std::optional<Claim> c =
                claimOf(parseJson(readInsideBytes(dir, dir + u'/' + name, kClaimLimit)));
            // The file's name is the stem it claims: a claim naming another stem names
            // nothing of the library.
            if (c && c->stem == stem)
                out.append(*c);
        } catch (const std::exception &) {
            // Half a claim, or none: skipped, and left for its writer to replace.
        }
    }
    return out;
}

void writeClaim(const QString &hiddenDir, const Claim &claim) {
    checkStem(claim.stem);
    const Json j{{"stem", toStd(claim.stem)},
                 {"machine", toStd(claim.machine)},
                 {"since", claim.since},
                 {"time", claim.time},
                 {"done", claim.done},
                 {"card", toStd(claim.file.card)},
                 {"file", toStd(claim.file.name)},
                 {"size", claim.file.size},
                 {"tag", claim.file.tag}};
    const QString dir = claimsDir(hiddenDir);
    makeDirs(dir);
    writeFileAtomic(dir + u'/' + claim.stem + QStringLiteral(".json"), dumpIndent1(j));
}

std::optional<Claim> holderOf(const QList<Claim> &claims, const CardFileId &file, qint64 now,
                              qint64 staleMs) {
    std::optional<Claim> best;
    const auto before = [](const Claim &a, const Claim &b) {
        if (a.done != b.done)
            return a.done;
        if (a.since != b.since)
            return a.since < b.since;
        return a.machine < b.machine;
    };
    for (const Claim &c : claims) {
        if (!(c.file == file))
            continue;
        if (!c.done && now - c.time > staleMs)
            continue;
        if (!best || before(c, *best))
            best = c;
    }
    return best;
}

} // namespace vorela
