#include "core/retrieval/day_wording.h"

namespace vorela {

namespace {

// A "yyyy-MM-dd" day read digit by digit: the format parser takes microseconds a call, and the
// day list titles every day of the library. Anything else goes to the parser.
QDate readDay(const QString &day) {
    const auto number = [&](qsizetype from, qsizetype n) {
        int v = 0;
        for (qsizetype i = from; i < from + n; ++i) {
            const char16_t c = day[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    if (day.size() == 10 && day[4] == u'-' && day[7] == u'-') {
        const int y = number(0, 4), m = number(5, 2), d = number(8, 2);
        if (y >= 0 && m >= 0 && d >= 0)
            return QDate(y, m, d); // invalid when out of range, as the parser has it
    }
    return QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
}

} // namespace

QString dayTitle(const QString &day, bool shortForm, QDate today) {
    const QDate d = readDay(day);
    if (!d.isValid())
        return day;
    const QString month = QString::number(d.month()), date = QString::number(d.day());
    const QString base = shortForm ? month + u'/' + date
                                   : month + QStringLiteral(" 月 ") + date + QStringLiteral(" 日");
    // Calendar days, not 24-hour spans: a day that lost an hour to daylight saving time
    // still counts as a whole day.
    const qint64 diff = d.daysTo(today);
    if (diff == 0)
        return shortForm ? QStringLiteral("今天") : QStringLiteral("今天 · ") + base;
    if (diff == 1)
        return shortForm ? QStringLiteral("昨天") : QStringLiteral("昨天 · ") + base;
    static const char16_t weekdays[] = u"一二三四五六日";
    return base + QStringLiteral(" 周") + QChar(weekdays[d.dayOfWeek() - 1]);
}

} // namespace vorela
