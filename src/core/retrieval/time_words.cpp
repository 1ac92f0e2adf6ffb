#include "core/retrieval/time_words.h"

#include <QHash>
#include <QRegularExpression>
#include <optional>

namespace vorela {

namespace {

// How far a word without a year (or week, or day) can be moved: 12/3 is a December of some
// year, 周三 a Wednesday of some week, a bare 下午 an afternoon of some day.
enum class Period { None, Day, Week, Year };

enum class Kind {
    Span,    // a span of time
    Part,    // a part of a day (上午, 下午…): narrows the day before it
    Now,     // 现在, 目前: only as the end of a range
    UpToNow, // 以来, 至今: the span before it runs to now
    Order,   // 第一次, 最近一次…
};

struct Hit {
    Kind kind = Kind::Span;
    qsizetype at = 0, size = 0;
    QDateTime from, to;
    Period period = Period::None;
    bool oneDay = false;          // a single calendar day, which a part of a day can narrow
    int partFrom = 0, partTo = 0; // hours, for Kind::Part
    TimeOrder order = TimeOrder::None;
};

// A hit that is a word without a span of its own.
Hit mark(Kind kind, TimeOrder order = TimeOrder::None) {
    Hit h;
    h.kind = kind;
    h.order = order;
    return h;
}

const QString kNumber = QStringLiteral("([0-9]{1,3}|[一二两三四五六七八九十]{1,3})");

// A number in ASCII digits or Chinese numerals up to 99 (十二, 二十三, 两); -1 when unreadable.
int readNumber(const QString &s) {
    bool ok = false;
    const int n = s.toInt(&ok);
    if (ok)
        return n;
    static const QString digits = QStringLiteral("零一二三四五六七八九");
    const auto digit = [&](QChar c) { return c == u'两' ? 2 : int(digits.indexOf(c)); };
    const qsizetype ten = s.indexOf(u'十');
    if (ten < 0)
        return s.size() == 1 ? digit(s[0]) : -1;
    if (ten > 1 || s.size() - ten > 2)
        return -1;
    const int tens = ten == 0 ? 1 : digit(s[0]);
    const int units = ten + 1 < s.size() ? digit(s[ten + 1]) : 0;
    return tens < 0 || units < 0 ? -1 : tens * 10 + units;
}

bool isNumeral(QChar c) {
    return c.isDigit() || QStringLiteral("零一二两三四五六七八九十").contains(c);
}

struct Reader {
    const QString &text;
    QDateTime now;
    QDate today = now.date();

    // The wall-clock hour (0-24) of day d in now's time zone: 下午 starts at 12:00 on the clock
    // even on a day that daylight saving time made shorter.
    QDateTime at(QDate d, int hour = 0) const {
        QDateTime t = now;
        t.setDate(hour >= 24 ? d.addDays(1) : d);
        t.setTime(QTime(hour % 24, 0));
        return t;
    }
    Hit days(QDate first, int count, Period period = Period::None) const {
        Hit h;
        h.from = at(first);
        h.to = at(first.addDays(count));
        h.period = period;
        h.oneDay = count == 1;
        return h;
    }
    // A whole month, or its 初/中/底 part.
    Hit month(int year, int m, const QString &part, Period period) const {
        const QDate first(year, m, 1);
        if (part == u"初" || part == u"上旬")
            return days(first, 10, period);
        if (part == u"中")
            return days(first.addDays(10), 10, period);
        if (part == u"底" || part == u"末" || part == u"下旬")
            return days(first.addDays(20), first.daysInMonth() - 20, period);
        return days(first, first.daysInMonth(), period);
    }
    QDate monday(int weeksBack) const {
        return today.addDays(1 - today.dayOfWeek() - 7 * weeksBack);
    }
    // Moves a year-less hit back a year while it has not begun (the most recent one that has).
    static Hit latestBegun(Hit h, const QDateTime &now) {
        if (h.from > now) {
            h.from = h.from.addYears(-1);
            h.to = h.to.addYears(-1);
        }
        return h;
    }

    std::optional<Hit> match(qsizetype i) const {
        const auto try_ = [&](const QString &pattern) {
            static thread_local QHash<QString, QRegularExpression> cache;
            auto it = cache.find(pattern);
            if (it == cache.end())
                it = cache.insert(pattern, QRegularExpression(pattern));
            return it->match(text, i, QRegularExpression::NormalMatch,
                             QRegularExpression::AnchorAtOffsetMatchOption);
        };
        const QChar before = i > 0 ? text[i - 1] : QChar();
        std::optional<Hit> h;
        QRegularExpressionMatch m;

        if ((m = try_(QStringLiteral("(\\d{4})-(\\d{1,2})-(\\d{1,2})"))).hasMatch()) {
            const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
            if (d.isValid())
                h = days(d, 1);
        } else if (!before.isDigit() &&
                   (m = try_(QStringLiteral("(?:(\\d{4})/)?(\\d{1,2})/(\\d{1,2})(?![\\d/])")))
                       .hasMatch()) {
            const int y = m.captured(1).isEmpty() ? today.year() : m.captured(1).toInt();
            const QDate d(y, m.captured(2).toInt(), m.captured(3).toInt());
            if (d.isValid())
                h = m.captured(1).isEmpty() ? latestBegun(days(d, 1, Period::Year), now)
                                            : days(d, 1);
        } else if (!isNumeral(before) &&
                   (m = try_(QStringLiteral("(?:(\\d{4})年|(今年|去年|前年))?") + kNumber +
                             QStringLiteral("月份?(?:") + kNumber +
                             QStringLiteral("[日号]|月?(初|中|底|末|上旬|下旬)旬?)?")))
                       .hasMatch()) {
            const int mo = readNumber(m.captured(3));
            const int dayOfMonth = m.captured(4).isEmpty() ? 0 : readNumber(m.captured(4));
            const QString rel = m.captured(2);
            const bool yearless = m.captured(1).isEmpty() && rel.isEmpty();
            const int y = !m.captured(1).isEmpty() ? m.captured(1).toInt()
                          : rel == u"去年"         ? today.year() - 1
                          : rel == u"前年"         ? today.year() - 2
                                                   : today.year();
            const Period period = yearless ? Period::Year : Period::None;
            if (mo >= 1 && mo <= 12 && dayOfMonth >= 0) {
                std::optional<Hit> found;
                if (dayOfMonth > 0) {
                    const QDate d(y, mo, dayOfMonth);
                    if (d.isValid())
                        found = days(d, 1, period);
                } else {
                    found = month(y, mo, m.captured(5), period);
                }
                if (found)
                    h = yearless ? latestBegun(*found, now) : *found;
            }
        } else if ((m = try_(QStringLiteral("(这个|本|这|上个|上)月(初|中|底|末)?"))).hasMatch() ||
                   (m = try_(QStringLiteral("()月(初|中|底|末)"))).hasMatch()) {
            const QDate d = m.captured(1).startsWith(u'上') ? today.addMonths(-1) : today;
            h = month(d.year(), d.month(), m.captured(2), Period::None);
        } else if ((m = try_(QStringLiteral("(\\d{4})年|今年|去年|前年"))).hasMatch()) {
            const QString w = m.captured(0);
            const int year = !m.captured(1).isEmpty() ? m.captured(1).toInt()
                             : w == u"今年"           ? today.year()
                             : w == u"去年"           ? today.year() - 1
                                                      : today.year() - 2;
            const QDate first(year, 1, 1);
            h = days(first, first.daysInYear());
        } else if ((m = try_(QStringLiteral(
                        "(上上|上|这|本)?个?(?:周|星期|礼拜)([一二三四五六日天1-7]|末)")))
                       .hasMatch() &&
                   (!m.captured(1).isEmpty() || !isNumeral(before))) {
            const QString rel = m.captured(1), which = m.captured(2);
            const bool weekend = which == u"末";
            const int dow = weekend                            ? 6
                            : which == u"日" || which == u"天" ? 7
                            : which[0].isDigit()               ? which.toInt()
                                                               : readNumber(which);
            const int back = rel == u"上上" ? 2 : rel == u"上" ? 1 : 0;
            Hit found = days(monday(back).addDays(dow - 1), weekend ? 2 : 1,
                             rel.isEmpty() ? Period::Week : Period::None);
            if (rel.isEmpty() && found.from > now)
                found = days(monday(1).addDays(dow - 1), weekend ? 2 : 1, Period::Week);
            h = found;
        } else if ((m = try_(QStringLiteral("(上上|上|这|本)个?(?:周|星期|礼拜)"))).hasMatch()) {
            const int back = m.captured(1) == u"上上" ? 2 : m.captured(1) == u"上" ? 1 : 0;
            h = days(monday(back), 7);
        } else if ((m = try_(QStringLiteral("(今天|今日|今早|今晚|昨天|昨日|昨晚|前天)")))
                       .hasMatch()) {
            const QString w = m.captured(1);
            const int back = w.startsWith(u'今') ? 0 : w.startsWith(u'昨') ? 1 : 2;
            h = days(today.addDays(-back), 1);
            if (w.endsWith(u'晚'))
                h->from = at(today.addDays(-back), 18);
            else if (w.endsWith(u'早'))
                h->from = at(today.addDays(-back), 5), h->to = at(today.addDays(-back), 12);
        } else if ((m = try_(QStringLiteral("上午|早上|中午|下午|晚上"))).hasMatch()) {
            const QString w = m.captured(0);
            Hit p;
            p.kind = Kind::Part;
            p.partFrom = w == u"中午" ? 11 : w == u"下午" ? 12 : w == u"晚上" ? 18 : 5;
            p.partTo = w == u"中午" ? 14 : w == u"下午" ? 18 : w == u"晚上" ? 24 : 12;
            h = p;
        } else if ((m = try_(QStringLiteral("刚才|刚刚"))).hasMatch()) {
            Hit s;
            s.from = now.addSecs(-3600);
            s.to = now;
            h = s;
        } else if ((m = try_(QStringLiteral("(?:最近|过去|近)\\s*") + kNumber +
                             QStringLiteral("\\s*[天日]")))
                       .hasMatch()) {
            const int n = readNumber(m.captured(1));
            if (n > 0)
                h = days(today.addDays(1 - n), n);
        } else if (!isNumeral(before) &&
                   (m = try_(kNumber + QStringLiteral("\\s*个?\\s*(小时|钟头|天)(?:之|以)?前")))
                       .hasMatch()) {
            const int n = readNumber(m.captured(1));
            if (n >= 0 && m.captured(2) == u"天") {
                h = days(today.addDays(-n), 1);
            } else if (n >= 0) {
                Hit s;
                s.from = now.addSecs(-3600 * qint64(n + 1));
                s.to = now.addSecs(-3600 * qint64(n - 1));
                h = s;
            }
        } else if ((m = try_(QStringLiteral("现在|目前|此刻"))).hasMatch()) {
            h = mark(Kind::Now);
        } else if ((m = try_(QStringLiteral("以来|至今"))).hasMatch()) {
            h = mark(Kind::UpToNow);
        } else if ((m = try_(QStringLiteral(
                        "第一次|头一次|最早|最近一次|最后一次|上一次|上次|最近|最新")))
                       .hasMatch()) {
            const QString w = m.captured(0);
            const bool first = w == u"第一次" || w == u"头一次" || w == u"最早";
            h = mark(Kind::Order, first ? TimeOrder::Earliest : TimeOrder::Latest);
        }
        if (!h)
            return std::nullopt;
        h->at = i;
        h->size = m.capturedLength(0);
        return h;
    }
};

// Moves b forward by its period until it does not begin before a (周一到周三 asked on a Tuesday).
void notBefore(Hit &b, const Hit &a) {
    for (int guard = 0; guard < 2 && b.from < a.from && b.period != Period::None; ++guard) {
        const auto shift = [&](const QDateTime &t) {
            return b.period == Period::Year   ? t.addYears(1)
                   : b.period == Period::Week ? t.addDays(7)
                                              : t.addDays(1);
        };
        b.from = shift(b.from);
        b.to = shift(b.to);
    }
}

} // namespace

TimeWords readTimeWords(const QString &question, const QDateTime &now) {
    const Reader reader{question, now};
    QList<Hit> hits;
    TimeWords out;
    for (qsizetype i = 0; i < question.size();) {
        const auto h = reader.match(i);
        if (!h) {
            ++i;
            continue;
        }
        i += h->size;
        if (h->kind == Kind::Order) {
            if (out.order == TimeOrder::None) {
                out.order = h->order;
                out.orderWord = question.mid(h->at, h->size);
            }
            continue;
        }
        // A part of a day narrows the single day written right before it; alone it is today's
        // if it has begun, else yesterday's.
        if (h->kind == Kind::Part) {
            if (!hits.isEmpty() && hits.last().kind == Kind::Span && hits.last().oneDay &&
                hits.last().at + hits.last().size == h->at) {
                Hit &day = hits.last();
                const QDate date = day.from.date();
                day.from = reader.at(date, h->partFrom);
                day.to = reader.at(date, h->partTo);
                day.size += h->size;
                continue;
            }
            Hit part = reader.days(now.date(), 1, Period::Day);
            part.from = reader.at(now.date(), h->partFrom);
            part.to = reader.at(now.date(), h->partTo);
            if (part.from > now)
                part.from = part.from.addDays(-1), part.to = part.to.addDays(-1);
            part.at = h->at;
            part.size = h->size;
            hits.append(part);
            continue;
        }
        hits.append(*h);
    }

    static const QRegularExpression joiner(QStringLiteral("^\\s*(?:到|至|~|～|—|-)\\s*$"));
    for (qsizetype k = 0; k < hits.size(); ++k) {
        Hit a = hits[k];
        if (a.kind != Kind::Span)
            continue;
        if (k + 1 < hits.size()) {
            Hit b = hits[k + 1];
            const QString between = question.mid(a.at + a.size, b.at - a.at - a.size);
            const bool joined = joiner.match(between).hasMatch();
            bool consumed = true;
            if (b.kind == Kind::UpToNow && between.trimmed().isEmpty())
                a.to = now;
            else if (joined && b.kind == Kind::Now)
                a.to = now;
            else if (joined && b.kind == Kind::Span)
                notBefore(b, a), a.to = b.to;
            else
                consumed = false; // b stands on its own: it is read in the next round
            if (consumed) {
                a.size = b.at + b.size - a.at;
                ++k;
            }
        }
        out.ranges.append({a.from, a.to, question.mid(a.at, a.size), a.at});
    }
    return out;
}

} // namespace vorela
