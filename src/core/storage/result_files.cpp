#include "core/storage/result_files.h"

#include "core/base/errors.h"
#include "core/storage/files.h"

#include <QFileInfo>
#include <QHash>

namespace vorela {

namespace {

// A text member of a scene map, empty when absent or of another type.
QString textIn(const Json &scene, const char *key) {
    const auto it = scene.find(key);
    return it != scene.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

} // namespace

QList<Scene> readResultScenes(const QByteArray &bytes, const QString &stem) {
    // Only the scenes are kept: the transcript lines, about half of a result file, are cut
    // out of the text before parsing (a quick scan), or else dropped while parsing.
    checkShape(bytes);
    const auto dropLines = [](int depth, Json::parse_event_t event, Json &parsed) {
        return !(event == Json::parse_event_t::key && depth == 1 && parsed == "lines");
    };
    Json doc;
    if (const auto lines = topLevelMemberSpan(bytes, "lines"))
        doc = parseWithout(bytes, *lines);
    else
        doc = Json::parse(bytes.constBegin(), bytes.constEnd(), dropLines, false);
    if (doc.is_discarded())
        throw FormatError(QStringLiteral("内容不是有效的 JSON"));
    if (!doc.is_object())
        throw FormatError(QStringLiteral("结果文件不是对象"));
    QList<Scene> list;
    if (auto it = doc.find("scenes"); it != doc.end() && !it->is_null()) {
        if (!it->is_array())
            throw FormatError(QStringLiteral("“scenes”不是数组"));
        for (Json &e : *it) {
            if (!e.is_object())
                throw FormatError(QStringLiteral("场景不是对象"));
            shrinkToFit(e);
            list.append(Scene(std::move(e), stem));
        }
    }
    return list;
}

std::optional<Json> readResultFile(const QString &file) {
    if (!QFileInfo::exists(file))
        return std::nullopt;
    return parseJson(readFileBytes(file));
}

SpeakerNames readSpeakerNames(const QString &file) {
    if (!QFileInfo::exists(file))
        return {};
    const QByteArray bytes = readFileBytes(file);
    checkShape(bytes);
    const auto skipBulk = [](int depth, Json::parse_event_t event, Json &parsed) {
        return !(event == Json::parse_event_t::key && depth == 1 &&
                 (parsed == "lines" || parsed == "scenes"));
    };
    const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), skipBulk, false);
    if (doc.is_discarded())
        throw FormatError(QStringLiteral("内容不是有效的 JSON"));
    return speakersOf(doc);
}

QString noteFileOf(const Scene &scene) {
    return textIn(*scene.data, "file");
}

QList<Scene> scenesToPut(const QString &stem, const Json &result, const QList<Scene> &earlier) {
    // A "file" is only ever the path this app recorded for that scene: one that came with the
    // result (from the cloud, the model or an older file) never names a file to delete.
    QHash<QString, QString> earlierFile;
    for (const Scene &e : earlier)
        if (const QString f = textIn(*e.data, "file"); !f.isEmpty())
            earlierFile.insert(textIn(*e.data, "id"), f);
    QList<Scene> list;
    if (auto it = result.find("scenes"); it != result.end() && !it->is_null()) {
        if (!it->is_array())
            throw FormatError(QStringLiteral("“scenes”不是数组"));
        for (const Json &e : *it) {
            if (!e.is_object())
                throw FormatError(QStringLiteral("场景不是对象"));
            Scene s(e, stem);
            const auto known = earlierFile.constFind(textIn(e, "id"));
            if (known != earlierFile.constEnd())
                s.set("file", jstr(*known));
            else
                s.data->erase("file");
            list.append(std::move(s));
        }
    }
    return list;
}

void writeResultFile(const QString &file, Json &result, const QList<Scene> &scenes) {
    Json maps = Json::array();
    for (const Scene &s : scenes)
        maps.push_back(*s.data);
    result["scenes"] = std::move(maps);
    makeDirs(QFileInfo(file).absolutePath());
    writeFileAtomic(file, dumpIndent1(result));
}

} // namespace vorela
