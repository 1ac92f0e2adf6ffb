#include "core/storage/scene.h"

#include "core/base/errors.h"
#include "core/base/text.h"
#include "core/library/templates.h"
#include "core/storage/transcripts.h"

#include <unordered_map>

namespace vorela {

namespace {
// The array under key, or null when absent/null; throws on another type.
const Json *arrayOf(const Json &obj, const char *key) {
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    if (!it->is_array())
        throw FormatError(QStringLiteral("字段“%1”的类型不对").arg(QString::fromUtf8(key)));
    return &*it;
}
} // namespace

Scene::Scene() : data(std::make_shared<Json>(Json::object())) {}

Scene::Scene(std::shared_ptr<Json> d, QString s) : data(std::move(d)), stem(std::move(s)) {
    if (!data)
        data = std::make_shared<Json>(Json::object());
}

Scene::Scene(Json d, QString s) : data(std::make_shared<Json>(std::move(d))), stem(std::move(s)) {}

void Scene::set(const char *key, Json value) {
    (*data)[key] = std::move(value);
}

QString Scene::id() const {
    return textOf(*data, "id");
}
bool Scene::hasId(const std::string &want) const {
    if (const Json *v = findMember(*data, "id"); v && v->is_string())
        return v->get_ref<const std::string &>() == want;
    return id().toStdString() == want; // absent, null or of another type: as id() reads it
}
QString Scene::place() const {
    return textOf(*data, "place");
}
QString Scene::body() const {
    return textOf(*data, "body");
}
QString Scene::subject() const {
    return textOf(*data, "subject");
}
QString Scene::title() const {
    return textOf(*data, "title");
}
QString Scene::event() const {
    return textOf(*data, "event");
}
QString Scene::file() const {
    return textOf(*data, "file");
}
QString Scene::minutesMd() const {
    return textOf(*data, "minutes_md");
}
QString Scene::category() const {
    return catKey(textOf(*data, "category"));
}
bool Scene::noise() const {
    return category() == noiseCat();
}

QString Scene::startText() const {
    return textOf(*data, "start");
}
QString Scene::endText() const {
    return textOf(*data, "end");
}

QDateTime parseLocal(const QString &text19) {
    QDateTime t = QDateTime::fromString(text19, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    return t;
}

QDateTime Scene::start() const {
    return parseLocal(firstUnits(startText(), 19));
}
QDateTime Scene::end() const {
    return parseLocal(firstUnits(endText(), 19));
}
QString Scene::dayKey() const {
    return firstUnits(startText(), 10);
}
QString Scene::sortKey() const {
    return firstUnits(startText(), 19);
}

double Scene::offset() const {
    return numberOf(*data, "offset", 0);
}

QStringList Scene::people() const {
    return textsOf(*data, "people");
}
QStringList Scene::views() const {
    return textsOf(*data, "views");
}
QStringList Scene::valuable() const {
    return textsOf(*data, "valuable");
}
QList<Json> Scene::memorable() const {
    return pairs("memorable");
}
QStringList Scene::strs(const char *key) const {
    return textsOf(*data, key);
}

QList<Json> Scene::pairs(const char *key) const {
    QList<Json> out;
    const Json *arr = arrayOf(*data, key);
    if (!arr)
        return out;
    for (const Json &e : *arr) {
        if (!e.is_object())
            throw FormatError(QStringLiteral("字段“%1”的类型不对").arg(QString::fromUtf8(key)));
        out.append(e);
    }
    return out;
}

QList<QStringList> Scene::text() const {
    QList<QStringList> out;
    // Lines left on disk are read for this call only: holding them again would bring back
    // the memory the scene cache saves.
    Json loaded;
    const Json *arr = nullptr;
    if (const auto it = data->is_object() ? data->find("text") : data->end();
        it != data->end() && isTranscriptPlaceholder(*it)) {
        const auto idAt = data->find("id");
        loaded =
            loadTranscript(*it, idAt != data->end() && idAt->is_string() ? idAt->get<std::string>()
                                                                         : std::string());
        if (!loaded.is_null() && !loaded.is_array())
            throw FormatError(QStringLiteral("字段“text”的类型不对"));
        arr = loaded.is_array() ? &loaded : nullptr;
    } else {
        arr = arrayOf(*data, "text");
    }
    if (!arr)
        return out;
    for (const Json &line : *arr) {
        if (!line.is_array())
            throw FormatError(QStringLiteral("字段“text”的类型不对"));
        QStringList parts;
        for (const Json &p : line) {
            if (!p.is_string())
                throw FormatError(QStringLiteral("字段“text”的类型不对"));
            parts << fromStd(p.get_ref<const std::string &>());
        }
        out.append(parts);
    }
    return out;
}

int Scene::todo() const {
    const Json *a = arrayOf(*data, "actions");
    const Json *r = arrayOf(*data, "reminders");
    return int((a ? a->size() : 0) + (r ? r->size() : 0));
}

std::optional<Json> Scene::minutes() const {
    if (!data->is_object())
        return std::nullopt;
    auto it = data->find("minutes");
    if (it == data->end() || it->is_null())
        return std::nullopt;
    if (!it->is_object())
        throw FormatError(QStringLiteral("字段“minutes”的类型不对"));
    return *it;
}

namespace {

bool allOf(const Json &arr, bool (*ok)(const Json &)) {
    for (const Json &e : arr)
        if (!ok(e))
            return false;
    return true;
}

bool isText(const Json &v) {
    return v.is_string();
}

bool isObject(const Json &v) {
    return v.is_object();
}

bool isLine(const Json &v) {
    return v.is_array() && allOf(v, isText);
}

} // namespace

bool Scene::wellTyped() const {
    if (!data->is_object())
        return false;
    enum Kind { Text, Number, Texts, Objects, Lines, Object };
    static const std::unordered_map<std::string, Kind> kinds = {
        {"id", Text},         {"place", Text},        {"body", Text},      {"subject", Text},
        {"title", Text},      {"event", Text},        {"file", Text},      {"minutes_md", Text},
        {"category", Text},   {"start", Text},        {"end", Text},       {"offset", Number},
        {"people", Texts},    {"views", Texts},       {"valuable", Texts}, {"memorable", Objects},
        {"actions", Objects}, {"reminders", Objects}, {"text", Lines},     {"minutes", Object},
    };
    for (auto it = data->begin(); it != data->end(); ++it) {
        const Json &v = it.value();
        if (v.is_null())
            continue;
        const auto kind = kinds.find(it.key());
        if (kind == kinds.end())
            continue;
        bool ok = true;
        switch (kind->second) {
        case Text:
            ok = v.is_string();
            break;
        case Number:
            ok = v.is_number();
            break;
        case Texts:
            ok = v.is_array() && allOf(v, isText);
            break;
        case Objects:
            ok = v.is_array() && allOf(v, isObject);
            break;
        case Lines:
            // A placeholder stands for lines that were checked when it was made.
            ok = (v.is_array() && allOf(v, isLine)) || isTranscriptPlaceholder(v);
            break;
        case Object:
            ok = v.is_object();
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

} // namespace vorela
