#pragma once
// The wording of a day key, shared by the window and the programs without one (the MCP server
// gives agents the same day text as the hand-off sheet).

#include <QDate>
#include <QString>

namespace vorela {

// The wording of a day key ("yyyy-MM-dd"): 今天 / 昨天 / "3 月 7 日 周五" and the short forms.
// today is injectable for tests; an unreadable key is returned unchanged.
QString dayTitle(const QString &day, bool shortForm = false, QDate today = QDate::currentDate());

} // namespace vorela
