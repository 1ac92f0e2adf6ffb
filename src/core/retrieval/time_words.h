#pragma once
// The time words of a question (昨天下午, 上周三, 3月到5月, 最近一次…) read against a given "now",
// so that asking can pick recordings by when they were made. Deterministic: now is always passed
// in, and the same question and now give the same result.
//
// Rules for the words that could mean more than one thing:
// - Weeks start on Monday. 这周/本周 is this week, 上周 the week before, 上上周 the one before
// that.
// - A weekday alone (周三, 星期三, 礼拜三) is this week's if it has begun, else last week's;
//   上周三 is always last week's, 这周三 always this week's. 周末 alone is the latest weekend that
//   has begun (Saturday and Sunday).
// - A month or date without a year (8月, 6月底, 12月3日, 12/3) is the most recent one that has
//   begun: "12/3" asked in January is last December's.
// - 月初 is days 1-10, 月中 days 11-20, 月底/月末 day 21 to the month's end; 上旬, 中旬 and
//   下旬 are the same thirds (6月中旬, 十一月月中).
// - Parts of a day: 上午/早上 05:00-12:00, 中午 11:00-14:00, 下午 12:00-18:00, 晚上 18:00-24:00.
//   After a day word (昨天下午, 周三晚上) they narrow that day; alone they mean today's if the part
//   has begun, else yesterday's.
// - 刚才/刚刚 is the last hour up to now. N 小时前 is the two hours around that moment
//   (one hour either side); N 天前 is that whole calendar day.
// - A range (上周到现在, 3月到5月, 周一到周三) runs from the start of the first word to the end of
// the
//   second; a second word without a year (or week) is taken at or after the first.
//   上周以来 and 上周至今 run to now.
// - Order words: 第一次/最早/头一次 ask for the earliest, 最近一次/最后一次/上一次/上次/最近/最新
//   for the latest. 最近三天 is a range (the last three days, today included), not an order word.

#include <QDateTime>
#include <QList>
#include <QString>

namespace vorela {

// A span of local time named by a word of the question: [from, to).
struct TimeRange {
    QDateTime from, to;
    QString word;     // the words as written, e.g. "上周三" or "3月到5月"
    qsizetype at = 0; // where they start in the question
};

enum class TimeOrder { None, Earliest, Latest };

struct TimeWords {
    QList<TimeRange> ranges; // in the order the question names them; empty when it names no time
    TimeOrder order = TimeOrder::None;
    QString orderWord; // "最近一次" when order is not None
};

// The time words of question, read against now (a local date-time).
TimeWords readTimeWords(const QString &question, const QDateTime &now);

} // namespace vorela
