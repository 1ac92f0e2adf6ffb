#pragma once
// The middle column in day mode: the day's long title, how much was recorded, how many scenes
// and open to-dos, then one row per scene, earliest first. With no day, a welcoming hint.

#include "ui/columns/list_column.h"

namespace vorela {

class DayColumn : public ListColumn {
    Q_OBJECT
public:
    explicit DayColumn(QWidget *parent = nullptr);
    // scenes: the day's scenes, earliest first. handoff: the hand-off button for the header's
    // right side (owned by the column from then on), or null for none.
    void setDay(const std::optional<QString> &day, const QList<Scene> &scenes,
                const std::optional<QString> &selectedId, QWidget *handoff = nullptr,
                QDate today = QDate::currentDate());
};

} // namespace vorela
