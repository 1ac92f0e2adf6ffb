#pragma once
// Helpers of the widget tests: a paper-coloured stage to show a widget on, clicks on list rows.

#include "ui/columns/row_list.h"

#include <QWidget>

namespace vorela::test {

// A top-level widget painted in a palette role that holds one child filling it.
class Stage : public QWidget {
public:
    Stage(QWidget *child, QSize size, QColor background);
    QWidget *child() const { return m_child; }

private:
    QWidget *m_child;
};

// Clicks the row of a list at its middle.
void clickRow(RowList *list, int row);
// The index of the first row whose scene (or draft) has the title, or -1.
int rowOf(const RowList *list, const QString &title);

} // namespace vorela::test
