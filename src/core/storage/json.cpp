#include "core/storage/json.h"

#include "core/base/errors.h"
#include "core/storage/json_scan.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace vorela {

JsonShape jsonShape(const QByteArray &bytes, int maxDepth, int maxMembers) {
    // Brackets and commas outside strings; a string ends at a quote that no backslash
    // escapes. For each open container: whether it is an object, and its commas so far.
    std::vector<std::pair<bool, int>> open;
    open.reserve(64);
    bool inString = false;
    for (const char *p = bytes.constBegin(), *end = bytes.constEnd(); p != end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\') {
                if (++p == end)
                    break;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (int(open.size()) >= maxDepth)
                return JsonShape::TooDeep;
            open.emplace_back(c == '{', 0);
        } else if (c == ']' || c == '}') {
            if (!open.empty())
                open.pop_back();
        } else if (c == ',' && !open.empty() && open.back().first) {
            if (++open.back().second >= maxMembers)
                return JsonShape::TooManyMembers;
        }
    }
    return JsonShape::Fine;
}

void checkShape(const QByteArray &bytes) {
    switch (jsonShape(bytes)) {
    case JsonShape::Fine:
        return;
    case JsonShape::TooDeep:
        throw FormatError(
            QStringLiteral("内容嵌套太深（超过 %1 层），不是本应用认得的格式").arg(kMaxJsonDepth));
    case JsonShape::TooManyMembers:
        throw FormatError(
            QStringLiteral("内容里一个对象的条目太多（超过 %1 个），不是本应用认得的格式")
                .arg(kMaxJsonMembers));
    }
}

Json parseJson(const QByteArray &bytes) {
    checkShape(bytes);
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception &) {
        throw FormatError(QStringLiteral("内容不是有效的 JSON"));
    }
}

void shrinkToFit(Json &v) {
    if (v.is_object()) {
        auto &members = v.get_ref<Json::object_t &>();
        members.shrink_to_fit();
        for (auto &member : members)
            shrinkToFit(member.second);
    } else if (v.is_array()) {
        auto &items = v.get_ref<Json::array_t &>();
        items.shrink_to_fit();
        for (Json &item : items)
            shrinkToFit(item);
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

std::optional<std::pair<qsizetype, qsizetype>> topLevelMemberSpan(const QByteArray &text,
                                                                  std::string_view key) {
    const char *const base = text.constData();
    JsonScan s(base, base + text.size());
    s.spaces();
    if (s.peek() != '{')
        return std::nullopt;
    s.advance();
    const char *lastComma = nullptr; // the comma before the member being read
    for (;;) {
        s.spaces();
        if (s.peek() != '"')
            return std::nullopt; // also an empty object: nothing to cut
        const char *memberStart = s.at();
        if (!s.string())
            return std::nullopt;
        const std::string_view name(memberStart + 1, size_t(s.at() - memberStart - 2));
        s.spaces();
        if (s.peek() != ':')
            return std::nullopt;
        s.advance();
        s.spaces();
        if (!s.value())
            return std::nullopt;
        const char *valueEnd = s.at();
        s.spaces();
        const char next = s.peek();
        if (next != ',' && next != '}')
            return std::nullopt;
        if (name == key) {
            // Cut the member with the comma (and spaces) after it, or, when it is the last
            // one, with the comma before it, so what is left is still well-formed.
            qsizetype from = memberStart - base;
            qsizetype to = valueEnd - base;
            if (next == ',') {
                s.advance();
                s.spaces();
                to = s.at() - base;
            } else if (lastComma)
                from = lastComma - base;
            return std::pair{from, to};
        }
        if (next == '}')
            return std::nullopt;
        lastComma = s.at();
        s.advance();
    }
}

namespace {

// Walks a text with one gap in it, as one sequence of chars.
class GapIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    GapIterator(const char *p, const char *gapBegin, const char *gapEnd)
        : m_p(p == gapBegin ? gapEnd : p), m_gapBegin(gapBegin), m_gapEnd(gapEnd) {}
    const char &operator*() const { return *m_p; }
    GapIterator &operator++() {
        if (++m_p == m_gapBegin)
            m_p = m_gapEnd;
        return *this;
    }
    GapIterator operator++(int) {
        GapIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const GapIterator &other) const { return m_p == other.m_p; }
    bool operator!=(const GapIterator &other) const { return m_p != other.m_p; }

private:
    const char *m_p;
    const char *m_gapBegin;
    const char *m_gapEnd;
};

} // namespace

Json parseWithout(const QByteArray &text, std::pair<qsizetype, qsizetype> cut) {
    const char *base = text.constData();
    const char *gapBegin = base + cut.first;
    const char *gapEnd = base + cut.second;
    return Json::parse(GapIterator(base, gapBegin, gapEnd),
                       GapIterator(base + text.size(), gapBegin, gapEnd), nullptr, false);
}

} // namespace vorela
