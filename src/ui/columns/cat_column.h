#pragma once
// The middle column in category mode: the category's folder name, how many scenes and how long
// they are, and the scenes grouped by day, or by research subject for field visits.

#include "ui/columns/list_column.h"

namespace vorela {

class CatColumn : public ListColumn {
    Q_OBJECT
public:
    struct Group {
        QString key; // the subject ("没写对象" when empty) or the day key
        QList<Scene> scenes;
    };
    // Groups in the order of their first scene; scenes keep their given order.
    static QList<Group> groups(const QString &category, const QList<Scene> &scenes);

    explicit CatColumn(QWidget *parent = nullptr);
    // scenes: the category's scenes, newest first.
    void setCategory(const std::optional<QString> &category, const QList<Scene> &scenes,
                     const std::optional<QString> &selectedId, int top = 34,
                     QDate today = QDate::currentDate());
};

} // namespace vorela
