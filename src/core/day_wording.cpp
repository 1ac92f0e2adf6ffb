#include "core/day_wording.h"

namespace vorela {

QString dayTitle(const QString &day, bool shortForm, QDate today) {
    const QDate d = QDate::fromString(day, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return day;
    const QString base = shortForm ? QStringLiteral("%1/%2").arg(d.month()).arg(d.day())
                                   : QStringLiteral("%1 月 %2 日").arg(d.month()).arg(d.day());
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
