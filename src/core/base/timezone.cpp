#include "core/base/timezone.h"

#include <QDateTime>

namespace vorela {

QString deviceTimezoneFor(int offsetMinutes) {
    switch (offsetMinutes) {
    case 480:
        return QStringLiteral("Asia/Shanghai");
    case 540:
        return QStringLiteral("Asia/Tokyo");
    case 420:
        return QStringLiteral("Asia/Bangkok");
    case 0:
        return QStringLiteral("UTC");
    case -420:
    case -480:
        return QStringLiteral("America/Los_Angeles");
    case -300:
    case -240:
        return QStringLiteral("America/New_York");
    case 60:
    case 120:
        return QStringLiteral("Europe/Berlin");
    default:
        return QStringLiteral("Asia/Shanghai");
    }
}

QString deviceTimezone() {
    // Seconds to whole minutes, truncating toward zero.
    const int seconds = QDateTime::currentDateTime().offsetFromUtc();
    return deviceTimezoneFor(seconds / 60);
}

} // namespace vorela
