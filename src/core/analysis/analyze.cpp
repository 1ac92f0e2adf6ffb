#include "core/analysis/analyze.h"

#include "core/base/errors.h"
#include "core/base/text.h"

#include <QCryptographicHash>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <optional>

namespace vorela {

namespace {

// A decimal integer with an optional sign, surrounding white space allowed; none otherwise.
std::optional<qint64> parseInteger(const QString &raw) {
    const QString s = trim(raw);
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s.at(i) == u'-' || s.at(i) == u'+')) {
        negative = s.at(i) == u'-';
        ++i;
    }
    if (i >= s.size() || s.size() - i > 15)
        return std::nullopt;
    qint64 v = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c - u'0');
    }
    return negative ? -v : v;
}

const QRegularExpression &thinkBlock() {
    static const QRegularExpression re = ecmaRegex(QStringLiteral("<think>[\\s\\S]*?</think>"));
    return re;
}

const QRegularExpression &outerObject() {
    static const QRegularExpression re = ecmaRegex(QStringLiteral("\\{[\\s\\S]*\\}"));
    return re;
}

const QRegularExpression &gramNoise() {
    static const QRegularExpression re = ecmaRegex(QStringLiteral("[\\s，。、,.（）()]"));
    return re;
}

} // namespace

QString asText(const Json &v) {
    if (v.is_null())
        return {};
    if (v.is_string())
        return fromStd(v.get_ref<const std::string &>());
    return QString::fromUtf8(dumpCompact(v));
}

const Json &memberOf(const Json &obj, const char *key) {
    static const Json null;
    if (!obj.is_object())
        return null;
    auto it = obj.find(key);
    return it == obj.end() ? null : *it;
}

Lines linesOf(const Json &v) {
    Lines out;
    if (!v.is_array())
        return out;
    for (const Json &line : v) {
        if (!line.is_array())
            continue;
        QStringList texts;
        for (const Json &t : line)
            texts << asText(t);
        out << texts;
    }
    return out;
}

Json linesJson(const Lines &lines) {
    Json out = Json::array();
    for (const QStringList &line : lines) {
        Json l = Json::array();
        for (const QString &t : line)
            l.push_back(jstr(t));
        out.push_back(std::move(l));
    }
    return out;
}

// --- windows and time line -------------------------------------------------------------

namespace {

// Windows that close at the line bringing their size to `target` and hold at least two lines;
// the last one takes whatever is left.
QList<Window> windowsOf(const Lines &lines, qint64 target, int perLine) {
    QList<Window> out;
    qint64 sum = 0;
    int first = 0;
    const int count = int(lines.size());
    for (int i = 0; i < count; ++i) {
        const qsizetype spoken = lines[i].size() > 1 ? lines[i][1].size() : 0;
        sum += spoken + perLine;
        if (sum >= target && first < i) {
            out.append({first, i});
            sum = 0;
            first = i + 1;
        }
    }
    if (first <= count - 1)
        out.append({first, count - 1});
    return out;
}

} // namespace

QList<Window> Analyzer::windows(const Lines &lines, const AnalyzerLimits &limits) {
    QList<Window> out = windowsOf(lines, limits.windowChars, limits.perLineChars);
    if (out.size() <= limits.maxWindows || limits.maxWindows < 1)
        return out;
    // Every window but the last reaches the target, so k closed windows hold at least k times
    // it: with a target above total / maxWindows fewer than maxWindows close, and the rest
    // makes one more at most.
    qint64 total = 0;
    for (const QStringList &line : lines)
        total += (line.size() > 1 ? line[1].size() : 0) + limits.perLineChars;
    const qint64 target = std::clamp<qint64>(total / limits.maxWindows + 1, limits.windowChars,
                                             std::max(limits.windowChars, limits.coarsestWindow));
    return windowsOf(lines, target, limits.perLineChars);
}

QDateTime Analyzer::startOf(const Json &result, const Lines &lines) {
    const QString s = asText(memberOf(result, "start"));
    if (s.size() >= 19) {
        const QString head = s.left(19);
        const QDateTime t = QDateTime::fromString(head, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        if (!t.isValid())
            throw FormatError(QStringLiteral("录音的开始时间看不懂：") + head);
        return t;
    }
    const QString clock = lines.isEmpty() || lines[0].isEmpty() ? QString() : lines[0][0];
    const QStringList parts = clock.split(u':');
    std::optional<qint64> h, m, sec = 0;
    if (parts.size() >= 2) {
        h = parseInteger(parts[0]);
        m = parseInteger(parts[1]);
        if (parts.size() >= 3)
            sec = parseInteger(parts[2]);
    }
    if (!h || !m || !sec)
        throw FormatError(QStringLiteral("第一句的时间看不懂：") + clock);
    // Out-of-range parts roll over into the next minute, hour or day.
    const QDateTime midnight(QDate::currentDate(), QTime(0, 0));
    return midnight.addSecs(*h * 3600 + *m * 60 + *sec);
}

double Analyzer::offset(const QDateTime &t0, const QString &clock) {
    const QStringList parts = clock.split(u':');
    if (parts.size() < 2)
        return 0;
    QList<qint64> values;
    for (const QString &p : parts) {
        const auto v = parseInteger(p);
        if (!v)
            return 0;
        values << *v;
    }
    const QTime t = t0.time();
    qint64 secs = 3600 * values[0] + 60 * values[1] + (values.size() > 2 ? values[2] : 0) -
                  (3600 * t.hour() + 60 * t.minute() + t.second());
    secs %= 86400;
    if (secs < 0)
        secs += 86400;
    return double(secs);
}

// --- reading the model's answer --------------------------------------------------------

QList<Json> Analyzer::parseScenes(const QString &answer) {
    QString cleaned = answer;
    cleaned.remove(thinkBlock());
    const QRegularExpressionMatch m = outerObject().match(cleaned);
    if (!m.hasMatch())
        throw FormatError(QStringLiteral("模型没给 JSON：") + firstUnits(answer, 200));
    const Json doc = parseJson(m.captured(0).toUtf8());
    const Json &scenes = memberOf(doc, "scenes");
    if (!doc.is_object() || !scenes.is_array())
        throw FormatError(QStringLiteral("JSON 里没有 scenes"));
    QList<Json> out;
    for (const Json &s : scenes) {
        if (s.is_object())
            out << s;
    }
    return out;
}

Json Analyzer::pairs(const Json &value, const char *key) {
    Json out = Json::array();
    if (!value.is_array())
        return out;
    for (const Json &e : value) {
        if (e.is_object()) {
            const QString text = trim(asText(memberOf(e, "text")));
            if (text.isEmpty())
                continue;
            Json item = Json::object();
            item["t"] = jstr(asText(memberOf(e, "t")));
            item["text"] = jstr(text);
            item[key] = jstr(trim(asText(memberOf(e, key))));
            out.push_back(std::move(item));
        } else if (e.is_string()) {
            const QString text = trim(asText(e));
            if (text.isEmpty())
                continue;
            Json item = Json::object();
            item["t"] = "";
            item["text"] = jstr(text);
            item[key] = "";
            out.push_back(std::move(item));
        }
    }
    return out;
}

QStringList Analyzer::strs(const Json &value) {
    QStringList out;
    if (!value.is_array())
        return out;
    for (const Json &e : value) {
        const QString t = trim(asText(e));
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

QString Analyzer::pad(int n) {
    const QString s = QString::number(n);
    return s.size() == 1 ? u'0' + s : s;
}

QString Analyzer::iso(const QDateTime &t) {
    const QDate d = t.date();
    const QTime c = t.time();
    return QString::number(d.year()) + u'-' + pad(d.month()) + u'-' + pad(d.day()) + u'T' +
           pad(c.hour()) + u':' + pad(c.minute()) + u':' + pad(c.second());
}

QString Analyzer::stamp(const QDateTime &t) {
    const QDate d = t.date();
    const QTime c = t.time();
    return QString::number(d.year()) + pad(d.month()) + pad(d.day()) + u'-' + pad(c.hour()) +
           pad(c.minute()) + pad(c.second());
}

QString Analyzer::sceneId(const QDateTime &start, const QString &stem) {
    const bool plain =
        !stem.isEmpty() && stem.size() <= 40 && std::all_of(stem.begin(), stem.end(), [](QChar c) {
            return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'_' || c == u'-');
        });
    const QString mark =
        plain ? stem
              : u'h' + QString::fromLatin1(
                           QCryptographicHash::hash(stem.toUtf8(), QCryptographicHash::Sha256)
                               .toHex()
                               .left(12));
    return stamp(start) + u'-' + mark + QStringLiteral("-vrl");
}

// --- notes ---------------------------------------------------------------------------

const QString &Analyzer::noteInstruction() {
    static const QString text = QStringLiteral(
        "你在帮我把录音卡录下的一段内容整理成笔记，存进我的资料库，以后回顾、交给 AI "
        "都用它。\n转写没有区分谁在说话，会有错字，按上下文理解。「我」指录音卡的主人。\n铁律：只写"
        "转写里有的，不编、不推测、不补常识；数字和日期拿不准就照原话抄；宁可少写，不可写错。某个小"
        "节没有内容就整节省掉。\n输出 Markdown：从第一个「## "
        "」小节开始，不要写总标题，不要重复时间地点人物（已经单独记了），不要用代码块包起来。\n\n这"
        "一类的整理方式：\n");
    return text;
}

QString Analyzer::stripFence(const QString &answer) {
    static const QRegularExpression fence =
        ecmaRegex(QStringLiteral("^```(markdown|md)?\\s*|\\s*```\\z"));
    QString out = answer;
    out.remove(fence);
    return trim(out);
}

// --- action dedupe ----------------------------------------------------------------------

namespace dedupe {

QSet<QString> grams(const QString &text) {
    QString s = text;
    s.remove(gramNoise());
    QSet<QString> out;
    for (qsizetype i = 0; i + 1 < s.size(); ++i)
        out.insert(s.mid(i, 2));
    return out;
}

bool same(const QString &a, const QString &b) {
    const QSet<QString> A = grams(a);
    const QSet<QString> B = grams(b);
    if (A.isEmpty() || B.isEmpty())
        return a == b;
    qsizetype common = 0;
    for (const QString &g : A)
        common += B.contains(g) ? 1 : 0;
    return double(common) / double(std::min(A.size(), B.size())) >= 0.5;
}

} // namespace dedupe

Json dedupeActions(const Json &actions, const Json &reminders) {
    Json out = Json::array();
    if (!actions.is_array())
        return out;
    for (const Json &a : actions) {
        const QString text = asText(memberOf(a, "text"));
        bool repeats = false;
        if (reminders.is_array()) {
            for (const Json &r : reminders) {
                if (dedupe::same(text, asText(memberOf(r, "text")))) {
                    repeats = true;
                    break;
                }
            }
        }
        if (!repeats)
            out.push_back(a);
    }
    return out;
}

} // namespace vorela
