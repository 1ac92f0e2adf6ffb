#include "core/json.h"

#include "core/errors.h"

namespace vorela {

Json parseJson(const QByteArray &bytes) {
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception &) {
        throw FormatError(QStringLiteral("内容不是有效的 JSON"));
    }
}

QByteArray dumpCompact(const Json &j) {
    return QByteArray::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QByteArray dumpIndent1(const Json &j) {
    return QByteArray::fromStdString(j.dump(1, ' ', false, Json::error_handler_t::replace));
}

namespace {
const Json *member(const Json &obj, const char *key) {
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

[[noreturn]] void wrongType(const char *key) {
    throw FormatError(QStringLiteral("字段“%1”的类型不对").arg(QString::fromUtf8(key)));
}
} // namespace

QString textOf(const Json &obj, const char *key, const QString &fallback) {
    const Json *v = member(obj, key);
    if (!v)
        return fallback;
    if (!v->is_string())
        wrongType(key);
    return fromStd(v->get_ref<const std::string &>());
}

qint64 intOf(const Json &obj, const char *key, qint64 fallback) {
    const Json *v = member(obj, key);
    if (!v)
        return fallback;
    if (!v->is_number_integer())
        wrongType(key);
    return v->get<qint64>();
}

double numberOf(const Json &obj, const char *key, double fallback) {
    const Json *v = member(obj, key);
    if (!v)
        return fallback;
    if (!v->is_number())
        wrongType(key);
    return v->get<double>();
}

bool boolOf(const Json &obj, const char *key, bool fallback) {
    const Json *v = member(obj, key);
    if (!v)
        return fallback;
    if (!v->is_boolean())
        wrongType(key);
    return v->get<bool>();
}

QStringList textsOf(const Json &obj, const char *key) {
    QStringList out;
    const Json *v = member(obj, key);
    if (!v)
        return out;
    if (!v->is_array())
        wrongType(key);
    for (const Json &e : *v) {
        if (!e.is_string())
            wrongType(key);
        out << fromStd(e.get_ref<const std::string &>());
    }
    return out;
}

QString textOrEmpty(const Json &v) {
    return v.is_string() ? fromStd(v.get_ref<const std::string &>()) : QString();
}

} // namespace vorela
